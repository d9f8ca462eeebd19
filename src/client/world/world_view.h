// The client's copy of the world: one view record per entity the last snapshot listed, the
// short-lived effects the snapshots' events left behind, and the copied world state. All of it
// belongs to Game and is guarded by its mu; every function here expects the caller to hold it
// and never takes it.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/shell/clock.h"
#include "game/elements.h"
#include "proto/snapshot.h"

namespace vantrel::client {

struct WalkGrid;

// A drawn position kept in a trail, oldest first.
struct TrailPoint {
  double x = 0;
  double y = 0;
  bool operator==(const TrailPoint&) const = default;
};

// Appends p to a trail and keeps only its last `keep` points, without reallocating once full.
void appendTrail(std::vector<TrailPoint>& trail, TrailPoint p, std::size_t keep);

// A set of element ids; holds every byte value without allocating.
class ElementSet {
 public:
  bool contains(game::Element e) const { return bits_.test(e); }
  void insert(game::Element e) { bits_.set(e); }
  void clear() { bits_.reset(); }
  std::size_t size() const { return bits_.count(); }
  bool operator==(const ElementSet&) const = default;

 private:
  std::bitset<256> bits_;
};

// Drawn positions (x, y) are smoothed towards the snapshot positions (tx, ty); snap is the
// entity's last snapshot record, copied whole.
struct viewPlayer {
  proto::PlayerSnap snap;
  double tx = 0, ty = 0;
  double x = 0, y = 0;
  double animTime = 0;  // seconds since snap.Anim last changed
  std::array<int64_t, 9> elemLevel{};   // by element id 0..8
  std::array<double, 9> cooldowns{};    // by element id 0..8
  uint8_t Equipped = 0;
  std::map<std::string, double> ComboStability;  // keyed by combination signature
  ElementSet unlockedFrequencies;
};

struct viewEnemy {
  proto::EnemySnap snap;
  double tx = 0, ty = 0;
  double x = 0, y = 0;
  double animTime = 0;
};

struct viewProjectile {
  proto::ProjectileSnap snap;
  double tx = 0, ty = 0;
  double x = 0, y = 0;
  std::vector<TrailPoint> trail;  // at most 12 drawn positions
};

struct viewNova {
  proto::NovaSnap snap;
};

struct viewZone {
  proto::ZoneSnap snap;
  TimePoint born;  // when the zone first appeared
};

struct viewStructure {
  proto::StructureSnap snap;
};

struct viewMinion {
  proto::MinionSnap snap;
  double x = 0, y = 0;
};

struct viewOrbiter {
  proto::OrbiterSnap snap;
  std::vector<TrailPoint> trail;  // at most 8 snapshot positions
  double x = 0, y = 0;
};

struct viewEnemyProjectile {
  proto::EnemyProjectileSnap snap;
  double x = 0, y = 0;
};

// A melee swing, or a shard of a failed cast or a boss defeat (from "f").
struct viewFX {
  double x = 0, y = 0, faceX = 0, faceY = 0, rng = 0;
  std::string from;
  TimePoint born;
};

struct viewCastFX {
  double x = 0, y = 0, radius = 0;
  uint8_t form = 0;
  proto::Bytes elements;
  TimePoint born;
};

struct viewBeamFX {
  double x = 0, y = 0, faceX = 0, faceY = 0, length = 0, width = 0;
  proto::Bytes elements;
  TimePoint born;
};

struct viewBurst {
  double x = 0, y = 0;
  uint8_t r = 0, g = 0, b = 0;
  TimePoint born;
};

// A spark: position and velocity in world units (per second); life in seconds.
struct hitParticle {
  double x = 0, y = 0, vx = 0, vy = 0;
  uint8_t r = 0, g = 0, b = 0;
  TimePoint born;
  double life = 0;
};

// A floating damage number; life in seconds.
struct floatNum {
  double x = 0, y = 0, vx = 0, vy = 0, amt = 0;
  uint8_t r = 0, g = 0, b = 0;
  bool crit = false;
  TimePoint born;
  double life = 0;
};

template <class V>
using ViewMap = std::unordered_map<std::string, V>;

struct WorldView {
  // Entities by id; a record lives from the first snapshot listing its id to the first one
  // that does not, and is updated in place in between.
  ViewMap<viewPlayer> players;
  ViewMap<viewEnemy> enemies;
  ViewMap<viewProjectile> projectiles;
  ViewMap<viewNova> novas;
  ViewMap<viewZone> zones;
  ViewMap<viewStructure> structures;
  ViewMap<viewMinion> minions;
  ViewMap<viewOrbiter> orbiters;
  ViewMap<viewEnemyProjectile> enemyProjectiles;

