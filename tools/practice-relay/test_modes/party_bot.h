// A scripted player of the practice relay for tests and benchmarks: a client session (the
// client's own Net over loopback QUIC) and a bot that reads the snapshots it receives and sends
// the ordinary input, equip and gate messages a player's client sends. It takes its first
// weapon in hand; in the camp it walks to the expedition gate and readies there; on a floor it
// walks (along the walk grid) to the nearest foe or dropped item, swings at foes in reach and
// parries the blows of those winding up, revives a downed teammate first, and once the floor is
// cleared walks to the portal down and readies there. Told to lose, it walks into the foes
// without fighting and gives up once downed.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/session/net.h"
#include "relay_process.h"  // a sibling, so tools outside the relay can include this file by path

namespace vantrel::relay {

inline constexpr double kBotReach = 50;  // the bots swing at a foe this close (the sword reaches 64)
inline constexpr double kBotParryRange = 110;  // a bot parries a foe this close that winds up
inline constexpr double kBotDeadZone = 10;  // a bot stops pressing a key this close to its mark on that axis
inline constexpr size_t kBotToasts = 64;    // toasts a bot keeps

// A walk on a place's grid: the cells' distances (in steps) to a goal, over the walkable cells.
struct GridDistances {
  std::vector<int> steps;
  int64_t cols = 0, rows = 0;
  double cell = 0;

  static GridDistances To(const proto::Welcome& map, double gx, double gy) {
    GridDistances d;
    d.cols = map.Cols;
    d.rows = map.Rows;
    d.cell = map.Cell;
    d.steps.assign(map.Walk.size(), std::numeric_limits<int>::max());
    const int64_t goal = d.index(gx, gy);
    if (goal < 0 || !map.Walk[static_cast<size_t>(goal)]) return d;
    std::deque<int64_t> open{goal};
    d.steps[static_cast<size_t>(goal)] = 0;
    while (!open.empty()) {
      const int64_t at = open.front();
      open.pop_front();
      const int64_t c = at % d.cols, r = at / d.cols;
      const int64_t next[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
      for (const auto& n : next) {
        if (n[0] < 0 || n[1] < 0 || n[0] >= d.cols || n[1] >= d.rows) continue;
        const size_t i = static_cast<size_t>(n[1] * d.cols + n[0]);
        if (!map.Walk[i] || d.steps[i] != std::numeric_limits<int>::max()) continue;
        d.steps[i] = d.steps[static_cast<size_t>(at)] + 1;
        open.push_back(static_cast<int64_t>(i));
      }
    }
    return d;
  }
  int64_t index(double x, double y) const {
    if (cell <= 0 || x < 0 || y < 0) return -1;
    const int64_t c = static_cast<int64_t>(x / cell), r = static_cast<int64_t>(y / cell);
    return c < cols && r < rows ? r * cols + c : -1;
  }
  int at(double x, double y) const {
    const int64_t i = index(x, y);
    return i < 0 ? std::numeric_limits<int>::max() : steps[static_cast<size_t>(i)];
  }
  // The centre of the neighbour of the cell under (x, y) one step nearer the goal; false when
  // (x, y) is on the goal's cell or cannot reach it.
  bool NextStep(double x, double y, double& nx, double& ny) const {
    const int64_t i = index(x, y);
    if (i < 0 || steps[static_cast<size_t>(i)] == 0 || steps[static_cast<size_t>(i)] == std::numeric_limits<int>::max()) {
      return false;
    }
    const int64_t c = i % cols, r = i / cols;
    const int64_t next[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
    for (const auto& n : next) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= cols || n[1] >= rows) continue;
      if (steps[static_cast<size_t>(n[1] * cols + n[0])] < steps[static_cast<size_t>(i)]) {
        nx = (static_cast<double>(n[0]) + 0.5) * cell;
        ny = (static_cast<double>(n[1]) + 0.5) * cell;
        return true;
      }
    }
    return false;
  }
};

// One scripted player: its session, what the session delivered, and what it saw happen.
class PartyBot {
 public:
  PartyBot(std::string name, const RelayProcess& relay) : name_(std::move(name)) {
    net::DialOptions o = client::SessionDialOptions();
    o.caFile = relay.CaFile();
    Expected<std::shared_ptr<client::Net>> n = client::Net::Dial(relay.Address(), o);
    if (!n) {
      error_ = n.error().message;
      return;
    }
    net_ = std::move(n).value();
    net_->OnAuthOK = [this](const proto::AuthOK& ok) {
      std::lock_guard<std::mutex> l(m_);
      id_ = ok.ID;
    };
    net_->OnWelcome = [this](const proto::Welcome& w) {
      std::lock_guard<std::mutex> l(m_);
      map_ = w;
    };
    net_->OnState = [this](const proto::StateMsg& st) {
      std::lock_guard<std::mutex> l(m_);
      state_ = st;
    };
    net_->OnRunSummary = [this](const proto::RunSummaryMsg& s) {
      std::lock_guard<std::mutex> l(m_);
      summary_ = s;
    };
    net_->OnShopResult = [this](const proto::ShopResultMsg& r) {
      std::lock_guard<std::mutex> l(m_);
      if (r.Toast.empty()) return;
      if (toasts_.size() >= kBotToasts) toasts_.erase(toasts_.begin());
      toasts_.push_back(r.Toast);
    };
    reader_ = std::thread([n = net_] { (void)n->ReadLoop(); });
    states_ = std::thread([n = net_] { (void)n->StateLoop(); });
    net_->SendRegister(name_, "party-pw");
  }
  ~PartyBot() {
    if (net_) net_->Close();
    if (reader_.joinable()) reader_.join();
    if (states_.joinable()) states_.join();
  }
  PartyBot(const PartyBot&) = delete;
  PartyBot& operator=(const PartyBot&) = delete;

