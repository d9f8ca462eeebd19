/*
 * Turns a "host:port" text into an established QUIC connection. `Dial` splits and resolves the
 * address, then has `dialOne` try the results in resolver order, moving on only when one proves
 * unreachable; all attempts share one deadline. Each connection owns its socket, its wake-up
 * descriptor and a thread that feeds datagrams and timer expiries to `Service` until that reports
 * the end. Setup must finish before `Start`, and `Close` joins the thread.
 */
#include "net/quic_client.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "net/quic_conn.h"
#include "net/udp.h"

namespace vantrel::net {
namespace {

// A client connection: its own UDP socket, event fd and I/O thread.
class ClientConnection final : public QuicConnection {
 public:
  ClientConnection(std::string peerName, TransportConfig config, Endpoint endpoint, Fd sock, Fd wake)
      : QuicConnection(false, std::move(peerName), config, endpoint), sock_(std::move(sock)), wake_(std::move(wake)) {}

  // Must join here, while `sock_` and `wake_` still exist for the thread; destroying a joinable
  // `std::thread` would also end the program.
  ~ClientConnection() override { Close(); }

  // Kept apart from the constructor so that `InitClient` can finish first. Call it once: assigning
  // over a running thread terminates the program.
  void Start() { thread_ = std::thread([this] { run(); }); }

