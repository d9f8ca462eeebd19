// A dungeon floor of the practice relay: where a party goes through the camp's expedition gate
// or one of its dungeon portals. A floor is made from a seed: rooms of random size scattered on
// a grid, each joined to the one made before it by a corridor two cells wide (so every room is
// reachable from every other), the extraction gate and the party's arrival in the first room,
// a frequency station in a middle room, the way down in the last room, and the enemies spread
// over every room but the first. The same seed and depth always make the same floor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proto/control.h"
#include "proto/snapshot.h"

namespace vantrel::relay {

// The id of the gate that takes a party on a floor back to the camp.
inline constexpr std::string_view kExtractGate = "gate_extract";
// The id of the portal on a floor at `depth` to the next floor, standing in the last room once
// the floor is cleared: "portal_" and the number of the floor it leads to, as the camp's dungeon
// portals are named, so the client labels it "Enter Dungeon 2" (not as the camp's expedition gate).
std::string DownPortalID(int64_t depth);
// Floors of one expedition; the last has the boss.
inline constexpr int64_t kLastFloor = 3;

// Enemy kinds as snapshots list them.
inline constexpr uint8_t kGrunt = 0;  // quick, weak, swings
inline constexpr uint8_t kArcher = 1;  // keeps its distance and shoots
inline constexpr uint8_t kBrute = 2;  // slow, tough, swings hard
inline constexpr uint8_t kBoss = 5;   // the floor boss

// The dungeon number a camp gate or portal leads to: N for "portal_N" (N ≥ 1), 1 for any other
// gate.
int64_t DungeonOfGate(std::string_view gate);

// A room, in cells.
struct Room {
  int col = 0, row = 0, cols = 0, rows = 0;
  // The room as the snapshot's rectangle, in world units, for cells of `cell` units.
  proto::RoomRect Rect(double cell) const;
  bool Holds(double x, double y, double cell) const;
};

struct EnemySpawn {
  uint8_t kind = kGrunt;
  double x = 0, y = 0;
  size_t room = 0;  // index into the floor's rooms
};

struct FloorPlan {
  proto::Welcome map;  // the walk grid and the station (without the player's id)
  std::vector<Room> rooms;  // the first is the arrival room, the last the deepest
  std::vector<proto::StructureSnap> props;  // the extraction gate and a little rubble
  proto::StructureSnap portal;              // the way down (see DownPortalID)
  std::vector<EnemySpawn> enemies;
};

// What a relay may change of its floors at start-up (tests and benchmarks).
struct FloorOptions {
  int foes = -1;        // foes of every floor besides the boss; negative: EnemiesOnFloor
  int arrivalFoes = 0;  // of them, how many wait at the far end of the arrival room of floor 1
  double foeHealth = 1;  // the foes' health, as a part of the usual
};

// The floor at `depth` (1 ≥ first) made from `seed`. Floors further down hold more enemies;
// the last (kLastFloor and below) has a boss in its deepest room. No foe waits in the arrival
// room unless `options` put some there.
FloorPlan MakeFloor(uint64_t seed, int64_t depth, const FloorOptions& options = {});

// Enemies a floor at `depth` holds besides its boss.
int EnemiesOnFloor(int64_t depth);

// Where the `index`-th member of an arriving party appears: in the first room, spread a little.
void FloorSpawnPoint(const FloorPlan& plan, int index, double& x, double& y);

// The number of walkable cells of `map` and whether all of them are joined through their four
// neighbours.
size_t WalkableCells(const proto::Welcome& map);
bool Connected(const proto::Welcome& map);

}  // namespace vantrel::relay
