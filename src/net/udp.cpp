#include "net/udp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vantrel::net {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Expected<Fd> MakeEventFd() {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return Error{std::string("eventfd: ") + std::strerror(errno)};
  return Fd(fd);
}

void DrainEventFd(int fd) {
  uint64_t value;
  while (::read(fd, &value, sizeof value) > 0) {
  }
}

Expected<Fd> MakeUdpSocket(int family) {
  int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::string("UDP socket: ") + std::strerror(errno)};
  // Bursts of a fast peer should queue, not drop; the kernel caps these at its limits.
  int size = 4 << 20;
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return Fd(fd);
}

void WaitReadable(int sockFd, int wakeFd, ngtcp2_tstamp next) {
  pollfd fds[2] = {{sockFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (next == UINT64_MAX) {
    ::ppoll(fds, 2, nullptr, nullptr);
    return;
  }
  const ngtcp2_tstamp now = NowNs();
  const ngtcp2_tstamp wait = next > now ? next - now : 0;
  timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  ::ppoll(fds, 2, &ts, nullptr);
}

int ReceiveBatch::Receive(int fd) {
  datagrams_.clear();
  for (size_t i = 0; i < kSlots; ++i) {
    uint8_t* slot = memory_.data() + i * kSlotSize;
    socklen_t len = sizeof from_[i];
    ssize_t n = ::recvfrom(fd, slot, kSlotSize, 0, reinterpret_cast<sockaddr*>(&from_[i]), &len);
    if (n < 0) {
      if (errno == EINTR) {
        --i;
        continue;
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      return errno;
    }
    datagrams_.push_back(Datagram{slot, static_cast<size_t>(n), reinterpret_cast<sockaddr*>(&from_[i]), len});
  }
  return 0;
}

}  // namespace vantrel::net
