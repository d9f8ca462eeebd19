#include "net/quic_conn.h"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

// Two functions of the QUIC library that its public interface lacks. Version 0.12.1 never
// closes streams the peer opened for sending only, so each finished snapshot stream would
// keep its state until the connection ends; the client closes them itself once delivered.
// They are internal to the library, so the build links it statically (see CMakeLists.txt)
// and pins the version.
extern "C" {
struct ngtcp2_strm;
ngtcp2_strm* ngtcp2_conn_find_stream(ngtcp2_conn* conn, int64_t stream_id);
int ngtcp2_conn_close_stream(ngtcp2_conn* conn, ngtcp2_strm* strm);
}
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "net/udp.h"

namespace vantrel::net {
namespace {

// The application error code of every close and stream abort this side starts.
constexpr uint64_t kNoError = 0;
// A writer waits while its stream holds this much the peer has not acknowledged.
constexpr uint64_t kMaxUnacked = uint64_t{4} << 20;
// Consumed receive credit is announced (by waking the I/O thread) in steps of this size.
constexpr size_t kCreditStep = 16 * 1024;
// Datagrams handed to the socket in one call.
constexpr size_t kOutboxSlots = 32;
// Datagrams written per Service call before reading again.
constexpr int kMaxBurst = 256;

// Flow-control windows. Receive credit is returned as the session consumes data, so
// the windows only bound what one side buffers; ngtcp2 widens them up to the maxima
// when the peer is fast.
constexpr uint64_t kStreamWindow = 256 * 1024;
constexpr uint64_t kConnWindow = 4 * 1024 * 1024;
constexpr uint64_t kMaxStreamWindow = 4 * 1024 * 1024;
constexpr uint64_t kMaxConnWindow = 16 * 1024 * 1024;
// A server acknowledges every ack-eliciting packet at once, in the same pass that read it.
// ngtcp2 would delay the acknowledgement by an eighth of the round trip, which for clients
// that send a message every frame runs out before their next packet arrives: each one gets
// an acknowledgement of its own either way, and the delayed ones also cost the I/O thread a
// timer wake-up each.
constexpr size_t kServerAckThreshold = 1;
// The smallest buffer a peer's uni stream gets; it then doubles as the document grows.
constexpr size_t kMinUniCapacity = 256;
// How long a stream this side stopped waits for the peer's reset before it is released all
// the same, in probe time-outs and at least: a peer answers STOP_SENDING within a round trip,
// and its bytes in flight arrive by then, but one that had sent and seen acknowledged all of
// the stream has nothing to reset and does not answer.
constexpr ngtcp2_duration kLingerPtos = 4;
constexpr ngtcp2_duration kMinLinger = 250 * NGTCP2_MILLISECONDS;
std::string seconds(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

void randomBytes(uint8_t* dest, size_t len) { (void)gnutls_rnd(GNUTLS_RND_RANDOM, dest, len); }

// Heap a string holds: none while its bytes fit inside the string object itself.
size_t heldBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; }

}  // namespace

ngtcp2_tstamp NowNs() {
  return static_cast<ngtcp2_tstamp>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

Status SendDocument(Connection& conn, std::string_view document) {
  Expected<StreamId> id = conn.OpenUniStream(Clock::time_point::max());
  if (!id) return id.error();
  return conn.Write(*id, document, true);
}

// ngtcp2 calls these from read_pkt, writev_stream and handle_expiry, which run with
// mu_ held on the I/O thread.
struct QuicConnection::Callbacks {
  static QuicConnection* self(void* user) { return static_cast<QuicConnection*>(user); }

  static ngtcp2_conn* getConn(ngtcp2_crypto_conn_ref* ref) NO_THREAD_SAFETY_ANALYSIS {
    return self(ref->user_data)->conn_.get();
  }
  static void rand(uint8_t* dest, size_t len, const ngtcp2_rand_ctx*) { randomBytes(dest, len); }
  static int newConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t cidlen,
                             void* user) NO_THREAD_SAFETY_ANALYSIS {
    return self(user)->onNewConnectionId(cid, token, cidlen);
  }
  static int handshakeCompleted(ngtcp2_conn*, void* user) NO_THREAD_SAFETY_ANALYSIS {
    return self(user)->onHandshakeCompleted();
  }
  static int recvStreamData(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, const uint8_t* data,
                            size_t len, void* user, void*) NO_THREAD_SAFETY_ANALYSIS {
    return self(user)->onRecvStreamData(flags, id, data, len);
  }
  static int acked(ngtcp2_conn*, int64_t id, uint64_t offset, uint64_t len, void* user,
                   void*) NO_THREAD_SAFETY_ANALYSIS {
    self(user)->onAcked(id, offset + len);
    return 0;
  }
  static int streamClose(ngtcp2_conn*, uint32_t, int64_t id, uint64_t, void* user,
                         void*) NO_THREAD_SAFETY_ANALYSIS {
    self(user)->onStreamClose(id);
    return 0;
  }
  static int streamReset(ngtcp2_conn*, int64_t id, uint64_t, uint64_t, void* user,
                         void*) NO_THREAD_SAFETY_ANALYSIS {
    self(user)->onStreamReset(id);
    return 0;
  }
  static int removeConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* user) NO_THREAD_SAFETY_ANALYSIS {
    self(user)->onRemoveConnectionId(*cid);
    return 0;
  }
  static int pathValidation(ngtcp2_conn*, uint32_t, const ngtcp2_path* path, ngtcp2_path_validation_result res,
                            void* user) NO_THREAD_SAFETY_ANALYSIS {
    self(user)->onPathValidation(*path, res);
    return 0;
  }
  static int moreStreams(ngtcp2_conn*, uint64_t, void* user) NO_THREAD_SAFETY_ANALYSIS {
    if (self(user)->openersWaiting_ > 0) self(user)->dirty_ = true;  // they wait for this credit
    return 0;
  }

