#include "link_emulator.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/splitmix64.h"
#include "core/thread_annotations.h"
#include "net/quic_client.h"
#include "net/udp.h"

namespace vantrel::netem {
namespace {

using SteadyClock = std::chrono::steady_clock;

// What the link holds in flight at most; past it a datagram is dropped as a full queue would.
constexpr size_t kMaxQueued = 16384;
constexpr size_t kMaxQueuedBytes = size_t{64} << 20;
// Client addresses the link keeps sockets for; datagrams of further ones are dropped.
constexpr size_t kMaxClients = 64;
// Old upstream sockets a client keeps after rebinds, so that the server's datagrams to them
// are read and dropped instead of bouncing back as errors.
constexpr size_t kStaleSockets = 4;
constexpr size_t kMaxDatagram = 65535;

struct SockAddr {
  sockaddr_storage sa{};
  socklen_t len = 0;
};

bool sameAddress(const SockAddr& a, const sockaddr_storage& sa, socklen_t len) {
  return a.len == len && std::memcmp(&a.sa, &sa, len) == 0;
}

Expected<SockAddr> resolve(std::string_view text, bool passive) {
  Expected<net::HostPort> hp = net::SplitHostPort(text, passive);
  if (!hp) return hp.error();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* res = nullptr;
  if (int rv = getaddrinfo(hp->host.c_str(), hp->port.c_str(), &hints, &res); rv != 0) {
    return Error{"cannot resolve \"" + hp->host + "\": " + gai_strerror(rv)};
  }
  SockAddr a;
  std::memcpy(&a.sa, res->ai_addr, res->ai_addrlen);
  a.len = res->ai_addrlen;
  freeaddrinfo(res);
  return a;
}

std::string describe(const sockaddr_storage& sa) {
  char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "0";
  (void)getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV);
  if (sa.ss_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
  return std::string(host) + ":" + port;
}

std::chrono::nanoseconds fromMs(double ms) {
  return std::chrono::nanoseconds(static_cast<int64_t>(std::max(0.0, ms) * 1e6));
}

}  // namespace

struct LinkEmulator::Impl {
  net::Fd listen;
  net::Fd wake;
  SockAddr upstream;
  std::string address;
  uint16_t port = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};

  mutable Mutex mu;
  LinkSettings settings GUARDED_BY(mu);
  SteadyClock::time_point blackoutUntil GUARDED_BY(mu){};
  uint64_t rebindsAsked GUARDED_BY(mu) = 0;
  LinkCounters counters GUARDED_BY(mu);
  core::SplitMix64 rng GUARDED_BY(mu);

  // The I/O thread's own state.
  struct Client {
    SockAddr addr;
    net::Fd up;  // connected to the server
    std::vector<net::Fd> stale;
  };
  std::vector<Client> clients;
  uint64_t rebindsDone = 0;
  struct Pending {
    bool up;
    size_t client;
    std::vector<uint8_t> bytes;
  };
  // By due time, and in arrival order among equal ones.
  std::multimap<SteadyClock::time_point, Pending> queue;
  size_t queuedBytes = 0;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kMaxDatagram);

  explicit Impl(uint64_t seed) : rng(seed) {}

  void run();
  Expected<net::Fd> upstreamSocket() const;
  void rebind();
  void ingress(bool up, size_t client, const uint8_t* data, size_t len, SteadyClock::time_point now) EXCLUDES(mu);
  void deliverDue(SteadyClock::time_point now) EXCLUDES(mu);
  void readClients(SteadyClock::time_point now);
  void readListen(SteadyClock::time_point now);
  bool blackedOut(SteadyClock::time_point now) const REQUIRES(mu) { return now < blackoutUntil; }
};

Expected<net::Fd> LinkEmulator::Impl::upstreamSocket() const {
  Expected<net::Fd> s = net::MakeUdpSocket(upstream.sa.ss_family);
  if (!s) return s.error();
  if (::connect(s->get(), reinterpret_cast<const sockaddr*>(&upstream.sa), upstream.len) != 0) {
    return Error{"cannot reach " + describe(upstream.sa) + ": " + std::strerror(errno)};
  }
  return s;
}

