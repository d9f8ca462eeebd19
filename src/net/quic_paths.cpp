// Where a connection's datagrams go, how it follows a peer to a new address, how it probes for
// losses after an outage, and the heap of the QUIC library behind it.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/quic_conn.h"

// The loss-detection timer's work, run now: what ngtcp2_conn_handle_expiry does once the timer
// is due, here called before, so that this side probes an outage's losses sooner than the
// library's backed-off timer would (see reprobe()). It is internal to the library, which the
// build links statically and pins (see CMakeLists.txt).
extern "C" {
int ngtcp2_conn_on_loss_detection_timer(ngtcp2_conn* conn, ngtcp2_tstamp ts);
}

namespace vantrel::net {
namespace {

// While probes go unanswered, the longest wait before the next one (unless two probe
// time-outs are longer): after an outage the link is used again within about this long. Each
// probe is a packet or two, so a dead link costs a few hundred bytes a second.
constexpr ngtcp2_duration kMaxProbeInterval = NGTCP2_SECONDS;
// Past this many unanswered probes in a row this side leaves the probing to ngtcp2's own
// timer: a peer that keeps sending and never acknowledges gets no more early probes, and the
// library's backoff (a power of two of this count) stays far from overflowing.
constexpr size_t kMaxEarlyProbeCount = 24;

}  // namespace

// ---- the library's heap ----

void* QuicConnection::LibraryHeap::adopt(void* raw) {
  if (!raw) return nullptr;
  Block* b = static_cast<Block*>(raw);
  b->prev = &blocks;
  b->next = blocks.next;
  blocks.next->prev = b;
  blocks.next = b;
  bytes.fetch_add(static_cast<int64_t>(malloc_usable_size(raw)), std::memory_order_relaxed);
  return b + 1;
}

void QuicConnection::LibraryHeap::drop(Block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
  bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(b)), std::memory_order_relaxed);
}

void* QuicConnection::LibraryHeap::Malloc(size_t size, void* self) {
  if (size > SIZE_MAX - sizeof(Block)) return nullptr;
  return static_cast<LibraryHeap*>(self)->adopt(std::malloc(sizeof(Block) + size));
}

void QuicConnection::LibraryHeap::Free(void* p, void* self) {
  if (!p) return;
  Block* b = static_cast<Block*>(p) - 1;
  static_cast<LibraryHeap*>(self)->drop(b);
  std::free(b);
}

void* QuicConnection::LibraryHeap::Calloc(size_t n, size_t size, void* self) {
  if (size != 0 && n > (SIZE_MAX - sizeof(Block)) / size) return nullptr;
  return static_cast<LibraryHeap*>(self)->adopt(std::calloc(1, sizeof(Block) + n * size));
}

void* QuicConnection::LibraryHeap::Realloc(void* p, size_t size, void* self) {
  auto* heap = static_cast<LibraryHeap*>(self);
  if (!p) return Malloc(size, self);
  if (size > SIZE_MAX - sizeof(Block)) return nullptr;
  Block* b = static_cast<Block*>(p) - 1;
  heap->drop(b);
  void* moved = std::realloc(b, sizeof(Block) + size);
  if (!moved) {
    (void)heap->adopt(b);  // a failed realloc leaves the old block as it was
    return nullptr;
  }
  return heap->adopt(moved);
}

QuicConnection::LibraryHeap::~LibraryHeap() {
  while (blocks.next != &blocks) {
    Block* b = blocks.next;
    drop(b);
    std::free(b);
  }
}

// ---- paths ----

