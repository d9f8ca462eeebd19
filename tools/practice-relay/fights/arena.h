// The spell effects alive in one place of the practice relay and the training dummies that stand
// in it. A released spell becomes the records its kind calls for: projectiles (in the shape
// that suits the spell), orbiting charges, growing rings, beams, ground zones (icy slicks and
// spike fields among them), structures and walls, and minions. Each lives for the spell's own
// time and is then removed; each list keeps at most a fixed number of entries, dropping the
// oldest when a new one would pass it.
//
// Dummies never move. Foes (AddFoe) are the enemies of a floor: spells hurt them the same way,
// down to 0 health, where they die (TakeKills); they wander, chase the nearest standing player
// they can see, and wind up a swing or a shot the snapshot shows (Anim 2) before it lands.
// Burning foes lose kBurnDps health a second; stunned or frozen ones stand still; slowed or wet
// ones move at half speed.
//
// Dummies never move. Player projectiles, rings, beams, zones, structures, orbiting charges and
// minions hurt them (never below 1 health), each hit listed as a hit event; a dummy left alone
// for kDummyRefillDelay seconds is back at full health. Now and then a dummy lobs a slow shot at
// the nearest player within kDummyAggroRange; the shot hurts the player it touches.
//
// No locking: the world calls it under the relay's mutex. Ids come from a counter the caller
// owns, so records of different places never share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "game/spells.h"
#include "proto/control.h"
#include "proto/snapshot.h"

namespace vantrel::relay {

// Live records kept per place, by list.
inline constexpr size_t kMaxLiveProjectiles = 96;
inline constexpr size_t kMaxLiveNovas = 16;
inline constexpr size_t kMaxLiveZones = 12;
inline constexpr size_t kMaxLiveStructures = 12;
inline constexpr size_t kMaxLiveMinions = 8;
inline constexpr size_t kMaxLiveOrbiters = 24;
inline constexpr size_t kMaxLiveEnemyShots = 24;
// Events (beams, hits) kept per place between two snapshots.
inline constexpr size_t kMaxEvents = 64;

inline constexpr int64_t kDummyMaxHP = 400;
inline constexpr double kDummyRadius = 18;
inline constexpr double kDummyRefillDelay = 5;    // seconds without a hit before the refill
inline constexpr double kDummyAggroRange = 400;   // a dummy shoots at players this close
inline constexpr double kDummyShotInterval = 3.5;  // seconds between one dummy's shots
inline constexpr double kDummyShotSpeed = 170;
inline constexpr double kDummyShotRadius = 8;
inline constexpr double kDummyShotDamage = 12;
inline constexpr double kPlayerBodyRadius = 14;

inline constexpr double kBurnDps = 6;
inline constexpr size_t kMaxSwingEvents = 32;

// A player standing in the place: where, and (filled in by Step) what it took and got back.
// Foes and dummies leave a player that is `down` alone.
struct Fighter {
  std::string id;
  double x = 0, y = 0;
  bool down = false;
  bool guarded = false;  // parrying or dodging: foes' blows and shots do nothing
  double hurt = 0;    // health lost this step
  double healed = 0;  // health restored this step
};

// A unit direction from (x, y), or (fallbackX, fallbackY) when that is zero or not finite, or
// straight down when both are.
void UnitDir(double x, double y, double fallbackX, double fallbackY, double& ux, double& uy);

// A foe that died: who it was, where, and whose hit killed it.
struct Kill {
  std::string id;
  uint8_t kind = 0;
  double x = 0, y = 0;
  std::string owner;
};

// What a foe of each kind is like (kinds in floor.h).
struct FoeRules {
  int64_t hp = 60;
  double speed = 90;      // world units a second
  double sight = 380;     // it notices players this close, in its line of sight
  double reach = 44;      // a swing's reach, or the distance it shoots from
  double windup = 0.45;   // seconds between the start of an attack and its blow
  double cooldown = 1.2;  // seconds between attacks
  double damage = 8;
  bool shoots = false;
};
const FoeRules& RulesOf(uint8_t kind);

class Arena {
 public:
  // A place with a dummy standing at each of `dummies` (x, y); their ids are "d1", "d2", ...
  explicit Arena(std::span<const std::pair<double, double>> dummies = {});

