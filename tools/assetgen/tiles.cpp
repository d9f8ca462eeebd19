// Floor and wall tiles, the small dungeon tileset and the animated light props.
#include <cmath>

#include "sheets.h"

namespace vantrel::assetgen {

namespace {

// Base colours of one variant. The tile functions derive highlights and shadows from them with
// shade, so changing an entry here recolours its whole band.
struct variantPalette {
  RGB floor, wall, accent;
};

// Variant 0 is rust and amber, 1 teal, 2 cold steel blue.
constexpr variantPalette kVariants[3] = {
    {{112, 92, 80}, {84, 68, 62}, {232, 146, 64}},
    {{76, 104, 100}, {56, 78, 78}, {92, 216, 180}},
    {{80, 90, 112}, {60, 68, 88}, {104, 176, 240}},
};

// A deck plate, 16 × 16, bevelled so that a mosaic of them shows clean seams.
void floorTile(Canvas& c, int ox, int oy, const variantPalette& p, int v) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The noise uses coordinates inside the tile, so equal v gives an identical plate wherever
      // it is placed. The factor starts between 0.94 and 1.06, and the cases below multiply onto
      // it.
      float f = 0.94f + 0.12f * noise01(x, y, 11 + v);
      if ((x + y) % 4 == 0 && x > 3 && x < 12 && y > 3 && y < 12) f *= 1.12f;  // tread
      // Light falls from the top left. The top right corner meets both edge rules and gets 1.18 *
      // 0.68, about 0.8.
      if (y == 0 || x == 0) f *= 1.18f;
      if (y == 15 || x == 15) f *= 0.68f;
      c.set(ox + x, oy + y, shade(p.floor, f));
    }
  }
  for (int cy : {2, 13}) {
    for (int cx : {2, 13}) {
      c.set(ox + cx, oy + cy, shade(p.floor, 1.45f));
      c.set(ox + cx, oy + cy + 1, shade(p.floor, 0.6f));
    }
  }
}

// A wall block, 16 × 24: a lit cap over a panelled face with a strip of light.
void wallTile(Canvas& c, int ox, int oy, const variantPalette& p, int v) {
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 16; ++x) {
      float f = 0.95f + 0.1f * noise01(x, y, 23 + v);
      RGB base = p.wall;
      if (y < 6) {
        base = shade(p.wall, 1.35f);  // the cap
        if (y == 0) f *= 1.2f;
        if (y == 5) f *= 0.8f;
      } else {
        if (x == 0) f *= 1.12f;
        if (x == 15 || y == 23) f *= 0.62f;
        // A dark column beside a lit one reads as a groove between two panels.
        if (x == 7) f *= 0.7f;   // panel seam
        if (x == 8) f *= 1.1f;
      }
      c.set(ox + x, oy + y, shade(base, f));
    }
  }
  for (int x = 2; x < 14; ++x) {
    // Skips the seam columns, which splits the light strip into two pieces of five pixels, 2 to 6
    // and 9 to 13.
    if (x == 7 || x == 8) continue;
    c.set(ox + x, oy + 13, p.accent);
    c.set(ox + x, oy + 14, shade(p.accent, 0.6f));
  }
  for (int bx : {2, 12}) {
    c.set(ox + bx, oy + 8, shade(p.wall, 1.6f));
    c.set(ox + bx, oy + 19, shade(p.wall, 1.6f));
  }
}

// A floor hatch, 36 × 36: hazard-striped frame around a round vented cover.
void hatch(Canvas& c, int ox, int oy, const variantPalette& p) {
  const RGB yellow{226, 178, 46}, dark{38, 36, 40};
  for (int y = 0; y < 36; ++y) {
    for (int x = 0; x < 36; ++x) {
      const bool border = x < 4 || y < 4 || x > 31 || y > 31;
      RGB col = shade(p.floor, 0.8f);
      // Stripes are diagonals four pixels wide: x + y from 0 to 3 is yellow, 4 to 7 dark, and so
      // on.
      if (border) col = ((x + y) / 4) % 2 == 0 ? yellow : dark;
      if (x == 0 || y == 0) col = shade(col, 1.2f);
      if (x == 35 || y == 35) col = shade(col, 0.6f);
      c.set(ox + x, oy + y, col);
    }
  }
  // The discs go from large to small, each overwriting the last, so only a thin dark ring of this
  // one remains.
  c.ellipse(ox + 18.0f, oy + 18.0f, 11.5f, 11.5f, shade(p.wall, 0.7f));
  c.ellipse(ox + 18.0f, oy + 18.0f, 10.5f, 10.5f, shade(p.floor, 1.1f));
  for (int k = 0; k < 8; ++k) {  // vent slats
    const float a = k * 3.14159265f / 4;
    // Each slat runs from radius 3 to radius 9 in 45 degree steps; k = 1 goes from (20, 20) to
    // (24, 24) within the hatch.
    c.line(ox + 18 + static_cast<int>(std::lround(std::cos(a) * 3)), oy + 18 + static_cast<int>(std::lround(std::sin(a) * 3)),
           ox + 18 + static_cast<int>(std::lround(std::cos(a) * 9)), oy + 18 + static_cast<int>(std::lround(std::sin(a) * 9)),
           shade(p.floor, 0.6f));
  }
  // Must follow the slats, because the hub covers the inner ends of some, such as the one starting
  // at (15, 18).
  c.ellipse(ox + 18.0f, oy + 18.0f, 3.0f, 3.0f, shade(p.wall, 0.9f));
  c.set(ox + 17, oy + 17, p.accent);
  // k % 2 picks the side and k / 2 the row, which puts one light in each corner of the frame.
  for (int k = 0; k < 4; ++k) c.set(ox + (k % 2 ? 30 : 5), oy + (k / 2 ? 30 : 5), p.accent);
}

}  // namespace

