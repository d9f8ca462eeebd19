// One QUIC connection over ngtcp2 + GnuTLS, shared by the client and the server side.
//
// Threads: all ngtcp2 and GnuTLS state sits behind `mu_`. The I/O thread that owns the
// socket (a client's own thread, or a listener's) calls Service() with the datagrams it
// received; Service() feeds them to ngtcp2, runs its timers and writes what is ready.
// Session threads make the blocking calls of Connection: they change the stream state
// under `mu_`, wake the I/O thread through its event fd and wait on `cv_`.
//
// Credit: bytes of a bidirectional stream give their flow-control credit back when
// ReadLine consumes them, and a line is held only up to TransportConfig::maxLineBytes. A
// peer's unidirectional stream is buffered whole until its FIN (credit back on receipt),
// up to TransportConfig::maxUniStreamBytes for one stream and maxUniBufferedBytes for all
// of them together; a stream that would pass either is dropped with STOP_SENDING and its
// bytes freed. Its stream credit goes back when AcceptUniStream hands it over or skips
// it, in order, so at most maxPeerUniStreams of them are ever tracked; a stream this side
// stopped before the peer ended it is only closed once the peer's reset arrived, so that
// the connection credit of what was still in flight on it comes back. The latter is done
// by hand: ngtcp2 0.12.1 never closes the peer's unidirectional streams, so stream_close
// never fires for them. The same bug leaves each such stream's own object (about 200
// bytes) inside ngtcp2 until the connection ends; this class keeps nothing of a stream
// once delivered.
//
// Paths: every datagram goes to the address of the path ngtcp2 wrote it for. A server whose
// client turns up at a new address (a NAT that rebound) hands that path to ngtcp2 with the
// datagram, and ngtcp2 validates it and moves the connection over; the answers follow.
//
// Recovery after an outage: while nothing this side sent is acknowledged, ngtcp2 doubles the
// wait before each probe, so a link back from an outage of a few seconds could stay unused for
// as long again, and a peer that only acknowledges never reveals what was lost. This class
// probes at least every kMaxProbeInterval (or two probe time-outs when those are longer) while
// probes go unanswered, and at once when the peer is heard again after a silence of a probe
// time-out or more; see reprobe().
#pragma once

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/thread_annotations.h"
#include "net/connection.h"
#include "net/send_queue.h"
#include "net/tls.h"

namespace vantrel::net {

// ngtcp2 time: nanoseconds on the monotonic clock.
ngtcp2_tstamp NowNs();

inline constexpr size_t kMaxUdpPayload = NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE;  // 1452

struct Datagram {
  const uint8_t* data;
  size_t size;
  const sockaddr* from;
  socklen_t fromLen;
};

// Transport values of one side of a connection.
struct TransportConfig {
  std::chrono::milliseconds idleTimeout{30000};
  std::chrono::milliseconds keepAlive{0};  // zero: no keep-alive pings
  std::chrono::milliseconds handshakeTimeout{10000};
  uint64_t maxPeerBidiStreams = 0;  // streams of each kind the peer may have open
  uint64_t maxPeerUniStreams = 0;
  size_t maxUniStreamBytes = kDefaultMaxUniStreamBytes;
  size_t maxUniBufferedBytes = kDefaultMaxUniBufferedBytes;
  size_t maxLineBytes = kDefaultMaxLineBytes;
};

// Where a connection's packets go, and how its I/O thread is woken.
struct Endpoint {
  int fd = -1;
  bool connected = false;  // a connected socket (client) uses send(), else sendto(remote)
  sockaddr_storage local{};
  socklen_t localLen = 0;
  sockaddr_storage remote{};
  socklen_t remoteLen = 0;
  int wakeFd = -1;  // an eventfd; -1 when no I/O thread drives the connection any more
  // Runs of equal-sized datagrams are handed to the kernel as one buffer that it cuts into
  // datagrams (UDP generic segmentation offload). Turned off for good on the first send the
  // kernel refuses so.
  bool segmentOffload = false;
};

struct ServiceResult {
  ngtcp2_tstamp next;  // call Service again at this time without new input
  bool finished;       // the connection is over; the driver lets go of it
};

class QuicConnection : public Connection {
 public:
  // `peerName` ("host:port") appears in error texts; `host` is what the server
  // certificate must name (client side).
  QuicConnection(bool server, std::string peerName, TransportConfig config, Endpoint endpoint);
  ~QuicConnection() override;

