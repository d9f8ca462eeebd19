#include "client/session/net.h"

#include <set>
#include <string>
#include <utility>

#include "client/shell/log.h"
#include "proto/limits.h"

namespace vantrel::client {

namespace {

const Error kNotConnected{"not connected"};

// Decodes the data of a known message and hands it to its callback, when one is set.
template <proto::Record R>
void deliver(const proto::Envelope& env, const std::function<void(const R&)>& callback) {
  // With no callback set, the message is dropped here, before its data is decoded.
  if (!callback) return;
  R rec{};
  Net::rebind(env.Data, rec);
  // The record is a local, so a callback must copy what it wants to keep.
  callback(rec);
}

}  // namespace

// Digits collapse into one mark per run, so "item 12 of 300" and "item 7 of 45" both give "item #
// of #", while "1.5" gives "#.#".
std::string snapshotFaultKind(std::string_view message) {
  // Numbers (list positions, limits) vary between snapshots with the same fault.
  std::string kind;
  kind.reserve(message.size());
  for (char c : message) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) {
      kind += c;
    } else if (kind.empty() || kind.back() != '#') {
      kind += '#';
    }
  }
  return kind;
}

net::DialOptions SessionDialOptions() {
  net::DialOptions o;
  o.connectTimeout = kDialDeadline;
  // Shorter than the idle time-out below, so a quiet but live session is not ended as idle.
  o.keepAlive = std::chrono::seconds(10);
  o.idleTimeout = std::chrono::seconds(30);
  o.maxServerUniStreams = 256;
  o.maxUniStreamBytes = proto::kMaxSnapshotBytes;
  o.maxUniBufferedBytes = net::kDefaultMaxUniBufferedBytes;
  o.maxLineBytes = net::kDefaultMaxLineBytes;
  return o;
}

Expected<std::shared_ptr<Net>> Net::Dial(std::string_view addr) { return Dial(addr, SessionDialOptions()); }

Expected<std::shared_ptr<Net>> Net::Dial(std::string_view addr, const net::DialOptions& options) {
  // One deadline covers the handshake and the opening of the control stream.
  const net::Clock::time_point deadline = net::Clock::now() + options.connectTimeout;
  // The deadline was fixed before this call, so time spent here is taken from the stream opening:
  // after a 7 s handshake, 3 of the default 10 s remain.
  Expected<std::unique_ptr<net::Connection>> conn = net::Dial(addr, options);
  if (!conn) return conn.error();
  Expected<net::StreamId> ctrl = (*conn)->OpenBidiStream(deadline);
  if (!ctrl) {
    (*conn)->Close();
    return ctrl.error();
  }
  return std::make_shared<Net>(std::move(conn).value(), *ctrl);
}

Net::Net(std::unique_ptr<net::Connection> c, net::StreamId s) : conn(std::move(c)), ctrl(s) {}

// Close does not wait for the loops, and they use members of this object, so both must have
// returned before the last owner lets go.
Net::~Net() { Close(); }

// Takes no lock, so a write that is holding mu cannot delay closing.
void Net::Close() {
  if (conn) conn->Close();
}

// A writer, when set, takes the place of the connection. It runs with mu held, so it must not send
// on the same Net.
Status Net::sendLine(const std::string& line) {
  MutexLock lock(mu);
  if (writer_) return writer_(line);
  if (!conn) return kNotConnected;
  // The stream stays open after each line, because later messages use it too.
  return conn->Write(ctrl, line, /*fin=*/false);
}

Status Net::SendLogin(std::string_view user, std::string_view password) {
  return send(proto::kMsgLogin, proto::Credentials{std::string(user), std::string(password)});
}

Status Net::SendRegister(std::string_view user, std::string_view password) {
  return send(proto::kMsgRegister, proto::Credentials{std::string(user), std::string(password)});
}

Status Net::SendResume(std::string_view token) { return send(proto::kMsgResume, proto::ResumeMsg{std::string(token)}); }

Status Net::SendInput(bool up, bool down, bool left, bool right, bool attack, uint32_t seq, uint8_t meditateElement,
                      bool throwSword, bool parry, bool dodge, bool surrender) {
  // The values fill the record by position, and many neighbours are bools, so two swapped
  // arguments would still compile.
  return send(proto::kMsgInput,
              proto::Input{up, down, left, right, attack, seq, meditateElement, throwSword, parry, dodge, surrender});
}

