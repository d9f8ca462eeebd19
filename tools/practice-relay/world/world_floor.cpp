// Expeditions of the practice relay's world: making the floors a party goes down to, their
// foes' deaths with the gold, experience and items they leave, the clearing of rooms and
// floors, the boss, and the end of a run with its summary.
#include <algorithm>
#include <cmath>

#include "world/world.h"

namespace vantrel::relay {

namespace {

constexpr uint64_t kSeedBase = 0x5eed'f100'0000ull;
constexpr int64_t kClearReward = 150;  // gold for each player of a party that clears the last floor

int64_t goldFor(uint8_t kind) {
  switch (kind) {
    case kArcher: return 7;
    case kBrute: return 12;
    case kBoss: return 100;
    default: return 5;
  }
}

int64_t xpFor(uint8_t kind) {
  switch (kind) {
    case kArcher: return 25;
    case kBrute: return 40;
    case kBoss: return 200;
    default: return 20;
  }
}

// A stable pseudo-random fraction in [0, 1) for the number `n`.
double fraction(uint64_t n) {
  n = (n ^ (n >> 33)) * 0xff51afd7ed558ccdull;
  n = (n ^ (n >> 33)) * 0xc4ceb9fe1a85ec53ull;
  return static_cast<double>((n ^ (n >> 33)) >> 11) / 9007199254740992.0;
}

}  // namespace

void World::enterFloor(const std::string& from, int64_t depth, Run run) {
  const std::string place = "floor:" + std::to_string(++runs_);
  Floor f;
  f.dungeon = std::max<int64_t>(1, depth);
  f.plan = MakeFloor(kSeedBase + runs_, f.dungeon, floorOptions_);
  f.props = f.plan.props;
  f.run = run;
  Arena& arena = arenas_.try_emplace(place).first->second;
  // Foes further down are tougher.
  const double toughness = (1 + 0.25 * static_cast<double>(f.dungeon - 1)) * floorOptions_.foeHealth;
  for (const EnemySpawn& e : f.plan.enemies) {
    const int64_t hp = std::llround(static_cast<double>(RulesOf(e.kind).hp) * toughness);
    const std::string id = arena.AddFoe(e.kind, e.x, e.y, hp, nextID_);
    f.foeRoom[id] = e.room;
    if (e.kind == kBoss) {
      f.bossID = id;
      f.bossAlive = true;
      f.bossX = e.x;
      f.bossY = e.y;
    }
  }
  int index = 0;
  for (auto& [num, p] : players_) {
    if (placeOf(p) != from) continue;
    p.floor = place;
    p.readyAt.clear();
    FloorSpawnPoint(f.plan, index++, p.body.x, p.body.y);
    p.body.walking = false;
    moves_.push_back(num);
  }
  floors_.insert_or_assign(place, std::move(f));
}

void World::stepFloors(double dt) {
  std::vector<std::string> places;
  for (const auto& [place, f] : floors_) places.push_back(place);
  for (const std::string& place : places) stepFloor(place, floors_.at(place), dt);
}

void World::stepFloor(const std::string& place, Floor& f, double dt) {
  f.phaseT += dt;
  f.run.seconds += dt;
  Arena& arena = arenas_.try_emplace(place).first->second;
  for (const Kill& k : arena.TakeKills()) onKill(place, f, k);
  if (const proto::EnemySnap* boss = f.bossAlive ? arena.Foe(f.bossID) : nullptr) {
    f.bossX = boss->X;
    f.bossY = boss->Y;
  }
  // Items go to the first standing player over them.
  std::vector<std::pair<int, Player*>> here = playersIn(place);
  std::erase_if(f.drops, [&](const proto::ItemDropSnap& d) {
    for (auto& [num, p] : here) {
      if (p->downed || p->dead || std::hypot(p->body.x - d.X, p->body.y - d.Y) > kPickupReach) continue;
      Profile& prof = profiles_[p->user];
      if (prof.gear.inventory.size() >= kMaxCarried) continue;
      toast(p->user, "Picked up " + f.dropItems[d.ID].Name);
      prof.gear.inventory.push_back(std::move(f.dropItems[d.ID]));
      f.dropItems.erase(d.ID);
      ++f.run.items;
      return true;
    }
    return false;
  });
  if (!f.cleared && arena.FoesAlive() == 0) {
    f.cleared = true;
    f.phaseT = 0;
    for (auto& [num, p] : here) {  // the dungeon counts as done for everyone who cleared it
      std::vector<int64_t>& done = profiles_[p->user].portalsDone;
      if (std::find(done.begin(), done.end(), f.dungeon) == done.end()) done.push_back(f.dungeon);
    }
    if (f.dungeon < kLastFloor) {
      f.props.push_back(f.plan.portal);
    } else {
      f.endIn = kRunEndDelay;
    }
  }
  if (f.endIn >= 0 && (f.endIn -= dt) <= 0) {
    endRun(place, "cleared");
    return;
  }
  // A party is beaten once nobody of it stands; a player alone only once it is dead (its
  // downed time ran out, or it gave up), since it may yet heal itself.
  const bool lone = here.size() == 1;
  const bool wiped = !here.empty() && std::all_of(here.begin(), here.end(), [&](const auto& e) {
    return e.second->dead || (e.second->downed && !lone);
  });
  if (wiped) endRun(place, "failed");
}

void World::onKill(const std::string& place, Floor& f, const Kill& k) {
  ++f.run.kills;
  f.foeRoom.erase(k.id);
  const int64_t gold = goldFor(k.kind) * f.dungeon;
  f.run.gold += gold;
  // The party shares the loot: every player of the floor gets the gold and the experience.
  for (auto& [num, p] : playersIn(place)) {
    profiles_[p->user].gold += gold;
    gainXP(p->user, xpFor(k.kind));
  }
  const bool boss = k.id == f.bossID;
  if (boss) {
    f.bossAlive = false;
    f.bossX = k.x;
    f.bossY = k.y;
    f.bossDefeats.push_back(proto::BossDefeatFX{k.x, k.y});
  }
  const uint64_t n = ++nextID_;
  if (!boss && fraction(n) >= kDropChance) return;
  proto::ItemSnap item = MakeDropItem(n, f.dungeon, boss);
  proto::ItemDropSnap d{"drop" + std::to_string(n), k.x, k.y, item.Slot, item.Rarity};
  f.dropItems[d.ID] = std::move(item);
  f.drops.push_back(std::move(d));
}

void World::endRun(const std::string& place, const std::string& outcome) {
  auto it = floors_.find(place);
  if (it == floors_.end()) return;
  const Floor& f = it->second;
  const bool cleared = outcome == "cleared";
  proto::RunSummaryMsg sum;
  sum.Outcome = outcome;
  sum.Floor = f.dungeon;
  sum.Gold = f.run.gold;
  sum.Kills = f.run.kills;
  sum.Items = f.run.items;
  sum.Seconds = f.run.seconds;
  if (cleared) sum.Reward = std::to_string(kClearReward) + " gold";
  for (auto& [num, p] : playersIn(place)) {
    if (cleared) profiles_[p->user].gold += kClearReward;
    summaries_.emplace_back(num, sum);
    moveToCamp(num, *p);
  }
}

std::vector<std::pair<int, World::Player*>> World::playersIn(const std::string& place) {
  std::vector<std::pair<int, Player*>> out;
  for (auto& [num, p] : players_) {
    if (placeOf(p) == place) out.emplace_back(num, &p);
  }
  return out;
}

void World::fillFloor(proto::StateMsg& st, const Floor& f) const {
  st.Dungeon = f.dungeon;
  st.Phase = f.cleared ? 1 : 0;
  st.PhaseT = f.phaseT;
  for (size_t i = 0; i < f.plan.rooms.size(); ++i) {
    const bool busy = std::any_of(f.foeRoom.begin(), f.foeRoom.end(), [&](const auto& e) { return e.second == i; });
    if (!busy) st.ClearedRooms.push_back(f.plan.rooms[i].Rect(f.plan.map.Cell));
  }
  st.BossOnFloor = !f.bossID.empty();
  st.BossAlive = f.bossAlive;
  st.BossX = f.bossX;
  st.BossY = f.bossY;
  st.BossDefeat = f.bossDefeats;
  st.ItemDrops = f.drops;
}

std::vector<std::pair<int, proto::RunSummaryMsg>> World::TakeSummaries() { return std::exchange(summaries_, {}); }

std::vector<proto::EnemySnap> World::FoesOf(int num) const {
  proto::StateMsg st;
  auto it = players_.find(num);
  if (it == players_.end()) return {};
  const std::string place = placeOf(it->second);
  if (floors_.count(place) == 0) return {};
  if (auto a = arenas_.find(place); a != arenas_.end()) a->second.Fill(st);
  return st.Enemies;
}

}  // namespace vantrel::relay
