// Lines and whole documents over real QUIC on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"

namespace vantrel::net::testing {
namespace {

std::string Document(size_t size, int seed) {
  std::string s(size, ' ');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
  return s;
}

// A thread joined when the test leaves its scope, a failed assertion included.
struct Joined {
  std::thread thread;
  ~Joined() {
    if (thread.joinable()) thread.join();
  }
};

// Waits until `pred` holds, for at most two seconds.
template <typename Pred>
bool Eventually(Pred pred) {
  const auto end = In(2s);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(NetStreams, LinesRoundTripWhateverTheWritesLookLike) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  // Pieces that split and join lines are read back as whole lines, without the line feed.
  ASSERT_FALSE(p.client->Write(p.clientCtrl, "ab", false));
  ASSERT_FALSE(p.client->Write(p.clientCtrl, "c\nd", false));
  ASSERT_FALSE(p.client->Write(p.clientCtrl, "\n\nlast\n", false));
  for (const char* want : {"abc", "d", "", "last"}) {
    Expected<std::string> got = p.server->ReadLine(p.serverCtrl);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want);
  }
  ASSERT_FALSE(p.server->Write(p.serverCtrl, "{\"t\":\"welcome\"}\n", false));
  Expected<std::string> back = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, "{\"t\":\"welcome\"}");
}

TEST(NetStreams, UnterminatedLastLineIsNotDelivered) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  ASSERT_FALSE(p.server->Write(p.serverCtrl, "whole\npartial", true));
  Expected<std::string> first = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, "whole");
  Expected<std::string> second = p.client->ReadLine(p.clientCtrl);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "end of stream");
  // The stream was finished: writing to it again fails instead of vanishing.
  EXPECT_TRUE(p.server->Write(p.serverCtrl, "more\n", false));
}

TEST(NetStreams, DocumentsArriveWholeAndInOpeningOrder) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  const std::vector<size_t> sizes = {1, 0, 45000, 1452, 200000, 3, 0, 70000, 12, 300000};
  std::thread sender([&] {
    for (size_t i = 0; i < sizes.size(); ++i) {
      ASSERT_FALSE(SendDocument(*p.server, Document(sizes[i], static_cast<int>(i))));
    }
  });
  for (size_t i = 0; i < sizes.size(); ++i) {
    Expected<std::string> doc = p.client->AcceptUniStream();
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_EQ(*doc, Document(sizes[i], static_cast<int>(i))) << "document " << i;
  }
  sender.join();
}

TEST(NetStreams, LargeLinesAndLargeDocumentsPassFlowControl) {
  // Limits raised past the sizes below: this is about credit, not about the limits.
  DialOptions dial = DefaultDial();
  dial.maxLineBytes = 8 << 20;
  dial.maxUniStreamBytes = 16 << 20;
  ListenOptions listen = DefaultListen();
  listen.maxLineBytes = 8 << 20;
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p, dial, listen));
  const std::string big = Document(5 << 20, 1);
  const std::string doc = Document(9 << 20, 2);
  std::thread server([&] {
    ASSERT_FALSE(p.server->Write(p.serverCtrl, big + "\n", false));
    ASSERT_FALSE(SendDocument(*p.server, doc));
    Expected<std::string> line = p.server->ReadLine(p.serverCtrl);
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(*line, big);
  });
  ASSERT_FALSE(p.client->Write(p.clientCtrl, big + "\n", false));
  Expected<std::string> line = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(*line, big);
  Expected<std::string> got = p.client->AcceptUniStream();
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, doc);
  server.join();
}

TEST(NetStreams, StreamCreditComesBackSoThousandsOfStreamsFlow) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  EXPECT_EQ(p.server->Stats().uniStreamsLeft, 256u);  // the client's limit as the server sees it
  constexpr int kStreams = 1300;
  std::thread sender([&] {
    for (int i = 0; i < kStreams; ++i) ASSERT_FALSE(SendDocument(*p.server, std::to_string(i)));
  });
  int64_t heapAfter300 = 0;
  for (int i = 0; i < kStreams; ++i) {
    Expected<std::string> doc = p.client->AcceptUniStream();
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_EQ(*doc, std::to_string(i));
    if (i == 299) heapAfter300 = p.client->Stats().libraryHeapBytes;
  }
  sender.join();
  // Finished streams are freed: the library's heap is bounded by the streams open at once
  // (at most 256), not by how many went by. Keeping ~210 bytes for each of the last 1000
  // streams, as it used to, would grow it by about 210 KB.
  EXPECT_LT(p.client->Stats().libraryHeapBytes - heapAfter300, 100 * 1024);
  // Every stream's credit was returned exactly once: the server may open 256 again.
  EXPECT_TRUE(Eventually([&] { return p.server->Stats().uniStreamsLeft == 256; }))
      << p.server->Stats().uniStreamsLeft;
  EXPECT_EQ(p.client->Stats().uniStreamsAccepted, static_cast<uint64_t>(kStreams));
}

