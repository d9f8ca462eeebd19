// Net: one session with the server. A QUIC connection, the bidirectional control stream the
// client opens (one JSON envelope per line each way) and the unidirectional streams the server
// opens, one world snapshot each. Net writes control messages, runs the read loop of the
// control stream and the accept loop of the snapshot streams, and hands every decoded message
// to its callback. It knows nothing of screens or of the world view.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/session/recording.h"
#include "core/expected.h"
#include "core/thread_annotations.h"
#include "net/connection.h"
#include "net/quic_client.h"
#include "proto/codec.h"
#include "proto/encode.h"
#include "proto/records.h"

namespace vantrel::client {

// Deadline for connecting and opening the control stream, together.
inline constexpr std::chrono::seconds kDialDeadline{10};

// The transport settings of a session: ALPN "vantrel-quic" only, standard verification of
// the server certificate, 10 s to connect, keep-alive every 10 s, 30 s idle time-out, at most
// 256 snapshot streams open towards the client. What a server can make the client hold is
// bounded: a snapshot stream carries at most proto::kMaxSnapshotBytes, the snapshot streams
// hold at most 16 MB buffered together (a stream past either is stopped at once), and a
// control line longer than 1 MiB is skipped.
net::DialOptions SessionDialOptions();

// The kind of a snapshot decoding fault, for logging each kind once: its message with every
// run of digits made one '#'.
std::string snapshotFaultKind(std::string_view message);

class Net {
 public:
  // Connects to `addr` ("host:port") and opens the control stream, both within one 10-second
  // deadline. The callbacks of the new Net are unset. Errors read well after
  // "cannot reach server: ".
  static Expected<std::shared_ptr<Net>> Dial(std::string_view addr);
  // The same with other transport settings (tests: a CA file, shorter times). The deadline
  // for connecting and opening the control stream together is options.connectTimeout.
  static Expected<std::shared_ptr<Net>> Dial(std::string_view addr, const net::DialOptions& options);

  // A session without a connection: sends fail, the loops return at once, Close does nothing.
  Net() = default;
  // A session whose control lines go to `writer` instead of a connection (tests and tools):
  // the loops return at once, Close does nothing.
  using LineWriter = std::function<Status(const std::string& line)>;
  explicit Net(LineWriter writer) : writer_(std::move(writer)) {}
  // A session over an open connection and its control stream.
  Net(std::unique_ptr<net::Connection> conn, net::StreamId ctrl);
  ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Closes the connection with application error code 0 and an empty reason; both loops then
  // end with errors. Safe from any thread, more than once, and without a connection. Never
  // waits for the loops, so the caller may hold mu of Game.
  void Close();

  // Writes one control line: the envelope {"t": type, "d": record} and a line feed, in one
  // flush under `mu`, so lines of concurrent callers never interleave. Returns the write
  // error; callers ignore it (the message is then lost). Takes no lock of Game.
  template <proto::Record R>
  Status send(std::string_view type, const R& record) EXCLUDES(mu) {
    return sendLine(proto::EncodeEnvelope(type, record));
  }

  // One operation per message the client sends; each builds its record and calls send.
  Status SendLogin(std::string_view user, std::string_view password) EXCLUDES(mu);
  Status SendRegister(std::string_view user, std::string_view password) EXCLUDES(mu);
  Status SendResume(std::string_view token) EXCLUDES(mu);
  Status SendInput(bool up, bool down, bool left, bool right, bool attack, uint32_t seq,
                   uint8_t meditateElement, bool throwSword, bool parry, bool dodge, bool surrender)
      EXCLUDES(mu);
  Status SendCast(proto::Bytes elements, uint8_t form, double aimX, double aimY) EXCLUDES(mu);
  Status SendShopBuy(std::string_view upgradeID) EXCLUDES(mu);
  Status SendShopOpen(std::string_view vendorID) EXCLUDES(mu);
  Status SendExpedition() EXCLUDES(mu);
  Status SendGateReady(std::string_view gateID) EXCLUDES(mu);
  Status SendSetColor(uint8_t color) EXCLUDES(mu);
  Status SendEquip(std::string_view itemID) EXCLUDES(mu);
  Status SendUnequip(uint8_t slot) EXCLUDES(mu);

  // Reads control lines until the stream fails (its end included) and returns that error.
  // Lines that are not envelopes and unknown types are skipped; each known message is decoded
  // and handed to its callback on this thread, which waits for the callback to return. A line
  // longer than the line limit (1 MiB) is skipped up to its line feed, without holding more of
  // it than the limit, and reading goes on; the first one of a session is logged.
  Status ReadLoop();

  // Accepts snapshot streams one at a time, in the order the server opened them, until
  // accepting fails, and returns that error. Empty streams and content that is not a valid
  // snapshot are skipped (each kind of fault logged once per session); a snapshot whose tick is lower than the last one delivered in this
  // session is dropped (unsigned compare; an equal tick is delivered).
  Status StateLoop();

  // Hands one control envelope to its callback, as the read loop does with each line (a
  // replay feeds recorded lines through here). Unknown types are ignored.
  void Deliver(const proto::Envelope& env);

  // The transport's counters (tests and logs); all zero without a connection.
  net::ConnectionStats TransportStats() const;

  // Fills `target` from the generic data of an envelope. A value that does not fit leaves
  // what could not be read at zero; absent data leaves the whole record zero.
  template <proto::Record R>
  static void rebind(const proto::RawJson& value, R& target) {
    target = proto::DecodeLenient<R>(value.Text);
  }

  // The callbacks. Set them before the loops start and never change them afterwards; a
  // message whose callback is unset is decoded and dropped. They run on the loop's thread.
  std::function<void(const proto::StateMsg&)> OnState;
  std::function<void(const proto::Welcome&)> OnWelcome;
  std::function<void(const proto::ShopResultMsg&)> OnShopResult;
  std::function<void(const proto::RunSummaryMsg&)> OnRunSummary;
  std::function<void(const proto::AuthOK&)> OnAuthOK;
  std::function<void(const proto::AuthErr&)> OnAuthErr;
  // Everything received, before it is handed on: each control line that is an envelope and
  // each snapshot that is delivered, as the text that arrived. Runs on the loop's thread; the
  // recorder behind it never waits for a disk.
  std::function<void(RecordKind, std::shared_ptr<const std::string>)> OnReceive;

 private:
  Status sendLine(const std::string& line) EXCLUDES(mu);

  // Set at creation and kept until destruction; the connection's calls are thread-safe. The
  // connection's stream buffers stand in for the buffered reader and writer of the control
  // stream: a line is queued whole and sent at once, and ReadLine returns whole lines.
  const std::unique_ptr<net::Connection> conn;
  const net::StreamId ctrl = -1;
  const LineWriter writer_;
  Mutex mu;  // serialises control-stream writes
};

}  // namespace vantrel::client
