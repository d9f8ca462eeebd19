// A QUIC connection as the session code sees it: streams, lines and whole documents,
// through blocking calls that are safe to make from any thread. The transport itself
// (UDP, timers, TLS) runs on the connection's I/O thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace vantrel::net {

using StreamId = int64_t;
using Clock = std::chrono::steady_clock;

// The one application protocol a client offers and a server accepts.
inline constexpr std::string_view kAlpn = "vantrel-quic";

// A unidirectional stream from the peer that grows past this many bytes is dropped
// (STOP_SENDING) instead of being buffered further: a snapshot is far smaller.
inline constexpr size_t kDefaultMaxUniStreamBytes = size_t{4} << 20;
// What the peer's unidirectional streams may hold buffered together (their documents not
// yet handed over, complete or not). The stream whose bytes would pass it is dropped.
inline constexpr size_t kDefaultMaxUniBufferedBytes = size_t{16} << 20;
// The longest line ReadLine returns, without its line feed.
inline constexpr size_t kDefaultMaxLineBytes = size_t{1} << 20;

// The start of ReadLine's error for a line longer than the limit, which it skips; the whole
// text is "control line longer than <limit> bytes".
inline constexpr std::string_view kLineTooLong = "control line longer than ";
// True when `e` is that error.
inline bool IsLineTooLong(const Error& e) { return e.message.starts_with(kLineTooLong); }

// Counters of one connection, for tests, benchmarks and logs.
struct ConnectionStats {
  uint64_t uniStreamsAccepted = 0;  // whole peer documents handed to AcceptUniStream callers
  uint64_t uniStreamsDropped = 0;   // peer uni streams skipped: reset, over the size limit or the budget
  uint64_t uniStreamsLeft = 0;      // uni streams this side may still open now
  uint64_t sendCreditLeft = 0;      // bytes the peer's connection-level flow control lets this side send now
  uint64_t uniBufferedBytes = 0;    // heap held now by the peer's uni streams not yet handed over
  uint64_t uniBufferedPeakBytes = 0;  // the most uniBufferedBytes has been
  int64_t libraryHeapBytes = 0;     // heap the QUIC library holds for this connection
  uint64_t packetsSent = 0;
  uint64_t packetsReceived = 0;
  uint64_t bytesSent = 0;      // UDP payload bytes handed to the socket
  uint64_t bytesReceived = 0;  // UDP payload bytes read from the socket
  uint64_t streamBytesReceived = 0;  // stream bytes of the peer that arrived in order, each once
  // Probes this side sent before the library's backed-off timer asked for them: after an outage
  // and while probes went unanswered.
  uint64_t earlyProbes = 0;
  // New paths of the peer that were validated and taken (the peer's address changed).
  uint64_t pathsValidated = 0;
  // Packets this side sent with stream data that were declared lost (spurious losses
  // included), over the streams still open.
  uint64_t packetsLost = 0;
  // Round-trip estimates of the QUIC connection, in seconds; zero before the first sample.
  double smoothedRtt = 0;
  double rttVariation = 0;
  double latestRtt = 0;
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Destruction closes the connection (application error 0) and joins its I/O thread.
  virtual ~Connection() = default;

  // Opens a bidirectional stream, waiting until the handshake is done and the peer
  // allows another stream, or until `deadline`.
  virtual Expected<StreamId> OpenBidiStream(Clock::time_point deadline) = 0;

  // Waits until the peer opens a bidirectional stream (seen once its first byte or FIN
  // arrives) and returns it; streams are returned in the order they appear.
  virtual Expected<StreamId> AcceptBidiStream(Clock::time_point deadline) = 0;

  // Queues all of `bytes` on the stream as one piece, with FIN after them when `fin`,
  // and has the I/O thread send at once. Concurrent writes never interleave. Blocks
  // only while the stream already holds several megabytes the peer has not acknowledged.
  virtual Status Write(StreamId stream, std::string_view bytes, bool fin) = 0;

  // As Write, for bytes that go out on many streams (one document for many peers): the
  // stream keeps a reference to them instead of a copy until the peer acknowledged them.
  // `bytes` must not change afterwards.
  virtual Status WriteShared(StreamId stream, std::shared_ptr<const std::string> bytes, bool fin) {
    return Write(stream, bytes ? std::string_view(*bytes) : std::string_view(), fin);
  }

  // Returns the next line of the stream without its line feed. Fails at the end of the
  // stream (an unterminated last line is not returned), when the peer resets it and when
  // the connection ends. A line longer than the connection's line limit is skipped: the call
  // fails with "control line longer than <limit> bytes" (see IsLineTooLong) once that many
  // bytes of it arrived, holding no more of it than the limit, and the rest of the line is
  // dropped as it arrives, up to its line feed, its credit returned at once; the next call
  // returns the line after it. Lines already received are still returned after the peer
  // closed the connection, but not after Close().
  // Concurrent ReadLine calls on one connection run one after another.
  virtual Expected<std::string> ReadLine(StreamId stream) = 0;

  // Waits without a deadline for the next unidirectional stream of the peer, in the
  // order the peer opened them, and returns its whole content once its FIN arrived.
  // Streams the peer resets, that exceed the size limit or that arrive while the peer's
  // streams hold the whole buffer budget are skipped; each skipped or delivered stream gives
  // its stream credit back. Fails only when the connection ends.
  virtual Expected<std::string> AcceptUniStream() = 0;

  // Opens a unidirectional stream, waiting for the peer's stream credit until `deadline`.
  virtual Expected<StreamId> OpenUniStream(Clock::time_point deadline) = 0;

  // Abandons the sending side of a stream (RESET_STREAM with `appErrorCode`).
  virtual Status ResetStream(StreamId stream, uint64_t appErrorCode) = 0;

  // Waits until the peer acknowledged every byte written to the stream (and its FIN, when
  // one was written), or stopped reading it, or until `deadline`. Empty once so.
  virtual Status WaitAcknowledged(StreamId stream, Clock::time_point deadline) = 0;

  // Closes the connection with application error code 0 and an empty reason. Prompt;
  // idempotent; blocked callers wake with an error. Never call it from a callback of
  // this connection.
  virtual void Close() = 0;

  // From now on this side ignores every packet and sends nothing, as a peer that went
  // away would; the connection ends when its idle time-out passes. For scripted servers
  // and tests.
  virtual void StopResponding() = 0;

  // Writes `bytes` (more than a packet's worth) on a stream that has carried nothing yet,
  // throws away the packet that carries their start as a lossy path would, and resets the
  // stream (`appErrorCode`) as soon as a packet carried later bytes, before the loss could
  // be repaired: the peer sees later bytes of the stream without its first ones, and then
  // the reset. Returns once the reset is queued. For scripted servers and tests.
  virtual Status WriteLosingStartThenReset(StreamId stream, std::string_view bytes, uint64_t appErrorCode) = 0;

  virtual ConnectionStats Stats() = 0;
};

// Opens a unidirectional stream (waiting for credit without a deadline) and sends
// `document` followed by FIN on it.
Status SendDocument(Connection& conn, std::string_view document);

}  // namespace vantrel::net
