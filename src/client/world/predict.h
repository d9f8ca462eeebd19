// Client-side movement of the local player: it walks at once where the arrow keys point,
// blocked by the walk grid, and is pulled towards the server's position.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::client {

struct viewPlayer;

// A borrowed view of the welcome's walk grid: cell (c, r) is (*dgWalk)[c + r·dgCols], dgCell
// world units square. No list, an empty list or a zero cell size means nothing blocks.
struct WalkGrid {
  int64_t dgCols = 0, dgRows = 0;
  double dgCell = 0;
  const std::vector<bool>* dgWalk = nullptr;  // optional; not owned
};

// Whether a body centred at world (px, py) stands on walkable cells: its centre cell and the
// cells 14 units to the right, left, below and above must all lie inside the grid and be
// walkable. A cell beyond the end of the list is not walkable.
bool clientWalkable(const WalkGrid& grid, double px, double py);

// Moves the local player's view by one update of dt seconds in the direction (locVX, locVY),
// a unit vector or zero, then pulls it 12 % towards the server position (extrapolated while
// walking), snapping when more than 70 units (40 while downed) apart. Caller holds the lock.
void predictLocal(viewPlayer& v, double locVX, double locVY, const WalkGrid& grid, double dt);

}  // namespace vantrel::client