  // Releases `spell` (found in the catalog, with its elements) cast by `owner` standing at
  // (x, y) and aiming along the unit vector (dx, dy).
  void Release(const game::Spell& spell, const std::string& owner, double x, double y, double dx, double dy,
               uint64_t& nextID);
  // Advances everything by `dt` seconds on the ground of `map`: moves and expires the effects,
  // does their damage to dummies and their healing to `fighters`, lets the dummies shoot and
  // their shots hurt `fighters`. Orbiting charges follow their owner among `fighters` and end
  // with it; minions and structures outlive theirs.
  void Step(const proto::Welcome& map, double dt, std::span<Fighter> fighters, uint64_t& nextID);
  // Adds a foe of `kind` with `hp` health at (x, y); its id is "e" followed by the next number.
  // Returns the id.
  std::string AddFoe(uint8_t kind, double x, double y, int64_t hp, uint64_t& nextID);
  // The foes that died since the last call, in order.
  std::vector<Kill> TakeKills() { return std::exchange(kills_, {}); }
  // The living foe `id`, or null.
  const proto::EnemySnap* Foe(const std::string& id) const;
  size_t FoesAlive() const;
  // A sword blow of `owner` from (x, y) along the unit vector (fx, fy): every foe or dummy whose
  // body comes within `reach` and lies less than 60° off the facing takes `dmg`. Returns how
  // many it struck. A swing event is listed whether it struck or not.
  int Swing(const std::string& owner, double x, double y, double fx, double fy, double reach, double dmg);
  // A sword of `owner` thrown from (x, y) along the unit vector (dx, dy): a returning blade
  // that flies `range` out and back, cutting each foe or dummy in its way for `dmg` on each pass.
  void Throw(const std::string& owner, double x, double y, double dx, double dy, double range, double dmg,
             uint64_t& nextID);
  // Hits foe or dummy `id` for `dmg` as a spell of `owner` would, without statuses.
  void Strike(const std::string& id, double dmg, const std::string& owner);
  // Adds the place's records and its events since the last ClearEvents to `st`.
  void Fill(proto::StateMsg& st) const;
  void ClearEvents();

 private:
  struct Dummy {
    proto::EnemySnap snap;
    double sinceHit = 1e9;  // seconds since the last hit
    double shotIn = 0;      // seconds to the next shot
    // Foes only.
    bool foe = false, dead = false;
    std::string lastOwner;  // whose hit it took last
    double windup = 0;      // seconds to the blow of the attack under way; 0 when none
    double cooldown = 0;    // seconds until it may attack again
    double wanderIn = 0, wanderX = 0, wanderY = 0;
    double burnTick = 0;
    double aimX = 0, aimY = 1;
  };
  // What a spell does to a dummy it touches.
  struct Payload {
    double dmg = 0;
    proto::Bytes elements;
    std::string owner;
    double burn = 0, slow = 0, stun = 0, wet = 0, freeze = 0;
  };
  struct Shot {
    proto::ProjectileSnap snap;
    Payload hit;
    double life = 0;  // seconds it flies
    int pierce = 0;   // further dummies it may pass through
    std::vector<std::string> struck;
    double turn = 0;  // homing rate, radians per second; 0 flies straight
    bool boomerang = false, turned = false;
    int bounces = 0;  // chain jumps left after the first hit
    double chainRange = 0, chainFalloff = 0;
    double lobRadius = 0;  // a lobbed shell: touches nothing in flight and bursts where it lands
  };
  struct Nova {
    proto::NovaSnap snap;
    Payload hit;
    double speed = 0, heal = 0, hold = 0;
    std::vector<std::string> struck;  // dummies it hurt
    std::vector<std::string> healed;  // players it healed
  };
  struct Zone {
    proto::ZoneSnap snap;
    Payload hit;
    double period = 0, tickIn = 0, heal = 0;
  };
  struct Structure {
    proto::StructureSnap snap;
    Payload hit;
    double life = 0, period = 0, tickIn = 0, reach = 0;
    bool shoots = false;
  };
  struct Minion {
    proto::MinionSnap snap;
    Payload hit;
    std::string owner;
    double life = 0, speed = 0, swingIn = 0;
  };
  struct Orbiter {
    proto::OrbiterSnap snap;
    Payload hit;
    double angle = 0, radius = 0, speed = 0, life = 0, hitIn = 0;
    double zapPeriod = 0, zapIn = 0, zapRange = 0;
  };
  struct EnemyShot {
    proto::EnemyProjectileSnap snap;
    std::string from;
    double life = 0;
    double damage = kDummyShotDamage;
  };

  Dummy* nearestDummy(double x, double y, double range, const std::vector<std::string>& skip = {});
  void strike(Dummy& d, const Payload& p, double scale = 1);
  void addShot(Shot s);
  void addBeam(double x, double y, double x2, double y2, double width, const proto::Bytes& elements);
  void release(const game::Spell& spell, const Payload& p, double x, double y, double dx, double dy, uint64_t& nextID);
  void stepShots(const proto::Welcome& map, double dt, uint64_t& nextID);
  void stepGround(double dt, std::span<Fighter> fighters, uint64_t& nextID);
  void stepDummies(const proto::Welcome& map, double dt, std::span<Fighter> fighters, uint64_t& nextID);
  void stepFoe(Dummy& d, const proto::Welcome& map, double dt, std::span<Fighter> fighters, uint64_t& nextID);
  void foeBlow(Dummy& d, std::span<Fighter> fighters, uint64_t& nextID);
  void shootAt(const Dummy& d, double ux, double uy, double speed, double damage, uint64_t& nextID);
  void hurtPlayer(Fighter& f, double amt, const std::string& from);

  std::vector<Dummy> dummies_;
  std::vector<Shot> shots_;
  std::vector<Nova> novas_;
  std::vector<Zone> zones_;
  std::vector<Structure> structures_;
  std::vector<Minion> minions_;
  std::vector<Orbiter> orbiters_;
  std::vector<EnemyShot> enemyShots_;
  std::vector<proto::BeamFX> beams_;
  std::vector<proto::HitFX> hits_;
  std::vector<proto::AttackFX> swings_;
  std::vector<Kill> kills_;
};

}  // namespace vantrel::relay