void LinkEmulator::Impl::rebind() {
  for (Client& c : clients) {
    Expected<net::Fd> fresh = upstreamSocket();
    if (!fresh) continue;  // keeps the old port; the next rebind tries again
    c.stale.push_back(std::move(c.up));
    if (c.stale.size() > kStaleSockets) c.stale.erase(c.stale.begin());
    c.up = std::move(fresh).value();
  }
}

void LinkEmulator::Impl::ingress(bool up, size_t client, const uint8_t* data, size_t len,
                                 SteadyClock::time_point now) {
  SteadyClock::time_point due;
  {
    MutexLock l(mu);
    const Direction& d = up ? settings.up : settings.down;
    const double lossDraw = rng.NextDouble() * 100;
    const double jitterDraw = rng.NextDouble() * 2 - 1;
    uint64_t& dropped = up ? counters.upDropped : counters.downDropped;
    if (blackedOut(now) || lossDraw < d.lossPercent || queue.size() >= kMaxQueued ||
        queuedBytes + len > kMaxQueuedBytes) {
      ++dropped;
      return;
    }
    due = now + fromMs(d.delayMs + jitterDraw * d.jitterMs);
  }
  queuedBytes += len;
  queue.emplace(due, Pending{up, client, std::vector<uint8_t>(data, data + len)});
}

void LinkEmulator::Impl::deliverDue(SteadyClock::time_point now) {
  while (!queue.empty() && queue.begin()->first <= now) {
    auto node = queue.extract(queue.begin());
    Pending& p = node.mapped();
    queuedBytes -= p.bytes.size();
    bool lost;
    {
      MutexLock l(mu);
      lost = blackedOut(now);  // the link went dark while it was on its way
      if (lost) ++(p.up ? counters.upDropped : counters.downDropped);
    }
    if (lost) continue;
    const Client& c = clients[p.client];
    ssize_t n = p.up ? ::send(c.up.get(), p.bytes.data(), p.bytes.size(), 0)
                     : ::sendto(listen.get(), p.bytes.data(), p.bytes.size(), 0,
                                reinterpret_cast<const sockaddr*>(&c.addr.sa), c.addr.len);
    MutexLock l(mu);
    if (n >= 0) {
      ++(p.up ? counters.upForwarded : counters.downForwarded);
    } else {
      ++(p.up ? counters.upDropped : counters.downDropped);  // a full socket or an unreachable peer
    }
  }
}

void LinkEmulator::Impl::readListen(SteadyClock::time_point now) {
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(listen.get(), buf.data(), buf.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nothing more, or an error report about a client, which concerns no one else
    }
    size_t idx = 0;
    while (idx < clients.size() && !sameAddress(clients[idx].addr, from, fromLen)) ++idx;
    if (idx == clients.size()) {
      Expected<net::Fd> up = clients.size() < kMaxClients ? upstreamSocket() : Expected<net::Fd>(Error{"too many"});
      if (!up) {
        MutexLock l(mu);
        ++counters.upDropped;
        continue;
      }
      Client c;
      std::memcpy(&c.addr.sa, &from, fromLen);
      c.addr.len = fromLen;
      c.up = std::move(up).value();
      clients.push_back(std::move(c));
      MutexLock l(mu);
      counters.clients = clients.size();
    }
    ingress(true, idx, buf.data(), static_cast<size_t>(n), now);
  }
}

