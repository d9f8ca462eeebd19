#include "server/relay.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <deque>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>

#include "proto/codec.h"
#include "proto/encode.h"
#include "server/flood.h"
#include "server/message_budget.h"
#include "world/vault.h"

namespace vantrel::relay {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kFloodTickDigits = 19;  // kFloodTickBase and every stamped tick
constexpr auto kSnapshotCreditWait = 20ms;  // a client that has no stream credit misses a snapshot
// Snapshots a connection may leave unacknowledged before the oldest is reset. At 30 a second,
// twelve span 400 ms: more than a round trip of 300 ms with the client's acknowledgement delay,
// so that a healthy link loses none of them.
constexpr size_t kMaxUnackedSnapshots = 12;
// How long a hostile script step waits for stream credit or acknowledgements before it
// gives up with a line in the log.
constexpr auto kScriptStepWait = 10s;

// `text` fit for one log line: control characters become '?', and past `max` bytes it is cut
// with "...".
std::string printable(std::string_view text, size_t max = 200) {
  std::string out(text.substr(0, max));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (text.size() > max) out += "...";
  return out;
}

// Opens a stream and sends one document, waiting for stream credit until `deadline`.
void sendDocument(net::Connection& conn, const std::string& doc, net::Clock::time_point deadline) {
  Expected<net::StreamId> id = conn.OpenUniStream(deadline);
  if (id) (void)conn.Write(*id, doc, /*fin=*/true);
}

// The same for a document that goes to several connections: they share its bytes. Returns the
// stream, or nothing when the client had no stream credit in time.
std::optional<net::StreamId> sendDocument(net::Connection& conn, std::shared_ptr<const std::string> doc,
                                          net::Clock::time_point deadline) {
  Expected<net::StreamId> id = conn.OpenUniStream(deadline);
  if (!id || conn.WriteShared(*id, std::move(doc), /*fin=*/true)) return std::nullopt;
  return *id;
}

// Forgets the snapshot streams of `unacked` (oldest first) the client acknowledged, and resets
// the oldest of the rest while more than kMaxUnackedSnapshots remain. Every snapshot is a whole
// state, so one that newer ones follow is not worth its bytes: after an outage, or on a link
// whose congestion window carries less than the snapshots, the stale backlog would otherwise
// go out first, in order, and fresh state would lag for seconds behind it.
void dropStaleSnapshots(net::Connection& conn, std::deque<net::StreamId>& unacked) {
  const net::Clock::time_point now = net::Clock::now();
  std::erase_if(unacked, [&](net::StreamId id) { return !conn.WaitAcknowledged(id, now); });
  while (unacked.size() > kMaxUnackedSnapshots) {
    (void)conn.ResetStream(unacked.front(), 0);  // already acknowledged or ended: nothing to do
    unacked.pop_front();
  }
}

// "level 3, 120 gold": what the log tells of a character.
std::string describe(const Character* c) {
  return c ? "level " + std::to_string(c->level) + ", " + std::to_string(c->gold) + " gold" : "no character";
}

}  // namespace

void LogLine(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  const std::string line = stamp + text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

Expected<std::string> PrepareFloodDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"cannot read " + path};
  std::stringstream ss;
  ss << in.rdbuf();
  Expected<proto::StateMsg> st = proto::DecodeSnapshot(ss.str());
  if (!st) return Error{path + ": not a snapshot: " + st.error().message};
  st->Tick = kFloodTickBase;
  return proto::EncodeJson(*st);
}

// A connection and the thread serving it.
struct Relay::Peer {
  int num = 0;
  std::shared_ptr<net::Connection> conn;
  std::thread thread;
  std::atomic<bool> finished{false};
};

// What the serving thread knows of its connection.
struct Relay::Session {
  int num = 0;
  std::shared_ptr<net::Connection> conn;
  net::StreamId ctrl = -1;
  std::string user;  // empty until authenticated

  template <proto::Record R>
  void reply(std::string_view type, const R& rec) const {
    (void)conn->Write(ctrl, proto::EncodeEnvelope(type, rec), /*fin=*/false);
  }
};

