// The practice relay's camp: a small walled yard with the central device, four frequency
// stations, two vendors and their upgrades, three training dummies, the permanent props that
// stand in it (vendors, wardrobe, expedition gate, dungeon portals, beacon, decor), and the
// rules that move a player on it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/control.h"
#include "proto/snapshot.h"

namespace vantrel::relay {

inline constexpr double kWalkSpeed = 150;  // world units per second
inline constexpr double kBodyHalfSize = 14;  // a body is blocked this close to a wall cell

// The camp as the welcome message describes it (without the player's id).
proto::Welcome MakeCampWelcome();

// Where the camp's training dummies stand: on the open floor east of the device, away from the
// spawn points and close enough to one another for a chain to jump between them.
inline constexpr std::array<std::pair<double, double>, 3> kDummySpots = {{{1400, 640}, {1520, 720}, {1400, 800}}};

// Ids of the camp's ways out: the expedition gate and the two dungeon portals.
inline constexpr std::string_view kMainGate = "gate_main";
inline constexpr std::string_view kWardrobeID = "wardrobe";

// The camp's permanent props, listed in every snapshot of it: a figure for each vendor of
// `camp` (prop "npc_" + its id, at its position), the wardrobe, the expedition gate, the two
// dungeon portals, a beacon and the decor. All of them stand on walkable ground, clear of the
// spawn points, the stations and the dummies.
std::vector<proto::StructureSnap> MakeCampProps(const proto::Welcome& camp);

// A permanent structure the client draws as the prop `name`, standing at (x, y).
proto::StructureSnap MakePermanentProp(std::string id, std::string name, double x, double y, double radius);

// The prop with id `id` among `props`, or null.
const proto::StructureSnap* FindProp(std::span<const proto::StructureSnap> props, std::string_view id);

// Where a new player appears: near the device, spread a little by `index`.
void SpawnPoint(int index, double& x, double& y);

// Whether a body centred at (x, y) stands on walkable cells: its own cell and the cells 14
// units to either side on each axis must all lie inside the grid and be walkable. A camp
// without a grid blocks nothing.
bool Walkable(const proto::Welcome& camp, double x, double y);

// Whether the point (x, y) lies on a walkable cell of the grid (for things without a body,
// such as projectiles). A camp without a grid blocks nothing.
bool OnGround(const proto::Welcome& camp, double x, double y);

// The movement keys a player holds.
struct Heading {
  bool up = false, down = false, left = false, right = false;
};

// A player's place and facing in the camp.
struct Body {
  double x = 0, y = 0;
  double faceX = 0, faceY = 1;
  uint8_t dir = 0;  // 0 down, 1 up, 2 left, 3 right
  bool walking = false;  // moved in the last step
};

// Moves `b` for `dt` seconds at `speed` (world units per second) in the held direction (diagonals
// normalised), first along x, then along y, each step only when the body stays walkable, so a
// diagonal walk against a wall slides along it. Faces the direction of the keys held, and
// counts as walking only when it actually moved.
void Step(const proto::Welcome& camp, Body& b, Heading h, double dt, double speed = kWalkSpeed);

// The price of the next level of an upgrade now at `level`.
int64_t UpgradePrice(const proto::UpgradeInfo& u, int64_t level);

}  // namespace vantrel::relay
