// The practice relay: a small QUIC server speaking the game's wire protocol, for playing on
// one machine or a home network and for the client's integration tests. It keeps accounts and
// characters in its store (store/store.h), saving a character within a fraction of a second of
// every change and once more when its player leaves, answers
// the authentication messages and sends a welcome: a new account's into its own tutorial
// vault, an account that finished the tutorial's into a small camp. It moves every player by
// its input at the walking speed on its place's walk grid, attunes the frequency of a station
// to a player standing at it, releases casts (with a projectile for the shooting form), keeps
// each account's level, experience and perks, and streams to every player at 30 Hz a snapshot
// of its place. Once a player in the vault has attuned its four frequencies, the relay sends
// the camp's welcome on its connection and moves it there (see world.h). In the camp it sells
// upgrades (answering every purchase with a shop result), dresses players at the wardrobe,
// equips items, and takes a party that is ready at a gate down to a floor and back, sending
// each member the welcome of its new place. Below, the party fights the floors' foes with
// swords and spells, goes down floor by floor to the boss, and gets a run summary when the
// run ends (see world.h). Refused commands are logged, one line each. A connection that sends
// control messages much faster than a client does is disconnected (message_budget.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/expected.h"
#include "core/thread_annotations.h"
#include "net/quic_server.h"
#include "proto/records.h"
#include "server/accounts.h"
#include "server/message_budget.h"
#include "store/store.h"
#include "test_modes/script.h"
#include "world/camp.h"
#include "world/world.h"

namespace vantrel::relay {

inline constexpr double kSnapshotHz = 30;

struct RelayConfig {
  // Scripted mode: the steps played on every connection after its first message is answered;
  // no periodic snapshots.
  bool scripted = false;
  std::vector<ScriptStep> script;
  // Flood mode (benchmarks): when not empty, this snapshot document (from
  // PrepareFloodDocument) is streamed to every authenticated connection as fast as it takes
  // them, stamped with the time of sending; no periodic snapshots.
  std::string floodDocument;
  double floodRate = 0;  // snapshots a second per connection; 0: as fast as it takes them
  // Tests: new accounts go through the tutorial vault first; without it they start in the camp.
  bool tutorial = true;
  // Tests: the world advances this many steps of 1/30 s between two snapshots, so it runs that
  // many times faster than real time.
  int worldSpeed = 1;
  // Control messages a second a connection may keep sending (twice as many at once); one that
  // sends more is disconnected. 0: no limit.
  double messageRate = kMessageRate;
  // Tests and benchmarks: how many foes the floors hold, and where (floor.h).
  FloorOptions floors;
  // How costly the password hashes of new accounts and logins are (accounts.h).
  PasswordCost passwordCost = PasswordCost::Normal;
};

// Ticks between two rounds of saving the changed characters: a fraction of a second.
inline constexpr int kSaveEveryTicks = 8;

// Reads a snapshot document for flood mode and re-encodes it with the placeholder tick that
// sending replaces.
Expected<std::string> PrepareFloodDocument(const std::string& path);

// One line on standard error, prefixed with the local date and time.
void LogLine(const std::string& text);

class Relay {
 public:
  // `store` keeps the accounts and characters; it outlives the relay.
  Relay(net::Listener& listener, Store& store, RelayConfig config);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Accepts and serves connections until Stop; returns once every thread it started ended.
  void Run() EXCLUDES(mu_);
  // Closes the listener and with it every connection. From any thread.
  void Stop() EXCLUDES(mu_);

 private:
  struct Peer;
  struct Session;

  void serve(Peer& peer) EXCLUDES(mu_);
  void handleLine(Session& s, const std::string& line) EXCLUDES(mu_);
  void authenticate(Session& s, const std::string& type, const proto::Envelope& env) EXCLUDES(mu_);
  void runScript(Session& s) EXCLUDES(mu_);
  void flood(const std::shared_ptr<net::Connection>& conn) const;
  void tickLoop() EXCLUDES(mu_);
  // Saves every character that changed since it was last saved, each in a transaction of its
  // own. A failed save is logged once and tried again the next time.
  void persist() EXCLUDES(mu_, saveMu_);

  net::Listener& listener_;
  const RelayConfig config_;
  Store& store_;
  Accounts accounts_;

  // Saving takes saveMu_ first, copies the changed characters under mu_ and writes them after
  // releasing it, so saves reach the store in the order the world made them.
  Mutex saveMu_ ACQUIRED_BEFORE(mu_);
  std::map<std::string, Character> saved_ GUARDED_BY(saveMu_);  // by user: what the store has
  bool saveFailing_ GUARDED_BY(saveMu_) = false;

  mutable Mutex mu_;
  std::condition_variable_any wake_;
  bool stopping_ GUARDED_BY(mu_) = false;
  World world_ GUARDED_BY(mu_);
  // An authenticated connection: where its control messages go, and whose it is.
  struct Admitted {
    std::shared_ptr<net::Connection> conn;
    net::StreamId ctrl = -1;
    std::string user;
  };
  std::map<int, Admitted> admitted_ GUARDED_BY(mu_);  // by connection number
  uint64_t tick_ GUARDED_BY(mu_) = 0;
  std::map<std::string, int64_t> accountOf_ GUARDED_BY(mu_);  // every user seen since the start
};

}  // namespace vantrel::relay
