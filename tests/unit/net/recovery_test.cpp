// Loss recovery and migration of one connection, on a driven clock: after an outage (both ways
// or one way), under loss, delay and reordering, and when the client's address changes, the
// game's traffic (an input every 1/60 s up, a snapshot every 1/30 s down) flows again soon.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "driven_pair.h"

namespace vantrel::net::testing {
namespace {

double seconds(ngtcp2_duration d) { return static_cast<double>(d) / static_cast<double>(kSec); }

// When both ways carry the game's traffic again after `since`: `flowing`, once both sides
// received stream bytes again (snapshots and inputs of the outage first, as the streams keep
// their order); `fresh`, once an input written at or after `since` reached the server too.
// Runs the pair until both, or until `limit`.
struct Back {
  std::optional<ngtcp2_tstamp> flowing, fresh;
};
Back trafficBack(DrivenPair& p, ngtcp2_tstamp since, ngtcp2_tstamp limit) {
  const uint64_t clientHad = p.client->Stats().streamBytesReceived;
  const uint64_t serverHad = p.server->Stats().streamBytesReceived;
  const uint64_t inputsBefore = p.InputBytesBefore(since);
  Back b;
  while (p.now < limit && !b.fresh) {
    p.RunFor(10 * kMs);
    const uint64_t serverHas = p.server->Stats().streamBytesReceived;
    if (!b.flowing && p.client->Stats().streamBytesReceived > clientHad && serverHas > serverHad) b.flowing = p.now;
    if (b.flowing && serverHas > inputsBefore) b.fresh = p.now;
  }
  return b;
}

// Over `d` from now: snapshots opened in that time that the client acknowledged by its end
// (plus `grace`), the snapshot bytes the client received in that time (the outage's backlog
// included), and the inputs the server received.
struct Flow {
  size_t snapshotsOpened = 0, snapshotsAcked = 0;
  uint64_t snapshotBytesReceived = 0;
  uint64_t inputsWritten = 0;
  uint64_t inputBytesWritten = 0, inputBytesReceived = 0;
};
Flow flowOver(DrivenPair& p, ngtcp2_duration d, ngtcp2_duration grace) {
  const ngtcp2_tstamp from = p.now;
  const uint64_t written = p.InputsWritten();
  const uint64_t bytesBefore = p.InputBytesBefore(from);
  const uint64_t receivedBefore = p.server->Stats().streamBytesReceived;
  const uint64_t clientBefore = p.client->Stats().streamBytesReceived;
  p.RunFor(d);
  const ngtcp2_tstamp end = p.now;
  Flow f;
  f.snapshotBytesReceived = p.client->Stats().streamBytesReceived - clientBefore;
  f.inputsWritten = p.InputsWritten() - written;
  f.inputBytesWritten = p.InputBytesBefore(end) - bytesBefore;
  p.RunFor(grace);
  f.inputBytesReceived = p.server->Stats().streamBytesReceived - receivedBefore;
  for (const DrivenPair::Sent& s : p.Snapshots()) {
    if (s.at < from || s.at >= end) continue;
    ++f.snapshotsOpened;
    if (!p.server->WaitAcknowledged(s.id, Clock::now())) ++f.snapshotsAcked;
  }
  return f;
}

TEST(NetRecovery, TrafficFlowsAgainWithinASecondOrSoOfAnOutage) {
  struct Case {
    const char* what;
    ngtcp2_duration outage;
    bool upToo;  // both ways dark; else only server to client
    ngtcp2_duration delay, jitter;  // one way
    double loss;
    ngtcp2_duration flowing, fresh;  // how long after the outage's end at most
    bool backlogDrains;  // the link carries more than the snapshots, so the outage's backlog goes
  };
  // At 250 ms round trips with 10 % loss the 1,200 inputs queued during 20 s take one to four
  // seconds to drain (in order, behind the outage's), the loss of the outage having taken the
  // congestion window down to its minimum; and the congestion controller carries less than the
  // snapshots need (27 KB/s) there, so the 256 of them queued during the outage drain slowly:
  // the snapshots flow, but late.
  const Case cases[] = {
      {"5 s, fast link", 5 * kSec, true, 5 * kMs, 0, 0, 1200 * kMs, 1200 * kMs, true},
      {"20 s, fast link", 20 * kSec, true, 5 * kMs, 0, 0, 1200 * kMs, 1200 * kMs, true},
      {"5 s, 80 ms round trip, 3 % loss", 5 * kSec, true, 40 * kMs, 10 * kMs, 0.03, 1500 * kMs, 2000 * kMs, true},
      {"20 s, 250 ms round trip, 10 % loss", 20 * kSec, true, 125 * kMs, 25 * kMs, 0.10, 2000 * kMs, 5000 * kMs,
       false},
      {"5 s, server to client only", 5 * kSec, false, 40 * kMs, 0, 0, 1500 * kMs, 1500 * kMs, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrivenPair p;
    ASSERT_TRUE(p.Start());
    p.Link(c.delay, c.jitter, c.loss);
    p.RunFor(2 * kSec);
    p.down.outage = true;
    p.up.outage = c.upToo;
    p.RunFor(c.outage);
    p.Outage(false);
    const ngtcp2_tstamp end = p.now;
    const Back back = trafficBack(p, end, end + 10 * kSec);
    ASSERT_TRUE(back.fresh) << "the traffic did not come back within 10 s of the outage's end";
    std::printf("  %s: flowing %.2f s, fresh inputs %.2f s after the outage\n", c.what,
                seconds(*back.flowing - end), seconds(*back.fresh - end));
    EXPECT_LE(*back.flowing - end, c.flowing);
    EXPECT_LE(*back.fresh - end, c.fresh);
    EXPECT_GT(p.server->Stats().earlyProbes + p.client->Stats().earlyProbes, 0u);

    // Then it keeps flowing: in the next 3 s every input arrives, and nearly every snapshot (or
    // where the backlog drains slowly, snapshot bytes at a third of the rate they are sent).
    p.RunFor(2 * kSec);
    const Flow f = flowOver(p, 3 * kSec, 2 * kSec);
    EXPECT_GE(f.snapshotsOpened, 80u);
    if (c.backlogDrains) {
      EXPECT_GE(f.snapshotsAcked, f.snapshotsOpened * 85 / 100);
    } else {
      EXPECT_GE(f.snapshotBytesReceived, 3 * 30 * 900 / 3);
    }
    EXPECT_GE(f.inputsWritten, 170u);
    EXPECT_GE(f.inputBytesReceived, f.inputBytesWritten);
  }
}

TEST(NetRecovery, NoEarlyProbesOnAHealthyLink) {
  DrivenPair p;
  ASSERT_TRUE(p.Start());
  p.up.delay = p.down.delay = 40 * kMs;
  const Flow f = flowOver(p, 5 * kSec, 500 * kMs);
  EXPECT_EQ(f.snapshotsAcked, f.snapshotsOpened);
  EXPECT_GE(f.inputBytesReceived, f.inputBytesWritten);
  EXPECT_EQ(p.server->Stats().earlyProbes, 0u);
  EXPECT_EQ(p.client->Stats().earlyProbes, 0u);
}

TEST(NetRecovery, LossDelayAndReorderingKeepTheTrafficFlowing) {
  struct Case {
    const char* what;
    ngtcp2_duration delay, jitter;
    double loss;
    size_t minAckedOf90;  // snapshots acknowledged of the 90 opened in 3 s
  };
  const Case cases[] = {
      {"80 ms round trip, 20 ms jitter, 3 % loss", 40 * kMs, 10 * kMs, 0.03, 85},
      {"250 ms round trip, 50 ms jitter, 10 % loss", 125 * kMs, 25 * kMs, 0.10, 80},
      // Jitter of 40 ms on 20 ms: datagrams a few dozen milliseconds apart overtake one another.
      {"a burst of reordering", 20 * kMs, 40 * kMs, 0, 88},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrivenPair p;
    ASSERT_TRUE(p.Start());
    p.Link(c.delay, c.jitter, c.loss);
    p.RunFor(1 * kSec);
    const Flow f = flowOver(p, 3 * kSec, 2 * kSec);
    EXPECT_GE(f.snapshotsOpened, 89u);
    EXPECT_GE(f.snapshotsAcked, c.minAckedOf90);
    EXPECT_GE(f.inputBytesReceived, f.inputBytesWritten);
  }
}

TEST(NetMigration, TheServerFollowsTheClientToANewAddress) {
  for (bool underLoss : {false, true}) {
    SCOPED_TRACE(underLoss ? "with 80 ms round trips and 3 % loss" : "on a fast link");
    DrivenPair p;
    ASSERT_TRUE(p.Start());
    if (underLoss) {
      p.Link(40 * kMs, 10 * kMs, 0.03);
    }
    p.RunFor(1 * kSec);
    const std::string before = p.server->PeerAddress();
    p.Rebind();
    const ngtcp2_tstamp at = p.now;
    const Back back = trafficBack(p, at, at + 5 * kSec);
    ASSERT_TRUE(back.fresh) << "the traffic did not come back within 5 s of the rebinding";
    EXPECT_LE(*back.fresh - at, 1 * kSec);
    p.RunFor(1 * kSec);
    EXPECT_NE(p.server->PeerAddress(), before);
    EXPECT_EQ(p.server->Stats().pathsValidated, 1u);

    // Everything goes to the new address now: nothing more is lost at the old one.
    const uint64_t lostAtOld = p.droppedAtOldAddress;
    const Flow f = flowOver(p, 3 * kSec, 1 * kSec);
    EXPECT_EQ(p.droppedAtOldAddress, lostAtOld);
    EXPECT_GE(f.snapshotsAcked, f.snapshotsOpened * 9 / 10);
    EXPECT_GE(f.inputBytesReceived, f.inputBytesWritten);
  }
}

}  // namespace
}  // namespace vantrel::net::testing
