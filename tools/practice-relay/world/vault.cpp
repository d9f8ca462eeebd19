#include "world/vault.h"

#include <string>

#include "world/camp.h"

namespace vantrel::relay {

namespace {

constexpr double kCell = 64;

// The vault, one character per cell: '#' wall, '.' floor. Four pillar pairs frame the stations;
// the notch in the top wall is the sealed way up.
constexpr const char* kRoom[] = {
    "####################",
    "#........##........#",
    "#..................#",
    "#.##............##.#",
    "#.##............##.#",
    "#..................#",
    "#..................#",
    "#..................#",
    "#..................#",
    "#.##............##.#",
    "#.##............##.#",
    "#..................#",
    "#..................#",
    "####################",
};

}  // namespace

proto::Welcome MakeVaultWelcome() {
  proto::Welcome w;
  w.Cols = static_cast<int64_t>(std::string(kRoom[0]).size());
  w.Rows = static_cast<int64_t>(std::size(kRoom));
  w.Cell = kCell;
  w.WorldW = static_cast<double>(w.Cols) * kCell;
  w.WorldH = static_cast<double>(w.Rows) * kCell;
  w.TickHz = 30;
  for (const char* row : kRoom) {
    for (const char* p = row; *p; ++p) w.Walk.push_back(*p == '.');
  }
  w.DeviceX = 640;
  w.DeviceY = 448;
  // The same elements, in the same places around the device, as the camp's stations.
  w.Stations = {{448, 320, 1}, {832, 320, 2}, {448, 576, 3}, {832, 576, 4}};
  // No vendors, but the upgrade catalogue is the game's, the same everywhere.
  w.Upgrades = MakeCampWelcome().Upgrades;
  w.Tutorial = true;
  return w;
}

}  // namespace vantrel::relay
