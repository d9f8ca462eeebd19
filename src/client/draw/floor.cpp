/*
 * Draws the ground of the map: floor and wall cells, plain wall bands and the tint over cleared
 * rooms. For a floor or wall cell, a Game method copies the camera, cell size and colour variant
 * while it holds mu, then releases the lock and draws from those copies. The cell picture is a
 * tile mosaic taken from the shared cell cache, which builds it on first use. One scaled draw per
 * cell then places the mosaic and darkens it by a brightness worked out from the neighbouring
 * cells.
 */
#include "client/draw/floor.h"

#include <algorithm>
#include <cmath>

#include "client/draw/assets.h"
#include "client/draw/fx_layer.h"
#include "client/world/predict.h"
#include "client/draw/primitives.h"
#include "engine/raster.h"

namespace vantrel::client {

// The division groups three floors and the remainder wraps after nine: floor 7 gives 2, floor 9
// gives 3 % 3 = 0. Without the clamp, floor -4 would give band -1 and so variant 3, which the cell
// cache refuses.
int derelictBand(int64_t dungeon) { return static_cast<int>((std::max<int64_t>(dungeon, 0) / 3) % 3); }

int derelictVariant(int band) { return 2 - band; }

int derelictTilesPerCell(double dgCell, double w) {
  // Written as a negation so that a NaN width is caught too, before the divisions by w.
  if (!(w > 0)) return 1;
  // A cell of 128 units and a tile of 16 pixels give 128 / 25.6 = 5 tiles.
  const double n = std::round(dgCell / (w * 1.6));  // halves away from zero
  if (!(n >= 1)) return 1;
  // For w = 16 the cap is 1024 / 16 = 64 tiles. A tile wider than the limit would floor to 0, so
  // the cap is held at 1.
  const double most = std::max(std::floor(kMaxCellImageSide / w), 1.0);
  return static_cast<int>(std::min(n, most));
}

double floorBrightness(const WalkGrid& grid, int64_t c, int64_t r) {
  // Each negated test adds 0 or 1: two blocked sides give 1 - 0.14 = 0.86, four give 0.72.
  int k = 0;
  k += !cellWalkable(grid, c, r - 1);
  k += !cellWalkable(grid, c, r + 1);
  k += !cellWalkable(grid, c - 1, r);
  k += !cellWalkable(grid, c + 1, r);
  return 1 - 0.07 * k;
}

double wallBrightness(const WalkGrid& grid, int64_t c, int64_t r) {
  // The cell below is tested first, so a block open both below and to the side gets 1.0. The cell
  // above is not looked at: a block open only upwards gets 0.62.
  if (cellWalkable(grid, c, r + 1)) return 1.0;
  if (cellWalkable(grid, c - 1, r) || cellWalkable(grid, c + 1, r)) return 0.82;
  return 0.62;
}

namespace {

void drawUnscaled(engine::Image& dst, const engine::Image& src, double x, double y) {
  engine::DrawImageOptions op;
  op.geom.Translate(x, y);
  engine::DrawImage(dst, src, op);
}

}  // namespace

const engine::Image* derelictCellCache::ensureDerelictFloorCell(int variant,
                                                                const engine::Image& tile,
                                                                double w, double dgCell) {
  if (variant < 0 || variant > 2) return nullptr;
  engine::Image& slot = floor_[static_cast<std::size_t>(variant)];
  // A filled slot is returned whatever tile, w and dgCell are passed; they count only in the call
  // that builds the image.
  if (!slot.Empty()) return &slot;
  const int n = derelictTilesPerCell(dgCell, w);
  const int tw = static_cast<int>(w);
  engine::Image img(n * tw, n * tw);
  // An empty image is not stored, so a later call tries again.
  if (img.Empty()) return nullptr;
  for (int row = 0; row < n; ++row) {
    for (int col = 0; col < n; ++col) drawUnscaled(img, tile, tw * col, tw * row);
  }
  slot = std::move(img);
  return &slot;
}

const engine::Image* derelictCellCache::ensureDerelictWallCell(int variant,
                                                               const engine::Image& tile,
                                                               double w, double h,
                                                               double dgCell) {
  if (variant < 0 || variant > 2) return nullptr;
  engine::Image& slot = wall_[static_cast<std::size_t>(variant)];
  if (!slot.Empty()) return &slot;
  // h is the step of the row loop below: with a step of zero y would stay at 0 and the loop would
  // not end.
  if (!(w > 0) || !(h > 0)) return nullptr;
  const double s = derelictTilesPerCell(dgCell, w) * w;
  engine::Image img(static_cast<int>(s), static_cast<int>(s));
  if (img.Empty()) return nullptr;
  // With dgCell 128, w 16 and h 24 the side is 5 * 16 = 80: rows start at 0, 24, 48 and 72, and
  // only 8 pixels of the last one fit.
  for (double y = 0; y < s; y += h) {
    for (double x = 0; x < s; x += w) drawUnscaled(img, tile, x, y);
  }
  slot = std::move(img);
  return &slot;
}

const engine::Image* derelictCellCache::ensureDerelictHatch(int variant,
                                                            const DerelictTiles* sheet) {
  if (variant < 0 || variant > 2 || sheet == nullptr || sheet->Img.Empty()) return nullptr;
  engine::Image& slot = hatch_[static_cast<std::size_t>(variant)];
  if (!slot.Empty()) return &slot;
  engine::Image img(36, 36);
  // The negative offset brings sheet point (162, 274 + stride * variant) to the origin; the bounds
  // of the small image cut out the rest of the sheet.
  drawUnscaled(img, sheet->Img, -162, -(274 + DerelictTiles::kVariantStride * variant));
  slot = std::move(img);
  return &slot;
}

void drawCellImage(engine::Image& dst, const CameraView& cam, const engine::Image& cell,
                   double dgCell, int64_t c, int64_t r, double g) {
  if (cell.Empty()) return;
  // One factor, taken from the width, serves both axes, so the cell image has to be square. An
  // 80-pixel mosaic over a 128-unit cell at zoom 1 is scaled by 1.6. The check above keeps the
  // width from being zero here.
  const double scale = cam.camZoom * dgCell / cell.Width();
  const ScreenPt p =
      worldToScreen(cam, static_cast<double>(c) * dgCell, static_cast<double>(r) * dgCell);
  engine::DrawImageOptions op;
  op.geom.Scale(scale, scale);
  op.geom.Translate(p.x, p.y);
  const auto gf = static_cast<float>(g);
  op.colorScale = {gf, gf, gf, 1};
  engine::DrawImage(dst, cell, op);
}

void drawIsoWallPiece(engine::Image& dst, const CameraView& cam, double ax, double ay, double bx,
                      double by, double t) {
  const double L = std::hypot(bx - ax, by - ay);
  if (L == 0 || !std::isfinite(L)) return;
  // (ox, oy) is the segment's normal, half the thickness long. From (0, 0) to (10, 0) with t = 16
  // it is (0, 8), and the corners run (0, 8), (10, 8), (10, -8), (0, -8): round the outline, so
  // that the quad does not cross itself.
  const double ox = -(by - ay) / L * t / 2;
  const double oy = (bx - ax) / L * t / 2;
  const ScreenPt p0 = worldToScreen(cam, ax + ox, ay + oy);
  const ScreenPt p1 = worldToScreen(cam, bx + ox, by + oy);
  const ScreenPt p2 = worldToScreen(cam, bx - ox, by - oy);
  const ScreenPt p3 = worldToScreen(cam, ax - ox, ay - oy);
  auto f = [](double v) { return static_cast<float>(v); };
  fillQuad(dst, f(p0.x), f(p0.y), f(p1.x), f(p1.y), f(p2.x), f(p2.y), f(p3.x), f(p3.y),
           {80, 86, 102, 255});
}

void drawClearedRoomRects(engine::Image& dst, const CameraView& cam,
                          const std::vector<proto::RoomRect>& rooms, double menuT) {
  // e swings between 0.70 and 1.00, which moves the fill's alpha between about 35 and 38 and the
  // edge's between about 71 and 80.
  const double e = 0.85 + 0.15 * std::sin(1.3 * menuT);
  const Color fill{58, 122, 66, static_cast<uint8_t>(10 * e + 28)};
  const Color edge{90, 192, 106, static_cast<uint8_t>(30 * e + 50)};
  const auto z = static_cast<float>(cam.camZoom);
  for (const proto::RoomRect& room : rooms) {
    const ScreenPt p = worldToScreen(cam, room.X, room.Y);
    const auto sx = static_cast<float>(p.x), sy = static_cast<float>(p.y);
    const auto w = static_cast<float>(room.W * cam.camZoom);
    const auto h = static_cast<float>(room.H * cam.camZoom);
    engine::FillRect(dst, sx, sy, w, h, fill, false);
    engine::StrokeRect(dst, sx, sy, w, h, 1.5f * z, edge, false);
  }
}

void Game::drawTopFloor(engine::Image& dst) {
  if (!assets || assets->Derelict.Img.Empty()) return;
  worldDrawCache& cache = drawCaches();
  cache.floorCells.clear();
  CameraView cam;
  double dgCell = 0;
  int variant = 0;
  {
    // The walk grid is read only inside this block. The cells to draw leave it as plain values in
    // floorCells, a list reused between frames.
    MutexLock lock(mu);
    if (world.dgWalk.empty() || !(world.dgCell > 0)) return;
    cam = gameCamera(*this);
    dgCell = world.dgCell;
    variant = derelictVariant(derelictBand(view.dungeon));
    const WalkGrid grid = walkGrid();
    const CellBounds b = visibleCellBounds(cam, world.dgCols, world.dgRows, dgCell);
    for (int64_t r = b.minRow; r <= b.maxRow; ++r) {
      for (int64_t c = b.minCol; c <= b.maxCol; ++c) {
        if (cellWalkable(grid, c, r)) cache.floorCells.push_back({c, r, floorBrightness(grid, c, r)});
      }
    }
  }
  const engine::Image tile = assets->Derelict.Floor(variant);
  if (tile.Width() <= 0) return;
  const engine::Image* cell =
      cache.derelict.ensureDerelictFloorCell(variant, tile, tile.Width(), dgCell);
  if (cell == nullptr) return;
  for (const auto& fc : cache.floorCells) drawCellImage(dst, cam, *cell, dgCell, fc.c, fc.r, fc.g);
}

void Game::drawTopWall(engine::Image& dst, int64_t col, int64_t row) {
  if (!assets || assets->Derelict.Img.Empty()) return;
  CameraView cam;
  double dgCell = 0, g = 1;
  int variant = 0;
  {
    MutexLock lock(mu);
    if (!(world.dgCell > 0)) return;
    cam = gameCamera(*this);
    dgCell = world.dgCell;
    variant = derelictVariant(derelictBand(view.dungeon));
    g = wallBrightness(walkGrid(), col, row);
  }
  const engine::Image tile = assets->Derelict.Wall(variant);
  if (tile.Width() <= 0 || tile.Height() <= 0) return;
  // The tile steps are fixed at 16 by 24 here, whereas the floor uses the width its tile reports.
  const engine::Image* cell =
      drawCaches().derelict.ensureDerelictWallCell(variant, tile, 16, 24, dgCell);
  if (cell == nullptr) return;
  drawCellImage(dst, cam, *cell, dgCell, col, row, g);
}

void Game::drawClearedRooms(engine::Image& dst) {
  std::vector<proto::RoomRect> rooms;
  CameraView cam;
  {
    MutexLock lock(mu);
    if (view.clearedRooms.empty()) return;
    // Copied so that the drawing below does not hold the lock.
    rooms = view.clearedRooms;
    cam = gameCamera(*this);
  }
  drawClearedRoomRects(dst, cam, rooms, menu.menuT);
}

}  // namespace vantrel::client