Relay::Relay(net::Listener& listener, Store& store, RelayConfig config)
    : listener_(listener), config_(std::move(config)), store_(store), accounts_(store, config_.passwordCost),
      world_(MakeCampWelcome(), config_.tutorial ? std::optional(MakeVaultWelcome()) : std::nullopt) {
  Expected<uint64_t> next = store_.NextNumber();
  if (!next) LogLine("cannot read the item numbers: " + next.error().message);
  MutexLock lock(mu_);
  world_.SetFloorOptions(config_.floors);
  // Silence is measured in the world's time, which runs worldSpeed times faster than real time.
  world_.SetInputTimeout(kInputTimeout * std::max(1, config_.worldSpeed));
  if (next) world_.ReserveNumbers(*next);
}

Relay::~Relay() { Stop(); }

void Relay::Stop() {
  {
    MutexLock lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  listener_.Close();
}

void Relay::Run() {
  std::thread ticker;
  if (!config_.scripted && config_.floodDocument.empty()) ticker = std::thread([this] { tickLoop(); });
  std::list<Peer> peers;
  int next = 0;
  for (;;) {
    Expected<std::shared_ptr<net::Connection>> conn = listener_.Accept();
    if (!conn) break;
    // Reap the threads of connections that are over.
    for (auto it = peers.begin(); it != peers.end();) {
      if (it->finished.load()) {
        it->thread.join();
        it = peers.erase(it);
      } else {
        ++it;
      }
    }
    Peer& p = peers.emplace_back();
    p.num = ++next;
    p.conn = std::move(conn).value();
    p.thread = std::thread([this, &p] {
      serve(p);
      p.finished.store(true);
    });
  }
  Stop();
  for (Peer& p : peers) {
    p.conn->Close();
    p.thread.join();
  }
  if (ticker.joinable()) ticker.join();
  persist();
}

void Relay::persist() {
  MutexLock saving(saveMu_);
  struct Due {
    int64_t account = 0;
    std::string user;
    Character c;
  };
  std::vector<Due> due;
  uint64_t next = 0;
  {
    MutexLock lock(mu_);
    for (const auto& [user, account] : accountOf_) {
      const Character* c = world_.CharacterOf(user);
      if (!c) continue;
      if (auto it = saved_.find(user); it != saved_.end() && it->second == *c) continue;
      due.push_back({account, user, *c});
    }
    next = world_.NextNumber();
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (Due& d : due) {
    if (Status e = store_.SaveCharacter(d.account, d.c, next, now)) {
      if (!saveFailing_) LogLine(printable("cannot save the character of " + d.user + ": " + e->message) + "; trying again");
      saveFailing_ = true;
      continue;
    }
    if (saveFailing_) LogLine("characters are saved again");
    saveFailing_ = false;
    saved_[d.user] = std::move(d.c);
  }
}

void Relay::serve(Peer& peer) {
  LogLine("connection " + std::to_string(peer.num) + " opened");
  Session s{peer.num, peer.conn, -1, {}};
  std::string why;
  std::thread flooder;
  if (Expected<net::StreamId> ctrl = s.conn->AcceptBidiStream(net::Clock::time_point::max()); !ctrl) {
    why = ctrl.error().message;
  } else {
    s.ctrl = *ctrl;
    bool first = true;
    MessageBudget budget(config_.messageRate, std::chrono::steady_clock::now());
    for (;;) {
      Expected<std::string> line = s.conn->ReadLine(s.ctrl);
      if (!line) {
        why = line.error().message;
        break;
      }
      if (!budget.Take(std::chrono::steady_clock::now())) {
        why = "flooding: more than " + std::to_string(std::llround(config_.messageRate)) + " messages a second" +
              (s.user.empty() ? "" : " from " + s.user);
        break;
      }
      handleLine(s, *line);
      if (!first) continue;
      first = false;
      if (config_.scripted) runScript(s);
      if (!config_.floodDocument.empty() && !s.user.empty()) flooder = std::thread([this, conn = s.conn] { flood(conn); });
    }
  }
  std::string kept;
  {
    MutexLock lock(mu_);
    world_.Leave(s.num);
    admitted_.erase(s.num);
    if (!s.user.empty()) kept = s.user + " left with " + describe(world_.CharacterOf(s.user));
  }
  if (!s.user.empty()) {
    persist();
    LogLine(printable(kept));
  }
  s.conn->Close();
  if (flooder.joinable()) flooder.join();
  LogLine("connection " + std::to_string(s.num) + " closed: " + why);
}

void Relay::handleLine(Session& s, const std::string& line) {
  std::optional<proto::Envelope> env = proto::DecodeEnvelopeLine(line);
  if (!env) {
    // The line itself stays out of the log: it may hold a password.
    LogLine("connection " + std::to_string(s.num) + ": a line of " + std::to_string(line.size()) +
            " bytes that is not a message ignored");
    return;
  }
  const std::string& t = env->Type;
  if (t == proto::kMsgLogin || t == proto::kMsgRegister || t == proto::kMsgResume) {
    if (s.user.empty()) authenticate(s, t, *env);  // one authentication per connection
    return;
  }
  if (s.user.empty()) return;
  // After the authentication every message is read strictly: a member of the wrong type, an
  // integer out of range or a list past its limit refuses the whole message, with a line in
  // the log, and changes nothing.
  auto refuse = [&](const std::string& why) { LogLine(printable(t + " from " + s.user + " refused: " + why)); };
  auto read = [&]<proto::Record R>(R& out) {
    Expected<R> rec = proto::DecodeStrict<R>(env->Data.Text);
    if (!rec) {
      refuse(rec.error().message);
      return false;
    }
    out = std::move(rec).value();
    return true;
  };
  if (t == proto::kMsgInput) {
    proto::Input in;
    if (!read(in)) return;
    Status refused;
    {
      MutexLock lock(mu_);
      refused = world_.SetInput(s.num, in);
    }
    if (refused) refuse(refused->message);
  } else if (t == proto::kMsgCast) {
    proto::CastMsg cast;
    if (!read(cast)) return;
    Status refused;
    {
      MutexLock lock(mu_);
      refused = world_.Cast(s.num, cast);
    }
    LogLine(printable(refused ? "cast from " + s.user + " ignored: " + refused->message : DescribeCast(s.user, cast)));
  } else if (t == proto::kMsgShopBuy) {
    // A malformed purchase gets no answer: the answer would carry the gold, which only a
    // well-formed request looks up.
    proto::ShopBuyMsg buy;
    if (!read(buy)) return;
    proto::ShopResultMsg res;
    {
      MutexLock lock(mu_);
      res = world_.Buy(s.num, buy.UpgradeID);
    }
    s.reply(proto::kMsgShopRes, res);
    LogLine(printable("shop_buy " + buy.UpgradeID + " from " + s.user + (res.OK ? ": " : " refused: ") + res.Toast));
  } else if (t == proto::kMsgSetColor || t == proto::kMsgGateReady || t == proto::kMsgEquip ||
             t == proto::kMsgUnequip) {
    proto::SetColorMsg color;
    proto::GateReadyMsg gate;
    proto::EquipMsg equip;
    proto::UnequipMsg unequip;
    const bool ok = t == proto::kMsgSetColor ? read(color)
                    : t == proto::kMsgGateReady ? read(gate)
                    : t == proto::kMsgEquip     ? read(equip)
                                                : read(unequip);
    if (!ok) return;
    Status refused;
    {
      MutexLock lock(mu_);
      if (t == proto::kMsgSetColor) {
        refused = world_.SetColor(s.num, color.Color);
      } else if (t == proto::kMsgGateReady) {
        refused = world_.GateReady(s.num, gate.Gate);
      } else if (t == proto::kMsgEquip) {
        refused = world_.Equip(s.num, equip.ItemID);
      } else {
        refused = world_.Unequip(s.num, unequip.Slot);
      }
    }
    // Nothing answers these: a refusal is only logged.
    if (refused) LogLine(printable(t + " from " + s.user + " ignored: " + refused->message));
  } else if (t == proto::kMsgShopOpen || t == proto::kMsgExpedition) {
    // What the client tells of its own panels: nothing to do here.
  } else {
    refuse("unknown message type");
  }
}

void Relay::authenticate(Session& s, const std::string& type, const proto::Envelope& env) {
  Expected<Login> login = Error{""};
  std::string verb;
  if (type == proto::kMsgResume) {
    login = accounts_.Resume(proto::DecodeData<proto::ResumeMsg>(env).Token);
    verb = "resumed";
  } else {
    const proto::Credentials c = proto::DecodeData<proto::Credentials>(env);
    const bool reg = type == proto::kMsgRegister;
    login = reg ? accounts_.Register(c.Username, c.Password) : accounts_.LogIn(c.Username, c.Password);
    verb = reg ? "registered" : "logged in";
  }
  const std::string who = "connection " + std::to_string(s.num);
  if (!login) {
    s.reply(proto::kMsgAuthErr, proto::AuthErr{login.error().message});
    LogLine(who + ": " + type + " refused: " + login.error().message);
    return;
  }
  // The character as the store has it; the world's own copy, when it has one, is newer.
  Expected<std::optional<Character>> stored = store_.LoadCharacter(login->number);
  if (!stored) {
    const std::string why = "your character cannot be read: " + stored.error().message;
    s.reply(proto::kMsgAuthErr, proto::AuthErr{why});
    LogLine(printable(who + ": " + type + " as " + login->user + " refused: " + why));
    return;
  }
  s.user = login->user;
  proto::Welcome welcome;
  std::vector<std::shared_ptr<net::Connection>> replaced;
  std::string where;  // for the log: the character and its place
  {
    MutexLock saving(saveMu_);
    if (*stored) saved_.try_emplace(s.user, **stored);
    MutexLock lock(mu_);
    accountOf_[s.user] = login->number;
    if (*stored) world_.Restore(s.user, std::move(**stored));
    const std::string id = "p" + std::to_string(login->number);
    // An account plays on one connection at a time: the newest one takes over.
    for (int num : world_.Join(s.num, id, s.user)) {
      if (auto it = admitted_.find(num); it != admitted_.end()) {
        replaced.push_back(it->second.conn);
        admitted_.erase(it);
      }
    }
    admitted_[s.num] = Admitted{s.conn, s.ctrl, s.user};
    welcome = world_.WelcomeFor(s.num);
    const std::string place = world_.PlaceOf(s.num);
    where = " (" + describe(world_.CharacterOf(s.user)) + ") in " +
            (place == "camp" ? "the camp" : world_.InVault(s.num) ? "the tutorial vault" : place);
  }
  for (auto& old : replaced) old->Close();
  s.reply(proto::kMsgAuthOK, proto::AuthOK{login->token, welcome.ID, login->user});
  s.reply(proto::kMsgWelcome, welcome);
  LogLine(printable(who + ": " + verb + " as " + s.user + where +
                    (replaced.empty() ? "" : "; an older connection of it closed")));
}

void Relay::tickLoop() {
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / kSnapshotHz));
  auto next = std::chrono::steady_clock::now();
  struct DueWelcome {
    Admitted to;
    int num = 0;
    std::string line;
    std::string place;
  };
  // Per admitted connection, its snapshot streams not yet acknowledged, oldest first.
  std::map<std::shared_ptr<net::Connection>, std::deque<net::StreamId>> snapshotsInFlight;
  for (;;) {
    std::vector<DueWelcome> welcomes;  // of players that moved to another place
    std::vector<std::pair<Admitted, std::string>> summaries;  // of runs that ended
    std::vector<std::pair<Admitted, std::string>> toasts;     // pickups and level-ups
    // One snapshot document per place, encoded once and shared by the place's connections.
    std::map<std::string, std::shared_ptr<const std::string>> docs;
    std::vector<std::pair<std::shared_ptr<net::Connection>, std::shared_ptr<const std::string>>> to;
    bool due = false;  // a round of saving after the snapshots
    {
      MutexLock lock(mu_);
      next += period;
      while (!stopping_ && wake_.wait_until(mu_, next) == std::cv_status::no_timeout) {
      }
      if (stopping_) return;
      ++tick_;
      for (int i = 0; i < config_.worldSpeed; ++i) world_.Step(1.0 / kSnapshotHz);
      for (auto& [num, sum] : world_.TakeSummaries()) {
        if (auto it = admitted_.find(num); it != admitted_.end()) {
          summaries.emplace_back(it->second, proto::EncodeEnvelope(proto::kMsgRunSummary, sum));
        }
      }
      for (auto& [num, res] : world_.TakeToasts()) {
        if (auto it = admitted_.find(num); it != admitted_.end()) {
          toasts.emplace_back(it->second, proto::EncodeEnvelope(proto::kMsgShopRes, res));
        }
      }
      for (int num : world_.TakeMoves()) {
        if (auto it = admitted_.find(num); it != admitted_.end()) {
          welcomes.push_back({it->second, num, proto::EncodeEnvelope(proto::kMsgWelcome, world_.WelcomeFor(num)),
                              world_.PlaceOf(num)});
        }
      }
      for (auto& [num, a] : admitted_) {
        auto [doc, fresh] = docs.try_emplace(world_.PlaceOf(num));
        if (fresh) doc->second = std::make_shared<const std::string>(proto::EncodeJson(world_.SnapshotFor(tick_, num)));
        to.emplace_back(a.conn, doc->second);
      }
      world_.ClearEvents();
      due = tick_ % kSaveEveryTicks == 0;
    }
    // A run's summary goes before the camp's welcome, and the welcome before the snapshots, so
    // the client knows the new place before its snapshots.
    for (const auto& [to, line] : summaries) {
      (void)to.conn->Write(to.ctrl, line, /*fin=*/false);
      LogLine("run of " + to.user + " ended");
    }
    for (const DueWelcome& w : welcomes) {
      (void)w.to.conn->Write(w.to.ctrl, w.line, /*fin=*/false);
      LogLine("connection " + std::to_string(w.num) + ": " + w.to.user + " moved to " +
              (w.place == "camp" ? "the camp" : w.place));
    }
    for (auto& [conn, doc] : to) {
      std::deque<net::StreamId>& unacked = snapshotsInFlight[conn];
      const net::Clock::time_point creditDeadline = net::Clock::now() + kSnapshotCreditWait;
      if (std::optional<net::StreamId> id = sendDocument(*conn, std::move(doc), creditDeadline)) unacked.push_back(*id);
      dropStaleSnapshots(*conn, unacked);
    }
    // Connections no longer admitted are let go.
    std::erase_if(snapshotsInFlight, [&](const auto& entry) {
      return std::none_of(to.begin(), to.end(), [&](const auto& t) { return t.first == entry.first; });
    });
    // Toasts go after the snapshots: a snapshot's own toasts (gold, attunements) would hide
    // the pickup or level-up otherwise.
    for (const auto& [to, line] : toasts) (void)to.conn->Write(to.ctrl, line, /*fin=*/false);
    if (due) persist();
  }
}