  // Client side: TLS session and ngtcp2 connection towards endpoint.remote.
  Status InitClient(const std::string& host, Credentials credentials);
  // Server side: answers the client Initial whose header is `hd`.
  Status InitServer(const ngtcp2_pkt_hd& hd, std::shared_ptr<gnutls_certificate_credentials_st> credentials,
                    std::string_view alpn, const ngtcp2_cid& scid);

  // Connection
  Expected<StreamId> OpenBidiStream(Clock::time_point deadline) override EXCLUDES(mu_);
  Expected<StreamId> AcceptBidiStream(Clock::time_point deadline) override EXCLUDES(mu_);
  Status Write(StreamId stream, std::string_view bytes, bool fin) override EXCLUDES(mu_);
  Status WriteShared(StreamId stream, std::shared_ptr<const std::string> bytes, bool fin) override EXCLUDES(mu_);
  Expected<std::string> ReadLine(StreamId stream) override EXCLUDES(mu_, readMu_);
  Expected<std::string> AcceptUniStream() override EXCLUDES(mu_);
  Expected<StreamId> OpenUniStream(Clock::time_point deadline) override EXCLUDES(mu_);
  Status ResetStream(StreamId stream, uint64_t appErrorCode) override EXCLUDES(mu_);
  Status WaitAcknowledged(StreamId stream, Clock::time_point deadline) override EXCLUDES(mu_);
  void Close() override EXCLUDES(mu_);
  void StopResponding() override EXCLUDES(mu_);
  Status WriteLosingStartThenReset(StreamId stream, std::string_view bytes, uint64_t appErrorCode) override
      EXCLUDES(mu_);
  ConnectionStats Stats() override EXCLUDES(mu_);

  // Waits until the handshake is done or failed, or until `deadline`. Empty on success.
  Status WaitEstablished(Clock::time_point deadline) EXCLUDES(mu_);
  // The peer's address on the path the connection uses now, as "host:port".
  std::string PeerAddress() EXCLUDES(mu_);
  // True when the handshake ended because the peer's address refused or was unreachable.
  bool WasUnreachable() EXCLUDES(mu_);

  // ---- for the I/O thread that drives this connection ----
  ServiceResult Service(std::span<const Datagram> in, ngtcp2_tstamp now) EXCLUDES(mu_);
  // A send or receive on the socket failed with `err` (errno).
  void OnSocketError(int err) EXCLUDES(mu_);
  // The driver stops: no more wake-ups. A connection still open is closed with
  // application error 0 and ends with `why`.
  void Detach(const Error& why) EXCLUDES(mu_);
  // Server side: connection IDs issued since the last call, to route packets by.
  std::vector<std::string> TakeNewConnectionIds() EXCLUDES(mu_);
  // Server side: connection IDs the peer retired since the last call; no packet carries them
  // any more.
  std::vector<std::string> TakeRetiredConnectionIds() EXCLUDES(mu_);
  // Server side: true once, when the handshake has completed.
  bool TakeEstablished() EXCLUDES(mu_);
  // True when a caller has woken the I/O thread for this connection since its last Service:
  // an I/O thread that drives several connections services those and the ones whose timer is
  // due. Read after draining the event fd, it misses no wake-up: one that comes later
  // signals the event fd again.
  bool WakePending() const { return wakePending_.load(std::memory_order_acquire); }

 private:
  struct Callbacks;  // ngtcp2's C callbacks, which run with mu_ held
  friend struct Callbacks;

  enum class Phase { Handshaking, Open, Closed };