TEST(NetStreams, ResetAndOversizeStreamsAreSkippedWithoutLosingCredit) {
  DialOptions dial = DefaultDial();
  dial.maxUniStreamBytes = 256 * 1024;
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p, dial));
  auto send = [&] {
    Connection& s = *p.server;
    ASSERT_FALSE(SendDocument(s, "first"));
    // Reset before any byte was sent.
    Expected<StreamId> early = s.OpenUniStream(In(5s));
    ASSERT_TRUE(early);
    ASSERT_FALSE(s.ResetStream(*early, 7));
    // Reset after part of the document went out.
    Expected<StreamId> late = s.OpenUniStream(In(5s));
    ASSERT_TRUE(late);
    ASSERT_FALSE(s.Write(*late, Document(100000, 3), false));
    std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(s.ResetStream(*late, 7));
    // Over the client's size limit.
    ASSERT_FALSE(SendDocument(s, Document(1 << 20, 4)));
    // Later bytes first (the packet with the start is lost), then the reset: more such
    // streams than the client has stream credit for.
    for (int i = 0; i < 300; ++i) {
      Expected<StreamId> gap = s.OpenUniStream(In(5s));
      ASSERT_TRUE(gap) << "gap stream " << i << ": " << gap.error().message;
      ASSERT_FALSE(s.WriteLosingStartThenReset(*gap, Document(5000, i), 7));
    }
    // Then more than the connection window's worth, to show no credit was lost.
    for (int i = 0; i < 300; ++i) ASSERT_FALSE(SendDocument(s, Document(40000, i)));
    ASSERT_FALSE(SendDocument(s, "last"));
  };
  Joined sender{std::thread([&] {
    send();
    if (::testing::Test::HasFatalFailure()) p.client->Close();  // so that the reader below ends
  })};
  Expected<std::string> doc = p.client->AcceptUniStream();
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(*doc, "first");
  for (int i = 0; i < 300; ++i) {
    doc = p.client->AcceptUniStream();
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_EQ(*doc, Document(40000, i)) << "document " << i;
  }
  doc = p.client->AcceptUniStream();
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(*doc, "last");
  EXPECT_EQ(p.client->Stats().uniStreamsDropped, 303u);
  EXPECT_TRUE(Eventually([&] { return p.server->Stats().uniStreamsLeft == 256; }))
      << p.server->Stats().uniStreamsLeft;
}

// Unfinished and finished documents alike count against the budget while they wait; the
// stream that would pass it is dropped, and those before and after it flow.
TEST(NetStreams, BufferedDocumentsStayWithinTheBudget) {
  DialOptions dial = DefaultDial();
  dial.maxUniBufferedBytes = 1 << 20;
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p, dial));
  Connection& s = *p.server;
  // Twenty unfinished streams of 200 KB each: four times the budget, all held at once
  // because the first of them never ends.
  std::vector<StreamId> held;
  for (int i = 0; i < 20; ++i) {
    Expected<StreamId> id = s.OpenUniStream(In(5s));
    ASSERT_TRUE(id) << id.error().message;
    ASSERT_FALSE(s.Write(*id, Document(200000, i), false));
    held.push_back(*id);
  }
  for (StreamId id : held) ASSERT_FALSE(s.WaitAcknowledged(id, In(10s)));
  ConnectionStats st = p.client->Stats();
  EXPECT_LE(st.uniBufferedPeakBytes, 1u << 20);
  EXPECT_GT(st.uniBufferedPeakBytes, 1u << 19) << "the budget was never approached";
  for (StreamId id : held) (void)s.ResetStream(id, 7);  // those the client stopped are reset already
  // Twenty whole documents that nobody takes yet.
  std::vector<StreamId> whole;
  for (int i = 0; i < 20; ++i) {
    Expected<StreamId> id = s.OpenUniStream(In(5s));
    ASSERT_TRUE(id) << id.error().message;
    ASSERT_FALSE(s.Write(*id, Document(200000, 100 + i), true));
    whole.push_back(*id);
  }
  for (StreamId id : whole) ASSERT_FALSE(s.WaitAcknowledged(id, In(10s)));
  ASSERT_FALSE(SendDocument(s, "last"));
  EXPECT_LE(p.client->Stats().uniBufferedPeakBytes, 1u << 20);
  // The documents that fitted come whole and in order, then the last one.
  std::vector<int> got;
  for (;;) {
    Expected<std::string> doc = p.client->AcceptUniStream();
    ASSERT_TRUE(doc) << doc.error().message;
    if (*doc == "last") break;
    int which = -1;
    for (int i = 0; i < 20 && which < 0; ++i) {
      if (*doc == Document(200000, 100 + i)) which = i;
    }
    ASSERT_GE(which, 0) << "a document arrived damaged";
    got.push_back(which);
  }
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), 20u);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_EQ(p.client->Stats().uniStreamsDropped, 20u + 20u - got.size());
  EXPECT_EQ(p.client->Stats().uniBufferedBytes, 0u);
  EXPECT_TRUE(Eventually([&] { return p.server->Stats().uniStreamsLeft == 256; }))
      << p.server->Stats().uniStreamsLeft;
}

