// A client and a server connection driven from the test's own thread on a clock the test
// moves: each step hands each side what the other sent through a link the test controls
// (delay, jitter, loss, an outage, a client address that changes as behind a NAT that
// rebound), then services both at the step's time. An outage of 20 seconds costs no 20
// seconds. The datagrams travel over real loopback sockets; only their timing is the link's.
//
// The traffic is the game's shape: the client writes an input line every 1/60 s on its
// control stream, the server sends a snapshot document every 1/30 s on a stream of its own
// (skipping one when the client gives no stream credit, as the relay does). Two reader
// threads take what arrives, so that credit comes back; what the tests judge are the
// transport's own counters and acknowledgements, read on the test's thread at a known time.
#pragma once

#include <gnutls/crypto.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/splitmix64.h"
#include "net/certs.h"
#include "net/quic_conn.h"
#include "net/udp.h"
#include "net_fixture.h"

namespace vantrel::net::testing {

inline constexpr ngtcp2_duration kMs = NGTCP2_MILLISECONDS;
inline constexpr ngtcp2_duration kSec = NGTCP2_SECONDS;

// One way of the driven link.
struct DrivenWay {
  ngtcp2_duration delay = 5 * kMs;
  ngtcp2_duration jitter = 0;  // each datagram's delay varies by up to this much either way
  double loss = 0;             // 0 to 1
  bool outage = false;         // every datagram is lost, in flight included
};

class DrivenPair {
 public:
  DrivenWay up, down;  // client to server, server to client
  void Outage(bool on) { up.outage = down.outage = on; }
  // The same link both ways: one-way delay, jitter and loss.
  void Link(ngtcp2_duration delay, ngtcp2_duration jitter, double loss) {
    for (DrivenWay* w : {&up, &down}) {
      w->delay = delay;
      w->jitter = jitter;
      w->loss = loss;
    }
  }

  DrivenPair() : rng_(99) {}
  ~DrivenPair() {
    // No I/O thread drives them: each sends its close itself and wakes its reader.
    for (QuicConnection* c : {client.get(), server.get()}) {
      if (c) c->Detach(Error{"the test is over"});
    }
    for (std::thread* t : {&clientReader_, &serverReader_}) {
      if (t->joinable()) t->join();
    }
  }

  std::shared_ptr<QuicConnection> client, server;
  StreamId clientCtrl = -1, serverCtrl = -1;
  ngtcp2_tstamp now = 0;

  // Makes both sides and runs the handshake and the first control line; false when that fails.
  bool Start() {
    server_ = boundSocket();
    clientSock_ = boundSocket();
    nat_ = boundSocket();
    if (server_.fd.get() < 0 || clientSock_.fd.get() < 0 || nat_.fd.get() < 0) return false;
    if (::connect(clientSock_.fd.get(), sa(server_.addr), sizeof server_.addr) != 0) return false;
    clientFrom_ = clientSock_.addr;
    for (Fd* w : {&clientWake_, &serverWake_}) *w = std::move(MakeEventFd().value());

    Endpoint ce;
    ce.fd = clientSock_.fd.get();
    ce.connected = true;
    std::memcpy(&ce.local, &clientSock_.addr, sizeof clientSock_.addr);
    ce.localLen = sizeof clientSock_.addr;
    std::memcpy(&ce.remote, &server_.addr, sizeof server_.addr);
    ce.remoteLen = sizeof server_.addr;
    ce.wakeFd = clientWake_.get();
    TransportConfig cc;
    cc.keepAlive = std::chrono::milliseconds(10000);
    cc.maxPeerUniStreams = 256;
    client = std::make_shared<QuicConnection>(false, "server", cc, ce);
    Expected<Credentials> cred = MakeClientCredentials(TestPki::Get().caFile);
    if (!cred || client->InitClient("localhost", std::move(cred).value())) return false;
    now = NowNs();  // the driven clock starts where the connection's did

    for (int i = 0; i < 2000 && !(server && clientCtrl >= 0 && serverCtrl >= 0); ++i) {
      Step(std::min(next(), now + 10 * kMs));
      if (clientCtrl < 0 && !client->WaitEstablished(Clock::now())) {
        Expected<StreamId> id = client->OpenBidiStream(Clock::now());
        if (id) {
          clientCtrl = *id;
          (void)client->Write(clientCtrl, "hello\n", false);
        }
      }
      if (server && clientCtrl >= 0 && serverCtrl < 0) {
        if (Expected<StreamId> id = server->AcceptBidiStream(Clock::now())) serverCtrl = *id;
      }
    }
    if (serverCtrl < 0) return false;
    clientReader_ = std::thread([c = client] {
      while (c->AcceptUniStream()) {
      }
    });
    serverReader_ = std::thread([s = server, id = serverCtrl] {
      while (s->ReadLine(id)) {
      }
    });
    nextInput_ = nextSnapshot_ = now;
    return true;
  }