  static ngtcp2_callbacks make(bool server) {
    ngtcp2_callbacks cb{};
    if (server) {
      cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
      cb.client_initial = ngtcp2_crypto_client_initial_cb;
      cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = rand;
    cb.get_new_connection_id = newConnectionId;
    cb.remove_connection_id = removeConnectionId;
    cb.path_validation = pathValidation;
    cb.handshake_completed = handshakeCompleted;
    cb.recv_stream_data = recvStreamData;
    cb.acked_stream_data_offset = acked;
    cb.stream_close = streamClose;
    cb.stream_reset = streamReset;
    cb.extend_max_local_streams_bidi = moreStreams;
    cb.extend_max_local_streams_uni = moreStreams;
    return cb;
  }
};

QuicConnection::QuicConnection(bool server, std::string peerName, TransportConfig config, Endpoint endpoint)
    : server_(server), peerName_(std::move(peerName)), config_(config), endpoint_(endpoint),
      outbox_(kOutboxSlots * kMaxUdpPayload), outboxLen_(kOutboxSlots), outboxTo_(kOutboxSlots),
      nextUni_(server ? 2 : 3) {
  connRef_.get_conn = Callbacks::getConn;
  connRef_.user_data = this;
  mem_ = ngtcp2_mem{&heap_, LibraryHeap::Malloc, LibraryHeap::Free, LibraryHeap::Calloc, LibraryHeap::Realloc};
}

QuicConnection::~QuicConnection() = default;

Status QuicConnection::InitClient(const std::string& host, Credentials credentials) {
  MutexLock l(mu_);
  host_ = host;
  ownCredentials_ = std::move(credentials);
  // The session keeps a pointer to the name it verifies the certificate against: the
  // connection's own copy, which lives as long as the session.
  Expected<TlsSession> session = MakeClientSession(ownCredentials_.get(), host_, kAlpn, &connRef_);
  if (!session) return session.error();
  tls_ = std::move(session).value();
  ngtcp2_cid dcid, scid;
  dcid.datalen = NGTCP2_MIN_INITIAL_DCIDLEN;
  scid.datalen = 8;
  randomBytes(dcid.data, dcid.datalen);
  randomBytes(scid.data, scid.datalen);
  return initCommon(dcid, scid, nullptr);
}

Status QuicConnection::InitServer(const ngtcp2_pkt_hd& hd,
                                  std::shared_ptr<gnutls_certificate_credentials_st> credentials,
                                  std::string_view alpn, const ngtcp2_cid& scid) {
  MutexLock l(mu_);
  sharedCredentials_ = std::move(credentials);
  Expected<TlsSession> session = MakeServerSession(sharedCredentials_.get(), alpn, &connRef_);
  if (!session) return session.error();
  tls_ = std::move(session).value();
  return initCommon(hd.scid, scid, &hd);
}

Status QuicConnection::initCommon(const ngtcp2_cid& dcid, const ngtcp2_cid& scid, const ngtcp2_pkt_hd* hd) {
  ngtcp2_path path{{reinterpret_cast<sockaddr*>(&endpoint_.local), endpoint_.localLen},
                   {reinterpret_cast<sockaddr*>(&endpoint_.remote), endpoint_.remoteLen},
                   nullptr};
  ngtcp2_callbacks cb = Callbacks::make(server_);

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  now_ = NowNs();
  lastHeard_ = now_;
  settings.initial_ts = now_;
  settings.handshake_timeout =
      static_cast<ngtcp2_duration>(config_.handshakeTimeout.count()) * NGTCP2_MILLISECONDS;
  settings.max_window = kMaxConnWindow;
  settings.max_stream_window = kMaxStreamWindow;
  if (server_) settings.ack_thresh = kServerAckThreshold;

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_bidi = config_.maxPeerBidiStreams;
  params.initial_max_streams_uni = config_.maxPeerUniStreams;
  params.initial_max_stream_data_bidi_local = kStreamWindow;
  params.initial_max_stream_data_bidi_remote = kStreamWindow;
  params.initial_max_stream_data_uni = kStreamWindow;
  params.initial_max_data = kConnWindow;
  params.max_idle_timeout = static_cast<ngtcp2_duration>(config_.idleTimeout.count()) * NGTCP2_MILLISECONDS;

  ngtcp2_conn* raw = nullptr;
  int rv;
  if (server_) {
    params.original_dcid = hd->dcid;
    params.stateless_reset_token_present = 1;
    randomBytes(params.stateless_reset_token, sizeof params.stateless_reset_token);
    rv = ngtcp2_conn_server_new(&raw, &dcid, &scid, &path, hd->version, &cb, &settings, &params, &mem_, this);
  } else {
    rv = ngtcp2_conn_client_new(&raw, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings, &params, &mem_,
                                this);
  }
  if (rv != 0) return Error{std::string("QUIC connection: ") + ngtcp2_strerror(rv)};
  conn_.reset(raw);
  ngtcp2_conn_set_tls_native_handle(raw, tls_.get());
  if (config_.keepAlive.count() > 0) {
    ngtcp2_conn_set_keep_alive_timeout(
        raw, static_cast<ngtcp2_duration>(config_.keepAlive.count()) * NGTCP2_MILLISECONDS);
  }
  return std::nullopt;
}

// ---- waiting and waking ----

bool QuicConnection::waitUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) {
    cv_.wait(mu_);
    return true;
  }
  return cv_.wait_until(mu_, deadline) == std::cv_status::no_timeout || Clock::now() < deadline;
}

void QuicConnection::wake() {
  if (wakePending_.load(std::memory_order_relaxed) || endpoint_.wakeFd < 0) return;
  wakePending_.store(true, std::memory_order_release);  // before the event fd is signalled
  const uint64_t one = 1;
  ssize_t n = ::write(endpoint_.wakeFd, &one, sizeof one);
  (void)n;  // a full counter still wakes the thread
}

bool QuicConnection::WasUnreachable() {
  MutexLock l(mu_);
  return unreachable_;
}

void QuicConnection::finish(Error why) {
  if (phase_ == Phase::Closed) return;
  phase_ = Phase::Closed;
  if (!error_) error_ = std::move(why);
  dirty_ = true;
}

Status QuicConnection::ended() {
  if (error_) return error_;
  return Error{"connection closed"};
}

