// Sword combat of the practice relay's world: the sword in hand, the attack, the throw, the
// parry window and the dodge with its charges, as the players' inputs ask for them.
#include <algorithm>
#include <cmath>

#include "world/world.h"

namespace vantrel::relay {

namespace {

constexpr int kDodgeSteps = 8;  // a dash is tried in this many pieces, stopping at a wall

}  // namespace

bool World::swordInHand(const Player& p) const {
  if (p.downed || p.dead) return false;
  auto f = floors_.find(placeOf(p));
  auto it = profiles_.find(p.user);
  if (f == floors_.end() || f->second.cleared || it == profiles_.end()) return false;
  const std::vector<proto::ItemSnap>& worn = it->second.gear.equipped;
  return kWeaponSlot < worn.size() && !worn[kWeaponSlot].ID.empty();
}

void World::stepCombat(double dt) {
  for (auto& [num, p] : players_) {
    for (double* t : {&p.swordIn, &p.parrySec, &p.parryIn, &p.dodgeT}) *t = std::max(0.0, *t - dt);
    if (p.dodges < kDodgeCharges && (p.rechargeIn -= dt) <= 0) {
      ++p.dodges;
      p.rechargeIn = p.dodges < kDodgeCharges ? kDodgeRecharge : 0;
    }
    const bool act = !p.downed && !p.dead;
    // Only a sword in hand attacks or flies. With it in hand Space is the attack: the dodge
    // the client sends with the same key press does not dash then.
    const bool sword = swordInHand(p);
    const bool attack = sword && p.wantAttack, hurl = sword && p.wantThrow;
    const bool parry = act && p.wantParry, dodge = act && !sword && p.wantDodge;
    p.wantAttack = p.wantThrow = p.wantParry = p.wantDodge = false;
    const std::string place = placeOf(p);
    const double dmg = kSwordDamage * std::max(0.1, 1 + bonus(profiles_[p.user], "damage", "dmgMul"));
    const Body& b = p.body;
    if ((attack || hurl) && p.swordIn <= 0) {
      Arena& arena = arenas_.try_emplace(place).first->second;
      if (hurl) {
        arena.Throw(p.id, b.x, b.y, b.faceX, b.faceY, kThrowRange, dmg, nextID_);
        p.swordIn = kThrowCooldown;
      } else {
        arena.Swing(p.id, b.x, b.y, b.faceX, b.faceY, kSwordReach, dmg);
        p.swordIn = kSwordCooldown;
      }
    }
    if (parry && p.parryIn <= 0) {
      p.parrySec = kParryWindow;
      p.parryIn = kParryCooldown;
    }
    if (dodge && p.dodges > 0 && p.dodgeT <= 0) {
      const proto::Welcome& map = mapOf(p);
      for (int i = 0; i < kDodgeSteps; ++i) {
        const double nx = p.body.x + b.faceX * kDodgeDistance / kDodgeSteps;
        const double ny = p.body.y + b.faceY * kDodgeDistance / kDodgeSteps;
        if (!Walkable(map, nx, ny)) break;
        p.body.x = nx;
        p.body.y = ny;
      }
      if (p.dodges-- == kDodgeCharges) p.rechargeIn = kDodgeRecharge;
      p.dodgeT = kDodgeTime;
    }
  }
}

}  // namespace vantrel::relay