  struct BidiIn {
    std::string buf;
    size_t pos = 0;  // bytes of buf already consumed
    bool fin = false;
    bool reset = false;
    bool skipping = false;  // the rest of a line past the limit is dropped up to its line feed
  };
  struct UniIn {
    enum class State { Receiving, Complete, Dropped } state = State::Receiving;
    std::string data;
    bool creditOwed = true;  // stream credit still to be returned to the peer
    bool ended = false;      // the peer finished its side: its FIN or its reset arrived
  };
  // A stream this side stopped and skipped before the peer ended it. It stays open in ngtcp2
  // until the peer's reset arrives (or `until` passes), so that the bytes still in flight on
  // it are counted and their connection credit returned; a stream closed earlier would have
  // them ignored, and each such stream would shrink the peer's window for good.
  struct Lingering {
    ngtcp2_tstamp until = 0;
    bool creditOwed = true;
  };
  struct OutStream {
    SendQueue queue;
    bool closedForWrite = false;  // FIN queued, reset, or stopped by the peer
    bool stopped = false;         // the peer stopped reading it (seen when its bytes were refused)
    std::string whyClosed;
  };
  // WriteLosingStartThenReset in progress: the I/O thread drops the packet that carries
  // the stream's first bytes and resets the stream once a packet carried later ones.
  struct LossyReset {
    StreamId stream = -1;
    uint64_t appErrorCode = 0;
    bool dropPacket = false;  // the packet being written carries the first bytes
    bool dropped = false;     // that packet is gone
    bool laterBytes = false;  // the packet being written carries later bytes
  };

  // Closes a finished stream the peer opened for sending, freeing the library's state of it.
  void releasePeerUniStream(StreamId id) REQUIRES(mu_);
  // Releases a skipped stream and gives its stream credit back, at once when the peer ended
  // it, else once it does (see Lingering).
  void retirePeerUniStream(StreamId id, bool ended, bool creditOwed) REQUIRES(mu_);
  // Releases the lingering streams whose wait is over at `now`.
  void releaseLingering(ngtcp2_tstamp now) REQUIRES(mu_);
  Status initCommon(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, const ngtcp2_pkt_hd* hd) REQUIRES(mu_);
  bool waitUntil(Clock::time_point deadline) REQUIRES(mu_);
  void wake() REQUIRES(mu_);
  void finish(Error why) REQUIRES(mu_);
  void fail(int liberr, const std::string& what) REQUIRES(mu_);
  void sendClose(const ngtcp2_connection_close_error& ccerr) REQUIRES(mu_);
  // Queues one datagram for `to` and sends what the socket takes.
  bool sendPacket(const uint8_t* data, size_t size, const ngtcp2_addr& to) REQUIRES(mu_);
  uint8_t* outboxSlot(size_t i) REQUIRES(mu_) { return outbox_.data() + i * kMaxUdpPayload; }
  // Sets where outbox slot `i` goes.
  void addressSlot(size_t i, const ngtcp2_addr& to) REQUIRES(mu_);
  bool sameDestination(size_t a, size_t b) REQUIRES(mu_);  // outbox slots a and b go to one address
  bool flushOutbox() REQUIRES(mu_);
  void onSendError(int err) REQUIRES(mu_);
  void readPacket(const Datagram& d, ngtcp2_tstamp now) REQUIRES(mu_);
  void writePackets(ngtcp2_tstamp now) REQUIRES(mu_);
  void handleExpiry(ngtcp2_tstamp now) REQUIRES(mu_);
  Error peerCloseError() REQUIRES(mu_);
  Error readError(int liberr) REQUIRES(mu_);
  void consumed(StreamId id, size_t n) REQUIRES(mu_);
  // Drops a peer's uni stream still receiving: frees its bytes and asks the peer to stop.
  void dropUni(StreamId id, UniIn& u) REQUIRES(mu_);
  // Moves the bytes out of a peer's uni stream; they no longer count as buffered.
  std::string takeUniData(UniIn& u) REQUIRES(mu_);
  // Adds `len` bytes to a receiving stream within both limits; false when they do not fit.
  bool appendUni(UniIn& u, const uint8_t* data, size_t len) REQUIRES(mu_);
  // A packet of `n` bytes for `to` was written into the next outbox slot: keep it, or lose it
  // on purpose.
  void packetWritten(size_t n, const ngtcp2_addr& to) REQUIRES(mu_);
  // Probes for lost packets sooner than ngtcp2's backed-off timer would (see the top of this
  // file); `heardAfterSilence` when this Service read the peer's first datagram after a silence
  // of a probe time-out or more.
  void reprobe(ngtcp2_tstamp now, bool heardAfterSilence) REQUIRES(mu_);
  // When reprobe() wants to run next without new input, after `now`; UINT64_MAX for no time.
  ngtcp2_tstamp reprobeDue(ngtcp2_tstamp now) REQUIRES(mu_);
  // Whether an early probe may go out now: probes unanswered, the library's probe timer still
  // to come, and no packet waiting to be declared lost by its age.
  static bool earlyProbeApplies(const ngtcp2_conn_stat& cs, ngtcp2_tstamp now);
  ngtcp2_duration maxProbeInterval() REQUIRES(mu_);  // the longest wait between probes
  Status ended() REQUIRES(mu_);  // the error to return once the connection is over

