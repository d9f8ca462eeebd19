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

  ~ClientConnection() override { Close(); }

  void Start() { thread_ = std::thread([this] { run(); }); }

  void Close() override EXCLUDES(closeMu_) {
    QuicConnection::Close();
    MutexLock l(closeMu_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    ReceiveBatch batch;
    ServiceResult r = Service({}, NowNs());
    while (!r.finished) {
      WaitReadable(sock_.get(), wake_.get(), r.next);
      DrainEventFd(wake_.get());
      do {
        int err = batch.Receive(sock_.get());
        r = Service(batch.datagrams(), NowNs());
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
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') return bad();
    hp.host = std::string(address.substr(1, close - 1));
    colon = close + 1;
  } else {
    colon = address.rfind(':');
    if (colon == std::string_view::npos) return bad();
    hp.host = std::string(address.substr(0, colon));
    if (hp.host.find(':') != std::string::npos) return bad();  // a bare IPv6 address needs brackets
  }
  hp.port = std::string(address.substr(colon + 1));
  if (hp.host.empty() || hp.port.empty() || hp.port.size() > 5) return bad();
  long port = 0;
  for (char c : hp.port) {
    if (c < '0' || c > '9') return bad();
    port = port * 10 + (c - '0');
  }
  if (port < (allowPortZero ? 0 : 1) || port > 65535) return bad();
  return hp;
}

Expected<std::unique_ptr<Connection>> Dial(std::string_view address, const DialOptions& options) {
  const Clock::time_point deadline = Clock::now() + options.connectTimeout;
  Expected<HostPort> hp = SplitHostPort(address);
  if (!hp) return hp.error();
  const std::string peer = std::string(address);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (int rv = getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res); rv != 0) {
    return Error{"cannot resolve host \"" + hp->host + "\": " + gai_strerror(rv)};
  }
  Endpoint ep;
  ep.connected = true;
  std::memcpy(&ep.remote, res->ai_addr, res->ai_addrlen);
  ep.remoteLen = res->ai_addrlen;
  const int family = res->ai_family;
  freeaddrinfo(res);

  Expected<Fd> sock = MakeUdpSocket(family);
  if (!sock) return sock.error();
  if (::connect(sock->get(), reinterpret_cast<sockaddr*>(&ep.remote), ep.remoteLen) != 0) {
    int err = errno;
    if (err == ENETUNREACH || err == EHOSTUNREACH) return Error{"no route to " + peer + ": " + std::strerror(err)};
    return Error{"cannot connect to " + peer + ": " + std::strerror(err)};
  }
  ep.localLen = sizeof ep.local;
  if (::getsockname(sock->get(), reinterpret_cast<sockaddr*>(&ep.local), &ep.localLen) != 0) {
    return Error{std::string("UDP socket: ") + std::strerror(errno)};
  }
  Expected<Fd> wake = MakeEventFd();
  if (!wake) return wake.error();
  ep.fd = sock->get();
  ep.wakeFd = wake->get();

  Expected<Credentials> cred = MakeClientCredentials(options.caFile);
  if (!cred) return cred.error();

  TransportConfig config;
  config.idleTimeout = options.idleTimeout;
  config.keepAlive = options.keepAlive;
  config.handshakeTimeout = options.connectTimeout;
  config.maxPeerBidiStreams = 0;
  config.maxPeerUniStreams = options.maxServerUniStreams;
  config.maxUniStreamBytes = options.maxUniStreamBytes;

  auto conn = std::make_unique<ClientConnection>(peer, config, ep, std::move(sock).value(), std::move(wake).value());
  if (Status s = conn->InitClient(hp->host, std::move(cred).value())) return *s;
  conn->Start();
  if (Status s = conn->WaitEstablished(deadline)) {
    conn->Close();
    return *s;
  }
  return std::unique_ptr<Connection>(std::move(conn));
}

}  // namespace vantrel::net