  // Asks the transport to end before joining, since the loop runs until `Service` reports it
  // finished. A second caller waits on the mutex, then finds nothing to join, as does a connection
  // that was never started. The I/O thread must not call this, as it would join itself.
  void Close() override EXCLUDES(closeMu_) {
    QuicConnection::Close();
    MutexLock l(closeMu_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    ReceiveBatch batch;
    // In QUIC the client speaks first, so `Service` gets a turn before anything is awaited; it
    // also supplies the first `r.next`.
    ServiceResult r = Service({}, NowNs());
    while (!r.finished) {
      WaitReadable(sock_.get(), wake_.get(), r.next);
      // Drained before `Service` runs, so a wake-up that arrives during it leaves the descriptor
      // readable and the next wait returns at once.
      DrainEventFd(wake_.get());
      // A full batch suggests more datagrams are queued, so they are read without waiting again.
      // The body runs at least once, because a timer or wake-up also needs `Service`.
      do {
        int err = batch.Receive(sock_.get());
        r = Service(batch.datagrams(), NowNs());
        // Reported only after the datagrams read in the same round were handled.
        if (err != 0) OnSocketError(err);
      } while (batch.full() && !r.finished);
    }
    Detach(Error{"connection closed"});
  }

  Fd sock_;
  Fd wake_;
  Mutex closeMu_;
  std::thread thread_;
};

}  // namespace

Expected<HostPort> SplitHostPort(std::string_view address, bool allowPortZero) {
  auto bad = [&] { return Error{"invalid server address \"" + std::string(address) + "\": expected host:port"}; };
  HostPort hp;
  size_t colon;
  // For "[::1]:443" the bracket closes at index 4 and the colon is at 5, giving host "::1" and
  // port "443".
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') return bad();
    hp.host = std::string(address.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = address.rfind(':');
    if (colon == std::string_view::npos) return bad();
    hp.host = std::string(address.substr(0, colon));
    // "::1:443" would otherwise split at its last colon into "::1" and "443", which is ambiguous.
    if (hp.host.find(':') != std::string::npos) return bad();  // a bare IPv6 address needs brackets
  }
  hp.port = std::string(address.substr(colon + 1));
  // At most five characters keeps the sum below at 99999 or less, so it cannot overflow.
  if (hp.host.empty() || hp.port.empty() || hp.port.size() > 5) return bad();
  long port = 0;
  for (char c : hp.port) {
    if (c < '0' || c > '9') return bad();
    port = port * 10 + (c - '0');
  }
  if (port < (allowPortZero ? 0 : 1) || port > 65535) return bad();
  return hp;
}

namespace {

struct Attempt {
  Expected<std::unique_ptr<Connection>> result;
  bool unreachable;  // refused or no route: another address of the host may do
};

Attempt dialOne(const std::string& peer, const std::string& host, const addrinfo& ai, const DialOptions& options,
                Clock::time_point deadline) {
  Endpoint ep;
  ep.connected = true;
  std::memcpy(&ep.remote, ai.ai_addr, ai.ai_addrlen);
  ep.remoteLen = ai.ai_addrlen;
  Expected<Fd> sock = MakeUdpSocket(ai.ai_family);
  if (!sock) return {sock.error(), true};  // e.g. no IPv6 on this machine
  // Connecting a UDP socket sends nothing; it fixes the peer and the route, and lets the kernel
  // report a refusal on this socket.
  if (::connect(sock->get(), reinterpret_cast<sockaddr*>(&ep.remote), ep.remoteLen) != 0) {
    int err = errno;
    return {Error{"no route to " + peer + ": " + std::strerror(err)}, true};
  }
  // Asked after `connect`, when the kernel has chosen the local address and port.
  ep.localLen = sizeof ep.local;
  if (::getsockname(sock->get(), reinterpret_cast<sockaddr*>(&ep.local), &ep.localLen) != 0) {
    return {Error{std::string("UDP socket: ") + std::strerror(errno)}, false};
  }
  Expected<Fd> wake = MakeEventFd();
  if (!wake) return {wake.error(), false};
  ep.fd = sock->get();
  ep.wakeFd = wake->get();

  // A failure here would repeat for every address, so it is not marked unreachable.
  Expected<Credentials> cred = MakeClientCredentials(options.caFile);
  if (!cred) return {cred.error(), false};

  TransportConfig config;
  config.idleTimeout = options.idleTimeout;
  config.keepAlive = options.keepAlive;
  config.handshakeTimeout = options.connectTimeout;
  // The server may open no bidirectional streams towards this client.
  config.maxPeerBidiStreams = 0;
  config.maxPeerUniStreams = options.maxServerUniStreams;
  config.maxUniStreamBytes = options.maxUniStreamBytes;
  config.maxUniBufferedBytes = options.maxUniBufferedBytes;
  config.maxLineBytes = options.maxLineBytes;

  auto conn = std::make_unique<ClientConnection>(peer, config, ep, std::move(sock).value(), std::move(wake).value());
  // `host` comes without brackets or port, while `peer` is the address as the caller wrote it.
  if (Status s = conn->InitClient(host, std::move(cred).value())) return {*s, false};
  conn->Start();
  if (Status s = conn->WaitEstablished(deadline)) {
    // Joins the I/O thread first, so the flag is read after the loop has ended.
    conn->Close();
    return {*s, conn->WasUnreachable()};
  }
  return {std::unique_ptr<Connection>(std::move(conn)), false};
}

}  // namespace

Expected<std::unique_ptr<Connection>> Dial(std::string_view address, const DialOptions& options) {
  // Taken before name resolution, so a lookup of 2 seconds leaves 8 of the default 10 for the
  // handshakes.
  const Clock::time_point deadline = Clock::now() + options.connectTimeout;
  Expected<HostPort> hp = SplitHostPort(address);
  if (!hp) return hp.error();
  const std::string peer = std::string(address);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver could list the same address once per type, and each would
  // be dialled again.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (int rv = getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res); rv != 0) {
    return Error{"cannot resolve host \"" + hp->host + "\": " + gai_strerror(rv)};
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(res, freeaddrinfo);
  // A name such as "localhost" may stand for ::1 and 127.0.0.1 while the server listens
  // on one of them: an address that refuses at once hands over to the next one.
  Attempt attempt{Error{"cannot resolve host \"" + hp->host + "\""}, false};
  // An empty list leaves the initial error in place; if every address is unreachable, the caller
  // gets the last one's error.
  for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    attempt = dialOne(peer, hp->host, *ai, options, deadline);
    if (attempt.result || !attempt.unreachable) break;
  }
  return std::move(attempt.result);
}

}  // namespace vantrel::net