  // From now on the server hears the client from another address, and what it sends to the
  // old one is lost.
  void Rebind() { clientFrom_ = nat_.addr; }

  // Runs the traffic and the link until `until`.
  void RunUntil(ngtcp2_tstamp until) {
    while (now < until) Step(std::min(next(), until));
  }
  void RunFor(ngtcp2_duration d) { RunUntil(now + d); }

  // The earliest time anything is due: a timer of either side, a datagram, the traffic.
  ngtcp2_tstamp next() const {
    ngtcp2_tstamp t = std::min({clientNext_, serverNext_, nextInput_, nextSnapshot_});
    for (const InFlight& f : inFlight_) t = std::min(t, f.due);
    return std::max(t, now + 100 * NGTCP2_MICROSECONDS);
  }

  void Step(ngtcp2_tstamp t) {
    now = t;
    if (clientCtrl >= 0 && serverCtrl >= 0) sendTraffic();
    collect();
    if (!server) acceptFirstInitial();
    std::vector<std::vector<uint8_t>> toServer, toClient;
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      (it->toServer ? toServer : toClient).push_back(std::move(it->bytes));
      it = inFlight_.erase(it);
    }
    if (server) serverNext_ = service(*server, toServer, clientFrom_);
    if (client) clientNext_ = service(*client, toClient, server_.addr);
  }

  // Snapshot streams the server opened, with the time each was opened.
  struct Sent {
    StreamId id;
    ngtcp2_tstamp at;
  };
  const std::vector<Sent>& Snapshots() const { return snapshots_; }
  // The first snapshot opened at or after `t` that the client has acknowledged whole.
  std::optional<Sent> FirstAcknowledgedSince(ngtcp2_tstamp t) {
    for (const Sent& s : snapshots_) {
      if (s.at >= t && !server->WaitAcknowledged(s.id, Clock::now())) return s;
    }
    return std::nullopt;
  }
  // Input bytes the client wrote before `t`: once the server received more than these, an
  // input written at or after `t` has arrived.
  uint64_t InputBytesBefore(ngtcp2_tstamp t) const {
    uint64_t n = 0;
    for (const auto& [at, bytes] : inputs_) {
      if (at < t) n = bytes;
    }
    return n;
  }
  uint64_t InputsWritten() const { return inputs_.size(); }

  // Datagrams the link dropped on the way to the client's old address after a rebinding.
  uint64_t droppedAtOldAddress = 0;

 private:
  struct Bound {
    Fd fd;
    sockaddr_in addr{};
  };
  struct InFlight {
    ngtcp2_tstamp due;
    bool toServer;
    std::vector<uint8_t> bytes;
  };

  static sockaddr* sa(sockaddr_in& a) { return reinterpret_cast<sockaddr*>(&a); }