void LinkEmulator::Impl::readClients(SteadyClock::time_point now) {
  for (size_t i = 0; i < clients.size(); ++i) {
    for (;;) {
      const ssize_t n = ::recv(clients[i].up.get(), buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      ingress(false, i, buf.data(), static_cast<size_t>(n), now);
    }
    for (const net::Fd& old : clients[i].stale) {
      // The server still answering the old port: the mapping is gone, so nothing reaches the client.
      while (::recv(old.get(), buf.data(), buf.size(), MSG_DONTWAIT) >= 0 || errno == EINTR) {
        MutexLock l(mu);
        ++counters.downDropped;
      }
    }
  }
}

void LinkEmulator::Impl::run() {
  std::vector<pollfd> fds;
  while (!stopping.load()) {
    fds.clear();
    fds.push_back({listen.get(), POLLIN, 0});
    fds.push_back({wake.get(), POLLIN, 0});
    for (const Client& c : clients) {
      fds.push_back({c.up.get(), POLLIN, 0});
      for (const net::Fd& old : c.stale) fds.push_back({old.get(), POLLIN, 0});
    }
    timespec ts{};
    timespec* timeout = nullptr;
    if (!queue.empty()) {
      const auto wait = std::max(SteadyClock::duration::zero(), queue.begin()->first - SteadyClock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
      ts = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      timeout = &ts;
    }
    (void)::ppoll(fds.data(), fds.size(), timeout, nullptr);
    if (stopping.load()) break;
    net::DrainEventFd(wake.get());
    uint64_t asked;
    {
      MutexLock l(mu);
      asked = rebindsAsked;
    }
    if (asked != rebindsDone) {
      rebindsDone = asked;
      rebind();
    }
    const SteadyClock::time_point now = SteadyClock::now();
    readListen(now);
    readClients(now);
    deliverDue(SteadyClock::now());
  }
}

LinkEmulator::LinkEmulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LinkEmulator::~LinkEmulator() {
  impl_->stopping.store(true);
  const uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
  if (impl_->thread.joinable()) impl_->thread.join();
}

Expected<std::unique_ptr<LinkEmulator>> LinkEmulator::Create(std::string_view listen, std::string_view upstream,
                                                             uint64_t seed) {
  Expected<SockAddr> local = resolve(listen, true);
  if (!local) return local.error();
  Expected<SockAddr> remote = resolve(upstream, false);
  if (!remote) return remote.error();
  auto impl = std::make_unique<Impl>(seed);
  impl->upstream = *remote;
  Expected<net::Fd> sock = net::MakeUdpSocket(local->sa.ss_family);
  if (!sock) return sock.error();
  if (::bind(sock->get(), reinterpret_cast<const sockaddr*>(&local->sa), local->len) != 0) {
    return Error{"cannot listen on " + std::string(listen) + ": " + std::strerror(errno)};
  }
  sockaddr_storage bound{};
  socklen_t boundLen = sizeof bound;
  if (::getsockname(sock->get(), reinterpret_cast<sockaddr*>(&bound), &boundLen) != 0) {
    return Error{std::string("UDP socket: ") + std::strerror(errno)};
  }
  impl->listen = std::move(sock).value();
  impl->address = describe(bound);
  impl->port = static_cast<uint16_t>(std::stoi(impl->address.substr(impl->address.rfind(':') + 1)));
  Expected<net::Fd> wake = net::MakeEventFd();
  if (!wake) return wake.error();
  impl->wake = std::move(wake).value();
  Impl* raw = impl.get();
  raw->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<LinkEmulator>(new LinkEmulator(std::move(impl)));
}

const std::string& LinkEmulator::Address() const { return impl_->address; }
uint16_t LinkEmulator::Port() const { return impl_->port; }

void LinkEmulator::Set(const LinkSettings& settings) {
  MutexLock l(impl_->mu);
  impl_->settings = settings;
}

LinkSettings LinkEmulator::Settings() const {
  MutexLock l(impl_->mu);
  return impl_->settings;
}

void LinkEmulator::SetDelay(double delayMs, double jitterMs) {
  MutexLock l(impl_->mu);
  for (Direction* d : {&impl_->settings.up, &impl_->settings.down}) {
    d->delayMs = delayMs;
    d->jitterMs = jitterMs;
  }
}

void LinkEmulator::SetLoss(double lossPercent) {
  MutexLock l(impl_->mu);
  impl_->settings.up.lossPercent = lossPercent;
  impl_->settings.down.lossPercent = lossPercent;
}

void LinkEmulator::Blackout(std::chrono::milliseconds duration) {
  MutexLock l(impl_->mu);
  const SteadyClock::time_point now = SteadyClock::now();
  impl_->blackoutUntil = duration == std::chrono::milliseconds::max() ? SteadyClock::time_point::max()
                                                                      : now + std::max(duration, {});
}

bool LinkEmulator::BlackedOut() const {
  MutexLock l(impl_->mu);
  return impl_->blackedOut(SteadyClock::now());
}

void LinkEmulator::Rebind() {
  {
    MutexLock l(impl_->mu);
    ++impl_->rebindsAsked;
    ++impl_->counters.rebinds;
  }
  const uint64_t one = 1;
  (void)!::write(impl_->wake.get(), &one, sizeof one);
}

LinkCounters LinkEmulator::Counters() const {
  MutexLock l(impl_->mu);
  return impl_->counters;
}

namespace {

bool parseNumber(std::string_view word, double& out) {
  const char* end = word.data() + word.size();
  auto [ptr, ec] = std::from_chars(word.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out) && out >= 0;
}

}  // namespace

Expected<std::string> ApplyCommand(LinkEmulator& link, std::string_view line) {
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return Error{"empty command"};
  const std::string& cmd = words[0];
  auto usage = [&](std::string_view form) { return Error{"usage: " + std::string(form)}; };

  // "up" or "down" after the command picks one direction.
  size_t arg = 1;
  bool up = true, down = true;
  if (words.size() > 1 && (words[1] == "up" || words[1] == "down")) {
    up = words[1] == "up";
    down = !up;
    arg = 2;
  }
  if (cmd == "delay") {
    double delay = 0, jitter = 0;
    if (words.size() < arg + 1 || words.size() > arg + 2 || !parseNumber(words[arg], delay) ||
        (words.size() == arg + 2 && !parseNumber(words[arg + 1], jitter))) {
      return usage("delay [up|down] MS [JITTER_MS]");
    }
    LinkSettings s = link.Settings();
    for (Direction* d : {up ? &s.up : nullptr, down ? &s.down : nullptr}) {
      if (!d) continue;
      d->delayMs = delay;
      d->jitterMs = jitter;
    }
    link.Set(s);
    return std::string("ok");
  }
  if (cmd == "loss") {
    double pct = 0;
    if (words.size() != arg + 1 || !parseNumber(words[arg], pct) || pct > 100) return usage("loss [up|down] PERCENT");
    LinkSettings s = link.Settings();
    if (up) s.up.lossPercent = pct;
    if (down) s.down.lossPercent = pct;
    link.Set(s);
    return std::string("ok");
  }
  if (cmd == "blackout") {
    double ms = 0;
    if (words.size() != 2) return usage("blackout MS|on|off");
    if (words[1] == "on") {
      link.Blackout(std::chrono::milliseconds::max());
    } else if (words[1] == "off") {
      link.Blackout(std::chrono::milliseconds(0));
    } else if (parseNumber(words[1], ms) && ms < 1e9) {
      link.Blackout(std::chrono::milliseconds(static_cast<int64_t>(ms)));
    } else {
      return usage("blackout MS|on|off");
    }
    return std::string("ok");
  }
  if (cmd == "rebind" && words.size() == 1) {
    link.Rebind();
    return std::string("ok");
  }
  if (cmd == "stats" && words.size() == 1) {
    const LinkCounters c = link.Counters();
    std::ostringstream out;
    out << "up " << c.upForwarded << " forwarded " << c.upDropped << " dropped, down " << c.downForwarded
        << " forwarded " << c.downDropped << " dropped, " << c.rebinds << " rebinds, " << c.clients << " clients";
    return out.str();
  }
  return Error{"unknown command \"" + std::string(line) + "\" (delay, loss, blackout, rebind, stats)"};
}

}  // namespace vantrel::netem
