/*
 * Wraps the Linux calls an I/O thread needs to sleep, wake, send and receive. WaitReadable sleeps
 * on the socket and an event fd together, so a write to the event fd ends the wait; DrainEventFd
 * then resets it. SendDatagrams packs datagrams into as few messages as SegmentRun allows, and
 * ReceiveBatch fills its own slots with one call.
 */
#include "net/udp.h"

#include <netinet/udp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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

// One read returns the counter and sets it to zero; the next fails with EAGAIN and ends the loop.
// On a blocking descriptor that second read would hang.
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

// Sizes 1200, 1200, 500, 1200 give 3: the 500 joins as the short last piece and closes the run.
// Sizes 1200, 1300 give 1. With 1200-byte datagrams the byte limit of 65487 stops a run at 54,
// before the count limit does.
size_t SegmentRun(const size_t* sizes, size_t n) {
  const size_t limit = std::min(n, kMaxSegments);
  size_t run = 1;
  size_t total = sizes[0];
  while (run < limit && sizes[run] <= sizes[0] && total + sizes[run] <= kMaxSegmentedBytes) {
    total += sizes[run];
    if (sizes[run++] < sizes[0]) break;  // a shorter datagram ends the run
  }
  return run;
}

SendResult SendDatagrams(int fd, const sockaddr* to, socklen_t toLen, const iovec* datagrams, size_t n,
                         bool& segment) {
  constexpr size_t kMaxBatch = 64;
  n = std::min(n, kMaxBatch);
  mmsghdr msgs[kMaxBatch];
  size_t counts[kMaxBatch];  // datagrams in each message
  alignas(cmsghdr) char control[kMaxBatch][CMSG_SPACE(sizeof(uint16_t))];
  size_t sizes[kMaxBatch];
  for (size_t i = 0; i < n; ++i) sizes[i] = datagrams[i].iov_len;
  for (;;) {
    size_t nmsg = 0;
    // Here i walks the datagrams and nmsg the messages. The four sizes 1200, 1200, 500, 1200
    // become two messages with counts 3 and 1.
    for (size_t i = 0; i < n; ++nmsg) {
      mmsghdr& m = msgs[nmsg];
      m = {};
      m.msg_hdr.msg_iov = const_cast<iovec*>(&datagrams[i]);
      if (to) {
        m.msg_hdr.msg_name = const_cast<sockaddr*>(to);
        m.msg_hdr.msg_namelen = toLen;
      }
      const size_t run = segment ? SegmentRun(&sizes[i], n - i) : 1;
      if (run > 1) {
        m.msg_hdr.msg_control = control[nmsg];
        m.msg_hdr.msg_controllen = sizeof control[nmsg];
        cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
        c->cmsg_level = SOL_UDP;
        c->cmsg_type = UDP_SEGMENT;
        c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
        // The kernel cuts the payload every size bytes, and only the last piece may be shorter.
        // The value fits 16 bits because a run of several stays within kMaxSegmentedBytes.
        const uint16_t size = static_cast<uint16_t>(sizes[i]);
        std::memcpy(CMSG_DATA(c), &size, sizeof size);
      }
      m.msg_hdr.msg_iovlen = run;
      counts[nmsg] = run;
      i += run;
    }
    const int sent = ::sendmmsg(fd, msgs, static_cast<unsigned>(nmsg), 0);
    if (sent < 0 && errno == EINTR) continue;
    // A negative result means not even the first message left, so rebuilding all of them sends
    // nothing twice. The retry has runs of 1 only, so this branch cannot repeat.
    if (sent < 0 && counts[0] > 1 && (errno == EIO || errno == EINVAL || errno == EOPNOTSUPP)) {
      // The socket, route or device cannot segment: every datagram goes by itself from now on.
      segment = false;
      continue;
    }
    SendResult r;
    if (sent < 0) {
      r.error = errno;
      r.failed = counts[0];
      return r;
    }
    // The kernel counts messages, the caller datagrams: one message sent out of counts 3 and 1
    // makes 3.
    for (int i = 0; i < sent; ++i) r.sent += counts[i];
    return r;  // a partial send: the caller tries the rest again, which tells its error
  }
}

void WaitReadable(int sockFd, int wakeFd, ngtcp2_tstamp next) {
  pollfd fds[2] = {{sockFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (next == UINT64_MAX) {
    ::ppoll(fds, 2, nullptr, nullptr);
    return;
  }
  const ngtcp2_tstamp now = NowNs();
  // The times are unsigned, so a deadline already past must become zero; the subtraction would
  // wrap to a huge wait.
  const ngtcp2_tstamp wait = next > now ? next - now : 0;
  timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
  ::ppoll(fds, 2, &ts, nullptr);
}

// The datagrams point into memory_ and from_, so they hold only until the next call overwrites the
// slots.
int ReceiveBatch::Receive(int fd) {
  datagrams_.clear();
  mmsghdr msgs[kSlots];
  iovec iov[kSlots];
  for (size_t i = 0; i < kSlots; ++i) {
    iov[i] = {memory_.data() + i * kSlotSize, kSlotSize};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
    msgs[i].msg_hdr.msg_name = &from_[i];
    msgs[i].msg_hdr.msg_namelen = sizeof from_[i];
  }
  int n;
  do {
    n = ::recvmmsg(fd, msgs, kSlots, MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  // Cleared first so that full() is false after a failed receive. Truncated datagrams still count,
  // since they used up a slot.
  received_ = 0;
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
  received_ = static_cast<size_t>(n);
  for (int i = 0; i < n; ++i) {
    if (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) continue;  // larger than any QUIC datagram we take
    datagrams_.push_back(Datagram{memory_.data() + static_cast<size_t>(i) * kSlotSize, msgs[i].msg_len,
                                  reinterpret_cast<sockaddr*>(&from_[static_cast<size_t>(i)]),
                                  msgs[i].msg_hdr.msg_namelen});
  }
  return 0;
}

}  // namespace vantrel::net
