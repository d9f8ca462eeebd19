// The dummies and foes of an arena: the dummies' slow shots, the foes' rules, sword blows
// against both, and the enemy shots that hurt players.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "fights/arena.h"
#include "fights/arena_util.h"
#include "world/camp.h"
#include "world/floor.h"

namespace vantrel::relay {

using namespace arena_detail;

namespace {

constexpr double kSightStep = 16;         // line-of-sight samples along the way, world units
constexpr double kWanderRange = 120;      // an idle foe strolls this far from where it stands
constexpr double kFoeShotSpeed = 260;
constexpr double kFoeShotRadius = 9;
constexpr double kSwingCos = 0.5;         // a blow reaches 60° to either side of the facing
constexpr int kBossFan = 5;               // shots of the boss's fan
constexpr double kBossFanSpread = 0.9;    // radians from the first shot of the fan to the last

// Whether the straight way from (x1, y1) to (x2, y2) stays on the ground of `map`.
bool inSight(const proto::Welcome& map, double x1, double y1, double x2, double y2) {
  const double len = dist(x1, y1, x2, y2);
  const int n = static_cast<int>(len / kSightStep);
  for (int i = 1; i < n; ++i) {
    const double t = i / static_cast<double>(n);
    if (!OnGround(map, x1 + (x2 - x1) * t, y1 + (y2 - y1) * t)) return false;
  }
  return true;
}

}  // namespace

const FoeRules& RulesOf(uint8_t kind) {
  static const FoeRules grunt{60, 95, 380, 44, 0.45, 1.1, 8, false};
  static const FoeRules archer{45, 70, 420, 300, 0.7, 2.0, 10, true};
  static const FoeRules brute{150, 60, 340, 54, 0.8, 1.8, 18, false};
  static const FoeRules boss{900, 70, 520, 72, 0.9, 1.6, 24, false};
  switch (kind) {
    case kArcher: return archer;
    case kBrute: return brute;
    case kBoss: return boss;
    default: return grunt;
  }
}

std::string Arena::AddFoe(uint8_t kind, double x, double y, int64_t hp, uint64_t& nextID) {
  Dummy d;
  d.foe = true;
  d.snap.ID = nextId("e", nextID);
  d.snap.Kind = kind;
  d.snap.X = d.wanderX = x;
  d.snap.Y = d.wanderY = y;
  d.snap.HP = d.snap.MaxHP = std::max<int64_t>(1, hp);
  d.wanderIn = 1 + static_cast<double>(nextID % 3);
  dummies_.push_back(d);
  return d.snap.ID;
}

const proto::EnemySnap* Arena::Foe(const std::string& id) const {
  for (const Dummy& d : dummies_) {
    if (d.foe && !d.dead && d.snap.ID == id) return &d.snap;
  }
  return nullptr;
}

size_t Arena::FoesAlive() const {
  return static_cast<size_t>(std::count_if(dummies_.begin(), dummies_.end(), [](const Dummy& d) { return d.foe && !d.dead; }));
}

int Arena::Swing(const std::string& owner, double x, double y, double fx, double fy, double reach, double dmg) {
  pushBounded(swings_, proto::AttackFX{x, y, fx, fy, reach, owner}, kMaxSwingEvents);
  Payload p;
  p.dmg = dmg;
  p.owner = owner;
  int struck = 0;
  for (Dummy& d : dummies_) {
    const double dd = dist(x, y, d.snap.X, d.snap.Y);
    if (d.dead || dd > reach + kDummyRadius) continue;
    if (dd > 1e-6 && ((d.snap.X - x) * fx + (d.snap.Y - y) * fy) / dd < kSwingCos) continue;
    strike(d, p);
    ++struck;
  }
  return struck;
}

void Arena::Throw(const std::string& owner, double x, double y, double dx, double dy, double range, double dmg,
                  uint64_t& nextID) {
  constexpr double kThrowSpeed = 420;
  constexpr double kThrowRadius = 14;
  Shot sh;
  sh.snap.ID = nextId("s", nextID);
  sh.snap.X = x;
  sh.snap.Y = y;
  sh.snap.VX = dx * kThrowSpeed;
  sh.snap.VY = dy * kThrowSpeed;
  sh.snap.Radius = kThrowRadius;
  sh.snap.Owner = owner;
  sh.snap.Shape = 2;  // a returning blade
  sh.hit.dmg = dmg;
  sh.hit.owner = owner;
  sh.life = 2 * range / kThrowSpeed;
  sh.pierce = 8;
  sh.boomerang = true;
  addShot(std::move(sh));
}

void Arena::Strike(const std::string& id, double dmg, const std::string& owner) {
  Payload p;
  p.dmg = dmg;
  p.owner = owner;
  for (Dummy& d : dummies_) {
    if (d.snap.ID == id) strike(d, p);
  }
}

void Arena::hurtPlayer(Fighter& f, double amt, const std::string& from) {
  if (f.guarded) return;
  f.hurt += amt;
  proto::HitFX h;
  h.X = f.x;
  h.Y = f.y;
  h.Amt = amt;
  h.OnPlayer = true;
  h.Owner = from;
  h.Victim = f.id;
  pushBounded(hits_, std::move(h), kMaxEvents);
}

void Arena::shootAt(const Dummy& d, double ux, double uy, double speed, double damage, uint64_t& nextID) {
  EnemyShot es;
  es.snap.ID = nextId("ep", nextID);
  es.snap.X = d.snap.X;
  es.snap.Y = d.snap.Y;
  es.snap.VX = ux * speed;
  es.snap.VY = uy * speed;
  es.snap.Radius = d.foe ? kFoeShotRadius : kDummyShotRadius;
  es.from = d.snap.ID;
  es.life = kDummyAggroRange * 1.5 / speed;
  es.damage = damage;
  pushBounded(enemyShots_, std::move(es), kMaxLiveEnemyShots);
}

void Arena::foeBlow(Dummy& d, std::span<Fighter> fighters, uint64_t& nextID) {
  const FoeRules& r = RulesOf(d.snap.Kind);
  if (r.shoots) {
    shootAt(d, d.aimX, d.aimY, kFoeShotSpeed, r.damage, nextID);
    return;
  }
  if (d.snap.Kind == kBoss && d.snap.HP * 2 < d.snap.MaxHP) {
    // A wounded boss also throws a fan of shots after every swing.
    const double base = std::atan2(d.aimY, d.aimX);
    for (int i = 0; i < kBossFan; ++i) {
      const double a = base - kBossFanSpread / 2 + kBossFanSpread * i / (kBossFan - 1);
      shootAt(d, std::cos(a), std::sin(a), kFoeShotSpeed, r.damage / 2, nextID);
    }
  }
  pushBounded(swings_, proto::AttackFX{d.snap.X, d.snap.Y, d.aimX, d.aimY, r.reach, "e"}, kMaxSwingEvents);
  for (Fighter& f : fighters) {
    const double dd = dist(d.snap.X, d.snap.Y, f.x, f.y);
    if (f.down || dd > r.reach + kPlayerBodyRadius) continue;
    if (dd > 1e-6 && ((f.x - d.snap.X) * d.aimX + (f.y - d.snap.Y) * d.aimY) / dd < kSwingCos) continue;
    hurtPlayer(f, r.damage, d.snap.ID);
  }
}

void Arena::stepFoe(Dummy& d, const proto::Welcome& map, double dt, std::span<Fighter> fighters, uint64_t& nextID) {
  proto::EnemySnap& e = d.snap;
  const FoeRules& r = RulesOf(e.Kind);
  d.cooldown = std::max(0.0, d.cooldown - dt);
  if (e.BurnSec > 0 && (d.burnTick += dt) >= 1) {
    d.burnTick -= 1;
    Payload burn;
    burn.dmg = kBurnDps;
    burn.elements = {2};
    burn.owner = d.lastOwner;
    strike(d, burn);
    if (d.dead) return;
  }
  if (e.StunSec > 0 || e.Frozen > 0) {
    d.windup = 0;  // a stun breaks the attack under way
    e.Anim = 0;
    return;
  }
  if (d.windup > 0) {
    if ((d.windup -= dt) <= 0) {
      d.windup = 0;
      d.cooldown = r.cooldown;
      e.Anim = 0;
      foeBlow(d, fighters, nextID);
    }
    return;
  }
  // The nearest standing player in sight.
  const Fighter* target = nullptr;
  double best = r.sight;
  for (const Fighter& f : fighters) {
    const double dd = dist(e.X, e.Y, f.x, f.y);
    if (!f.down && dd <= best && inSight(map, e.X, e.Y, f.x, f.y)) {
      best = dd;
      target = &f;
    }
  }
  double tx = d.wanderX, ty = d.wanderY, stopAt = 4;
  if (target) {
    UnitDir(target->x - e.X, target->y - e.Y, d.aimX, d.aimY, d.aimX, d.aimY);
    if (best <= r.reach + kPlayerBodyRadius) {
      e.Anim = 0;
      if (d.cooldown <= 0) {
        d.windup = r.windup;
        e.Anim = 2;
      }
      return;
    }
    tx = target->x;
    ty = target->y;
    stopAt = r.reach * 0.8;
  } else if ((d.wanderIn -= dt) <= 0) {
    d.wanderIn = 2.5;
    const double a = std::fmod(static_cast<double>(nextID) * 2.399, 2 * std::numbers::pi);
    d.wanderX = e.X + std::cos(a) * kWanderRange * 0.5;
    d.wanderY = e.Y + std::sin(a) * kWanderRange * 0.5;
  }
  const double gap = dist(e.X, e.Y, tx, ty);
  if (gap <= stopAt) {
    e.Anim = 0;
    return;
  }
  const double speed = r.speed * (e.SlowSec > 0 || e.WetSec > 0 ? 0.5 : 1);
  double ux = 0, uy = 0;
  UnitDir(tx - e.X, ty - e.Y, 0, 1, ux, uy);
  const double step = std::min(gap - stopAt, speed * dt);
  const double nx = e.X + ux * step, ny = e.Y + uy * step;
  bool moved = false;
  if (Walkable(map, nx, e.Y)) {
    e.X = nx;
    moved = true;
  }
  if (Walkable(map, e.X, ny)) {
    e.Y = ny;
    moved = true;
  }
  e.Anim = moved ? 1 : 0;
  e.Dir = std::abs(ux) > std::abs(uy) ? (ux > 0 ? 3 : 2) : (uy > 0 ? 0 : 1);
  if (!moved) d.wanderIn = 0;  // blocked: pick another stroll
}

void Arena::stepDummies(const proto::Welcome& map, double dt, std::span<Fighter> fighters, uint64_t& nextID) {
  for (Dummy& d : dummies_) {
    if (d.dead) continue;
    d.sinceHit += dt;
    if (!d.foe && d.sinceHit >= kDummyRefillDelay) d.snap.HP = d.snap.MaxHP;
    d.snap.HurtT = d.sinceHit < 0.3 ? std::max(d.sinceHit, 1e-3) : 0;
    for (double* sec : {&d.snap.BurnSec, &d.snap.SlowSec, &d.snap.StunSec, &d.snap.WetSec, &d.snap.Frozen}) {
      *sec = std::max(0.0, *sec - dt);
    }
    if (d.foe) {
      stepFoe(d, map, dt, fighters, nextID);
      continue;
    }
    if ((d.shotIn -= dt) > 0) continue;
    d.shotIn = kDummyShotInterval;
    const Fighter* target = nullptr;
    double best = kDummyAggroRange;
    for (const Fighter& f : fighters) {
      const double dd = dist(d.snap.X, d.snap.Y, f.x, f.y);
      if (!f.down && dd <= best) {
        best = dd;
        target = &f;
      }
    }
    if (!target) continue;
    double ux = 0, uy = 0;
    UnitDir(target->x - d.snap.X, target->y - d.snap.Y, 0, 1, ux, uy);
    shootAt(d, ux, uy, kDummyShotSpeed, kDummyShotDamage, nextID);
  }

  std::erase_if(enemyShots_, [&](EnemyShot& es) {
    es.snap.X += es.snap.VX * dt;
    es.snap.Y += es.snap.VY * dt;
    es.life -= dt;
    if (es.life <= 0 || !OnGround(map, es.snap.X, es.snap.Y)) return true;
    for (Fighter& f : fighters) {
      if (f.down || dist(es.snap.X, es.snap.Y, f.x, f.y) > es.snap.Radius + kPlayerBodyRadius) continue;
      hurtPlayer(f, es.damage, es.from);
      return true;
    }
    return false;
  });
}

}  // namespace vantrel::relay
