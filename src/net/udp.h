// Socket plumbing shared by the client's and the listener's I/O threads.
#pragma once

#include <ngtcp2/ngtcp2.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "net/quic_conn.h"

namespace vantrel::net {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset();

 private:
  int fd_ = -1;
};

Expected<Fd> MakeEventFd();
void DrainEventFd(int fd);

// A non-blocking UDP socket with roomy buffers.
Expected<Fd> MakeUdpSocket(int family);

// What one segmented send may carry: the kernel takes at most 64 datagrams, and their
// bytes must fit one UDP payload behind an IPv6 header.
inline constexpr size_t kMaxSegments = 64;
inline constexpr size_t kMaxSegmentedBytes = 65535 - 40 - 8;

// How many of the `n` datagrams of `sizes` (n > 0) can leave as one segmented send: the
// first and those after it of the same size, ending with at most one shorter datagram,
// within the limits above.
size_t SegmentRun(const size_t* sizes, size_t n);

struct SendResult {
  size_t sent = 0;    // datagrams the socket took, from the first
  int error = 0;      // errno of the send that failed after them; 0 when all went
  size_t failed = 0;  // datagrams that failed send carried
};

// Hands the `n` datagrams of `datagrams` (n > 0; the first 64 of more) to a UDP socket in one call,
// addressed to `to` (nullptr on a connected socket). With `segment`, each run of
// equal-sized datagrams goes as one buffer the kernel cuts up (UDP generic segmentation
// offload); when the kernel refuses that, `segment` is cleared and they go one by one.
// Stops at the first failed send.
SendResult SendDatagrams(int fd, const sockaddr* to, socklen_t toLen, const iovec* datagrams, size_t n,
                         bool& segment);

// Waits until the socket or the event fd is readable, or until `next` (ngtcp2 time;
// UINT64_MAX for no limit).
void WaitReadable(int sockFd, int wakeFd, ngtcp2_tstamp next);

// Receives up to a batch of datagrams without blocking.
class ReceiveBatch {
 public:
  static constexpr size_t kSlots = 16;
  static constexpr size_t kSlotSize = 65536;

  ReceiveBatch() : memory_(kSlots * kSlotSize) {}
  // Fills datagrams(); returns the errno of a failed receive other than "no more"
  // (the datagrams before it are kept), or 0.
  int Receive(int fd);
  const std::vector<Datagram>& datagrams() const { return datagrams_; }
  bool full() const { return received_ == kSlots; }

 private:
  std::vector<uint8_t> memory_;
  std::array<sockaddr_storage, kSlots> from_{};
  std::vector<Datagram> datagrams_;
  size_t received_ = 0;
};

}  // namespace vantrel::net
