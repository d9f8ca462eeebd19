// The application icon: the four frequencies set around the humming core, on the cut-corner
// panel of the game's menus. Every size is drawn from the same shapes on a 64-unit grid, each
// pixel covered by 4 × 4 samples, so small icons stay clean and large ones sharp.
#include <algorithm>
#include <array>
#include <cmath>

#include "sheets.h"

namespace vantrel::assetgen {

namespace {

struct point {
  float x = 0, y = 0;
};

// Up to eight corners of a convex polygon, in either winding.
struct convex {
  std::array<point, 8> p{};
  int n = 0;

  bool contains(float x, float y) const {
    bool pos = false, neg = false;
    for (int i = 0; i < n; ++i) {
      const point a = p[i], b = p[(i + 1) % n];
      const float cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
      pos = pos || cross > 0;
      neg = neg || cross < 0;
    }
    return !(pos && neg);
  }
};

// A rectangle with its four corners cut by `cut` (the menus' chamfered panel).
convex chamfer(float x, float y, float w, float h, float cut) {
  return {{{{x + cut, y}, {x + w - cut, y}, {x + w, y + cut}, {x + w, y + h - cut},
            {x + w - cut, y + h}, {x + cut, y + h}, {x, y + h - cut}, {x, y + cut}}},
          8};
}

convex diamond(float cx, float cy, float r) { return {{{{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}}}, 4}; }

convex scaled(convex c, float u) {
  for (int i = 0; i < c.n; ++i) c.p[i] = {c.p[i].x * u, c.p[i].y * u};
  return c;
}

// Blends `col` over every pixel by the share of its 16 samples inside the polygon.
void fill(Canvas& c, const convex& shape, RGB col) {
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      int inside = 0;
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) inside += shape.contains(x + (i + 0.5f) / 4, y + (j + 0.5f) / 4) ? 1 : 0;
      if (inside > 0) c.blend(x, y, withAlpha(col, static_cast<uint8_t>(col.a * inside / 16)));
    }
  }
}

// A smooth radial light added inside the panel: alpha `a` at the centre, 0 at radius r.
void light(Canvas& c, float cx, float cy, float r, RGB col, float a) {
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
      if (d >= 1) continue;
      c.blend(x, y, withAlpha(col, static_cast<uint8_t>(std::lround(255 * a * (1 - d) * (1 - d)))));
    }
  }
}

}  // namespace

Canvas appIcon(int size) {
  Canvas c(size, size);
  const float u = size / 64.0f;  // one unit of the 64-unit design grid

  // The panel: a gold rim around the dark menu fill, with a faint cyan light inside.
  fill(c, scaled(chamfer(2, 2, 60, 60, 13), u), {255, 204, 102});
  fill(c, scaled(chamfer(4.5f, 4.5f, 55, 55, 12), u), {18, 14, 26});
  light(c, 32 * u, 32 * u, 27 * u, {60, 214, 255}, 0.22f);

  // The four frequencies: Water above, Fire to the right, Earth below, Lightning to the left,
  // each a gem with its own glow and a bright facet.
  struct gem {
    float x, y;
    RGB colour;
  };
  static constexpr std::array<gem, 4> kGems = {{{32, 15, {74, 141, 255}},
                                                {49, 32, {255, 106, 42}},
                                                {32, 49, {166, 122, 74}},
                                                {15, 32, {255, 240, 74}}}};
  for (const gem& g : kGems) {
    light(c, g.x * u, g.y * u, 11 * u, g.colour, 0.55f);
    fill(c, scaled(diamond(g.x, g.y, 7.5f), u), shade(g.colour, 0.55f));
    fill(c, scaled(diamond(g.x, g.y, 6), u), g.colour);
    fill(c, scaled(diamond(g.x - 1.5f, g.y - 1.5f, 2.2f), u), mix(g.colour, {255, 255, 255}, 0.65f));
  }

  // The core that still hums, and the threads that bind the four to it.
  for (const gem& g : kGems) {
    const float dx = (32 - g.x) / 17, dy = (32 - g.y) / 17;  // a unit step towards the core
    const float ox = dy * 0.9f, oy = dx * 0.9f;              // half the thread's width, across it
    const point a{g.x + dx * 8, g.y + dy * 8}, b{32 - dx * 6, 32 - dy * 6};
    fill(c, scaled({{{{a.x - ox, a.y - oy}, {b.x - ox, b.y - oy}, {b.x + ox, b.y + oy}, {a.x + ox, a.y + oy}}}, 4}, u),
         withAlpha(mix(g.colour, {255, 255, 255}, 0.3f), 200));
  }
  light(c, 32 * u, 32 * u, 12 * u, {160, 240, 255}, 0.8f);
  fill(c, scaled(diamond(32, 32, 5.5f), u), {108, 231, 255});
  fill(c, scaled(diamond(32, 32, 3), u), {240, 252, 255});
  return c;
}

}  // namespace vantrel::assetgen
