// Derelict decor: generation from the grid and drawing.
#include "client/draw/decor.h"

#include <algorithm>
#include <cmath>

#include "client/draw/camera.h"
#include "client/draw/floor.h"
#include "client/draw/fx_layer.h"
#include "client/draw/shadows.h"
#include "client/shell/game.h"
#include "client/world/predict.h"

namespace vantrel::client {

// Turns a walk grid and a dungeon number into floor decals and standing props, then culls and
// draws them. The rebuild step compares a signature while holding the lock and, when it differs,
// regenerates the lists from a private copy of the walk cells. The result sits in the draw caches,
// where the drawing methods read it, so a rebuild has to come before them when the map changes.
// Generation runs row by row, and the row start indexes it records let culling jump straight to
// the rows near the canvas. Choices come from hashing cell coordinates, with no random state, so
// equal input gives equal decor.
uint32_t hash32(int64_t x, int64_t y, int64_t z) {
  // Going through uint64_t makes negative values wrap instead of depending on signed arithmetic:
  // -1 becomes 4294967295.
  const auto u = [](int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v)); };
  uint32_t h = (u(x) * 73856093u) ^ (u(y) * 19349663u) ^ (u(z) * 83492791u);
  // The shifts fold high bits into the low ones, which matter because callers take small
  // remainders and single bits of the result.
  h ^= h >> 13;
  h *= 1540483477u;
  h ^= h >> 15;
  return h;
}

// The result indexes the first dimension of kCrates and kLargeItem, so it has to stay within 0..2.
int crateColorForBand(int variant) {
  switch (variant) {
    case 0: return 1;
    case 1: return 0;
    default: return 2;
  }
}

namespace {

// The number of cells of the grid; 0 for a negative size.
uint64_t cellCount(const WalkGrid& grid) {
  // The signs are tested before the casts, since a negative size would turn into a huge unsigned
  // count.
  if (grid.dgCols <= 0 || grid.dgRows <= 0) return 0;
  return static_cast<uint64_t>(grid.dgCols) * static_cast<uint64_t>(grid.dgRows);
}

// Regions of the prop sheet.
constexpr srcRect kMarkH{984, 507, 24, 9}, kMarkHAlt{928, 507, 24, 9};
constexpr srcRect kMarkV{963, 520, 9, 24}, kMarkVAlt{963, 480, 9, 23};
constexpr srcRect kDebris[10] = {{859, 376, 10, 15}, {875, 376, 11, 15}, {890, 376, 11, 15},
                                 {907, 376, 10, 15}, {923, 376, 11, 15}, {940, 376, 8, 15},
                                 {955, 376, 9, 15},  {971, 376, 10, 15}, {988, 376, 11, 15},
                                 {1004, 376, 8, 15}};
// First index: crate colour. Second: the short or the tall crate, 24 or 32 sheet pixels high.
constexpr srcRect kCrates[3][2] = {{{64, 392, 16, 24}, {96, 384, 16, 32}},
                                   {{440, 392, 16, 24}, {472, 384, 16, 32}},
                                   {{64, 624, 16, 24}, {96, 616, 16, 32}}};
// The tallest props: 64 sheet pixels at 1.6 are 102.4 world units, which kDecorCullMargin has to
// exceed.
constexpr srcRect kLargeItem[3] = {{128, 444, 47, 64}, {504, 444, 47, 64}, {128, 676, 47, 64}};
constexpr srcRect kFittings[3] = {{704, 86, 24, 35}, {664, 96, 24, 25}, {528, 104, 24, 26}};

// A drawn decal: 0.7 opacity unless it says otherwise.
constexpr float kDecalAlpha = 0.7f;
// Sheet pixels of a prop per world unit.
constexpr double kPropScale = 1.6;

}  // namespace

uint64_t derelictDecorSignature(const WalkGrid& grid, int64_t dungeon) {
  const uint64_t n = cellCount(grid);
  // The hash is widened before the shift, so none of its bits fall off; it fills bits 20 to 51.
  uint64_t s = (static_cast<uint64_t>(hash32(grid.dgCols, grid.dgRows, dungeon)) << 20) ^ n;
  if (grid.dgWalk == nullptr) return s;
  const std::vector<bool>& walk = *grid.dgWalk;
  // The walk list may be shorter than the grid's size suggests, so sampling stops at the shorter
  // of the two.
  const uint64_t inList = std::min<uint64_t>(n, walk.size());
  for (uint64_t i = 0; i < inList; i += 37) {
    // The remainder keeps the shift below the width of the word: cell 74 flips bit 11.
    if (walk[i]) s ^= uint64_t{1} << (i % 63);
  }
  return s;
}