// A stream past the size limit is stopped at once, so the server's write of it ends, and the
// connection credit of what was still in flight on it comes back: a stopped stream stays open
// until the server's reset arrived. Closed earlier, each would keep a little of the window for
// good, and after a few dozen the server could send nothing more.
TEST(NetStreams, StoppedStreamsEndTheServersWriteAndGiveTheirCreditBack) {
  DialOptions dial = DefaultDial();
  dial.maxUniStreamBytes = 1024;
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p, dial));
  Connection& s = *p.server;
  Joined reader{std::thread([&] {
    for (;;) {
      Expected<std::string> doc = p.client->AcceptUniStream();
      if (!doc || *doc == "last") return;
    }
  })};
  const std::string big = Document(2 << 20, 5);
  auto send = [&] {
    for (int i = 0; i < 200; ++i) {
      Expected<StreamId> id = s.OpenUniStream(In(5s));
      ASSERT_TRUE(id) << "stream " << i << ": " << id.error().message;
      ASSERT_FALSE(s.Write(*id, big, true));
      Status done = s.WaitAcknowledged(*id, In(5s));
      ASSERT_FALSE(done) << "stream " << i << ": " << done->message;
    }
    ASSERT_FALSE(SendDocument(s, "last"));
  };
  send();
  if (::testing::Test::HasFatalFailure()) p.client->Close();  // so that the reader ends
  reader.thread.join();
  EXPECT_EQ(p.client->Stats().uniStreamsDropped, 200u);
  EXPECT_EQ(p.client->Stats().uniBufferedBytes, 0u);
  EXPECT_TRUE(Eventually([&] { return s.Stats().uniStreamsLeft == 256; })) << s.Stats().uniStreamsLeft;
}

// A line may be as long as the limit; one byte more fails as soon as it arrived, without
// waiting for the line's end. The rest of that line is dropped as it arrives, with its credit
// returned though nobody reads, and the next call returns the line after it.
TEST(NetStreams, LinesPastTheLimitAreSkippedUpToTheirLineFeed) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  const size_t limit = kDefaultMaxLineBytes;
  const std::string want = "control line longer than 1048576 bytes";
  ASSERT_FALSE(p.server->Write(p.serverCtrl, std::string(limit, 'a') + "\n", false));
  Expected<std::string> atLimit = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(atLimit) << atLimit.error().message;
  EXPECT_EQ(atLimit->size(), limit);

  ASSERT_FALSE(p.server->Write(p.serverCtrl, std::string(limit + 1, 'b'), false));  // no line feed yet
  Expected<std::string> over = p.client->ReadLine(p.clientCtrl);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, want);
  EXPECT_TRUE(IsLineTooLong(over.error()));
  // 20 MB more of that line, far past the stream's window: the server's bytes are all taken
  // while the client reads nothing.
  const StreamId ctrl = p.serverCtrl;
  ASSERT_FALSE(p.server->Write(ctrl, std::string(20 << 20, 'b') + "\nnext\n", false));
  ASSERT_FALSE(p.server->WaitAcknowledged(ctrl, In(10s)));
  Expected<std::string> next = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(*next, "next");

  // A long line and the lines around it in one piece.
  ASSERT_FALSE(p.server->Write(p.serverCtrl, "before\n" + std::string(limit + 5, 'c') + "\nafter\n", false));
  for (const char* line : {"before", "", "after"}) {
    Expected<std::string> got = p.client->ReadLine(p.clientCtrl);
    if (*line == '\0') {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, want);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, line);
    }
  }
  EXPECT_FALSE(IsLineTooLong(Error{"end of stream"}));
}

