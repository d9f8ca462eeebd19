// Socket plumbing shared by the client's and the listener's I/O threads.
#pragma once

#include <ngtcp2/ngtcp2.h>
#include <sys/socket.h>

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
