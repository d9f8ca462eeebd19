// The town of the practice relay's world: the vendors' shop, the wardrobe, readiness at the
// gates and the parties it moves between the camp and the floors, and the equipment.
#include <algorithm>
#include <cmath>
#include <utility>

#include "world/world.h"

namespace vantrel::relay {

namespace {

bool isGate(const proto::StructureSnap& s) { return s.Prop == "gate" || s.Prop == "portal"; }

double distance(const Body& b, double x, double y) { return std::hypot(b.x - x, b.y - y); }

}  // namespace

std::span<const proto::StructureSnap> World::propsOf(const std::string& place) const {
  if (place == kCampPlace) return campProps_;
  if (auto it = floors_.find(place); it != floors_.end()) return it->second.props;
  return {};
}

std::vector<proto::GateState> World::gatesOf(const std::string& place) const {
  std::vector<proto::GateState> gates;
  for (const proto::StructureSnap& s : propsOf(place)) {
    if (!isGate(s)) continue;
    proto::GateState& g = gates.emplace_back(proto::GateState{s.ID, 0, 0});
    for (const auto& [num, p] : players_) {
      if (placeOf(p) != place) continue;
      ++g.Total;
      if (p.readyAt == s.ID) ++g.Ready;
    }
  }
  return gates;
}

proto::ShopResultMsg World::Buy(int num, const std::string& upgradeID) {
  proto::ShopResultMsg res;
  res.UpgradeID = upgradeID;
  auto it = players_.find(num);
  if (it == players_.end()) {
    res.Toast = "Not in the game";
    return res;
  }
  const Player& p = it->second;
  Profile& prof = profiles_[p.user];
  const auto u = std::find_if(camp_.Upgrades.begin(), camp_.Upgrades.end(),
                              [&](const proto::UpgradeInfo& c) { return c.ID == upgradeID; });
  const auto v = u == camp_.Upgrades.end()
                     ? camp_.Vendors.end()
                     : std::find_if(camp_.Vendors.begin(), camp_.Vendors.end(),
                                    [&](const proto::VendorInfo& c) { return c.ID == u->NPC; });
  const auto had = prof.levels.find(upgradeID);
  const int64_t level = had == prof.levels.end() ? 0 : had->second;
  res.NewLevel = level;
  res.Gold = prof.gold;
  if (v == camp_.Vendors.end()) {
    res.Toast = "Nobody sells that";
  } else if (placeOf(p) != kCampPlace) {
    res.Toast = "Nobody sells that here";
  } else if (distance(p.body, v->X, v->Y) > kVendorReach) {
    res.Toast = "Too far from " + v->Name;
  } else if (level >= u->MaxLevel) {
    res.Toast = u->Name + " is already at its highest level";
  } else if (const int64_t price = UpgradePrice(*u, level); prof.gold < price) {
    res.Toast = "Not enough gold (" + std::to_string(price) + " needed)";
  } else {
    prof.gold -= price;
    prof.levels[upgradeID] = level + 1;
    res.OK = true;
    res.NewLevel = level + 1;
    res.Gold = prof.gold;
    res.Toast = "Bought " + u->Name + " (Lv " + std::to_string(level + 1) + ")";
  }
  return res;
}

Status World::SetColor(int num, uint8_t color) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the game"};
  if (color > 4) return Error{"colour " + std::to_string(color) + " does not exist"};
  const Player& p = it->second;
  const proto::StructureSnap* w = FindProp(propsOf(placeOf(p)), kWardrobeID);
  if (!w) return Error{"no wardrobe here"};
  if (distance(p.body, w->X, w->Y) > kWardrobeReach) return Error{"too far from the wardrobe"};
  profiles_[p.user].color = color;
  return std::nullopt;
}

Status World::GateReady(int num, const std::string& gate) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the game"};
  Player& p = it->second;
  if (p.downed || p.dead) return Error{"down"};
  const proto::StructureSnap* g = FindProp(propsOf(placeOf(p)), gate);
  if (!g || !isGate(*g)) return Error{"no gate " + gate + " here"};
  if (distance(p.body, g->X, g->Y) > kGateReach) return Error{"too far from " + gate};
  p.readyAt = gate;
  return std::nullopt;
}

Status World::Equip(int num, const std::string& itemID) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the game"};
  return relay::Equip(profiles_[it->second.user].gear, itemID);
}

Status World::Unequip(int num, uint8_t slot) {
  auto it = players_.find(num);
  if (it == players_.end()) return Error{"not in the game"};
  return relay::Unequip(profiles_[it->second.user].gear, slot);
}

void World::moveParties() {
  // The gate every player of a place is ready at, or empty when some are not (or differ).
  std::map<std::string, std::string> ready;
  for (const auto& [num, p] : players_) {
    const std::string place = placeOf(p);
    if (place != kCampPlace && floors_.count(place) == 0) continue;
    auto [at, fresh] = ready.try_emplace(place, p.readyAt);
    if (!fresh && at->second != p.readyAt) at->second.clear();
  }
  for (const auto& [place, gate] : ready) {
    if (!gate.empty()) moveParty(place, gate);
  }
}

void World::moveParty(const std::string& from, const std::string& gate) {
  if (from == kCampPlace) {
    enterFloor(from, std::min(DungeonOfGate(gate), kLastFloor), Run{});
    return;
  }
  auto f = floors_.find(from);
  if (f != floors_.end() && gate == f->second.plan.portal.ID) {
    enterFloor(from, f->second.dungeon + 1, f->second.run);
    return;
  }
  for (auto& [num, p] : players_) {
    if (placeOf(p) == from) moveToCamp(num, p);
  }
}

}  // namespace vantrel::relay
