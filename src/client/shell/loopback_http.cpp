#include "client/shell/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace vantrel::client {

Expected<int> ListenLoopback(int port) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  auto sysFail = [&](std::string_view op, int fd) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    return Error{std::string(op) + " " + where + ": " + std::strerror(err)};
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sysFail("socket", fd);
  int yes = 1;
  // Address reuse only (a restarted client binds at once); never port sharing: a second
  // client must fail to bind.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return sysFail("setsockopt", fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return sysFail("bind", fd);
  if (::listen(fd, SOMAXCONN) != 0) return sysFail("listen", fd);
  return fd;
}

int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

namespace {

int toMillis(time_t sec, time_t usec) {
  const int64_t ms = static_cast<int64_t>(sec) * 1000 + static_cast<int64_t>(usec) / 1000;
  return static_cast<int>(std::clamp<int64_t>(ms, 0, 3'600'000));
}

// Whether fd becomes ready for `events` within ms milliseconds. A socket shut down by the
// server's stop is ready at once (its reads end).
bool waitReady(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

void addressOf(const sockaddr_storage& ss, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(ss);
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(ss);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

// One accepted connection as the HTTP library reads and writes it: bytes read ahead stay for
// the next request of the same connection.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int fd, int readMs, int writeMs) : fd_(fd), readMs_(readMs), writeMs_(writeMs) {}

  bool is_readable() const override { return waitReady(fd_, POLLIN, readMs_); }
  bool is_writable() const override { return waitReady(fd_, POLLOUT, writeMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (size == 0) return 0;
    if (off_ == len_) {
      if (!is_readable()) return -1;
      ssize_t n;
      do {
        n = ::recv(fd_, buf_.data(), buf_.size(), 0);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      len_ = static_cast<size_t>(n);
    }
    const size_t take = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_.data() + off_, take);
    off_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) addressOf(ss, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) == 0) addressOf(ss, ip, port);
  }
  int socket() const override { return fd_; }

  // Whether the next request (or part of it) has already been read.
  bool HasBuffered() const { return off_ < len_; }

 private:
  int fd_;
  int readMs_, writeMs_;
  std::array<char, 4096> buf_{};
  size_t off_ = 0, len_ = 0;
};

// Set while a thread serves a connection: whether it ends after the current answer.
thread_local bool* closeAfterAnswer = nullptr;

// The end of a connection: what we sent is finished, and what the client still sends (a body
// nobody read) is read and dropped for a moment, so that closing does not reset the connection
// before the client has read the answer. A stopping server's shutdown ends this at once.
void closeGently(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  std::array<char, 4096> sink;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !waitReady(fd, POLLIN, static_cast<int>(left.count()))) break;
    const ssize_t n = ::recv(fd, sink.data(), sink.size(), 0);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(fd);
}

}  // namespace

void LoopbackHttpServer::CloseAfterAnswer() {
  if (closeAfterAnswer) *closeAfterAnswer = true;
}

bool LoopbackHttpServer::ServeOn(int fd) {
  svr_sock_ = fd;
  return listen_after_bind();
}

void LoopbackHttpServer::Shutdown() {
  {
    MutexLock lock(mu_);
    if (!stopping_) {
      stopping_ = true;
      // A read waiting on a shut-down socket ends at once; the socket is closed by its own
      // thread, which removes it from the set first, so no number is ever reused under us.
      for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
      for (auto& [token, wake] : onStop_) wake();
      onStop_.clear();
    }
  }
  stopped_.notify_all();
  stop();
}

bool LoopbackHttpServer::Stopping() const {
  MutexLock lock(mu_);
  return stopping_;
}

uint64_t LoopbackHttpServer::OnStop(std::function<void()> stop) {
  MutexLock lock(mu_);
  if (stopping_) return 0;
  const uint64_t token = nextToken_++;
  onStop_.emplace(token, std::move(stop));
  return token;
}

void LoopbackHttpServer::RemoveOnStop(uint64_t token) {
  MutexLock lock(mu_);
  onStop_.erase(token);
}

bool LoopbackHttpServer::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  MutexLock lock(mu_);
  for (;;) {
    if (done()) return true;
    if (stopping_ || std::chrono::steady_clock::now() >= deadline) return false;
    const auto next = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    stopped_.wait_until(mu_, next);
  }
}

bool LoopbackHttpServer::process_and_close_socket(int sock) {
  {
    MutexLock lock(mu_);
    if (stopping_) {
      ::close(sock);
      return false;
    }
    connections_.insert(sock);
  }
  ConnectionStream strm(sock, toMillis(read_timeout_sec_, read_timeout_usec_),
                        toMillis(write_timeout_sec_, write_timeout_usec_));
  const int keepAliveMs = toMillis(keep_alive_timeout_sec_, 0);
  bool ret = false;
  bool closeNow = false;
  closeAfterAnswer = &closeNow;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // The next request, or the end of the connection: a shut-down socket ends the wait.
    if (!strm.HasBuffered() && !waitReady(sock, POLLIN, keepAliveMs)) break;
    bool closed = false;
    ret = process_request(strm, left == 1, closed, nullptr);
    if (!ret || closed || closeNow) break;
  }
  closeAfterAnswer = nullptr;
  {
    MutexLock lock(mu_);
    connections_.erase(sock);
  }
  closeGently(sock);
  return ret;
}

}  // namespace vantrel::client