Status QuicConnection::WaitEstablished(Clock::time_point deadline) {
  MutexLock l(mu_);
  while (phase_ == Phase::Handshaking) {
    if (!waitUntil(deadline)) {
      return Error{"timed out connecting to " + peerName_ + " after " + seconds(config_.handshakeTimeout)};
    }
  }
  if (phase_ == Phase::Closed) return ended();
  return std::nullopt;
}

// ---- the I/O thread's side ----

ServiceResult QuicConnection::Service(std::span<const Datagram> in, ngtcp2_tstamp now) {
  ServiceResult result{UINT64_MAX, true};
  bool notify;
  {
    MutexLock l(mu_);
    wakePending_.store(false, std::memory_order_relaxed);
    moreToWrite_ = false;
    now_ = std::max(now_, now);
    if (phase_ != Phase::Closed && conn_) {
      const ngtcp2_tstamp heardBefore = lastHeard_;
      for (const Datagram& d : in) {
        if (phase_ == Phase::Closed || silent_) break;
        readPacket(d, now);
      }
      const bool heardAfterSilence = lastHeard_ != heardBefore && phase_ == Phase::Open &&
                                     lastHeard_ - heardBefore >= ngtcp2_conn_get_pto(conn_.get());
      if (phase_ != Phase::Closed && closeRequested_) {
        ngtcp2_connection_close_error ccerr;
        ngtcp2_connection_close_error_default(&ccerr);
        ngtcp2_connection_close_error_set_application_error(&ccerr, kNoError, nullptr, 0);
        if (!silent_) sendClose(ccerr);
        finish(Error{"connection closed"});
      }
      if (phase_ != Phase::Closed && ngtcp2_conn_get_expiry(conn_.get()) <= now) handleExpiry(now);
      if (phase_ == Phase::Open && !silent_) reprobe(now, heardAfterSilence);
      if (phase_ != Phase::Closed && !lingering_.empty()) releaseLingering(now);
      if (phase_ != Phase::Closed && !silent_) writePackets(now);
    }
    if (phase_ != Phase::Closed && conn_) {
      result.finished = false;
      result.next = moreToWrite_ ? now : ngtcp2_conn_get_expiry(conn_.get());
      if (phase_ == Phase::Open && !silent_) result.next = std::min(result.next, reprobeDue(now));
      for (const auto& [id, l] : lingering_) result.next = std::min(result.next, l.until);
      if (outboxCount_ > 0) result.next = std::min(result.next, now + NGTCP2_MILLISECONDS);
      // A silent side never writes, so timers that writing would clear stay due; only
      // the idle time-out matters then.
      if (silent_) result.next = std::max(result.next, now + 10 * NGTCP2_MILLISECONDS);
    }
    notify = std::exchange(dirty_, false);
  }
  if (notify) cv_.notify_all();
  return result;
}

void QuicConnection::readPacket(const Datagram& d, ngtcp2_tstamp now) {
  ngtcp2_path path{{reinterpret_cast<sockaddr*>(&endpoint_.local), endpoint_.localLen},
                   {const_cast<sockaddr*>(d.from), d.fromLen},
                   nullptr};
  ngtcp2_pkt_info pi{};
  ++packetsReceived_;
  bytesReceived_ += d.size;
  receivedAny_ = true;
  int rv = ngtcp2_conn_read_pkt(conn_.get(), &path, &pi, d.data, d.size, now);
  if (rv == 0) {
    lastHeard_ = now;
    return;
  }
  if (rv == NGTCP2_ERR_DRAINING) {
    finish(peerCloseError());
    return;
  }
  if (rv == NGTCP2_ERR_DROP_CONN) {
    finish(readError(rv));
    return;
  }
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  if (rv == NGTCP2_ERR_CRYPTO) {
    ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn_.get()),
                                                                nullptr, 0);
  } else {
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
  }
  Error why = readError(rv);
  sendClose(ccerr);
  finish(std::move(why));
}

Error QuicConnection::readError(int liberr) {
  if (phase_ == Phase::Handshaking) {
    if (!handshakeError_.empty()) return Error{handshakeError_};
    if (!server_ && tls_) {
      std::string cert = DescribeVerifyFailure(tls_.get(), host_);
      if (!cert.empty()) return Error{cert};
    }
    std::string text = std::string("TLS handshake with ") + peerName_ + " failed: " + ngtcp2_strerror(liberr);
    if (liberr == NGTCP2_ERR_CRYPTO) {
      if (uint8_t alert = ngtcp2_conn_get_tls_alert(conn_.get()); alert != 0) {
        text += " (alert " + std::to_string(alert) + ")";
      }
    }
    return Error{text};
  }
  return Error{std::string("connection failed: ") + ngtcp2_strerror(liberr)};
}

Error QuicConnection::peerCloseError() {
  ngtcp2_connection_close_error e;
  ngtcp2_conn_get_connection_close_error(conn_.get(), &e);
  std::string reason;
  if (e.reasonlen > 0) reason = ": " + std::string(reinterpret_cast<const char*>(e.reason), e.reasonlen);
  if (e.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) {
    if (e.error_code == 0) return Error{"connection closed by peer" + reason};
    return Error{"connection closed by peer with application error " + std::to_string(e.error_code) + reason};
  }
  // 0x100 + TLS alert: the peer's TLS refused the handshake.
  if (e.error_code >= 0x100 && e.error_code <= 0x1ff) {
    const uint64_t alert = e.error_code - 0x100;
    if (alert == 120) {  // no_application_protocol
      return Error{"server " + peerName_ + " does not accept the application protocol \"" + std::string(kAlpn) +
                   "\""};
    }
    return Error{"peer " + peerName_ + " refused the TLS handshake (alert " + std::to_string(alert) + ")" +
                 reason};
  }
  char code[32];
  std::snprintf(code, sizeof code, "0x%llx", static_cast<unsigned long long>(e.error_code));
  return Error{"connection closed by peer with transport error " + std::string(code) + reason};
}