// Everything is cleared first, so the early return leaves empty row indexes, which the culling and
// drawing code takes as nothing to show.
void buildDerelictDecor(const WalkGrid& grid, int64_t dungeon, derelictDecor& out) {
  out.decorProps.clear();
  out.decorDecals.clear();
  out.propRowStart.clear();
  out.decalRowStart.clear();
  out.decalReachRows = 0;
  out.dgCell = grid.dgCell;
  out.variant = derelictVariant(derelictBand(dungeon));
  if (grid.dgWalk == nullptr || grid.dgWalk->empty() || !(grid.dgCell > 0) ||
      cellCount(grid) == 0) {
    return;
  }
  const int v = out.variant;
  const int cc = crateColorForBand(v);
  const double cell = grid.dgCell;
  double reach = 0;  // the largest half height of a decal, world units
  // Decals are added through this helper so that reach accounts for them. One pushed directly
  // could be taller than decalReachRows allows for and vanish while still partly on the canvas.
  auto decal = [&](double cx, double cy, srcRect src, double targetW, bool tiles, float alpha) {
    out.decorDecals.push_back({cx, cy, src, targetW, tiles, alpha});
    reach = std::max(reach, 0.5 * targetW * src.h / src.w);
  };
  out.propRowStart.reserve(static_cast<std::size_t>(grid.dgRows) + 1);
  out.decalRowStart.reserve(static_cast<std::size_t>(grid.dgRows) + 1);
  for (int64_t row = 0; row < grid.dgRows; ++row) {
    // Both starts are recorded before the row's cells are visited, so a row without decor repeats
    // the next row's start: three props in row 0 and none in row 1 give 0, 3, 3.
    out.propRowStart.push_back(static_cast<uint32_t>(out.decorProps.size()));
    out.decalRowStart.push_back(static_cast<uint32_t>(out.decorDecals.size()));
    for (int64_t col = 0; col < grid.dgCols; ++col) {
      if (!cellWalkable(grid, col, row)) continue;
      // The addition is done unsigned because adding 1 to the largest int64_t would be signed
      // overflow.
      const uint32_t h = hash32(col, row, static_cast<int64_t>(static_cast<uint64_t>(dungeon) + 1));
      // A second value from the same hash: remainders of h decide whether a cell gets decor, while
      // q picks among the kinds.
      const uint32_t q = h / 7;
      // At the border these ask for row or column -1 and one past the last, so cellWalkable has to
      // accept coordinates outside the grid.
      const bool up = cellWalkable(grid, col, row - 1);
      const bool down = cellWalkable(grid, col, row + 1);
      const bool left = cellWalkable(grid, col - 1, row);
      const bool right = cellWalkable(grid, col + 1, row);
      const double cx = (static_cast<double>(col) + 0.5) * cell;
      const double cy = (static_cast<double>(row) + 0.5) * cell;
      const bool alt = (h & (1u << 8)) != 0;
      const bool corridorH = !up && !down && left && right;
      const bool corridorV = up && down && !left && !right;
      if (corridorH || corridorV) {
        // The mark is tested first, so h = 258, divisible by both 6 and 43, gives a mark, while h
        // = 43 gives debris with q = 6.
        if (h % 6 == 0) {
          const srcRect mark = corridorH ? (alt ? kMarkHAlt : kMarkH) : (alt ? kMarkVAlt : kMarkV);
          decal(cx, cy, mark, 0.5 * cell, false, kDecalAlpha);
        } else if (h % 43 == 0) {
          decal(cx, cy, kDebris[q % 10], 0.42 * cell, false, kDecalAlpha);
        }
        // Straight passages one cell wide end here, so they get flat decals but no standing props.
        continue;
      }
      // Straight corridors are already gone, so two closed sides here mean a corner.
      const int closed = !up + !down + !left + !right;
      if (closed == 0 && h % 47 == 0) {
        const srcRect hatch{162, 274 + DerelictTiles::kVariantStride * v, 36, 36};
        decal(cx, cy, hatch, 0.92 * cell, true, 0.95f);
      } else if ((closed == 1 || closed == 2) && h % 100 < 16) {
        // Against the closed side: up before down, right before left.
        const double y = !up ? cy - 0.3 * cell : !down ? cy + 0.3 * cell : cy;
        // The two axes shift independently: in a cell of 100 units closed above and on the right,
        // the prop stands 30 units right of the centre and 30 above it.
        const double x = !right ? cx + 0.3 * cell : !left ? cx - 0.3 * cell : cx;
        const uint32_t d = q % 10;
        const srcRect crate = kCrates[cc][(h / 13) % 2];
        // An open cell above leaves no wall to stand against or hang on, so the larger items and
        // fittings need `up` to be false. For h = 114 with the upper side closed, 14 passes the 16
        // in 100 test, q is 16 and d is 6: a large item.
        if (d <= 4 || up) {
          out.decorProps.push_back({x, y, crate});
        } else if (d <= 6) {
          out.decorProps.push_back({x, y, kLargeItem[cc]});
        } else {
          // Hung on the wall above the cell's centre.
          out.decorProps.push_back({cx, cy - 0.42 * cell, kFittings[(h / 17) % 3]});
        }
      }
    }
  }
  // The closing entry gives the last row an end, so row r can be read as the slice from start r to
  // start r + 1.
  out.propRowStart.push_back(static_cast<uint32_t>(out.decorProps.size()));
  out.decalRowStart.push_back(static_cast<uint32_t>(out.decorDecals.size()));
  // An upright corridor mark is 0.5 cell wide and 24/9 as tall, so it reaches 0.67 cell from its
  // centre and rounds up to 1 row.
  out.decalReachRows = static_cast<int64_t>(std::ceil(reach / cell));
}

