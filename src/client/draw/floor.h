// The ground of a map: floor cells, wall blocks, permanent wall bands and the cleared-room
// overlay, drawn from the walk grid with the floor and wall tiles of the tileset's colour
// variants.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "client/draw/camera.h"
#include "engine/image.h"
#include "proto/snapshot.h"

namespace vantrel::client {

struct DerelictTiles;
struct WalkGrid;

// The tileset band of a dungeon floor: floors 0–2 band 0, 3–5 band 1, 6–8 band 2, then again;
// negative floors count as 0.
int derelictBand(int64_t dungeon);
// The colour variant drawn for a band: 2, 1, 0 for bands 0, 1, 2.
int derelictVariant(int band);
// The longest side of a pre-composed cell image, in pixels: a huge cell is drawn from a
// mosaic of at most this size, scaled up.
inline constexpr double kMaxCellImageSide = 1024;
// Tiles of width w pixels along one cell's edge: dgCell / (1.6·w) rounded half away from zero,
// at least 1 and at most kMaxCellImageSide / w; 1 when w ≤ 0.
int derelictTilesPerCell(double dgCell, double w);

// Brightness of a walkable floor cell: 1 − 0.07 per orthogonal neighbour that is not walkable
// (outside the grid counts as not walkable).
double floorBrightness(const WalkGrid& grid, int64_t c, int64_t r);
// Brightness of a wall block: 1 with a walkable cell below, 0.82 with one left or right
// instead, 0.62 otherwise.
double wallBrightness(const WalkGrid& grid, int64_t c, int64_t r);

// The floor, wall and hatch images of each colour variant, pre-composed once and kept: the
// number of tiles per cell image is fixed by the cell size at its first use.
class derelictCellCache {
 public:
  // The n × n mosaic of the floor tile (n from derelictTilesPerCell); none above variant 2.
  const engine::Image* ensureDerelictFloorCell(int variant, const engine::Image& tile, double w,
                                               double dgCell);
  // A square of rows of the wall tile, the last row cut by the edge; none above variant 2.
  const engine::Image* ensureDerelictWallCell(int variant, const engine::Image& tile, double w,
                                              double h, double dgCell);
  // The 36 × 36 hatch of a variant; none outside 0..2 or without a sheet.
  const engine::Image* ensureDerelictHatch(int variant, const DerelictTiles* sheet);

 private:
  std::array<engine::Image, 3> floor_, wall_, hatch_;
};

// Draws a cell image over cell (c, r): scaled to dgCell world units, its top-left at the cell's
// projected corner, R, G and B times g.
void drawCellImage(engine::Image& dst, const CameraView& cam, const engine::Image& cell,
                   double dgCell, int64_t c, int64_t r, double g);

// A permanent wall segment from A to B as a flat band of thickness t world units, without
// anti-aliasing; nothing for a segment of no length.
void drawIsoWallPiece(engine::Image& dst, const CameraView& cam, double ax, double ay, double bx,
                      double by, double t);

// The cleared rooms as translucent green rectangles with an outline, pulsing with the menu
// clock menuT (seconds).
void drawClearedRoomRects(engine::Image& dst, const CameraView& cam,
                          const std::vector<proto::RoomRect>& rooms, double menuT);

}  // namespace vantrel::client