void QuicConnection::handleExpiry(ngtcp2_tstamp now) {
  int rv = ngtcp2_conn_handle_expiry(conn_.get(), now);
  if (rv == 0) return;
  if (rv == NGTCP2_ERR_IDLE_CLOSE) {
    finish(phase_ == Phase::Handshaking
               ? Error{"timed out connecting to " + peerName_}
               : Error{"connection timed out: nothing heard from " + peerName_ + " for " +
                       seconds(config_.idleTimeout)});
    return;
  }
  if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    finish(Error{"timed out connecting to " + peerName_ + " after " + seconds(config_.handshakeTimeout)});
    return;
  }
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
  sendClose(ccerr);
  finish(Error{std::string("connection failed: ") + ngtcp2_strerror(rv)});
}

void QuicConnection::sendClose(const ngtcp2_connection_close_error& ccerr) {
  if (!conn_ || ngtcp2_conn_is_in_closing_period(conn_.get()) || ngtcp2_conn_is_in_draining_period(conn_.get())) {
    return;
  }
  uint8_t buf[kMaxUdpPayload];
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_.get(), &ps.path, &pi, buf, sizeof buf, &ccerr, now_);
  if (n > 0) sendPacket(buf, static_cast<size_t>(n), ps.path.remote);
}

bool QuicConnection::sendPacket(const uint8_t* data, size_t size, const ngtcp2_addr& to) {
  if (outboxCount_ == kOutboxSlots && !flushOutbox()) return false;
  std::memcpy(outboxSlot(outboxCount_), data, size);
  addressSlot(outboxCount_, to);
  outboxLen_[outboxCount_++] = size;
  return flushOutbox();
}

bool QuicConnection::flushOutbox() {
  size_t done = 0;
  while (done < outboxCount_ && endpoint_.fd >= 0) {
    iovec iov[kOutboxSlots];
    // The datagrams from `done` on that go to one address (on a connected socket, all of them).
    size_t n = 1;
    while (done + n < outboxCount_ && (endpoint_.connected || sameDestination(done, done + n))) ++n;
    for (size_t i = 0; i < n; ++i) iov[i] = {outboxSlot(done + i), outboxLen_[done + i]};
    const PeerAddr& dest = outboxTo_[done];
    const sockaddr* to = endpoint_.connected ? nullptr : reinterpret_cast<const sockaddr*>(&dest.sa);
    const SendResult r = SendDatagrams(endpoint_.fd, to, dest.len, iov, n, endpoint_.segmentOffload);
    packetsSent_ += r.sent;
    for (size_t i = 0; i < r.sent; ++i) bytesSent_ += iov[i].iov_len;
    done += r.sent;
    if (r.error == 0) continue;
    if (r.error == EAGAIN || r.error == EWOULDBLOCK || r.error == ENOBUFS) break;
    // Those datagrams are lost (ngtcp2 sends their content again); go on with the rest.
    onSendError(r.error);
    done += r.failed;
  }
  if (done > 0 && done < outboxCount_) {
    std::memmove(outboxSlot(0), outboxSlot(done), (outboxCount_ - done) * kMaxUdpPayload);
    std::copy(outboxLen_.begin() + static_cast<std::ptrdiff_t>(done),
              outboxLen_.begin() + static_cast<std::ptrdiff_t>(outboxCount_), outboxLen_.begin());
    std::copy(outboxTo_.begin() + static_cast<std::ptrdiff_t>(done),
              outboxTo_.begin() + static_cast<std::ptrdiff_t>(outboxCount_), outboxTo_.begin());
  }
  outboxCount_ -= std::min(done, outboxCount_);
  if (endpoint_.fd < 0) outboxCount_ = 0;
  return outboxCount_ == 0;
}

void QuicConnection::onSendError(int err) {
  // An ICMP error reported while nothing has been heard from the server ends the
  // handshake with a clear reason; later ones change nothing.
  if (phase_ == Phase::Handshaking && !receivedAny_ &&
      (err == ECONNREFUSED || err == ENETUNREACH || err == EHOSTUNREACH)) {
    unreachable_ = true;
    finish(err == ECONNREFUSED ? Error{"connection refused by " + peerName_ + ": no server is listening there"}
                               : Error{"no route to " + peerName_ + ": " + std::strerror(err)});
  }
}

void QuicConnection::OnSocketError(int err) {
  bool notify = false;
  {
    MutexLock l(mu_);
    onSendError(err);
    notify = std::exchange(dirty_, false);
  }
  if (notify) cv_.notify_all();
}

void QuicConnection::writePackets(ngtcp2_tstamp now) {
  if (!flushOutbox()) return;  // the socket is still full
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  int packets = 0;
  auto cursor = pending_.begin();  // streams are served oldest first
  for (;;) {
    StreamId sid = -1;
    SendQueue* q = nullptr;
    while (cursor != pending_.end()) {
      auto found = out_.find(*cursor);
      if (found == out_.end() || !found->second.queue.HasUnsent()) {
        cursor = pending_.erase(cursor);
        continue;
      }
      sid = *cursor;
      q = &found->second.queue;
      break;
    }
    ngtcp2_vec vec[16];
    const size_t nvec = q ? q->Unsent(vec, 16) : 0;
    uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    if (q && q->fin()) flags |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    if (outboxCount_ == kOutboxSlots && !flushOutbox()) break;
    uint8_t* buf = outboxSlot(outboxCount_);
    ngtcp2_ssize ndatalen = -1;
    ngtcp2_ssize n = ngtcp2_conn_writev_stream(conn_.get(), &ps.path, &pi, buf, kMaxUdpPayload, &ndatalen, flags,
                                               sid, vec, nvec, now);
    if (sid >= 0 && ndatalen >= 0) {
      // Looked up again: a callback may have changed the map.
      if (auto found = out_.find(sid); found != out_.end()) {
        if (lossy_ && lossy_->stream == sid && ndatalen > 0) {
          if (found->second.queue.Sent() == 0) {
            lossy_->dropPacket = true;
          } else if (lossy_->dropped) {
            lossy_->laterBytes = true;
          }
        }
        found->second.queue.MarkSent(static_cast<uint64_t>(ndatalen), (flags & NGTCP2_WRITE_STREAM_FLAG_FIN) != 0);
        if (!found->second.queue.HasUnsent()) cursor = pending_.erase(cursor);
      }
    }
    if (n == NGTCP2_ERR_WRITE_MORE) continue;
    if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
      ++cursor;  // flow control: try the next stream for this packet
      continue;
    }
    if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
      // Unless this side closed it for writing, the peer stopped reading it (STOP_SENDING)
      // and ngtcp2 has reset it in answer.
      if (auto found = out_.find(sid); found != out_.end() && !found->second.closedForWrite) {
        found->second.stopped = true;
        found->second.closedForWrite = true;
        found->second.whyClosed = "the peer stopped reading the stream";
        dirty_ = true;
      }
      cursor = pending_.erase(cursor);
      continue;
    }
    if (n < 0) {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, static_cast<int>(n), nullptr, 0);
      sendClose(ccerr);
      finish(Error{std::string("connection failed: ") + ngtcp2_strerror(static_cast<int>(n))});
      return;
    }
    if (n == 0) break;
    packetWritten(static_cast<size_t>(n), ps.path.remote);
    if (++packets >= kMaxBurst) {
      moreToWrite_ = true;
      break;
    }
  }
  flushOutbox();
  if (phase_ == Phase::Closed) return;
  ngtcp2_conn_update_pkt_tx_time(conn_.get(), now);
}