Canvas derelictTileset() {
  Canvas c(688, 3 * 344);
  for (int v = 0; v < 3; ++v) {
    const int oy = 344 * v;
    const variantPalette& p = kVariants[v];
    // Positions are the same in each band, so a tile of variant v lies 344 * v lower: this floor
    // plate is at y 272, 616 and 960.
    floorTile(c, 56, 272 + oy, p, v);
    wallTile(c, 652, 38 + oy, p, v);
    hatch(c, 162, 274 + oy, p);
    // A strip of spare floor and wall tiles, so the sheet reads as a tileset.
    for (int k = 0; k < 4; ++k) {
      // Steps of 3 keep the noise seeds of the variants apart: variant 1 uses 1, 4, 7 and 10. With
      // k = 0 the seed matches the main tile above.
      floorTile(c, 8 + 16 * k, 8 + oy, p, v + 3 * k);
      wallTile(c, 8 + 16 * k, 32 + oy, p, v + 3 * k);
    }
  }
  return c;
}

Canvas dungeonTileset() {
  Canvas c(128, 64);
  const RGB stone{104, 98, 92}, brick{92, 72, 62};
  for (int ty = 0; ty < 8; ++ty) {
    for (int tx = 0; tx < 16; ++tx) {
      const bool wall = ty >= 4;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // Sheet coordinates feed the noise here, so neighbouring tiles differ in grain.
          float f = 0.88f + 0.2f * noise01(tx * 8 + x, ty * 8 + y, 5);
          if (wall) {
            // Shifts every second course by half a brick: the upright joint is at x = 7 in rows 0
            // to 3 and at x = 3 in rows 4 to 7.
            const int off = (y / 4) % 2 ? 4 : 0;
            if (y % 4 == 3 || (x + off) % 8 == 7) f *= 0.6f;  // mortar
          } else {
            if (x == 7 || y == 7) f *= 0.7f;
            if (x == 0 || y == 0) f *= 1.1f;
          }
          c.set(tx * 8 + x, ty * 8 + y, shade(wall ? brick : stone, f));
        }
      }
    }
  }
  return c;
}

namespace {

// A flickering flame in a w-wide frame: base at (cx, baseY), height h.
void flame(Canvas& c, float cx, float baseY, float h, float w, int frame, int salt) {
  const float jitter = noise01(frame, salt, 3) - 0.5f;
  // Height varies from 0.85 to 1.15 of h. The different last hash argument keeps it independent of
  // the sideways jitter.
  const float hh = h * (0.85f + 0.3f * noise01(frame, salt, 7));
  // The layers go from outer to inner, since each overwrites the one before. The core does not
  // jitter, so the flame sways around a fixed root.
  c.ellipse(cx + jitter, baseY - hh * 0.5f, w * 0.5f, hh * 0.5f, RGB{240, 110, 36});
  c.ellipse(cx + jitter * 0.5f, baseY - hh * 0.4f, w * 0.33f, hh * 0.36f, RGB{255, 196, 72});
  c.ellipse(cx, baseY - hh * 0.28f, w * 0.16f, hh * 0.2f, RGB{255, 248, 214});
}

}  // namespace

Canvas torchStrip() {
  Canvas c(8 * 16, 24);
  for (int i = 0; i < 8; ++i) {
    // Each frame gets its own canvas, so flame and outline are cropped at its edges and cannot
    // spill into the neighbouring frame.
    Canvas f(16, 24);
    f.rect(7, 12, 2, 11, RGB{104, 70, 44});
    f.rect(7, 12, 1, 11, RGB{136, 94, 60});
    f.rect(5, 10, 6, 3, RGB{70, 66, 72});
    f.rect(5, 10, 6, 1, RGB{110, 104, 112});
    flame(f, 8, 10, 9, 6, i, 1);
    f.outline(RGB{30, 22, 24});
    f.drawOnto(c, i * 16, 0);
  }
  return c;
}

Canvas torchLightStrip() {
  Canvas c(8 * 16, 24);
  for (int i = 0; i < 8; ++i) {
    Canvas f(16, 24);
    // The radius stays between 7 and 8.2. It is seeded separately from the flame, so the light
    // does not follow the flame's height.
    const float r = 7.0f + 1.2f * noise01(i, 2, 9);
    f.glow(8, 7, r, RGB{255, 190, 90}, 0.55f);
    f.drawOnto(c, i * 16, 0);
  }
  return c;
}

Canvas candleStrip() {
  Canvas c(8 * 8, 16);
  for (int i = 0; i < 8; ++i) {
    Canvas f(8, 16);
    f.rect(2, 8, 4, 7, RGB{236, 226, 200});
    f.rect(2, 8, 1, 7, RGB{250, 244, 226});
    f.rect(5, 8, 1, 7, RGB{196, 184, 158});
    f.rect(1, 15, 6, 1, RGB{120, 104, 90});
    f.set(4, 7, RGB{50, 40, 36});
    // The flame's base is at y = 7, so its lowest row is 6 and the wick pixel stays visible. Salt
    // 2 gives the candle a different flicker from the torch.
    flame(f, 4, 7, 5, 3, i, 2);
    f.outline(RGB{30, 22, 24});
    f.drawOnto(c, i * 8, 0);
  }
  return c;
}

}  // namespace vantrel::assetgen