Status Net::SendCast(proto::Bytes elements, uint8_t form, double aimX, double aimY) {
  return send(proto::kMsgCast, proto::CastMsg{std::move(elements), form, aimX, aimY});
}

Status Net::SendShopBuy(std::string_view upgradeID) {
  return send(proto::kMsgShopBuy, proto::ShopBuyMsg{std::string(upgradeID)});
}

Status Net::SendShopOpen(std::string_view vendorID) {
  return send(proto::kMsgShopOpen, proto::ShopOpenMsg{std::string(vendorID)});
}

Status Net::SendExpedition() { return send(proto::kMsgExpedition, proto::Empty{}); }

Status Net::SendGateReady(std::string_view gateID) {
  return send(proto::kMsgGateReady, proto::GateReadyMsg{std::string(gateID)});
}

Status Net::SendSetColor(uint8_t color) { return send(proto::kMsgSetColor, proto::SetColorMsg{color}); }

Status Net::SendEquip(std::string_view itemID) { return send(proto::kMsgEquip, proto::EquipMsg{std::string(itemID)}); }

Status Net::SendUnequip(uint8_t slot) { return send(proto::kMsgUnequip, proto::UnequipMsg{slot}); }

Status Net::ReadLoop() {
  if (!conn) return kNotConnected;
  bool loggedLongLine = false;
  for (;;) {
    Expected<std::string> line = conn->ReadLine(ctrl);
    if (!line) {
      // The transport skips a line past the limit without holding it; the session goes on.
      if (net::IsLineTooLong(line.error())) {
        if (!std::exchange(loggedLongLine, true)) {
          Logf("control line skipped: {} (further ones are skipped silently)", line.error().message);
        }
        continue;
      }
      return line.error();
    }
    std::optional<proto::Envelope> env = proto::DecodeEnvelopeLine(*line);
    if (!env) continue;
    if (OnReceive) OnReceive(RecordKind::Control, std::make_shared<const std::string>(std::move(*line)));
    Deliver(*env);
  }
}

void Net::Deliver(const proto::Envelope& env) {
  const std::string& t = env.Type;
  if (t == proto::kMsgAuthOK) {
    deliver(env, OnAuthOK);
  } else if (t == proto::kMsgWelcome) {
    deliver(env, OnWelcome);
  } else if (t == proto::kMsgAuthErr) {
    deliver(env, OnAuthErr);
  } else if (t == proto::kMsgShopRes) {
    deliver(env, OnShopResult);
  } else if (t == proto::kMsgRunSummary) {
    deliver(env, OnRunSummary);
  }
}

net::ConnectionStats Net::TransportStats() const { return conn ? conn->Stats() : net::ConnectionStats{}; }

Status Net::StateLoop() {
  if (!conn) return kNotConnected;
  proto::SnapshotDecoder decoder;
  uint64_t lastTick = 0;  // the last tick delivered in this session
  std::set<std::string> loggedFaults;  // kinds of snapshot fault already logged
  bool loggedSkip = false;  // a snapshot stream skipped by the transport
  for (;;) {
    Expected<std::string> doc = conn->AcceptUniStream();
    if (!doc) return doc.error();
    if (!loggedSkip && conn->Stats().uniStreamsDropped > 0) {
      loggedSkip = true;
      Logf("snapshot stream skipped: reset by the server, or stopped past the size limit of a snapshot or of "
           "the snapshots held together (further ones are skipped silently)");
    }
    if (doc->empty()) continue;
    Expected<proto::StateMsg> st = decoder.Decode(*doc);
    if (!st) {
      // A broken or hostile server may send the same bad snapshot thirty times a second: each
      // kind of fault is logged once per session.
      if (loggedFaults.insert(snapshotFaultKind(st.error().message)).second) {
        Logf("snapshot dropped: {} (further snapshots with this fault are dropped silently)",
             st.error().message);
      }
      continue;
    }
    if (st->Tick < lastTick) continue;
    if (OnReceive) OnReceive(RecordKind::Snapshot, std::make_shared<const std::string>(std::move(*doc)));
    if (OnState) OnState(*st);
    lastTick = st->Tick;
  }
}

}  // namespace vantrel::client