  // ngtcp2 events
  int onHandshakeCompleted() REQUIRES(mu_);
  int onRecvStreamData(uint32_t flags, StreamId id, const uint8_t* data, size_t len) REQUIRES(mu_);
  void onUniData(StreamId id, const uint8_t* data, size_t len, bool fin) REQUIRES(mu_);
  void onAcked(StreamId id, uint64_t upto) REQUIRES(mu_);
  void onStreamClose(StreamId id) REQUIRES(mu_);
  void onStreamReset(StreamId id) REQUIRES(mu_);
  int onNewConnectionId(ngtcp2_cid* cid, uint8_t* token, size_t cidlen) REQUIRES(mu_);
  void onRemoveConnectionId(const ngtcp2_cid& cid) REQUIRES(mu_);
  void onPathValidation(const ngtcp2_path& path, ngtcp2_path_validation_result result) REQUIRES(mu_);

  const bool server_;
  const std::string peerName_;
  const TransportConfig config_;

  mutable Mutex mu_;
  Mutex readMu_ ACQUIRED_BEFORE(mu_);  // one ReadLine at a time, so lines stay whole
  std::condition_variable_any cv_;

  Endpoint endpoint_ GUARDED_BY(mu_);
  std::string host_ GUARDED_BY(mu_);
  ngtcp2_crypto_conn_ref connRef_{};
  // ngtcp2's allocations go through this: it counts the heap they hold, so that it can be
  // told apart, and keeps every block on a list, so that what the library still holds once
  // the connection is deleted is freed. ngtcp2 0.12.1 hands some stream frames it trimmed
  // (those it had allocated outside its pool, after a loss) to its pool instead of freeing
  // them, and the pool forgets them when the connection goes. Declared before conn_, so it
  // outlives the connection. Used only with mu_ held, or by the destructor.
  struct LibraryHeap {
    struct alignas(std::max_align_t) Block {
      Block* prev;
      Block* next;
    };
    Block blocks{&blocks, &blocks};  // the list's anchor
    std::atomic<int64_t> bytes{0};
    LibraryHeap() = default;
    LibraryHeap(const LibraryHeap&) = delete;
    LibraryHeap& operator=(const LibraryHeap&) = delete;
    ~LibraryHeap();  // frees the blocks left
    static void* Malloc(size_t size, void* self);
    static void Free(void* p, void* self);
    static void* Calloc(size_t n, size_t size, void* self);
    static void* Realloc(void* p, size_t size, void* self);
    void* adopt(void* raw);  // links a fresh block and returns its user part
    void drop(Block* b);     // unlinks a block about to be freed or moved
  };
  LibraryHeap heap_;
  ngtcp2_mem mem_{};
  // Declared in this order so that the connection goes before the session and the
  // session before its credentials.
  Credentials ownCredentials_ GUARDED_BY(mu_);
  std::shared_ptr<gnutls_certificate_credentials_st> sharedCredentials_ GUARDED_BY(mu_);
  TlsSession tls_ GUARDED_BY(mu_);
  struct ConnDeleter {
    void operator()(ngtcp2_conn* c) const { ngtcp2_conn_del(c); }
  };
  std::unique_ptr<ngtcp2_conn, ConnDeleter> conn_ GUARDED_BY(mu_);