TEST(NetStreams, ConcurrentWritersNeverInterleaveLines) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  constexpr int kWriters = 4, kLines = 400;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kLines; ++i) {
        // Long enough to span several packets.
        std::string line = std::to_string(w) + ":" + std::to_string(i) + ":" + std::string(3000, char('a' + w)) + "\n";
        ASSERT_FALSE(p.client->Write(p.clientCtrl, line, false));
      }
    });
  }
  std::vector<int> next(kWriters, 0);
  for (int n = 0; n < kWriters * kLines; ++n) {
    Expected<std::string> line = p.server->ReadLine(p.serverCtrl);
    ASSERT_TRUE(line) << line.error().message;
    const int w = (*line)[0] - '0';
    ASSERT_GE(w, 0);
    ASSERT_LT(w, kWriters);
    const std::string want = std::to_string(w) + ":" + std::to_string(next[w]++) + ":" + std::string(3000, char('a' + w));
    ASSERT_EQ(*line, want);
  }
  for (std::thread& t : writers) t.join();
}

TEST(NetStreams, CloseWakesBlockedCallersAndEndsPromptly) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  std::atomic<int> ended{0};
  std::thread reader([&] {
    EXPECT_FALSE(p.client->ReadLine(p.clientCtrl));
    ++ended;
  });
  std::thread acceptor([&] {
    EXPECT_FALSE(p.client->AcceptUniStream());
    ++ended;
  });
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  p.client->Close();
  reader.join();
  acceptor.join();
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(ended.load(), 2);
  EXPECT_TRUE(p.client->Write(p.clientCtrl, "late\n", false));
  p.client->Close();  // twice is harmless

  // The server hears application error 0 at once, not after its idle time-out.
  Expected<std::string> line = p.server->ReadLine(p.serverCtrl);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, "connection closed by peer");
  EXPECT_LT(Clock::now() - start, 1s);
}

TEST(NetStreams, DroppingTheServersHandleClosesTheConnection) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  p.server.reset();
  Expected<std::string> line = p.client->ReadLine(p.clientCtrl);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, "connection closed by peer");
}

TEST(NetStreams, LinesReceivedBeforeThePeerClosedAreStillRead) {
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p));
  ASSERT_FALSE(p.server->Write(p.serverCtrl, "{\"t\":\"auth_err\"}\n", false));
  std::this_thread::sleep_for(100ms);
  p.server->Close();
  Expected<std::string> line = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(*line, "{\"t\":\"auth_err\"}");
  Expected<std::string> next = p.client->ReadLine(p.clientCtrl);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, "connection closed by peer");
}

TEST(NetStreams, IdleTimeoutEndsBothLoopsWhenThePeerGoesSilent) {
  DialOptions dial = DefaultDial();
  dial.idleTimeout = 600ms;
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p, dial));
  p.server->StopResponding();
  const auto start = Clock::now();
  std::thread acceptor([&] {
    Expected<std::string> doc = p.client->AcceptUniStream();
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().message.find("timed out"), std::string::npos) << doc.error().message;
  });
  Expected<std::string> line = p.client->ReadLine(p.clientCtrl);
  ASSERT_FALSE(line);
  EXPECT_NE(line.error().message.find("connection timed out"), std::string::npos) << line.error().message;
  acceptor.join();
  const auto took = Clock::now() - start;
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 3s);
}

TEST(NetStreams, KeepAliveHoldsAQuietConnectionOpen) {
  DialOptions dial = DefaultDial();
  dial.idleTimeout = 600ms;
  dial.keepAlive = 150ms;
  Pair p;
  ASSERT_NO_FATAL_FAILURE(Connect(p, dial));
  std::this_thread::sleep_for(1500ms);  // well past the idle time-out, no session traffic
  ASSERT_FALSE(p.server->Write(p.serverCtrl, "still here\n", false));
  Expected<std::string> line = p.client->ReadLine(p.clientCtrl);
  ASSERT_TRUE(line) << line.error().message;
  EXPECT_EQ(*line, "still here");
}

TEST(NetStreams, DefaultTransportSettings) {
  const DialOptions d;
  EXPECT_EQ(d.connectTimeout, 10s);
  EXPECT_EQ(d.keepAlive, 10s);
  EXPECT_EQ(d.idleTimeout, 30s);
  EXPECT_EQ(d.maxServerUniStreams, 256u);
  EXPECT_EQ(d.maxUniStreamBytes, size_t{4} << 20);
  EXPECT_EQ(d.maxUniBufferedBytes, size_t{16} << 20);
  EXPECT_EQ(d.maxLineBytes, size_t{1} << 20);
  EXPECT_EQ(ListenOptions{}.maxLineBytes, size_t{1} << 20);
  EXPECT_EQ(ListenOptions{}.alpn, "vantrel-quic");
  EXPECT_EQ(ListenOptions{}.idleTimeout, 30s);
}

}  // namespace
}  // namespace vantrel::net::testing
