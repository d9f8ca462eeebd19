#include "net/quic_server.h"

#include <arpa/inet.h>
#include <gnutls/crypto.h>
#include <netdb.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <unordered_map>

#include "core/thread_annotations.h"
#include "net/quic_client.h"
#include "net/quic_conn.h"
#include "net/udp.h"

namespace vantrel::net {
namespace {

constexpr size_t kScidLen = 18;  // every connection ID this server issues has this length

std::string cidKey(const uint8_t* data, size_t len) { return std::string(reinterpret_cast<const char*>(data), len); }

std::string describe(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (sa->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (sa->sa_family == AF_INET6) {
    auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    port = ntohs(in6->sin6_port);
  }
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

}  // namespace

struct Listener::Impl {
  Fd sock;
  Fd wake;
  sockaddr_storage local{};
  socklen_t localLen = sizeof local;
  std::shared_ptr<gnutls_certificate_credentials_st> credentials;
  ListenOptions options;
  std::atomic<bool> stopping{false};
  std::thread thread;
  Mutex closeMu;

  // The I/O thread's own state.
  struct Entry {
    std::shared_ptr<QuicConnection> conn;
    std::vector<std::string> cids;
    ngtcp2_tstamp next = 0;
    uint64_t round = 0;  // the last round of the I/O loop that serviced it
  };
  uint64_t round = 0;
  std::map<QuicConnection*, Entry> entries;
  std::unordered_map<std::string, QuicConnection*> byCid;

  Mutex mu;
  std::condition_variable_any cv;
  std::deque<std::shared_ptr<QuicConnection>> ready GUARDED_BY(mu);
  bool closed GUARDED_BY(mu) = false;

  // Datagrams of the current receive batch, with the connection each goes to.
  std::vector<std::pair<QuicConnection*, Datagram>> routed;
  std::vector<Datagram> forOne;

  void run();
  // The connection `d` belongs to, accepting a new one for a client's first Initial;
  // nullptr when it goes to none.
  QuicConnection* route(const Datagram& d);
  // Hands each connection the datagrams of the batch that are its own, in one call.
  void deliver();
  QuicConnection* accept(const Datagram& d, const ngtcp2_pkt_hd& hd);
  void service(Entry& e, std::span<const Datagram> in);
  void sendVersionNegotiation(const Datagram& d, const ngtcp2_version_cid& vc);
};

void Listener::Impl::run() {
  ReceiveBatch batch;
  for (;;) {
    ngtcp2_tstamp next = UINT64_MAX;
    for (auto& [_, e] : entries) next = std::min(next, e.next);
    WaitReadable(sock.get(), wake.get(), next);
    DrainEventFd(wake.get());
    if (stopping.load()) break;
    ++round;
    do {
      (void)batch.Receive(sock.get());  // an ICMP error for one client concerns no one else
      routed.clear();
      for (const Datagram& d : batch.datagrams()) {
        if (QuicConnection* conn = route(d)) routed.emplace_back(conn, d);
      }
      deliver();
    } while (batch.full());
    // Then the connections whose callers woke this thread, and those whose timer is due.
    // One just served has nothing more to do yet: what its callers ask for later wakes this
    // thread again.
    const ngtcp2_tstamp now = NowNs();
    for (auto it = entries.begin(); it != entries.end();) {
      Entry& e = (it++)->second;
      if (e.round != round && (e.conn->WakePending() || e.next <= now)) service(e, {});
    }
  }
  for (auto& [_, e] : entries) e.conn->Detach(Error{"connection closed: the server shut down"});
  entries.clear();
  byCid.clear();
}

void Listener::Impl::service(Entry& e, std::span<const Datagram> in) {
  std::shared_ptr<QuicConnection> conn = e.conn;  // `e` may go below
  e.round = round;
  ServiceResult r = conn->Service(in, NowNs());
  e.next = r.next;
  // Packets are routed by the connection IDs this server issued, whatever address they come
  // from: a client behind a NAT that rebound keeps its connection, which then validates the
  // new path and moves over to it.
  for (std::string& cid : conn->TakeNewConnectionIds()) {
    byCid[cid] = conn.get();
    e.cids.push_back(std::move(cid));
  }
  for (const std::string& cid : conn->TakeRetiredConnectionIds()) {
    if (auto it = byCid.find(cid); it != byCid.end() && it->second == conn.get()) byCid.erase(it);
    std::erase(e.cids, cid);
  }
  if (conn->TakeEstablished()) {
    {
      MutexLock l(mu);
      ready.push_back(conn);
    }
    cv.notify_all();
  }
  if (r.finished) {
    for (const std::string& cid : e.cids) {
      if (auto it = byCid.find(cid); it != byCid.end() && it->second == conn.get()) byCid.erase(it);
    }
    conn->Detach(Error{"connection closed"});
    entries.erase(conn.get());
  }
}

QuicConnection* Listener::Impl::route(const Datagram& d) {
  ngtcp2_version_cid vc;
  int rv = ngtcp2_pkt_decode_version_cid(&vc, d.data, d.size, kScidLen);
  if (rv == NGTCP2_ERR_VERSION_NEGOTIATION) {
    sendVersionNegotiation(d, vc);
    return nullptr;
  }
  if (rv != 0) return nullptr;
  if (auto it = byCid.find(cidKey(vc.dcid, vc.dcidlen)); it != byCid.end()) return it->second;
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, d.data, d.size) != 0) return nullptr;  // not a client's first Initial
  return accept(d, hd);
}

void Listener::Impl::deliver() {
  // In the order each connection first appears in the batch, and each one's datagrams in
  // the order they came.
  for (size_t i = 0; i < routed.size(); ++i) {
    QuicConnection* conn = routed[i].first;
    if (!conn) continue;  // delivered with an earlier one
    forOne.clear();
    for (size_t j = i; j < routed.size(); ++j) {
      if (routed[j].first != conn) continue;
      forOne.push_back(routed[j].second);
      routed[j].first = nullptr;
    }
    // Looked up again: a connection that is over has left `entries`, and its datagrams go
    // with it.
    if (auto it = entries.find(conn); it != entries.end()) service(it->second, forOne);
  }
}

QuicConnection* Listener::Impl::accept(const Datagram& d, const ngtcp2_pkt_hd& hd) {
  Endpoint ep;
  ep.fd = sock.get();
  ep.connected = false;
  ep.local = local;
  ep.localLen = localLen;
  std::memcpy(&ep.remote, d.from, d.fromLen);
  ep.remoteLen = d.fromLen;
  ep.wakeFd = wake.get();
  ep.segmentOffload = true;

  TransportConfig config;
  config.idleTimeout = options.idleTimeout;
  config.maxPeerBidiStreams = options.maxClientBidiStreams;
  config.maxPeerUniStreams = 0;
  config.maxLineBytes = options.maxLineBytes;

  auto conn = std::make_shared<QuicConnection>(true, describe(d.from), config, ep);
  ngtcp2_cid scid;
  scid.datalen = kScidLen;
  (void)gnutls_rnd(GNUTLS_RND_RANDOM, scid.data, scid.datalen);
  if (conn->InitServer(hd, credentials, options.alpn, scid)) return nullptr;

  Entry e;
  e.conn = conn;
  // The client's first destination ID routes its retransmitted Initials; ours the rest.
  e.cids = {cidKey(hd.dcid.data, hd.dcid.datalen), cidKey(scid.data, scid.datalen)};
  for (const std::string& cid : e.cids) byCid[cid] = conn.get();
  entries.emplace(conn.get(), std::move(e));
  return conn.get();
}

void Listener::Impl::sendVersionNegotiation(const Datagram& d, const ngtcp2_version_cid& vc) {
  uint8_t buf[256];
  uint32_t versions[] = {NGTCP2_PROTO_VER_V1};
  uint8_t unused;
  (void)gnutls_rnd(GNUTLS_RND_NONCE, &unused, 1);
  ngtcp2_ssize n = ngtcp2_pkt_write_version_negotiation(buf, sizeof buf, unused, vc.scid, vc.scidlen, vc.dcid,
                                                        vc.dcidlen, versions, 1);
  if (n > 0) (void)::sendto(sock.get(), buf, static_cast<size_t>(n), 0, d.from, d.fromLen);
}

Listener::Listener(std::unique_ptr<Impl> impl, std::string address, uint16_t port)
    : impl_(std::move(impl)), address_(std::move(address)), port_(port) {}

Listener::~Listener() { Close(); }

Expected<std::unique_ptr<Listener>> Listener::Create(std::string_view address, const ListenOptions& options) {
  Expected<HostPort> hp = SplitHostPort(address, true);
  if (!hp) return hp.error();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  if (int rv = getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res); rv != 0) {
    return Error{"cannot resolve listen address \"" + hp->host + "\": " + gai_strerror(rv)};
  }
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  Expected<Fd> sock = MakeUdpSocket(res->ai_family);
  if (!sock) {
    freeaddrinfo(res);
    return sock.error();
  }
  int rv = ::bind(sock->get(), res->ai_addr, res->ai_addrlen);
  int err = errno;
  freeaddrinfo(res);
  if (rv != 0) return Error{"cannot listen on " + std::string(address) + ": " + std::strerror(err)};
  if (::getsockname(sock->get(), reinterpret_cast<sockaddr*>(&impl->local), &impl->localLen) != 0) {
    return Error{std::string("UDP socket: ") + std::strerror(errno)};
  }
  impl->sock = std::move(sock).value();
  Expected<Fd> wake = MakeEventFd();
  if (!wake) return wake.error();
  impl->wake = std::move(wake).value();

