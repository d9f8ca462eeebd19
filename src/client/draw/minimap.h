// The minimap panel in the top-right corner of the game screen: the whole map scaled into a
// 214 × 116 area, cleared rooms, dots for what stands on the floor, the boss diamond and the
// local player.
//
// The walkable cells are drawn into a cached image when the grid changes and only blitted on
// other frames, so a frame's cost follows the panel, not the map.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/image.h"
#include "proto/snapshot.h"

namespace vantrel::client {

// A dot on the minimap: world position, colour, and whether it is big (radius 3.5, else 2).
struct marker {
  double x = 0, y = 0;
  engine::Color col;
  bool big = false;
};

// The grid the minimap shows: columns, rows, cell size in world units, walkable flags row-major.
struct minimapGrid {
  int64_t cols = 0, rows = 0;
  double cell = 0;
  std::vector<bool> walk;
};

// How world points map into the map area: (ox + x·k, oy + y·k); m is a cell square's side.
// ok is false when the grid has no walkable cell.
struct minimapLayout {
  bool ok = false;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  double k = 0, ox = 0, oy = 0, m = 0;
};

// Everything one frame of the minimap shows besides the grid, copied under Game's lock.
struct minimapFrame {
  std::vector<marker> markers;  // in drawing order
  std::vector<proto::RoomRect> rooms;
  bool bossOnFloor = false, bossAlive = false;
  double bossX = 0, bossY = 0;
  std::optional<std::pair<double, double>> me;  // the local player's smoothed position
  double t = 0;  // wall-clock seconds, the clock of the boss ring's pulse
};

// The mapping of a grid into the map area, from its walkable cell centres.
minimapLayout minimapLayoutOf(const minimapGrid& g);

// What decides the cached cell layer: the grid's size, cell and walkable flags, and the size of
// the canvas it is clipped to. Cheap: the flags are hashed a machine word at a time.
uint64_t minimapGridKey(int64_t cols, int64_t rows, double cell, const std::vector<bool>& walk,
                        int canvasW, int canvasH);

// What the minimap keeps between frames: its cell layer, redrawn only when the grid changes
// (key), and the lists one frame reuses.
struct minimapCache {
  engine::Image cells;  // the cell squares as drawn on the canvas, cut to where they are
  int cellsX = 0, cellsY = 0;  // where cells sits on the canvas
  uint64_t key = 0;
  bool built = false;
  minimapGrid grid;      // the grid the layer was drawn from
  minimapLayout layout;  // and its mapping
  int64_t rebuilds = 0;  // times the cell layer was drawn
  minimapFrame frame;    // the frame's copy, capacity reused
};

// Redraws the cache's cell layer from cache.grid for a canvas of the given size.
void rebuildMinimapCells(minimapCache& cache, int canvasW, int canvasH);

// The panel from the cached cell layer (built for dst's size) and the frame's copy. Nothing
// when the grid has no walkable cell.
void drawMinimapPanel(engine::Image& dst, const minimapCache& cache, const minimapFrame& f);

// The same panel drawn from the grid directly, every cell each time (no cache).
void drawMinimapUncached(engine::Image& dst, const minimapGrid& g, const minimapFrame& f);

}  // namespace vantrel::client