  static Bound boundSocket() {
    Bound b;
    Expected<Fd> s = MakeUdpSocket(AF_INET);
    if (!s) return b;
    b.addr.sin_family = AF_INET;
    b.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s->get(), reinterpret_cast<sockaddr*>(&b.addr), sizeof b.addr) != 0) return b;
    socklen_t len = sizeof b.addr;
    ::getsockname(s->get(), reinterpret_cast<sockaddr*>(&b.addr), &len);
    b.fd = std::move(s).value();
    return b;
  }

  void acceptFirstInitial() {
    for (const InFlight& f : inFlight_) {
      if (!f.toServer) continue;
      ngtcp2_pkt_hd hd;
      if (ngtcp2_accept(&hd, f.bytes.data(), f.bytes.size()) != 0) continue;
      now = std::max(now, NowNs());  // never before the server connection's start
      Endpoint se;
      se.fd = server_.fd.get();
      std::memcpy(&se.local, &server_.addr, sizeof server_.addr);
      se.localLen = sizeof server_.addr;
      std::memcpy(&se.remote, &clientFrom_, sizeof clientFrom_);
      se.remoteLen = sizeof clientFrom_;
      se.wakeFd = serverWake_.get();
      TransportConfig sc;
      sc.maxPeerBidiStreams = 1;
      auto conn = std::make_shared<QuicConnection>(true, "client", sc, se);
      Expected<Credentials> cred = MakeServerCredentials(TestPki::Get().certs.serverCertPem,
                                                         TestPki::Get().certs.serverKeyPem);
      if (!cred) return;
      std::shared_ptr<gnutls_certificate_credentials_st> shared(cred->release(), CredentialsDeleter{});
      ngtcp2_cid scid;
      scid.datalen = 18;
      (void)gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);
      if (conn->InitServer(hd, shared, kAlpn, scid)) return;
      server = std::move(conn);
      return;
    }
  }

  // What each socket received goes on the link: from the server's socket towards the server,
  // from the client's own and the NAT's towards the client (the old address only as long as
  // the client has not moved).
  void collect() {
    uint8_t buf[2048];
    auto drain = [&](const Bound& b, bool toServer, bool deliver) {
      for (;;) {
        const ssize_t n = ::recv(b.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0) return;
        if (!deliver) {
          ++droppedAtOldAddress;
          continue;
        }
        const DrivenWay& w = toServer ? up : down;
        const double lossDraw = rng_.NextDouble();
        const double jitterDraw = rng_.NextDouble() * 2 - 1;
        if (w.outage || lossDraw < w.loss) continue;
        const double d = static_cast<double>(w.delay) + jitterDraw * static_cast<double>(w.jitter);
        inFlight_.push_back({now + static_cast<ngtcp2_tstamp>(std::max(0.0, d)), toServer,
                             std::vector<uint8_t>(buf, buf + n)});
      }
    };
    const bool moved = std::memcmp(&clientFrom_, &clientSock_.addr, sizeof clientFrom_) != 0;
    drain(server_, true, true);
    drain(clientSock_, false, !moved);
    drain(nat_, false, true);
    std::erase_if(inFlight_, [&](const InFlight& f) { return (f.toServer ? up : down).outage; });
    // Due order; equal times keep their arrival order.
    std::stable_sort(inFlight_.begin(), inFlight_.end(),
                     [](const InFlight& a, const InFlight& b) { return a.due < b.due; });
  }

  ngtcp2_tstamp service(QuicConnection& c, const std::vector<std::vector<uint8_t>>& in, sockaddr_in& from) {
    std::vector<Datagram> ds;
    for (const std::vector<uint8_t>& b : in) {
      ds.push_back({b.data(), b.size(), reinterpret_cast<const sockaddr*>(&from), sizeof from});
    }
    DrainEventFd(clientWake_.get());
    DrainEventFd(serverWake_.get());
    const ServiceResult r = c.Service(ds, now);
    return r.finished ? UINT64_MAX : r.next;
  }

  void sendTraffic() {
    constexpr ngtcp2_duration kInputEvery = kSec / 60, kSnapshotEvery = kSec / 30;
    while (nextInput_ <= now) {
      const std::string line = "{\"t\":\"input\",\"d\":{\"s\":" + std::to_string(inputs_.size() + 1) + "}}\n";
      if (!client->Write(clientCtrl, line, false)) {
        inputBytes_ += line.size();
        inputs_.emplace_back(nextInput_, inputBytes_);
      }
      nextInput_ += kInputEvery;
    }
    while (nextSnapshot_ <= now) {
      // No wait for credit: a client that gives none misses this snapshot.
      if (Expected<StreamId> id = server->OpenUniStream(Clock::now())) {
        (void)server->Write(*id, std::string(900, 's'), true);
        snapshots_.push_back({*id, nextSnapshot_});
      }
      nextSnapshot_ += kSnapshotEvery;
    }
  }

  Bound server_, clientSock_, nat_;
  sockaddr_in clientFrom_{};  // the client's address as the server sees it
  Fd clientWake_, serverWake_;
  core::SplitMix64 rng_;
  std::deque<InFlight> inFlight_;
  ngtcp2_tstamp clientNext_ = 0, serverNext_ = UINT64_MAX;
  ngtcp2_tstamp nextInput_ = UINT64_MAX, nextSnapshot_ = UINT64_MAX;
  std::vector<Sent> snapshots_;
  std::vector<std::pair<ngtcp2_tstamp, uint64_t>> inputs_;  // time written, stream bytes up to its end
  uint64_t inputBytes_ = 6;  // "hello\n"
  std::thread clientReader_, serverReader_;
};

}  // namespace vantrel::net::testing