  Expected<Credentials> cred = MakeServerCredentials(options.certPem, options.keyPem);
  if (!cred) return cred.error();
  impl->credentials = std::shared_ptr<gnutls_certificate_credentials_st>(cred->release(), CredentialsDeleter{});

  std::string bound = describe(reinterpret_cast<sockaddr*>(&impl->local));
  const uint16_t port = static_cast<uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
  Impl* raw = impl.get();
  raw->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<Listener>(new Listener(std::move(impl), std::move(bound), port));
}

Expected<std::shared_ptr<Connection>> Listener::Accept(Clock::time_point deadline) {
  MutexLock l(impl_->mu);
  for (;;) {
    if (impl_->closed) return Error{"listener closed"};
    if (!impl_->ready.empty()) {
      std::shared_ptr<QuicConnection> conn = std::move(impl_->ready.front());
      impl_->ready.pop_front();
      // The session's handle: dropping the last copy closes the connection, as with a
      // client's. The I/O thread keeps its own reference until the connection is over.
      QuicConnection* raw = conn.get();
      return std::shared_ptr<Connection>(raw, [conn = std::move(conn)](Connection*) mutable {
        conn->Close();
        conn.reset();
      });
    }
    if (deadline == Clock::time_point::max()) {
      impl_->cv.wait(impl_->mu);
    } else if (impl_->cv.wait_until(impl_->mu, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
      return Error{"timed out waiting for a connection"};
    }
  }
}

void Listener::Close() {
  MutexLock once(impl_->closeMu);
  if (impl_->thread.joinable()) {
    impl_->stopping.store(true);
    const uint64_t one = 1;
    (void)!::write(impl_->wake.get(), &one, sizeof one);
    impl_->thread.join();
  }
  {
    MutexLock l(impl_->mu);
    impl_->closed = true;
    impl_->ready.clear();
  }
  impl_->cv.notify_all();
}

}  // namespace vantrel::net