void QuicConnection::packetWritten(size_t n, const ngtcp2_addr& to) {
  if (lossy_ && lossy_->dropPacket) {
    // Lost on purpose: the next packet takes its slot.
    lossy_->dropPacket = false;
    lossy_->dropped = true;
    return;
  }
  addressSlot(outboxCount_, to);
  outboxLen_[outboxCount_++] = n;
  if (!lossy_ || !lossy_->laterBytes) return;
  // This packet carries later bytes of the stream: reset it now, before the peer's
  // acknowledgements can reveal the loss and have the start sent again. What was not sent
  // yet is abandoned with it.
  auto it = out_.find(lossy_->stream);
  ngtcp2_conn_shutdown_stream_write(conn_.get(), lossy_->stream, lossy_->appErrorCode);
  if (it != out_.end()) {
    // Left in pending_, which the caller is walking: ngtcp2 refuses its bytes from now on.
    it->second.closedForWrite = true;
    it->second.whyClosed = "stream " + std::to_string(lossy_->stream) + " was reset";
  }
  lossy_.reset();
  dirty_ = true;
}

void QuicConnection::Detach(const Error& why) {
  {
    MutexLock l(mu_);
    if (phase_ != Phase::Closed && conn_ && !silent_) {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_connection_close_error_default(&ccerr);
      ngtcp2_connection_close_error_set_application_error(&ccerr, kNoError, nullptr, 0);
      sendClose(ccerr);
    }
    endpoint_.wakeFd = -1;
    endpoint_.fd = -1;
    finish(why);
    dirty_ = false;
  }
  cv_.notify_all();
}

std::vector<std::string> QuicConnection::TakeNewConnectionIds() {
  MutexLock l(mu_);
  return std::exchange(newCids_, {});
}

bool QuicConnection::TakeEstablished() {
  MutexLock l(mu_);
  return std::exchange(established_, false);
}

// ---- ngtcp2 events ----

int QuicConnection::onNewConnectionId(ngtcp2_cid* cid, uint8_t* token, size_t cidlen) {
  randomBytes(cid->data, cidlen);
  randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  cid->datalen = cidlen;
  if (server_) newCids_.emplace_back(reinterpret_cast<const char*>(cid->data), cidlen);
  return 0;
}

int QuicConnection::onHandshakeCompleted() {
  if (!server_) {
    // GnuTLS already insists on our protocol; this also catches a server that selects none.
    std::string selected = SelectedAlpn(tls_.get());
    if (selected != kAlpn) {
      handshakeError_ = "server " + peerName_ + " does not accept the application protocol \"" +
                        std::string(kAlpn) + "\"";
      return NGTCP2_ERR_CALLBACK_FAILURE;
    }
  }
  phase_ = Phase::Open;
  established_ = true;
  dirty_ = true;
  return 0;
}

int QuicConnection::onRecvStreamData(uint32_t flags, StreamId id, const uint8_t* data, size_t len) {
  const bool fin = (flags & NGTCP2_STREAM_DATA_FLAG_FIN) != 0;
  streamBytesReceived_ += len;
  if (!ngtcp2_is_bidi_stream(id)) {
    onUniData(id, data, len, fin);
    // Documents are buffered whole until their FIN, so their credit goes back on receipt;
    // the stream count and the size limit bound what that can hold.
    ngtcp2_conn_extend_max_stream_offset(conn_.get(), id, len);
    ngtcp2_conn_extend_max_offset(conn_.get(), len);
    return 0;
  }
  if (!ngtcp2_conn_is_local_stream(conn_.get(), id) && id > lastPeerBidi_) {
    for (StreamId s = lastPeerBidi_ < 0 ? (server_ ? 0 : 1) : lastPeerBidi_ + 4; s <= id; s += 4) {
      newPeerBidi_.push_back(s);
      out_.try_emplace(s);
    }
    lastPeerBidi_ = id;
  }
  BidiIn& in = bidiIn_[id];
  if (in.skipping && len > 0) {
    // The rest of a line past the limit goes as it arrives, up to and with its line feed,
    // and its credit back at once; what follows is read as usual.
    const void* nl = std::memchr(data, '\n', len);
    const size_t dropped = nl ? static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) + 1 : len;
    ngtcp2_conn_extend_max_stream_offset(conn_.get(), id, dropped);
    ngtcp2_conn_extend_max_offset(conn_.get(), dropped);
    data += dropped;
    len -= dropped;
    if (nl) in.skipping = false;
  }
  in.buf.append(reinterpret_cast<const char*>(data), len);
  if (fin) in.fin = true;
  // The credit of these bytes goes back when ReadLine consumes them.
  dirty_ = true;
  return 0;
}