std::string QuicConnection::PeerAddress() {
  MutexLock l(mu_);
  ngtcp2_addr remote{reinterpret_cast<sockaddr*>(&endpoint_.remote), endpoint_.remoteLen};
  if (conn_) remote = ngtcp2_conn_get_path(conn_.get())->remote;
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (remote.addr->sa_family == AF_INET) {
    auto* in = reinterpret_cast<const sockaddr_in*>(remote.addr);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    port = ntohs(in->sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  auto* in6 = reinterpret_cast<const sockaddr_in6*>(remote.addr);
  inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
  port = ntohs(in6->sin6_port);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool QuicConnection::sameDestination(size_t a, size_t b) {
  return outboxTo_[a].len == outboxTo_[b].len && std::memcmp(&outboxTo_[a].sa, &outboxTo_[b].sa, outboxTo_[a].len) == 0;
}

void QuicConnection::addressSlot(size_t i, const ngtcp2_addr& to) {
  // A path ngtcp2 left without an address means the connection's own.
  const ngtcp2_addr& use = to.addrlen > 0 || !conn_ ? to : ngtcp2_conn_get_path(conn_.get())->remote;
  PeerAddr& a = outboxTo_[i];
  a.len = std::min<socklen_t>(use.addrlen, sizeof a.sa);
  if (a.len > 0) std::memcpy(&a.sa, use.addr, a.len);
}

std::vector<std::string> QuicConnection::TakeRetiredConnectionIds() {
  MutexLock l(mu_);
  return std::exchange(retiredCids_, {});
}

void QuicConnection::onRemoveConnectionId(const ngtcp2_cid& cid) {
  if (server_) retiredCids_.emplace_back(reinterpret_cast<const char*>(cid.data), cid.datalen);
}

void QuicConnection::onPathValidation(const ngtcp2_path& path, ngtcp2_path_validation_result result) {
  if (result != NGTCP2_PATH_VALIDATION_RESULT_SUCCESS) return;
  // Counted once per new address in use: the library may report one path more than once, and
  // a validated path that is not in use is the old one, validated again to fall back to.
  const ngtcp2_path* current = ngtcp2_conn_get_path(conn_.get());
  const auto same = [](const ngtcp2_addr& a, const void* b, socklen_t blen) {
    return a.addrlen == blen && std::memcmp(a.addr, b, blen) == 0;
  };
  if (!same(current->remote, path.remote.addr, path.remote.addrlen) ||
      same(path.remote, &validated_.sa, validated_.len)) {
    return;
  }
  validated_.len = std::min<socklen_t>(path.remote.addrlen, sizeof validated_.sa);
  std::memcpy(&validated_.sa, path.remote.addr, validated_.len);
  ++pathsValidated_;
}

void QuicConnection::reprobe(ngtcp2_tstamp now, bool heardAfterSilence) {
  ngtcp2_conn_stat cs;
  ngtcp2_conn_get_conn_stat(conn_.get(), &cs);
  if (cs.pto_count != seenPtoCount_ && cs.pto_count > 0) lastProbe_ = now;  // the library's own timer probed
  seenPtoCount_ = cs.pto_count;
  if (!earlyProbeApplies(cs, now)) return;
  if (!heardAfterSilence && now < lastProbe_ + maxProbeInterval()) return;
  if (int rv = ngtcp2_conn_on_loss_detection_timer(conn_.get(), now); rv != 0) {
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    sendClose(ccerr);
    finish(Error{std::string("connection failed: ") + ngtcp2_strerror(rv)});
    return;
  }
  ++earlyProbes_;
  lastProbe_ = now;
  ngtcp2_conn_get_conn_stat(conn_.get(), &cs);
  seenPtoCount_ = cs.pto_count;
}

bool QuicConnection::earlyProbeApplies(const ngtcp2_conn_stat& cs, ngtcp2_tstamp now) {
  // Only while probes go unanswered (the count drops to zero with the first acknowledgement),
  // and only when the library's timer is a probe's, still to come: not one that declares
  // packets lost by their age.
  if (cs.pto_count == 0 || cs.pto_count >= kMaxEarlyProbeCount || cs.loss_detection_timer == UINT64_MAX ||
      cs.loss_detection_timer <= now) {
    return false;
  }
  for (ngtcp2_tstamp lossTime : cs.loss_time) {
    if (lossTime != UINT64_MAX) return false;
  }
  return true;
}

ngtcp2_duration QuicConnection::maxProbeInterval() {
  return std::max(kMaxProbeInterval, 2 * ngtcp2_conn_get_pto(conn_.get()));
}

ngtcp2_tstamp QuicConnection::reprobeDue(ngtcp2_tstamp now) {
  ngtcp2_conn_stat cs;
  ngtcp2_conn_get_conn_stat(conn_.get(), &cs);
  if (cs.pto_count != seenPtoCount_ || !earlyProbeApplies(cs, now)) return UINT64_MAX;
  // Past due only when reprobe() did not run since; the library's timer wakes the driver then.
  const ngtcp2_tstamp due = lastProbe_ + maxProbeInterval();
  return due > now ? due : UINT64_MAX;
}

}  // namespace vantrel::net