  Phase phase_ GUARDED_BY(mu_) = Phase::Handshaking;
  Status error_ GUARDED_BY(mu_);          // why the connection ended (or is ending)
  std::string handshakeError_ GUARDED_BY(mu_);  // set by a callback that refused the handshake
  bool closeRequested_ GUARDED_BY(mu_) = false;
  bool closedLocally_ GUARDED_BY(mu_) = false;
  bool silent_ GUARDED_BY(mu_) = false;
  bool dirty_ GUARDED_BY(mu_) = false;  // something a waiting caller may care about changed
  // A caller woke the I/O thread for this connection since its last Service. Changed under
  // mu_; read without it by the I/O thread, which drains its event fd before reading.
  std::atomic<bool> wakePending_{false};
  bool moreToWrite_ GUARDED_BY(mu_) = false;
  bool receivedAny_ GUARDED_BY(mu_) = false;
  bool unreachable_ GUARDED_BY(mu_) = false;
  bool established_ GUARDED_BY(mu_) = false;
  // Datagrams written by ngtcp2 and not yet taken by the socket; sent in batches, and
  // kept when the socket is full. Each goes to the remote address of its path.
  struct PeerAddr {
    sockaddr_storage sa{};
    socklen_t len = 0;
  };
  std::vector<uint8_t> outbox_ GUARDED_BY(mu_);
  std::vector<size_t> outboxLen_ GUARDED_BY(mu_);
  std::vector<PeerAddr> outboxTo_ GUARDED_BY(mu_);
  size_t outboxCount_ GUARDED_BY(mu_) = 0;
  int writersWaiting_ GUARDED_BY(mu_) = 0;  // callers waiting for acknowledgements or closed streams
  int openersWaiting_ GUARDED_BY(mu_) = 0;  // callers waiting for the peer's stream credit
  size_t creditUnannounced_ GUARDED_BY(mu_) = 0;

  std::map<StreamId, OutStream> out_ GUARDED_BY(mu_);
  std::set<StreamId> pending_ GUARDED_BY(mu_);  // streams with bytes or FIN to hand to ngtcp2
  std::map<StreamId, BidiIn> bidiIn_ GUARDED_BY(mu_);
  std::deque<StreamId> newPeerBidi_ GUARDED_BY(mu_);
  StreamId lastPeerBidi_ GUARDED_BY(mu_) = -1;
  std::map<StreamId, UniIn> uniIn_ GUARDED_BY(mu_);
  StreamId nextUni_ GUARDED_BY(mu_);  // the peer's uni stream to deliver next
  std::map<StreamId, Lingering> lingering_ GUARDED_BY(mu_);
  size_t uniBuffered_ GUARDED_BY(mu_) = 0;  // heap held by the data of uniIn_
  size_t uniBufferedPeak_ GUARDED_BY(mu_) = 0;
  std::optional<LossyReset> lossy_ GUARDED_BY(mu_);
  std::vector<std::string> newCids_ GUARDED_BY(mu_);
  std::vector<std::string> retiredCids_ GUARDED_BY(mu_);

  // The time of the latest Service: what the session's calls stamp deadlines with, so that a
  // driver with a clock of its own (tests) sees one time throughout.
  ngtcp2_tstamp now_ GUARDED_BY(mu_) = 0;
  // For reprobe(): when the peer was last heard, when this side last probed, and ngtcp2's
  // count of unanswered probes as last seen.
  ngtcp2_tstamp lastHeard_ GUARDED_BY(mu_) = 0;
  ngtcp2_tstamp lastProbe_ GUARDED_BY(mu_) = 0;
  size_t seenPtoCount_ GUARDED_BY(mu_) = 0;

  uint64_t uniAccepted_ GUARDED_BY(mu_) = 0;
  uint64_t uniDropped_ GUARDED_BY(mu_) = 0;
  uint64_t packetsSent_ GUARDED_BY(mu_) = 0;
  uint64_t packetsReceived_ GUARDED_BY(mu_) = 0;
  uint64_t bytesSent_ GUARDED_BY(mu_) = 0;
  uint64_t bytesReceived_ GUARDED_BY(mu_) = 0;
  uint64_t streamBytesReceived_ GUARDED_BY(mu_) = 0;
  uint64_t earlyProbes_ GUARDED_BY(mu_) = 0;
  uint64_t pathsValidated_ GUARDED_BY(mu_) = 0;
  PeerAddr validated_ GUARDED_BY(mu_);  // the peer's address last counted in pathsValidated_
};

}  // namespace vantrel::net