void QuicConnection::onUniData(StreamId id, const uint8_t* data, size_t len, bool fin) {
  if (id < nextUni_) return;
  UniIn& u = uniIn_[id];
  if (u.state != UniIn::State::Receiving) return;
  if (!appendUni(u, data, len)) {
    u.ended = fin;  // with its FIN here, nothing more of it is on the way
    dropUni(id, u);
    return;
  }
  if (fin) {
    u.state = UniIn::State::Complete;
    u.ended = true;
    dirty_ = true;
  }
}

bool QuicConnection::appendUni(UniIn& u, const uint8_t* data, size_t len) {
  const size_t size = u.data.size() + len;
  if (size > config_.maxUniStreamBytes) return false;
  if (size > u.data.capacity()) {
    // Grown by hand to an exact capacity, so that what is counted is what is held.
    const size_t grown =
        std::min(std::max({size, 2 * u.data.capacity(), kMinUniCapacity}), config_.maxUniStreamBytes);
    const size_t held = heldBytes(u.data);
    if (uniBuffered_ - held + grown > config_.maxUniBufferedBytes) return false;
    std::string bigger;
    bigger.reserve(grown);
    bigger.append(u.data);
    u.data.swap(bigger);
    uniBuffered_ += heldBytes(u.data) - held;
    uniBufferedPeak_ = std::max(uniBufferedPeak_, uniBuffered_);
  }
  u.data.append(reinterpret_cast<const char*>(data), len);
  return true;
}

std::string QuicConnection::takeUniData(UniIn& u) {
  uniBuffered_ -= heldBytes(u.data);
  return std::exchange(u.data, std::string());
}

void QuicConnection::dropUni(StreamId id, UniIn& u) {
  u.state = UniIn::State::Dropped;
  (void)takeUniData(u);
  ngtcp2_conn_shutdown_stream_read(conn_.get(), id, kNoError);
  dirty_ = true;
}

void QuicConnection::onAcked(StreamId id, uint64_t upto) {
  auto it = out_.find(id);
  if (it == out_.end()) return;
  it->second.queue.Acked(upto);
  if (writersWaiting_ > 0) dirty_ = true;
}

void QuicConnection::onStreamClose(StreamId id) {
  // Fires for streams this side opened and for the peer's bidirectional streams. With
  // ngtcp2 0.12.1 it never fires for the peer's unidirectional streams, whose credit
  // is returned on delivery instead.
  out_.erase(id);
  pending_.erase(id);
  if (writersWaiting_ > 0) dirty_ = true;  // only writers wait for a stream to be done with
}

void QuicConnection::releasePeerUniStream(StreamId id) {
  if (ngtcp2_strm* strm = ngtcp2_conn_find_stream(conn_.get(), id)) {
    // Frees the stream's state for reuse. Retransmitted data for it is then ignored, as
    // for any closed stream.
    ngtcp2_conn_close_stream(conn_.get(), strm);
  }
}

void QuicConnection::retirePeerUniStream(StreamId id, bool ended, bool creditOwed) {
  if (phase_ == Phase::Closed || !conn_) return;
  if (!ended && ngtcp2_conn_find_stream(conn_.get(), id) != nullptr) {
    const ngtcp2_duration wait = std::max(kLingerPtos * ngtcp2_conn_get_pto(conn_.get()), kMinLinger);
    lingering_[id] = Lingering{now_ + wait, creditOwed};
    return;
  }
  releasePeerUniStream(id);
  if (creditOwed) ngtcp2_conn_extend_max_streams_uni(conn_.get(), 1);
}

void QuicConnection::releaseLingering(ngtcp2_tstamp now) {
  for (auto it = lingering_.begin(); it != lingering_.end();) {
    if (it->second.until > now) {
      ++it;
      continue;
    }
    const StreamId id = it->first;
    const bool creditOwed = it->second.creditOwed;
    it = lingering_.erase(it);
    retirePeerUniStream(id, /*ended=*/true, creditOwed);
  }
}

void QuicConnection::onStreamReset(StreamId id) {
  if (ngtcp2_is_bidi_stream(id)) {
    bidiIn_[id].reset = true;
    dirty_ = true;
    return;
  }
  if (id < nextUni_) {
    // A stream stopped and skipped already: the peer's answer ends it. It is released once
    // ngtcp2 is done with this frame, after the packet was read.
    if (auto l = lingering_.find(id); l != lingering_.end()) l->second.until = 0;
    return;
  }
  auto it = uniIn_.find(id);
  if (it == uniIn_.end()) {
    // Nothing of the stream reached us. Reset before any of its bytes arrived, it has no
    // object in ngtcp2, which gives its credit back itself. But bytes that arrived out of
    // order (none from the start) made an object without being handed to us: then the
    // credit is still ours to return, as for any stream, once the stream is skipped.
    UniIn& u = uniIn_[id];
    u.state = UniIn::State::Dropped;
    u.creditOwed = ngtcp2_conn_find_stream(conn_.get(), id) != nullptr;
    u.ended = true;
  } else {
    if (it->second.state == UniIn::State::Receiving) {
      it->second.state = UniIn::State::Dropped;
      (void)takeUniData(it->second);
    }
    it->second.ended = true;
  }
  dirty_ = true;
}

// ---- the session's calls ----

Expected<StreamId> QuicConnection::OpenBidiStream(Clock::time_point deadline) {
  MutexLock l(mu_);
  for (;;) {
    if (closedLocally_ || phase_ == Phase::Closed) return *ended();
    if (phase_ == Phase::Open) {
      int64_t id = -1;
      int rv = ngtcp2_conn_open_bidi_stream(conn_.get(), &id, nullptr);
      if (rv == 0) {
        out_.try_emplace(id);
        bidiIn_.try_emplace(id);
        return id;
      }
      if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) return Error{std::string("cannot open a stream: ") + ngtcp2_strerror(rv)};
    }
    ++openersWaiting_;
    const bool inTime = waitUntil(deadline);
    --openersWaiting_;
    if (!inTime) {
      return Error{phase_ == Phase::Handshaking ? "timed out connecting to " + peerName_
                                                : "timed out waiting for " + peerName_ + " to allow a stream"};
    }
  }
}