namespace {

// The grid rows [first, last] (clamped to the index) whose points can lie within `margin`
// canvas pixels of a canvas h pixels tall, widened by `extra` rows; false when none can.
bool rowSpan(const std::vector<uint32_t>& rowStart, double dgCell, const CameraView& cam, int h,
             double margin, int64_t extra, int64_t& first, int64_t& last) {
  // The closing entry is not a row. The cast comes before the subtraction, so an empty index gives
  // -1 and is refused below.
  const auto rows = static_cast<int64_t>(rowStart.size()) - 1;
  const double z = cam.camZoom;
  // The negated comparisons refuse NaN as well as zero and negative values.
  if (rows <= 0 || !(dgCell > 0) || !(z > 0) || !std::isfinite(z)) return false;
  // Solves the canvas position for world y. With camY 1000, zoom 2, no shake or margin and h =
  // 720, the span is 820 to 1180, which is rows 8 to 11 for cells of 100.
  const double y0 = cam.camY + (-margin - 360 - cam.shakeOffY) / z;
  const double y1 = cam.camY + (h + margin - 360 - cam.shakeOffY) / z;
  if (!std::isfinite(y0) || !std::isfinite(y1)) return false;
  const double r0 = std::floor(y0 / dgCell) - static_cast<double>(extra);
  const double r1 = std::floor(y1 / dgCell) + static_cast<double>(extra);
  // Range checks and clamping are done on doubles, because converting one that does not fit into
  // int64_t is undefined.
  if (r1 < 0 || r0 > static_cast<double>(rows - 1)) return false;
  first = r0 < 0 ? 0 : static_cast<int64_t>(r0);
  last = r1 > static_cast<double>(rows - 1) ? rows - 1 : static_cast<int64_t>(r1);
  return first <= last;
}

}  // namespace

void visibleDecorProps(const derelictDecor& d, const CameraView& cam, int w, int h,
                       std::vector<decorDepth>& out) {
  out.clear();
  if (d.decorProps.empty() || d.propRowStart.size() < 2) return;
  const double m = kDecorCullMargin * cam.camZoom;
  int64_t first = 0, last = -1;
  // No extra rows are needed: a prop stands at most 0.42 cell from its cell's centre, so its foot
  // stays in its own row. Larger offsets would need a wider span.
  if (!rowSpan(d.propRowStart, d.dgCell, cam, h, m, 0, first, last)) return;
  const uint32_t end = d.propRowStart[static_cast<std::size_t>(last) + 1];
  for (uint32_t i = d.propRowStart[static_cast<std::size_t>(first)]; i < end; ++i) {
    const decorProp& p = d.decorProps[i];
    const ScreenPt s = worldToScreen(cam, p.wx, p.wy);
    if (s.x < -m || s.x > w + m || s.y < -m || s.y > h + m) continue;
    // The foot's world y is the depth. The index refers to the current list, so it loses its
    // meaning once the decor is rebuilt.
    out.push_back({p.wy, static_cast<int64_t>(i)});
  }
}

