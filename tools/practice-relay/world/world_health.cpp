// Downed and dead players of the practice relay's world: damage that knocks a player down on a
// floor, revives by teammates (or, alone, by one's own healing), surrender, death and the
// respawn at the camp.
#include <algorithm>
#include <cmath>

#include "world/world.h"

namespace vantrel::relay {

void World::takeDamage(Player& p, double amt) {
  if (p.downed || p.dead || !(amt > 0)) return;
  p.sinceHurt = 0;
  const double max = static_cast<double>(maxHP(p.user));
  if (floors_.count(placeOf(p)) == 0) {
    // Nobody falls in the camp or the vault.
    p.missing = std::min(p.missing + amt, max - 1);
    return;
  }
  p.missing = std::min(p.missing + amt, max);
  if (p.missing < max) return;
  p.downed = true;
  p.downedFor = p.reviveFrac = p.surrenderFor = 0;
  p.readyAt.clear();
}

bool World::alone(const Player& p) const {
  const std::string place = placeOf(p);
  return std::count_if(players_.begin(), players_.end(), [&](const auto& e) { return placeOf(e.second) == place; }) == 1;
}

void World::healSelf(Player& p, double amt) {
  if (p.dead || !(amt > 0)) return;
  if (!p.downed) {
    p.missing = std::max(0.0, p.missing - amt);
    return;
  }
  // Nobody can revive a player alone on its floor: its own healing gets it back on its feet,
  // with that much health. In a party only a teammate revives.
  if (!alone(p)) return;
  p.downed = false;
  p.downedFor = p.reviveFrac = p.surrenderFor = 0;
  p.missing = std::max(0.0, static_cast<double>(maxHP(p.user)) - amt);
  p.sinceHurt = 0;
}

void World::Hurt(int num, double amt) {
  if (auto it = players_.find(num); it != players_.end()) takeDamage(it->second, amt);
}

void World::StrikeFoe(int num, const std::string& id, double dmg) {
  auto it = players_.find(num);
  if (it == players_.end()) return;
  if (auto a = arenas_.find(placeOf(it->second)); a != arenas_.end()) a->second.Strike(id, dmg, it->second.id);
}

void World::Place(int num, double x, double y) {
  if (auto it = players_.find(num); it != players_.end()) {
    it->second.body.x = x;
    it->second.body.y = y;
  }
}

void World::stepHealth(double dt) {
  std::vector<int> respawned;
  for (auto& [num, p] : players_) {
    if (p.dead) {
      if ((p.respawnIn -= dt) <= 0) respawned.push_back(num);
      continue;
    }
    if (!p.downed) continue;
    p.downedFor += dt;
    p.surrenderFor = p.surrender ? p.surrenderFor + dt : 0;
    if (p.surrenderFor >= kSurrenderHold || p.downedFor >= kDownedTime) {
      p.downed = false;
      p.dead = true;
      p.reviveFrac = 0;
      p.respawnIn = kRespawnDelay;
      p.body.walking = false;
      continue;
    }
    const std::string place = placeOf(p);
    const Player& downed = p;  // named for the lambda: it may not capture a structured binding
    const bool helped = std::any_of(players_.begin(), players_.end(), [&](const auto& e) {
      const Player& o = e.second;
      return &o != &downed && !o.downed && !o.dead && placeOf(o) == place &&
             std::hypot(o.body.x - downed.body.x, o.body.y - downed.body.y) <= kReviveReach;
    });
    p.reviveFrac = helped ? std::min(1.0, p.reviveFrac + dt / kReviveTime) : 0;
    if (p.reviveFrac >= 1) {
      p.downed = false;
      p.reviveFrac = 0;
      p.missing = static_cast<double>(maxHP(p.user)) * (1 - kReviveHealth);
      p.sinceHurt = 0;
    }
  }
  for (int num : respawned) moveToCamp(num, players_.at(num));
}

}  // namespace vantrel::relay