  // Effects appended by the snapshots' events and removed as they age.
  std::vector<viewFX> fx;
  std::vector<viewCastFX> castFX;
  std::vector<viewBeamFX> beamFX;
  std::vector<viewBurst> bursts;
  std::vector<hitParticle> hitParticles;
  std::vector<floatNum> floatNums;

  // Copied from each snapshot.
  std::vector<proto::DodgePickupSnap> dodgePickups;
  std::vector<proto::ItemDropSnap> itemDrops;
  std::vector<proto::GateState> gates;
  std::vector<proto::RoomRect> clearedRooms;
  int64_t dungeon = 0;  // 0 is the camp
  int64_t phase = 0;    // 1 means cleared
  double phaseT = 0;
  bool bossOnFloor = false;
  double bossX = 0, bossY = 0;
  bool bossAlive = false;

  // The local player's purse and upgrades, from its last snapshot record.
  int64_t gold = 0;
  std::map<std::string, int64_t> upgradeLevels;

  std::string toast;  // set through setToast
  TimePoint toastAt;

  // Screen shake (seconds, pixels) and the timers of the full-screen flashes (seconds).
  double shakeTime = 0, shakeIntensity = 0, shakeOffX = 0, shakeOffY = 0;
  uint64_t localHits = 0;  // hits the local player has taken (the controller rumbles for each)
  double failureFlashTime = 0;
  double bossFanfareTime = 0;

  // Scratch for the merge: the ids one snapshot lists. Cleared, never freed.
  std::vector<std::string_view> seenIDs;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Colour of a hit's sparks: the last element's colour; with no element, red on a player and
// pale yellow on anything else.
Rgb hitColor(const proto::Bytes& elements, bool onPlayer);

// Adds one floating number at world (x, y); amounts below 0.5 add nothing. A number on a
// player is red whatever the given colour.
void spawnFloatNum(WorldView& w, const Clock& clock, uint8_t r, uint8_t g, uint8_t b, bool onPlayer,
                   double x, double y, double amount);

// The most records each effect list keeps (swings and shards, casts, beams, bursts, sparks,
// floating numbers); past it the oldest go. Far above what a screen can show, it bounds the
// lists whatever the snapshots hold and while no game screen ages them.
inline constexpr std::size_t kMaxEffects = 8192;

// Drops the oldest records of each effect list beyond kMaxEffects.
void capEffects(WorldView& w);

// The most of a toast's text that is kept: already wider than the canvas at the toast's size.
inline constexpr std::size_t kMaxToastBytes = 512;
// Replaces the toast by text (cut to kMaxToastBytes, never inside a character), raised at now.
// Callers hold the lock that guards w.
void setToast(WorldView& w, TimePoint now, std::string_view text);

// Merges one snapshot: updates, creates and removes view records, turns the snapshot's events
// into effects (each list capped by capEffects), raises toasts and plays stingers through
// playStinger, at most once per stinger however many events ask for it (called while the
// caller's lock is held, so it must not take it).
void mergeSnapshot(WorldView& w, const proto::StateMsg& s, std::string_view myID,
                   const Clock& clock, const std::function<void(std::string_view)>& playStinger);

// Ages the sparks by dt seconds: expired ones go, the rest move and slow down.
void updateHitParticles(WorldView& w, TimePoint now, double dt);

// Ages the floating numbers by dt seconds: expired ones go, the rest drift sideways.
void updateFloatNums(WorldView& w, TimePoint now, double dt);

// One update's ageing of the screen shake, the flash timers, sparks and numbers.
void ageEffects(WorldView& w, const Clock& clock, double dt);

// One update's movement of everything drawn: players (the local one, id myID, by prediction
// with the local direction locVX, locVY), the camera (camX, camY, world units) after the local
// player, enemies and projectiles; then drops the swings, casts and beams that have expired.
void moveWorld(WorldView& w, std::string_view myID, const WalkGrid& grid, double locVX,
               double locVY, double& camX, double& camY, TimePoint now, double dt);

}  // namespace vantrel::client
