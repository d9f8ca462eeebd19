#include "fights/arena.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "fights/arena_util.h"
#include "world/camp.h"

namespace vantrel::relay {

namespace {

using game::SpellKind;
using namespace arena_detail;

constexpr double kHomingScale = 3;        // a spell's homing turn → radians per second
constexpr double kDefaultHomingTurn = 2;  // radians per second for a homing spell without a rate
constexpr double kAreaBurstTime = 0.25;   // seconds an area burst takes to reach its edge
constexpr double kRingHold = 0.2;         // seconds a finished ring stays at its edge
constexpr double kStrikeHeight = 260;     // a strike from above falls this far
constexpr double kStructureAhead = 70;    // structures and walls stand this far before the caster
constexpr double kWallThickness = 16;
constexpr double kTurretShotSpeed = 380;
constexpr double kTurretShotRange = 420;
constexpr double kTurretShotRadius = 8;
constexpr double kHomingReach = 480;       // a homing projectile turns towards dummies this close
constexpr double kMinionReach = 480;       // a minion goes for dummies this close
constexpr double kMinionSwing = 1;         // seconds between a minion's blows
constexpr double kOrbiterRadius = 10;
constexpr double kOrbiterHitEvery = 0.5;   // seconds between one charge's hits
constexpr double kZapWidth = 6;
constexpr double kChainWidth = 8;
constexpr double kStatusScaleCap = 10;     // longest status a dummy shows, seconds

// The projectile shape that suits a flying spell: a lobbed shell, a returning blade, an ice
// shard, a piercing dart, a burning comet, or an orb.
uint8_t shapeOf(const game::Spell& s) {
  if (s.Kind == SpellKind::MortarStrike) return 1;
  if (s.Boomerang) return 2;
  if (s.FreezeSec > 0) return 5;
  if (s.Pierce >= 2 && s.BurnSec == 0) return 3;
  if (s.BurnSec > 0) return 4;
  return 0;
}


}  // namespace

void UnitDir(double x, double y, double fallbackX, double fallbackY, double& ux, double& uy) {
  double len = std::hypot(x, y);
  if (!std::isfinite(len) || len == 0) {
    x = fallbackX;
    y = fallbackY;
    len = std::hypot(x, y);
  }
  if (!std::isfinite(len) || len == 0) {
    x = 0;
    y = 1;
    len = 1;
  }
  ux = x / len;
  uy = y / len;
}

Arena::Arena(std::span<const std::pair<double, double>> dummies) {
  for (size_t i = 0; i < dummies.size(); ++i) {
    Dummy d;
    d.snap.ID = "d" + std::to_string(i + 1);
    d.snap.Kind = 3;
    d.snap.X = dummies[i].first;
    d.snap.Y = dummies[i].second;
    d.snap.HP = d.snap.MaxHP = kDummyMaxHP;
    // Staggered, so the dummies do not all shoot at once.
    d.shotIn = kDummyShotInterval * (0.4 + 0.3 * static_cast<double>(i));
    dummies_.push_back(std::move(d));
  }
}

Arena::Dummy* Arena::nearestDummy(double x, double y, double range, const std::vector<std::string>& skip) {
  Dummy* best = nullptr;
  double bestD = range;
  for (Dummy& d : dummies_) {
    if (d.dead || std::find(skip.begin(), skip.end(), d.snap.ID) != skip.end()) continue;
    const double dd = dist(x, y, d.snap.X, d.snap.Y);
    if (dd <= bestD) {
      bestD = dd;
      best = &d;
    }
  }
  return best;
}

void Arena::strike(Dummy& d, const Payload& p, double scale) {
  const double amt = std::round(p.dmg * scale);
  if (amt < 1 || d.dead) return;
  d.snap.HP = std::max<int64_t>(d.foe ? 0 : 1, d.snap.HP - static_cast<int64_t>(amt));
  d.sinceHit = 0;
  if (d.foe) {
    d.lastOwner = p.owner;
    if (d.snap.HP == 0) {
      d.dead = true;
      kills_.push_back(Kill{d.snap.ID, d.snap.Kind, d.snap.X, d.snap.Y, p.owner});
    }
  }
  auto extend = [](double& now, double sec) { now = std::min(std::max(now, sec), kStatusScaleCap); };
  extend(d.snap.BurnSec, p.burn);
  extend(d.snap.SlowSec, p.slow);
  extend(d.snap.StunSec, p.stun);
  extend(d.snap.WetSec, p.wet);
  extend(d.snap.Frozen, p.freeze);
  proto::HitFX h;
  h.X = d.snap.X;
  h.Y = d.snap.Y;
  h.Amt = amt;
  h.Elements = p.elements;
  h.Owner = p.owner;
  h.Victim = d.snap.ID;
  pushBounded(hits_, std::move(h), kMaxEvents);
}

void Arena::addShot(Shot s) { pushBounded(shots_, std::move(s), kMaxLiveProjectiles); }

void Arena::addBeam(double x, double y, double x2, double y2, double width, const proto::Bytes& elements) {
  proto::BeamFX b;
  b.X = x;
  b.Y = y;
  b.Length = dist(x, y, x2, y2);
  UnitDir(x2 - x, y2 - y, 0, 1, b.FaceX, b.FaceY);
  b.Width = width;
  b.Elements = elements;
  pushBounded(beams_, std::move(b), kMaxEvents);
}

void Arena::Release(const game::Spell& spell, const std::string& owner, double x, double y, double dx, double dy,
                    uint64_t& nextID) {
  Payload p;
  p.dmg = spell.BaseDmg;
  p.elements = spell.Elements;
  p.owner = owner;
  p.burn = spell.BurnSec;
  p.slow = spell.SlowSec;
  p.stun = spell.StunSec;
  p.wet = spell.WetSec;
  p.freeze = spell.FreezeSec;
  release(spell, p, x, y, dx, dy, nextID);
}

void Arena::release(const game::Spell& s, const Payload& p, double x, double y, double dx, double dy,
                    uint64_t& nextID) {
  auto shot = [&](double ux, double uy) {
    Shot sh;
    sh.snap.ID = nextId("s", nextID);
    sh.snap.X = x;
    sh.snap.Y = y;
    sh.snap.VX = ux * s.Speed;
    sh.snap.VY = uy * s.Speed;
    sh.snap.Radius = s.Radius;
    sh.snap.Elements = p.elements;
    sh.snap.Owner = p.owner;
    sh.snap.Shape = shapeOf(s);
    sh.hit = p;
    sh.life = s.Speed > 0 ? s.Range / s.Speed : 0;
    sh.pierce = s.Pierce;
    sh.boomerang = s.Boomerang;
    return sh;
  };
  auto ring = [&](double cx, double cy, double maxR, double speed, double heal) {
    Nova n;
    n.snap.ID = nextId("n", nextID);
    n.snap.X = cx;
    n.snap.Y = cy;
    n.snap.MaxRadius = maxR;
    n.snap.Elements = p.elements;
    n.hit = p;
    n.speed = speed;
    n.heal = heal;
    pushBounded(novas_, std::move(n), kMaxLiveNovas);
  };
  auto zone = [&](double radius, double duration, double period, double heal) {
    Zone z;
    z.snap.ID = nextId("z", nextID);
    // Centred half its radius ahead, so the caster stands at its near side.
    z.snap.X = x + dx * radius * 0.5;
    z.snap.Y = y + dy * radius * 0.5;
    z.snap.Radius = radius;
    z.snap.Remaining = duration;
    z.snap.Elements = p.elements;
    z.hit = p;
    z.hit.dmg = s.ZoneTickDmg;
    z.period = period;
    z.tickIn = period;
    z.heal = heal;
    return z;
  };

  switch (s.Kind) {
    case SpellKind::Projectile:
    case SpellKind::Homing:
    case SpellKind::Chain: {
      Shot sh = shot(dx, dy);
      if (s.Kind == SpellKind::Homing) sh.turn = s.HomingTurn > 0 ? s.HomingTurn * kHomingScale : kDefaultHomingTurn;
      if (s.Kind == SpellKind::Chain) {
        sh.bounces = s.ChainBounces;
        sh.chainRange = s.ChainRange;
        sh.chainFalloff = s.ChainFalloff;
      }
      addShot(std::move(sh));
      break;
    }
    case SpellKind::Spray: {
      const int n = std::max(1, s.SprayCount);
      const double base = std::atan2(dy, dx);
      for (int i = 0; i < n; ++i) {
        const double a = n == 1 ? base : base - s.SpraySpread / 2 + s.SpraySpread * i / (n - 1);
        Shot sh = shot(std::cos(a), std::sin(a));
        if (s.SprayHoming) sh.turn = s.HomingTurn * kHomingScale;
        addShot(std::move(sh));
      }
      break;
    }
    case SpellKind::MortarStrike: {
      Shot sh = shot(dx, dy);
      sh.lobRadius = s.LobRadius > 0 ? s.LobRadius : s.Radius;
      addShot(std::move(sh));
      break;
    }
    case SpellKind::Beam: {
      const double x2 = x + dx * s.BeamLength, y2 = y + dy * s.BeamLength;
      addBeam(x, y, x2, y2, s.BeamWidth, p.elements);
      for (Dummy& d : dummies_) {
        if (segmentDist(d.snap.X, d.snap.Y, x, y, x2, y2) <= s.BeamWidth / 2 + kDummyRadius) strike(d, p);
      }
      break;
    }
    case SpellKind::StormStrike: {
      // Strikes fall on the dummies in reach, nearest first, and the rest along the aim.
      std::vector<std::string> struck;
      for (int i = 0; i < s.SmiteCount; ++i) {
        double tx = x + dx * s.SmiteRange * (i + 1) / (s.SmiteCount + 1);
        double ty = y + dy * s.SmiteRange * (i + 1) / (s.SmiteCount + 1);
        Dummy* d = nearestDummy(x, y, s.SmiteRange, struck);
        if (d) {
          tx = d->snap.X;
          ty = d->snap.Y;
          struck.push_back(d->snap.ID);
          strike(*d, p);
        }
        addBeam(tx, ty - kStrikeHeight, tx, ty, 10, p.elements);
      }
      break;
    }
    case SpellKind::Area:
      ring(x, y, s.Radius, s.Radius / kAreaBurstTime, 0);
      break;
    case SpellKind::Nova:
      ring(x, y, s.NovaMaxRadius, s.NovaSpeed, 0);
      break;
    case SpellKind::AllyHeal:
      ring(x, y, s.AllyHealRadius, s.AllyHealRadius / kAreaBurstTime, s.HealAmt);
      break;
    case SpellKind::Zone: {
      const double period = s.ZoneTickHz > 0 ? 1 / s.ZoneTickHz : 0;
      pushBounded(zones_, zone(s.ZoneRadius, s.ZoneDuration, period, s.HealAmt), kMaxLiveZones);
      break;
    }
    case SpellKind::SeismicSpikes: {
      Zone z = zone(s.ZoneRadius, s.ZoneDuration, s.SpikeInterval, 0);
      z.snap.Spikes = true;
      pushBounded(zones_, std::move(z), kMaxLiveZones);
      break;
    }
    case SpellKind::IceRink: {
      Zone z = zone(s.ZoneRadius, s.ZoneDuration, 0, 0);
      z.snap.Slip = true;
      pushBounded(zones_, std::move(z), kMaxLiveZones);
      break;
    }
    case SpellKind::Structure: {
      Structure st;
      st.snap.ID = nextId("st", nextID);
      st.snap.X = x + dx * kStructureAhead;
      st.snap.Y = y + dy * kStructureAhead;
      st.snap.Radius = s.StructRadius;
      st.snap.HP = s.StructHP;
      st.snap.Elements = p.elements;
      if (s.Wall) {
        // Across the aim, centred on the structure's point.
        const double half = s.WallLength / 2;
        st.snap.IsWall = true;
        st.snap.WallX1 = st.snap.X - dy * half;
        st.snap.WallY1 = st.snap.Y + dx * half;
        st.snap.WallX2 = st.snap.X + dy * half;
        st.snap.WallY2 = st.snap.Y - dx * half;
        st.snap.WallThick = kWallThickness;
      }
      st.hit = p;
      st.hit.dmg = s.StructTickDmg;
      st.life = s.StructDuration;
      st.period = s.StructTickHz > 0 ? 1 / s.StructTickHz : 0;
      st.tickIn = st.period;
      st.reach = s.ZoneRadius > 0 ? s.ZoneRadius : s.StructRadius * 3;
      st.shoots = s.StructShoots;
      pushBounded(structures_, std::move(st), kMaxLiveStructures);
      break;
    }
    case SpellKind::Minion: {
      Minion m;
      m.snap.ID = nextId("m", nextID);
      m.snap.X = x + dx * 40;
      m.snap.Y = y + dy * 40;
      m.snap.FaceX = dx;
      m.snap.FaceY = dy;
      m.snap.HP = m.snap.MaxHP = s.MinionHP;
      m.snap.Radius = s.MinionRadius;
      m.snap.Elements = p.elements;
      m.hit = p;
      m.hit.dmg = s.MinionDamage;
      m.owner = p.owner;
      m.life = s.MinionLifetime;
      m.speed = s.MinionSpeed;
      pushBounded(minions_, std::move(m), kMaxLiveMinions);
      break;
    }
    case SpellKind::Orbit: {
      const int n = std::max(1, s.OrbitCount);
      for (int i = 0; i < n; ++i) {
        Orbiter o;
        o.snap.ID = nextId("o", nextID);
        o.snap.Radius = kOrbiterRadius;
        o.snap.Elements = p.elements;
        o.snap.Owner = p.owner;
        o.hit = p;
        o.hit.dmg = s.OrbitDamage;
        o.angle = std::atan2(dy, dx) + 2 * std::numbers::pi * i / n;
        o.radius = s.OrbitRadius;
        o.speed = s.OrbitSpeed;
        o.life = s.OrbitLifetime;
        o.snap.X = x + std::cos(o.angle) * o.radius;
        o.snap.Y = y + std::sin(o.angle) * o.radius;
        if (s.OrbitZaps && s.OrbitZapHz > 0) {
          o.zapPeriod = 1 / s.OrbitZapHz;
          o.zapIn = o.zapPeriod;
          o.zapRange = s.OrbitZapRange;
        }
        pushBounded(orbiters_, std::move(o), kMaxLiveOrbiters);
      }
      break;
    }
    case SpellKind::Self:
      break;  // the caster's own statuses: the world keeps them
  }
}

void Arena::Step(const proto::Welcome& map, double dt, std::span<Fighter> fighters, uint64_t& nextID) {
  if (!(dt > 0)) return;
  stepShots(map, dt, nextID);
  stepGround(dt, fighters, nextID);
  stepDummies(map, dt, fighters, nextID);
  std::erase_if(dummies_, [](const Dummy& d) { return d.dead; });
}

void Arena::stepShots(const proto::Welcome& map, double dt, uint64_t& nextID) {
  std::vector<Nova> bursts;
  std::erase_if(shots_, [&](Shot& sh) {
    proto::ProjectileSnap& pr = sh.snap;
    if (sh.turn > 0) {
      if (Dummy* d = nearestDummy(pr.X, pr.Y, kHomingReach, sh.struck)) {
        const double speed = std::hypot(pr.VX, pr.VY);
        const double have = std::atan2(pr.VY, pr.VX);
        double want = std::atan2(d->snap.Y - pr.Y, d->snap.X - pr.X) - have;
        want = std::remainder(want, 2 * std::numbers::pi);
        const double a = have + std::clamp(want, -sh.turn * dt, sh.turn * dt);
        pr.VX = std::cos(a) * speed;
        pr.VY = std::sin(a) * speed;
      }
    }
    pr.X += pr.VX * dt;
    pr.Y += pr.VY * dt;
    pr.Age += dt;
    if (sh.boomerang && !sh.turned && pr.Age >= sh.life / 2) {
      sh.turned = true;
      sh.struck.clear();  // it may cut the same dummy again on the way back
      pr.VX = -pr.VX;
      pr.VY = -pr.VY;
    }
    const bool ended = pr.Age >= sh.life || !OnGround(map, pr.X, pr.Y);
    if (sh.lobRadius > 0) {
      if (!ended) return false;
      Nova n;
      n.snap.ID = nextId("n", nextID);
      n.snap.X = pr.X;
      n.snap.Y = pr.Y;
      n.snap.MaxRadius = sh.lobRadius;
      n.snap.Elements = pr.Elements;
      n.hit = sh.hit;
      n.speed = sh.lobRadius / kAreaBurstTime;
      bursts.push_back(std::move(n));
      return true;
    }
    if (ended) return true;
    for (Dummy& d : dummies_) {
      if (d.dead || std::find(sh.struck.begin(), sh.struck.end(), d.snap.ID) != sh.struck.end()) continue;
      if (dist(pr.X, pr.Y, d.snap.X, d.snap.Y) > pr.Radius + kDummyRadius) continue;
      strike(d, sh.hit);
      sh.struck.push_back(d.snap.ID);
      // A chain jumps on from the dummy it hit, weaker each time.
      std::vector<std::string> chained{d.snap.ID};
      const Dummy* from = &d;
      double scale = 1;
      for (int b = 0; b < sh.bounces; ++b) {
        Dummy* next = nearestDummy(from->snap.X, from->snap.Y, sh.chainRange, chained);
        if (!next) break;
        scale *= sh.chainFalloff;
        addBeam(from->snap.X, from->snap.Y, next->snap.X, next->snap.Y, kChainWidth, pr.Elements);
        strike(*next, sh.hit, scale);
        chained.push_back(next->snap.ID);
        from = next;
      }
      sh.bounces = 0;
      if (sh.pierce-- <= 0) return true;
    }
    return false;
  });
  for (Nova& n : bursts) pushBounded(novas_, std::move(n), kMaxLiveNovas);
}

void Arena::stepGround(double dt, std::span<Fighter> fighters, uint64_t& nextID) {
  std::erase_if(novas_, [&](Nova& n) {
    n.snap.CurRadius = std::min(n.snap.MaxRadius, n.snap.CurRadius + n.speed * dt);
    for (Dummy& d : dummies_) {
      if (n.hit.dmg <= 0 || std::find(n.struck.begin(), n.struck.end(), d.snap.ID) != n.struck.end()) continue;
      if (dist(n.snap.X, n.snap.Y, d.snap.X, d.snap.Y) > n.snap.CurRadius + kDummyRadius) continue;
      strike(d, n.hit);
      n.struck.push_back(d.snap.ID);
    }
    for (Fighter& f : fighters) {
      if (n.heal <= 0 || std::find(n.healed.begin(), n.healed.end(), f.id) != n.healed.end()) continue;
      if (dist(n.snap.X, n.snap.Y, f.x, f.y) > n.snap.CurRadius + kPlayerBodyRadius) continue;
      f.healed += n.heal;
      n.healed.push_back(f.id);
    }
    if (n.snap.CurRadius < n.snap.MaxRadius) return false;
    return (n.hold += dt) >= kRingHold;
  });

  std::erase_if(zones_, [&](Zone& z) {
    z.snap.Remaining -= dt;
    if (z.period > 0 && (z.tickIn -= dt) <= 0) {
      z.tickIn += z.period;
      for (Dummy& d : dummies_) {
        if (dist(z.snap.X, z.snap.Y, d.snap.X, d.snap.Y) <= z.snap.Radius + kDummyRadius) strike(d, z.hit);
      }
      for (Fighter& f : fighters) {
        if (z.heal > 0 && dist(z.snap.X, z.snap.Y, f.x, f.y) <= z.snap.Radius) f.healed += z.heal;
      }
    }
    return z.snap.Remaining <= 0;
  });

  std::vector<Shot> fired;
  std::erase_if(structures_, [&](Structure& st) {
    st.life -= dt;
    if (st.period > 0 && (st.tickIn -= dt) <= 0) {
      st.tickIn += st.period;
      if (st.shoots) {
        if (Dummy* d = nearestDummy(st.snap.X, st.snap.Y, kTurretShotRange)) {
          Shot sh;
          sh.snap.ID = nextId("s", nextID);
          sh.snap.X = st.snap.X;
          sh.snap.Y = st.snap.Y;
          double ux = 0, uy = 0;
          UnitDir(d->snap.X - st.snap.X, d->snap.Y - st.snap.Y, 0, 1, ux, uy);
          sh.snap.VX = ux * kTurretShotSpeed;
          sh.snap.VY = uy * kTurretShotSpeed;
          sh.snap.Radius = kTurretShotRadius;
          sh.snap.Elements = st.snap.Elements;
          sh.snap.Owner = st.hit.owner;
          sh.hit = st.hit;
          sh.life = kTurretShotRange / kTurretShotSpeed;
          fired.push_back(std::move(sh));
        }
      } else {
        for (Dummy& d : dummies_) {
          if (dist(st.snap.X, st.snap.Y, d.snap.X, d.snap.Y) > st.reach + kDummyRadius) continue;
          addBeam(st.snap.X, st.snap.Y, d.snap.X, d.snap.Y, kZapWidth, st.snap.Elements);
          strike(d, st.hit);
        }
      }
    }
    return st.life <= 0;
  });
  for (Shot& sh : fired) addShot(std::move(sh));

  std::erase_if(minions_, [&](Minion& m) {
    m.life -= dt;
    m.swingIn -= dt;
    double tx = m.snap.X, ty = m.snap.Y, stopAt = 0;
    Dummy* d = nearestDummy(m.snap.X, m.snap.Y, kMinionReach);
    if (d) {
      tx = d->snap.X;
      ty = d->snap.Y;
      stopAt = m.snap.Radius + kDummyRadius + 4;
    } else {
      for (const Fighter& f : fighters) {
        if (f.id != m.owner) continue;
        tx = f.x;
        ty = f.y;
        stopAt = 50;
      }
    }
    const double gap = dist(m.snap.X, m.snap.Y, tx, ty);
    if (gap > stopAt) {
      const double step = std::min(gap - stopAt, m.speed * dt);
      UnitDir(tx - m.snap.X, ty - m.snap.Y, m.snap.FaceX, m.snap.FaceY, m.snap.FaceX, m.snap.FaceY);
      m.snap.X += m.snap.FaceX * step;
      m.snap.Y += m.snap.FaceY * step;
    } else if (d && m.swingIn <= 0) {
      m.swingIn = kMinionSwing;
      strike(*d, m.hit);
    }
    return m.life <= 0;
  });

  std::erase_if(orbiters_, [&](Orbiter& o) {
    const Fighter* owner = nullptr;
    for (const Fighter& f : fighters) {
      if (f.id == o.snap.Owner) owner = &f;
    }
    o.life -= dt;
    if (!owner || o.life <= 0) return true;
    o.angle += o.speed * dt;
    o.snap.X = owner->x + std::cos(o.angle) * o.radius;
    o.snap.Y = owner->y + std::sin(o.angle) * o.radius;
    if ((o.hitIn -= dt) <= 0) {
      for (Dummy& d : dummies_) {
        if (dist(o.snap.X, o.snap.Y, d.snap.X, d.snap.Y) > o.snap.Radius + kDummyRadius) continue;
        strike(d, o.hit);
        o.hitIn = kOrbiterHitEvery;
      }
    }
    if (o.zapPeriod > 0 && (o.zapIn -= dt) <= 0) {
      o.zapIn += o.zapPeriod;
      if (Dummy* d = nearestDummy(o.snap.X, o.snap.Y, o.zapRange)) {
        addBeam(o.snap.X, o.snap.Y, d->snap.X, d->snap.Y, kZapWidth, o.snap.Elements);
        strike(*d, o.hit);
      }
    }
    return false;
  });
}

void Arena::Fill(proto::StateMsg& st) const {
  for (const Dummy& d : dummies_) {
    if (!d.dead) st.Enemies.push_back(d.snap);
  }
  for (const Shot& s : shots_) st.Projectiles.push_back(s.snap);
  for (const Nova& n : novas_) st.Novas.push_back(n.snap);
  for (const Zone& z : zones_) st.Zones.push_back(z.snap);
  for (const Structure& s : structures_) st.Structures.push_back(s.snap);
  for (const Minion& m : minions_) st.Minions.push_back(m.snap);
  for (const Orbiter& o : orbiters_) st.Orbiters.push_back(o.snap);
  for (const EnemyShot& e : enemyShots_) st.EnemyProjectiles.push_back(e.snap);
  st.BeamFX.insert(st.BeamFX.end(), beams_.begin(), beams_.end());
  st.Hits.insert(st.Hits.end(), hits_.begin(), hits_.end());
  st.FX.insert(st.FX.end(), swings_.begin(), swings_.end());
}

void Arena::ClearEvents() {
  beams_.clear();
  hits_.clear();
  swings_.clear();
}

}  // namespace vantrel::relay
