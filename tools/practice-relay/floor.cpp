#include "floor.h"

#include <charconv>
#include <string>

namespace vantrel::relay {

namespace {

constexpr double kCell = 64;

// One character per cell: '#' wall, '.' floor. The party arrives in the room at the top left;
// a corridor leads east to the hall, and another south from the hall to the last room.
constexpr const char* kLayout[] = {
    "##############################",
    "#........#####################",
    "#........#####..............##",
    "#........#####..............##",
    "#...........................##",
    "#...........................##",
    "#........#####..............##",
    "#........#####..............##",
    "#........#####..............##",
    "##############..............##",
    "#################..###########",
    "#################..###########",
    "#################..###########",
    "##########...............#####",
    "##########...............#####",
    "##########...............#####",
    "##########...............#####",
    "##########...............#####",
    "##########...............#####",
    "##############################",
};

}  // namespace

int64_t DungeonOfGate(std::string_view gate) {
  constexpr std::string_view prefix = "portal_";
  if (!gate.starts_with(prefix)) return 1;
  const std::string_view digits = gate.substr(prefix.size());
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole rest must be a number of at least 1: "portal_2" gives 2, while "gate_main",
  // "portal_", "portal_2x", "portal_0" and a number too large all give 1.
  return ec == std::errc{} && end == digits.data() + digits.size() && n >= 1 ? n : 1;
}

proto::Welcome MakeFloorWelcome(int64_t dungeon) {
  (void)dungeon;  // every dungeon's floor has the same plan for now
  proto::Welcome w;
  w.Cols = static_cast<int64_t>(std::string(kLayout[0]).size());
  w.Rows = static_cast<int64_t>(std::size(kLayout));
  w.Cell = kCell;
  w.WorldW = static_cast<double>(w.Cols) * kCell;
  w.WorldH = static_cast<double>(w.Rows) * kCell;
  w.TickHz = 30;
  for (const char* row : kLayout) {
    for (const char* p = row; *p; ++p) w.Walk.push_back(*p == '.');
  }
  return w;
}

std::vector<proto::StructureSnap> MakeFloorProps() {
  std::vector<proto::StructureSnap> props(3);
  props[0].ID = std::string(kExtractGate);
  props[0].Prop = "gate";
  props[0].X = 160;
  props[0].Y = 160;
  props[0].Radius = 32;
  props[1].ID = "floor_rubble";
  props[1].Prop = "rubble";
  props[1].X = 1344;
  props[1].Y = 1024;
  props[1].Radius = 16;
  props[2].ID = "floor_column";
  props[2].Prop = "column_broken";
  props[2].X = 1120;
  props[2].Y = 192;
  props[2].Radius = 14;
  for (proto::StructureSnap& s : props) s.Permanent = true;
  return props;
}

void FloorSpawnPoint(int index, double& x, double& y) {
  x = 288 + 40 * (index % 4);
  y = 416 + 40 * ((index / 4) % 3);
}

}  // namespace vantrel::relay