Expected<StreamId> QuicConnection::AcceptBidiStream(Clock::time_point deadline) {
  MutexLock l(mu_);
  for (;;) {
    if (closedLocally_) return *ended();
    if (!newPeerBidi_.empty()) {
      StreamId id = newPeerBidi_.front();
      newPeerBidi_.pop_front();
      return id;
    }
    if (phase_ == Phase::Closed) return *ended();
    if (!waitUntil(deadline)) return Error{"timed out waiting for " + peerName_ + " to open a stream"};
  }
}

Expected<StreamId> QuicConnection::OpenUniStream(Clock::time_point deadline) {
  MutexLock l(mu_);
  for (;;) {
    if (closedLocally_ || phase_ == Phase::Closed) return *ended();
    if (phase_ == Phase::Open) {
      int64_t id = -1;
      int rv = ngtcp2_conn_open_uni_stream(conn_.get(), &id, nullptr);
      if (rv == 0) {
        out_.try_emplace(id);
        return id;
      }
      if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) return Error{std::string("cannot open a stream: ") + ngtcp2_strerror(rv)};
    }
    ++openersWaiting_;
    const bool inTime = waitUntil(deadline);
    --openersWaiting_;
    if (!inTime) return Error{"timed out waiting for " + peerName_ + " to allow a stream"};
  }
}

Status QuicConnection::Write(StreamId stream, std::string_view bytes, bool fin) {
  return WriteShared(stream, bytes.empty() ? nullptr : std::make_shared<const std::string>(bytes), fin);
}

Status QuicConnection::WriteShared(StreamId stream, std::shared_ptr<const std::string> bytes, bool fin) {
  MutexLock l(mu_);
  for (;;) {
    if (closedLocally_ || phase_ == Phase::Closed) return ended();
    auto it = out_.find(stream);
    if (it == out_.end()) return Error{"stream " + std::to_string(stream) + " is not open for writing"};
    if (it->second.closedForWrite) {
      return Error{it->second.whyClosed.empty() ? "stream " + std::to_string(stream) + " is finished"
                                                : it->second.whyClosed};
    }
    if (it->second.queue.Unacked() < kMaxUnacked) break;
    ++writersWaiting_;
    cv_.wait(mu_);
    --writersWaiting_;
  }
  OutStream& o = out_[stream];
  o.queue.Push(std::move(bytes));
  if (fin) {
    o.queue.SetFin();
    o.closedForWrite = true;
  }
  pending_.insert(stream);
  wake();
  return std::nullopt;
}

void QuicConnection::consumed(StreamId id, size_t n) {
  if (n == 0 || phase_ == Phase::Closed || !conn_) return;
  ngtcp2_conn_extend_max_stream_offset(conn_.get(), id, n);
  ngtcp2_conn_extend_max_offset(conn_.get(), n);
  creditUnannounced_ += n;
  if (creditUnannounced_ >= kCreditStep) {
    creditUnannounced_ = 0;
    wake();
  }
}

Expected<std::string> QuicConnection::ReadLine(StreamId stream) {
  if (!ngtcp2_is_bidi_stream(stream)) return Error{"stream " + std::to_string(stream) + " carries no lines"};
  MutexLock reader(readMu_);
  MutexLock l(mu_);
  auto lineTooLong = [&] { return Error{std::string(kLineTooLong) + std::to_string(config_.maxLineBytes) + " bytes"}; };
  std::string line;
  for (;;) {
    if (closedLocally_) return *ended();
    BidiIn& in = bidiIn_[stream];
    const size_t avail = in.buf.size() - in.pos;
    if (avail > 0) {
      const char* start = in.buf.data() + in.pos;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
      const size_t take = nl ? static_cast<size_t>(nl - start) + 1 : avail;
      const size_t content = nl ? take - 1 : take;
      if (line.size() + content > config_.maxLineBytes) {
        // The line is skipped: what is held of it goes now, and the rest as it arrives, up
        // to its line feed (see onRecvStreamData). The next call reads the line after it.
        in.pos += take;
        if (!nl) in.skipping = true;
        if (in.pos == in.buf.size() || in.pos >= 64 * 1024) {
          in.buf.erase(0, in.pos);
          in.pos = 0;
          if (in.buf.empty()) std::string().swap(in.buf);
        }
        consumed(stream, take);
        return lineTooLong();
      }
      line.append(start, content);
      in.pos += take;
      if (in.pos == in.buf.size()) {
        in.buf.clear();
        in.pos = 0;
      } else if (in.pos >= 64 * 1024 && in.pos * 2 >= in.buf.size()) {
        in.buf.erase(0, in.pos);
        in.pos = 0;
      }
      consumed(stream, take);
      if (nl) return line;
    }
    if (in.reset) return Error{"stream reset by peer"};
    if (in.fin) return Error{"end of stream"};
    if (phase_ == Phase::Closed) return *ended();
    cv_.wait(mu_);
  }
}

Expected<std::string> QuicConnection::AcceptUniStream() {
  MutexLock l(mu_);
  for (;;) {
    if (closedLocally_) return *ended();
    auto it = uniIn_.find(nextUni_);
    if (it != uniIn_.end() && it->second.state != UniIn::State::Receiving) {
      const bool complete = it->second.state == UniIn::State::Complete;
      const bool creditOwed = it->second.creditOwed;
      const bool ended = complete || it->second.ended;
      std::string data = takeUniData(it->second);
      const StreamId id = nextUni_;
      uniIn_.erase(it);
      nextUni_ += 4;
      // This ngtcp2 never closes the peer's uni streams, so it never returns their
      // credit and keeps their state until the connection ends: close the stream and give
      // the credit back here, once the stream is done with. A stream this side stopped
      // waits for the peer to end it first.
      retirePeerUniStream(id, ended, creditOwed);
      wake();
      if (complete) {
        ++uniAccepted_;
        return data;
      }
      ++uniDropped_;
      continue;
    }
    if (phase_ == Phase::Closed) return *ended();
    cv_.wait(mu_);
  }
}