void drawDecorDecals(engine::Image& dst, const CameraView& cam, const derelictDecor& d,
                     const engine::Image* sheet, const engine::Image* hatch) {
  if (d.decorDecals.empty() || d.decalRowStart.size() < 2) return;
  int64_t first = 0, last = -1;
  // The margin is 0, so the extra rows have to bring in decals centred off the canvas that still
  // reach into it; the box test in the loop drops the surplus.
  if (!rowSpan(d.decalRowStart, d.dgCell, cam, dst.Height(), 0, d.decalReachRows + 1, first,
               last)) {
    return;
  }
  const uint32_t end = d.decalRowStart[static_cast<std::size_t>(last) + 1];
  const double z = cam.camZoom;
  const double w = dst.Width(), h = dst.Height();
  for (uint32_t i = d.decalRowStart[static_cast<std::size_t>(first)]; i < end; ++i) {
    const decorDecal& dc = d.decorDecals[i];
    if (dc.src.w <= 0) continue;
    const engine::Image* from = dc.tilesSrc ? hatch : sheet;
    if (from == nullptr || from->Empty()) continue;
    const double k = dc.targetW * z / dc.src.w;
    const double halfW = 0.5 * dc.src.w * k, halfH = 0.5 * dc.src.h * k;
    const ScreenPt p = worldToScreen(cam, dc.cx, dc.cy);
    if (p.x + halfW < 0 || p.x - halfW > w || p.y + halfH < 0 || p.y - halfH > h) continue;
    // A hatch decal draws the whole hatch image; its src then contributes only the width and
    // height used for scale and centring.
    const engine::Image img = dc.tilesSrc ? *from : dc.src.sub(*from);
    if (img.Empty()) continue;
    const float a = dc.alpha == 0 ? kDecalAlpha : dc.alpha;
    engine::DrawImageOptions op;
    op.geom.Scale(k, k);
    op.geom.Translate(p.x - halfW, p.y - halfH);
    op.colorScale = {a, a, a, a};
    engine::DrawImage(dst, img, op);
  }
}

void drawDecorProp(engine::Image& dst, const CameraView& cam, const engine::Image& sheet,
                   const decorProp& p) {
  if (sheet.Empty()) return;
  // Drawn before the prop so that the prop covers it. A crate 16 pixels wide gets a radius of
  // about 10.75 world units.
  drawContactShadow(dst, cam, p.wx, p.wy, kPropScale * p.src.w * 0.42);
  const engine::Image img = p.src.sub(sheet);
  if (img.Empty()) return;
  const double scale = kPropScale * cam.camZoom;
  const ScreenPt s = worldToScreen(cam, p.wx, p.wy);
  engine::DrawImageOptions op;
  op.geom.Scale(scale, scale);
  op.geom.Translate(s.x - 0.5 * p.src.w * scale, s.y - p.src.h * scale);
  engine::DrawImage(dst, img, op);
}

void Game::rebuildDerelictDecorIfNeeded() {
  derelictDecor& d = drawCaches().decor;
  std::vector<bool> walk;
  WalkGrid grid;
  int64_t dungeon = 0;
  {
    // The lock covers the world and view reads. The decor cache is also written after it is
    // released, so mu does not protect the cache.
    MutexLock lock(mu);
    if (world.dgWalk.empty()) {
      if (d.built || !d.decorProps.empty() || !d.decorDecals.empty()) {
        d.decorProps.clear();
        d.decorDecals.clear();
        d.propRowStart.clear();
        d.decalRowStart.clear();
      }
      d.decorSig = 0;
      d.built = false;
      return;
    }
    grid = walkGrid();
    dungeon = view.dungeon;
    const uint64_t s = derelictDecorSignature(grid, dungeon);
    // The built flag is needed as well, since a reset stores 0 and a grid's signature could also
    // be 0.
    if (s == d.decorSig && d.built) return;
    d.decorSig = s;
    // Generation reads its own copy, so the network task is not held up by it.
    walk = world.dgWalk;
    // Generation runs after the lock is released, so the grid has to point at the local copy by
    // then.
    grid.dgWalk = &walk;
  }
  buildDerelictDecor(grid, dungeon, d);
  // Also set when generation found nothing to place, which keeps such a map from being regenerated
  // on each call.
  d.built = true;
}

void Game::drawDerelictDecals(engine::Image& dst, const CameraView& cam) {
  const derelictDecor& d = drawCaches().decor;
  if (d.decorDecals.empty() || !assets) return;
  // A missing prop sheet is passed as null instead of ending the method, so hatch decals can still
  // be drawn.
  const engine::Image* sheet = assets->DerelictProps.Empty() ? nullptr : &assets->DerelictProps;
  const engine::Image* hatch = drawCaches().derelict.ensureDerelictHatch(d.variant, &assets->Derelict);
  drawDecorDecals(dst, cam, d, sheet, hatch);
}

void Game::drawDerelictProp(engine::Image& dst, const CameraView& cam, int64_t di) {
  const derelictDecor& d = drawCaches().decor;
  // The range check also covers an index gathered before the list was cleared or shortened.
  if (!assets || di < 0 || static_cast<uint64_t>(di) >= d.decorProps.size()) return;
  drawDecorProp(dst, cam, assets->DerelictProps, d.decorProps[static_cast<std::size_t>(di)]);
}

}  // namespace vantrel::client