  const std::string& Error() const { return error_; }
  // The session, for sending what Act does not (benchmarks).
  client::Net& Session() { return *net_; }
  // The latest snapshot, if any.
  std::optional<proto::StateMsg> State() const {
    std::lock_guard<std::mutex> l(m_);
    return state_;
  }
  std::optional<proto::RunSummaryMsg> Summary() const {
    std::lock_guard<std::mutex> l(m_);
    return summary_;
  }
  // The map of the place it was last welcomed to (empty before the first welcome).
  proto::Welcome Map() const {
    std::lock_guard<std::mutex> l(m_);
    return map_;
  }
  // The toasts the relay sent it (the newest kBotToasts), oldest first.
  std::vector<std::string> Toasts() const {
    std::lock_guard<std::mutex> l(m_);
    return toasts_;
  }
  // After a summary, back in the camp: forgets the run and what it saw of it, so that the bot
  // readies at the expedition gate again (long sessions play one run after another).
  void NextRun() {
    std::lock_guard<std::mutex> l(m_);
    summary_.reset();
    startedRun_ = false;
    gateWait_ = 0;
    seen_ = {};
  }
  // From now on it walks into the foes without fighting, and once downed holds surrender.
  void Lose() {
    std::lock_guard<std::mutex> l(m_);
    lose_ = true;
  }

  // What the bot saw of the run so far.
  struct Seen {
    bool hit = false;         // its health fell below its maximum
    int64_t level = 0;        // the highest level it reached
    int64_t deepest = 0;      // the deepest floor it stood on
    bool clearedFirst = false;  // floor 1 shown cleared
    int64_t foesOnFirst = 0;  // foes floor 1 showed on arrival
    bool sword = false;       // it had its sword in hand on a floor
    bool downed = false;      // it lay downed on a floor
    double downedAt = 0;      // the floor's time (PhaseT) when it was first seen downed
    bool surrendered = false; // it held surrender while downed
  };
  Seen Saw() const {
    std::lock_guard<std::mutex> l(m_);
    return seen_;
  }