Status QuicConnection::ResetStream(StreamId stream, uint64_t appErrorCode) {
  MutexLock l(mu_);
  if (closedLocally_ || phase_ == Phase::Closed) return ended();
  auto it = out_.find(stream);
  if (it == out_.end()) return Error{"stream " + std::to_string(stream) + " is not open for writing"};
  it->second.closedForWrite = true;
  it->second.whyClosed = "stream " + std::to_string(stream) + " was reset";
  pending_.erase(stream);
  int rv = ngtcp2_conn_shutdown_stream_write(conn_.get(), stream, appErrorCode);
  if (rv != 0) return Error{std::string("cannot reset stream: ") + ngtcp2_strerror(rv)};
  wake();
  return std::nullopt;
}

Status QuicConnection::WaitAcknowledged(StreamId stream, Clock::time_point deadline) {
  MutexLock l(mu_);
  for (;;) {
    auto it = out_.find(stream);
    // A stream no longer tracked is over: all of it acknowledged, or reset and done.
    if (it == out_.end() || it->second.stopped) return std::nullopt;
    if (!it->second.queue.HasUnsent() && it->second.queue.Unacked() == 0) return std::nullopt;
    if (closedLocally_ || phase_ == Phase::Closed) return ended();
    ++writersWaiting_;  // so that acknowledgements wake this caller
    const bool inTime = waitUntil(deadline);
    --writersWaiting_;
    if (!inTime) return Error{"timed out waiting for " + peerName_ + " to acknowledge stream " + std::to_string(stream)};
  }
}

Status QuicConnection::WriteLosingStartThenReset(StreamId stream, std::string_view bytes, uint64_t appErrorCode) {
  MutexLock l(mu_);
  if (bytes.size() <= kMaxUdpPayload) return Error{"more than a packet's worth of bytes is needed"};
  while (lossy_ && !closedLocally_ && phase_ != Phase::Closed) cv_.wait(mu_);  // one at a time
  if (closedLocally_ || phase_ == Phase::Closed) return ended();
  auto it = out_.find(stream);
  if (it == out_.end() || it->second.closedForWrite) {
    return Error{"stream " + std::to_string(stream) + " is not open for writing"};
  }
  if (it->second.queue.Sent() > 0 || it->second.queue.HasUnsent()) {
    return Error{"stream " + std::to_string(stream) + " has carried bytes already"};
  }
  // Only once nothing is in flight may the lost packet and the next one leave in one burst,
  // whatever the congestion window: otherwise the loss could be found and repaired, the
  // stream's start sent again, before the later bytes go out.
  for (;;) {
    ngtcp2_conn_stat cs;
    ngtcp2_conn_get_conn_stat(conn_.get(), &cs);
    if (cs.bytes_in_flight == 0) break;
    cv_.wait_until(mu_, Clock::now() + std::chrono::milliseconds(1));
    if (closedLocally_ || phase_ == Phase::Closed) return ended();
  }
  it = out_.find(stream);
  if (it == out_.end()) return Error{"stream " + std::to_string(stream) + " is not open for writing"};
  it->second.queue.Push(std::string(bytes));
  lossy_ = LossyReset{stream, appErrorCode};
  pending_.insert(stream);
  wake();
  while (lossy_ && lossy_->stream == stream) {
    if (closedLocally_ || phase_ == Phase::Closed) {
      lossy_.reset();
      return ended();
    }
    cv_.wait(mu_);
  }
  return std::nullopt;
}

void QuicConnection::Close() {
  {
    MutexLock l(mu_);
    closedLocally_ = true;
    if (!error_) error_ = Error{"connection closed"};
    if (phase_ != Phase::Closed) {
      closeRequested_ = true;
      if (endpoint_.wakeFd < 0) {
        finish(Error{"connection closed"});
      } else {
        wake();
      }
    }
  }
  cv_.notify_all();  // blocked callers return at once
  MutexLock l(mu_);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(2);
  while (phase_ != Phase::Closed) {
    if (!waitUntil(limit)) {
      finish(Error{"connection closed"});  // the I/O thread is gone
      break;
    }
  }
}

void QuicConnection::StopResponding() {
  MutexLock l(mu_);
  silent_ = true;
}

ConnectionStats QuicConnection::Stats() {
  MutexLock l(mu_);
  ConnectionStats s;
  s.uniStreamsAccepted = uniAccepted_;
  s.uniStreamsDropped = uniDropped_;
  s.uniStreamsLeft = conn_ && phase_ != Phase::Closed ? ngtcp2_conn_get_streams_uni_left(conn_.get()) : 0;
  s.sendCreditLeft = conn_ && phase_ != Phase::Closed ? ngtcp2_conn_get_max_data_left(conn_.get()) : 0;
  s.uniBufferedBytes = uniBuffered_;
  s.uniBufferedPeakBytes = uniBufferedPeak_;
  s.libraryHeapBytes = heap_.bytes.load(std::memory_order_relaxed);
  s.packetsSent = packetsSent_;
  s.packetsReceived = packetsReceived_;
  s.bytesSent = bytesSent_;
  s.bytesReceived = bytesReceived_;
  s.streamBytesReceived = streamBytesReceived_;
  s.earlyProbes = earlyProbes_;
  s.pathsValidated = pathsValidated_;
  if (conn_ && phase_ != Phase::Closed) {
    for (const auto& [id, out] : out_) s.packetsLost += ngtcp2_conn_get_stream_loss_count(conn_.get(), id);
    ngtcp2_conn_stat cs{};
    ngtcp2_conn_get_conn_stat(conn_.get(), &cs);
    if (cs.first_rtt_sample_ts != UINT64_MAX) {
      s.smoothedRtt = static_cast<double>(cs.smoothed_rtt) / NGTCP2_SECONDS;
      s.rttVariation = static_cast<double>(cs.rttvar) / NGTCP2_SECONDS;
      s.latestRtt = static_cast<double>(cs.latest_rtt) / NGTCP2_SECONDS;
    }
  }
  return s;
}

}  // namespace vantrel::net
