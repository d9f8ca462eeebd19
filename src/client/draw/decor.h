// The derelict decor the client dresses a dungeon map with: floor decals and props along the
// walls, generated from the walk grid and the dungeon number, so every client shows the same.
#pragma once

#include <cstdint>
#include <vector>

#include "client/draw/assets.h"
#include "client/draw/camera.h"
#include "engine/image.h"

namespace vantrel::client {

struct WalkGrid;

// A flat marking on the floor, centred on (cx, cy) in world units.
struct decorDecal {
  double cx = 0, cy = 0;
  srcRect src;         // region of the prop sheet, or of the hatch image when tilesSrc
  double targetW = 0;  // drawn width in world units; the height follows the region's aspect
  bool tilesSrc = false;
  float alpha = 0;  // opacity; 0 means 0.7
};

// An upright prop standing on the world point (wx, wy), its bottom centre.
struct decorProp {
  double wx = 0, wy = 0;
  srcRect src;  // region of the prop sheet
};

// The decor of the current map and the signature of the grid it was built for (0 when reset).
// Both lists are in grid row order (rows top to bottom, columns left to right), and the row
// indexes let a frame reach the rows it shows without walking the whole map.
struct derelictDecor {
  std::vector<decorProp> decorProps;
  std::vector<decorDecal> decorDecals;
  uint64_t decorSig = 0;
  bool built = false;  // generated since the last reset, even if both lists came out empty
  int variant = 0;     // the tileset colour variant the lists were made for (the hatch's)
  double dgCell = 0;   // the cell size they were made for
  // propRowStart[r]: index of the first prop of grid row r or a later row; one entry per row
  // plus the end. The same for the decals.
  std::vector<uint32_t> propRowStart, decalRowStart;
  // How many rows above or below its own a decal may reach (its half height over the cell).
  int64_t decalReachRows = 0;
  // This frame's props that can show on the canvas: their depth and index into decorProps.
  std::vector<decorDepth> visibleProps;
};

// The integer hash the decor draws its choices from, arithmetic modulo 2^32:
// h = x·73856093 ^ y·19349663 ^ z·83492791; h ^= h >> 13; h *= 1540483477; h ^= h >> 15.
uint32_t hash32(int64_t x, int64_t y, int64_t z);

// The crate colour of a tileset colour variant: 0 → 1, 1 → 0, 2 → 2 (others 2).
int crateColorForBand(int variant);

// The cheap signature of a grid for a dungeon number: the hash of its size and the dungeon,
// shifted up 20 bits, XOR the cell count, XOR one bit per walkable cell among every 37th.
uint64_t derelictDecorSignature(const WalkGrid& grid, int64_t dungeon);

// Regenerates out's lists, row indexes, variant and cell size from the grid and the dungeon
// number alone (the signature and the built flag are left to the caller). Empty lists without
// a walk list or a positive cell size.
void buildDerelictDecor(const WalkGrid& grid, int64_t dungeon, derelictDecor& out);

// How far beyond the canvas edge, in world units, a prop's foot may stand and still be
// gathered for the sort: more than the tallest prop (64 sheet pixels at 1.6 world units each)
// and the widest one's half width and shadow.
inline constexpr double kDecorCullMargin = 128;

// The props of d whose foot lies within kDecorCullMargin world units of a canvas of w × h
// pixels, as (depth, index) in list order; only the rows near the canvas are visited.
void visibleDecorProps(const derelictDecor& d, const CameraView& cam, int w, int h,
                       std::vector<decorDepth>& out);

// Draws the decals of d that reach the canvas, in list order: each scaled to its targetW,
// centred on its point, all four channels times its alpha (0.7 for 0), nearest neighbour.
// sheet: the prop sheet, optional; hatch: the hatch image of d's variant, optional. Decals
// whose image is missing are skipped.
void drawDecorDecals(engine::Image& dst, const CameraView& cam, const derelictDecor& d,
                     const engine::Image* sheet, const engine::Image* hatch);

// Draws one prop from the prop sheet: a contact shadow of world radius 1.6·0.42·width, then the
// region scaled by 1.6·zoom with its bottom centre on the prop's point.
void drawDecorProp(engine::Image& dst, const CameraView& cam, const engine::Image& sheet,
                   const decorProp& p);

}  // namespace vantrel::client