void Relay::runScript(Session& s) {
  using Op = ScriptStep::Op;
  auto current = [&](uint64_t tick) {
    MutexLock lock(mu_);
    return proto::EncodeJson(world_.SnapshotFor(tick, s.num));
  };
  const std::string who = "connection " + std::to_string(s.num) + ": script: ";
  std::vector<net::StreamId> held;  // streams of the hold steps, open until reset-held
  for (const ScriptStep& st : config_.script) {
    switch (st.op) {
      case Op::Send: (void)s.conn->Write(s.ctrl, st.text + "\n", false); break;
      case Op::SendUnterminated: (void)s.conn->Write(s.ctrl, st.text, false); break;
      case Op::SendLong: {
        std::string line = "{\"t\":\"padding\",\"d\":\"";
        line.append(st.count > line.size() + 2 ? st.count - line.size() - 2 : 0, 'x');
        line += "\"}\n";
        (void)s.conn->Write(s.ctrl, line, false);
        break;
      }
      case Op::Finish: (void)s.conn->Write(s.ctrl, "", /*fin=*/true); break;
      case Op::Snapshot: sendDocument(*s.conn, current(st.tick), net::Clock::time_point::max()); break;
      case Op::PaddedSnapshot: {
        std::string doc = current(st.tick);
        if (doc.size() < st.count) doc.append(st.count - doc.size(), ' ');
        sendDocument(*s.conn, doc, net::Clock::time_point::max());
        break;
      }
      case Op::Burst: {
        const std::string doc = current(st.tick);
        std::vector<net::StreamId> ids;
        for (uint64_t i = 0; i < st.count; ++i) {
          Expected<net::StreamId> id = s.conn->OpenUniStream(net::Clock::time_point::max());
          if (id) ids.push_back(*id);
        }
        for (net::StreamId id : ids) (void)s.conn->Write(id, doc, true);
        break;
      }
      case Op::Doc: sendDocument(*s.conn, st.text, net::Clock::time_point::max()); break;
      case Op::EmptyDoc: sendDocument(*s.conn, "", net::Clock::time_point::max()); break;
      case Op::JunkDoc: {
        Expected<net::StreamId> id = s.conn->OpenUniStream(net::Clock::now() + kScriptStepWait);
        Status err = id ? s.conn->Write(*id, std::string(st.count, '#'), /*fin=*/true) : id.error();
        if (!err) err = s.conn->WaitAcknowledged(*id, net::Clock::now() + kScriptStepWait);
        if (err) LogLine(who + "junk-doc: " + err->message);
        break;
      }
      case Op::Hold: {
        const std::string filler(st.bytes, 'x');
        std::vector<net::StreamId> ids;
        for (uint64_t i = 0; i < st.count; ++i) {
          Expected<net::StreamId> id = s.conn->OpenUniStream(net::Clock::now() + kScriptStepWait);
          if (!id) {
            LogLine(who + "hold: " + id.error().message);
            break;
          }
          ids.push_back(*id);
        }
        for (net::StreamId id : ids) (void)s.conn->Write(id, filler, false);
        for (net::StreamId id : ids) {
          if (Status err = s.conn->WaitAcknowledged(id, net::Clock::now() + kScriptStepWait)) {
            LogLine(who + "hold: " + err->message);
          }
        }
        held.insert(held.end(), ids.begin(), ids.end());
        break;
      }
      case Op::ResetHeld:
        for (net::StreamId id : held) (void)s.conn->ResetStream(id, 0);
        held.clear();
        break;
      case Op::GapReset: {
        const std::string filler(st.bytes, 'x');
        for (uint64_t i = 0; i < st.count; ++i) {
          Expected<net::StreamId> id = s.conn->OpenUniStream(net::Clock::now() + kScriptStepWait);
          Status err = id ? s.conn->WriteLosingStartThenReset(*id, filler, 0) : id.error();
          if (err) {
            LogLine(who + "gap-reset stream " + std::to_string(i + 1) + ": " + err->message);
            break;
          }
        }
        break;
      }
      case Op::Sleep: std::this_thread::sleep_for(std::chrono::milliseconds(st.count)); break;
      case Op::Silent: s.conn->StopResponding(); break;
      case Op::Close: s.conn->Close(); break;
    }
  }
}

void Relay::flood(const std::shared_ptr<net::Connection>& conn) const {
  std::string doc = config_.floodDocument;
  const size_t at = doc.find(std::to_string(kFloodTickBase));
  if (at == std::string::npos) return;
  const bool paced = config_.floodRate > 0;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(paced ? 1.0 / config_.floodRate : 0.0));
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    if (paced) {
      next += period;
      std::this_thread::sleep_until(next);
    }
    Expected<net::StreamId> id = conn->OpenUniStream(net::Clock::time_point::max());
    if (!id) return;
    const uint64_t ns = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    std::string digits = std::to_string(kFloodTickBase + ns);
    if (digits.size() != kFloodTickDigits) return;
    doc.replace(at, kFloodTickDigits, digits);
    if (conn->Write(*id, doc, /*fin=*/true)) return;
  }
}

}  // namespace vantrel::relay