  // Looks at the latest snapshot and sends one input (and a gate readiness when at a gate).
  // A downed teammate is revived first.
  void Act() {
    proto::StateMsg st;
    proto::Welcome map;
    std::string me;
    {
      std::lock_guard<std::mutex> l(m_);
      if (!state_ || id_.empty() || map_.Walk.empty()) return;
      st = *state_;
      map = map_;
      me = id_;
    }
    const proto::PlayerSnap* self = nullptr;
    const proto::PlayerSnap* mate = nullptr;
    for (const proto::PlayerSnap& p : st.Players) {
      if (p.ID == me) self = &p;
      if (p.ID != me) mate = &p;
    }
    if (!self) return;
    note(st, *self);
    const bool summarised = Summary().has_value();
    bool lose = false;
    {
      std::lock_guard<std::mutex> l(m_);
      lose = lose_;
    }
    // Its first weapon in hand, once (the relay puts the sword away near gates on its own).
    if (!armed_ && (self->EquippedItems.empty() || self->EquippedItems[0].ID.empty())) {
      for (const proto::ItemSnap& i : self->Inventory) {
        if (i.Slot % 3 == 0) {
          net_->SendEquip(i.ID);
          break;
        }
      }
    }
    armed_ = true;
    bool attack = false, parry = false, surrender = false;
    std::optional<std::pair<double, double>> goal;
    std::string gate;
    if (self->Downed || self->Dead) {
      // Nothing to do but wait for a teammate or the camp, or give up.
      surrender = lose && self->Downed;
      if (surrender) {
        std::lock_guard<std::mutex> l(m_);
        seen_.surrendered = true;
      }
    } else if (st.Dungeon == 0) {
      if (!summarised && !startedRun_) gate = "gate_main";
    } else {
      startedRun_ = true;
      const GridDistances from = GridDistances::To(map, self->X, self->Y);
      double best = std::numeric_limits<double>::max();
      auto consider = [&](double x, double y, double bias) {
        const double d = from.at(x, y) + bias;
        if (d < best) {
          best = d;
          goal = {x, y};
        }
      };
      if (mate && mate->Downed) {
        consider(mate->X, mate->Y, -1e6);  // a downed teammate first
      } else {
        for (const proto::EnemySnap& e : st.Enemies) consider(e.X, e.Y, 0);
        for (const proto::ItemDropSnap& d : st.ItemDrops) consider(d.X, d.Y, -2);  // drops a little before foes
      }
      for (const proto::EnemySnap& e : st.Enemies) {
        const double d = std::hypot(e.X - self->X, e.Y - self->Y);
        if (d < kBotReach) attack = !lose;
        if (d < kBotParryRange && e.Anim == 2) parry = !lose;  // a foe close by winds up a blow
      }
      if (!goal && st.Phase == 1) {
        for (const proto::StructureSnap& s : st.Structures) {
          if (s.Prop == "portal") gate = s.ID;  // the way down
        }
      }
    }
    if (!gate.empty()) {
      for (const proto::StructureSnap& s : st.Structures) {
        if (s.ID == gate) goal = {s.X, s.Y};
      }
      if (goal && std::hypot(goal->first - self->X, goal->second - self->Y) < 120) {
        if (++gateWait_ % 15 == 1) net_->SendGateReady(gate);
      }
    }
    bool up = false, down = false, left = false, right = false;
    if (goal) {
      double tx = goal->first, ty = goal->second;
      double zone = kBotDeadZone;
      if (attack) {
        // In reach of a foe: keep stepping towards it, so the sword (which swings along the
        // walking direction) faces it.
        zone = 2;
        for (const proto::EnemySnap& e : st.Enemies) {
          if (std::hypot(e.X - self->X, e.Y - self->Y) < std::hypot(tx - self->X, ty - self->Y)) {
            tx = e.X;
            ty = e.Y;
          }
        }
      } else {
        const GridDistances to = GridDistances::To(map, goal->first, goal->second);
        (void)to.NextStep(self->X, self->Y, tx, ty);
      }
      const double dx = tx - self->X, dy = ty - self->Y;
      right = dx > zone;
      left = dx < -zone;
      down = dy > zone;
      up = dy < -zone;
    }
    net_->SendInput(up, down, left, right, attack, ++seq_, 0, false, parry, false, surrender);
  }

 private:
  void note(const proto::StateMsg& st, const proto::PlayerSnap& self) {
    std::lock_guard<std::mutex> l(m_);
    if (self.HP < self.MaxHP) seen_.hit = true;
    seen_.level = std::max(seen_.level, self.Level);
    if (st.Dungeon > seen_.deepest) {
      seen_.deepest = st.Dungeon;
      if (st.Dungeon == 1) seen_.foesOnFirst = static_cast<int64_t>(st.Enemies.size());
    }
    if (st.Dungeon == 1 && st.Phase == 1) seen_.clearedFirst = true;
    if (st.Dungeon > 0 && self.Equipped != 0) seen_.sword = true;
    if (st.Dungeon > 0 && self.Downed && !seen_.downed) {
      seen_.downed = true;
      seen_.downedAt = st.PhaseT;
    }
  }

  const std::string name_;
  std::string error_;
  std::shared_ptr<client::Net> net_;
  std::thread reader_, states_;
  mutable std::mutex m_;
  std::string id_;
  proto::Welcome map_;
  std::optional<proto::StateMsg> state_;
  std::optional<proto::RunSummaryMsg> summary_;
  Seen seen_;
  std::vector<std::string> toasts_;
  bool lose_ = false;
  bool armed_ = false;  // Act's own: the weapon was taken in hand
  uint32_t seq_ = 0;
  int gateWait_ = 0;
  bool startedRun_ = false;
};

}  // namespace vantrel::relay
