// The decor prop sheet and the station machines.
#include <cmath>

#include "sheets.h"

namespace vantrel::assetgen {

namespace {

constexpr RGB kInk{24, 22, 28};
constexpr RGB kMetal{112, 118, 134};

// The three crate colours: olive, orange, steel blue.
constexpr RGB kCrate[3] = {{112, 122, 74}, {198, 116, 52}, {84, 110, 144}};

// A crate seen from above and in front, filling (x, y, w, h): a lid, a framed front and a
// stencilled mark.
void crate(Canvas& c, int x, int y, int w, int h, RGB col, int salt) {
  const int lid = h >= 32 ? 7 : 6;
  c.rect(x, y, w, lid, shade(col, 1.25f));
  c.rect(x + 1, y + 1, w - 2, lid - 2, shade(col, 1.12f));
  c.rect(x, y + lid, w, h - lid, col);
  c.rect(x, y + lid, w, 1, shade(col, 0.6f));      // the lid's edge
  c.rect(x, y + lid + 1, 2, h - lid - 1, shade(col, 0.82f));
  c.rect(x + w - 2, y + lid + 1, 2, h - lid - 1, shade(col, 0.82f));
  c.rect(x, y + h - 2, w, 2, shade(col, 0.62f));
  if (h >= 32) c.rect(x + 2, y + lid + (h - lid) / 2, w - 4, 1, shade(col, 0.7f));
  // A stencilled bar and a light dot, varied by the salt.
  const int my = y + lid + 4 + static_cast<int>(hash3(salt, 1, 2) % 3);
  c.rect(x + 4, my, w - 8, 2, shade(col, 1.45f));
  c.set(x + 3, y + h - 4, RGB{236, 232, 210});
  c.line(x + 3, y + h - 4, x + w - 4, y + lid + 3, shade(col, 0.75f));  // a brace across the front
  for (int k = 0; k < w * h / 24; ++k) {  // wear
    const int px = x + 1 + static_cast<int>(hash3(salt, k, 7) % static_cast<uint32_t>(w - 2));
    const int py = y + lid + 1 + static_cast<int>(hash3(salt, k, 8) % static_cast<uint32_t>(h - lid - 2));
    c.set(px, py, shade(c.get(px, py), 0.88f));
  }
  // A dark rim inside the region keeps the crate readable on any floor.
  c.rect(x, y, w, 1, kInk);
  c.rect(x, y + h - 1, w, 1, kInk);
  c.rect(x, y, 1, h, kInk);
  c.rect(x + w - 1, y, 1, h, kInk);
}

// A tall machine cabinet, 47 × 64, in the crate colour: vented top, a lit screen, a hazard foot.
void largeItem(Canvas& c, int x, int y, RGB col) {
  const RGB body = mix(col, kMetal, 0.45f);
  c.rect(x + 1, y, 45, 12, shade(body, 1.3f));
  for (int k = 0; k < 5; ++k) c.rect(x + 8 + k * 7, y + 3, 4, 6, shade(body, 0.7f));  // vents
  c.rect(x, y + 12, 47, 52, body);
  c.rect(x, y + 12, 47, 1, shade(body, 0.55f));
  c.rect(x, y + 13, 3, 51, shade(body, 1.12f));
  c.rect(x + 44, y + 13, 3, 51, shade(body, 0.7f));
  c.rect(x + 8, y + 18, 31, 16, kInk);
  c.rect(x + 9, y + 19, 29, 14, RGB{30, 70, 64});
  for (int k = 0; k < 4; ++k) c.rect(x + 11, y + 21 + k * 3, 8 + static_cast<int>(hash3(k, 4, 4) % 16), 1, RGB{120, 240, 200});
  c.rect(x + 8, y + 38, 31, 12, shade(col, 0.95f));
  c.rect(x + 8, y + 38, 31, 2, shade(col, 1.3f));
  for (int k = 0; k < 3; ++k) c.disc(x + 14.5f + k * 9, y + 45.5f, 2, k == 0 ? RGB{255, 90, 70} : RGB{250, 220, 90});
  for (int xx = 0; xx < 47; ++xx)
    for (int yy = 56; yy < 62; ++yy) c.set(x + xx, y + yy, ((xx + yy) / 3) % 2 ? RGB{226, 178, 46} : RGB{38, 36, 40});
  c.rect(x, y + 62, 47, 2, shade(body, 0.5f));
}

// Wall fittings: a console with a screen, a vent grille and a lamp box with pipes.
void console(Canvas& c, int x, int y) {  // 24 × 35
  c.rect(x, y, 24, 35, kInk);
  c.rect(x + 1, y + 1, 22, 33, kMetal);
  c.rect(x + 1, y + 1, 22, 2, shade(kMetal, 1.3f));
  c.rect(x + 4, y + 5, 16, 12, kInk);
  c.rect(x + 5, y + 6, 14, 10, RGB{34, 84, 110});
  for (int k = 0; k < 3; ++k) c.rect(x + 6, y + 8 + 3 * k, 6 + 3 * k, 1, RGB{130, 220, 255});
  for (int k = 0; k < 4; ++k) c.rect(x + 4 + 4 * k, y + 21, 3, 2, k % 2 ? RGB{250, 210, 80} : RGB{90, 230, 120});
  c.rect(x + 4, y + 26, 16, 5, shade(kMetal, 0.7f));
  c.rect(x + 1, y + 32, 22, 2, shade(kMetal, 0.6f));
}

void vent(Canvas& c, int x, int y) {  // 24 × 25
  c.rect(x, y, 24, 25, kInk);
  c.rect(x + 1, y + 1, 22, 23, shade(kMetal, 0.9f));
  for (int k = 0; k < 5; ++k) {
    c.rect(x + 3, y + 4 + 4 * k, 18, 2, shade(kMetal, 0.45f));
    c.rect(x + 3, y + 6 + 4 * k, 18, 1, shade(kMetal, 1.25f));
  }
  for (int cx : {2, 21})
    for (int cy : {2, 22}) c.set(x + cx, y + cy, shade(kMetal, 1.5f));
}

void lampBox(Canvas& c, int x, int y) {  // 24 × 26
  c.rect(x + 2, y + 18, 3, 8, shade(kMetal, 0.8f));  // pipes into the floor
  c.rect(x + 19, y + 18, 3, 8, shade(kMetal, 0.8f));
  c.rect(x, y, 24, 19, kInk);
  c.rect(x + 1, y + 1, 22, 17, RGB{96, 92, 84});
  c.rect(x + 1, y + 1, 22, 2, RGB{132, 126, 116});
  c.rect(x + 5, y + 5, 14, 6, RGB{255, 214, 120});
  c.rect(x + 6, y + 6, 12, 2, RGB{255, 246, 210});
  c.rect(x + 5, y + 13, 14, 2, RGB{226, 178, 46});
}

// Floor markings (drawn translucent on the floor): chevrons pointing along a corridor, or a
// hazard band.
void chevrons(Canvas& c, int x, int y, int w, int h, bool horizontal) {
  const RGB paint{236, 196, 64};
  const int len = horizontal ? w : h, across = horizontal ? h : w;
  const int mid = across / 2;
  for (int a = 0; a < len; ++a) {
    for (int b = 0; b < across; ++b) {
      const int d = std::abs(b - mid);
      if ((a - d + 64) % 8 < 3) c.set(horizontal ? x + a : x + b, horizontal ? y + b : y + a, paint);
    }
  }
}

void hazardBand(Canvas& c, int x, int y, int w, int h) {
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) c.set(x + i, y + j, ((i + j) / 3) % 2 ? RGB{236, 190, 52} : RGB{40, 38, 42});
}

// A bit of scrap in (x, y, w, 15): a bent plate, a pipe piece or bolts, chosen by the index.
void debris(Canvas& c, int x, int y, int w, int k) {
  const RGB col = mix(kMetal, RGB{130, 96, 70}, 0.3f * (k % 3));
  switch (k % 3) {
    case 0:  // a plate shard
      for (int j = 0; j < 9; ++j) {
        const int len = w - 2 - std::abs(j - 4);
        c.rect(x + 1 + (j % 2), y + 4 + j, len, 1, shade(col, j < 2 ? 1.25f : 0.95f));
      }
      break;
    case 1:  // a pipe piece lying across
      c.rect(x, y + 6, w, 4, col);
      c.rect(x, y + 6, w, 1, shade(col, 1.35f));
      c.rect(x, y + 9, w, 1, shade(col, 0.6f));
      c.rect(x + w - 2, y + 5, 2, 6, shade(col, 0.8f));
      break;
    default:  // bolts and nuts
      for (int n = 0; n < 4; ++n) {
        const int px = x + 1 + static_cast<int>(hash3(k, n, 1) % static_cast<uint32_t>(w - 3));
        const int py = y + 2 + static_cast<int>(hash3(k, n, 2) % 11u);
        c.rect(px, py, 2, 2, col);
        c.set(px, py, shade(col, 1.4f));
      }
  }
}

}  // namespace

Canvas derelictProps() {
  Canvas c(1024, 768);
  struct crateSet {
    int smallX, smallY, tallX, tallY, bigX, bigY;
  };
  static constexpr crateSet kSets[3] = {
      {64, 392, 96, 384, 128, 444}, {440, 392, 472, 384, 504, 444}, {64, 624, 96, 616, 128, 676}};
  for (int k = 0; k < 3; ++k) {
    crate(c, kSets[k].smallX, kSets[k].smallY, 16, 24, kCrate[k], 10 + k);
    crate(c, kSets[k].tallX, kSets[k].tallY, 16, 32, kCrate[k], 20 + k);
    largeItem(c, kSets[k].bigX, kSets[k].bigY, kCrate[k]);
  }
  console(c, 704, 86);
  vent(c, 664, 96);
  lampBox(c, 528, 104);
  chevrons(c, 984, 507, 24, 9, true);
  hazardBand(c, 928, 507, 24, 9);
  chevrons(c, 963, 520, 9, 24, false);
  hazardBand(c, 963, 480, 9, 23);
  static constexpr int kDebrisX[10] = {859, 875, 890, 907, 923, 940, 955, 971, 988, 1004};
  static constexpr int kDebrisW[10] = {10, 11, 11, 10, 11, 8, 9, 10, 11, 8};
  for (int k = 0; k < 10; ++k) debris(c, kDebrisX[k], 376, kDebrisW[k], k);
  return c;
}

namespace {

// The machine every station shares: a round plinth, a pillar and two prongs holding the core.
// The ground point lies 86 % down the 48 × 64 image.
void stationBody(Canvas& c, RGB core, bool broken) {
  const RGB dark{52, 56, 68};
  c.ellipse(24, 55, 22, 8, dark);
  c.ellipse(24, 53, 20.5f, 6.5f, RGB{98, 104, 120});
  c.ellipse(24, 53, 17, 5, RGB{82, 88, 104});
  for (int k = 0; k < 12; ++k) {  // lights around the rim
    const float a = k * 3.14159265f / 6;
    const int px = 24 + static_cast<int>(std::lround(std::cos(a) * 19)), py = 55 + static_cast<int>(std::lround(std::sin(a) * 6.5));
    if (py >= 54) c.set(px, py, broken ? shade(core, 0.4f) : core);
  }
  c.rect(17, 24, 14, 29, kMetal);
  c.rect(17, 24, 3, 29, shade(kMetal, 1.2f));
  c.rect(28, 24, 3, 29, shade(kMetal, 0.7f));
  c.rect(17, 36, 14, 1, shade(kMetal, 0.6f));
  c.rect(23, 27, 2, 8, broken ? shade(core, 0.35f) : core);  // glowing slit
  c.rect(23, 39, 2, 10, broken ? shade(core, 0.35f) : shade(core, 0.85f));
  c.rect(15, 22, 18, 3, shade(kMetal, 1.1f));
}

void prongs(Canvas& c, RGB metal) {
  c.line(16, 23, 11, 12, metal);
  c.line(17, 23, 12, 12, metal);
  c.line(32, 23, 37, 12, metal);
  c.line(31, 23, 36, 12, metal);
}

// A faceted crystal centred at (cx, cy).
void crystal(Canvas& c, float cx, float cy, float hw, float hh, RGB col) {
  for (int y = static_cast<int>(cy - hh); y <= static_cast<int>(cy + hh); ++y) {
    const float t = 1 - std::abs(y + 0.5f - cy) / hh;
    const int half = static_cast<int>(std::lround(hw * t));
    for (int x = static_cast<int>(cx) - half; x < static_cast<int>(cx) + half; ++x) {
      c.set(x, y, shade(col, x < cx ? 1.2f : 0.8f));
    }
  }
  c.set(static_cast<int>(cx) - 2, static_cast<int>(cy - hh * 0.4f), RGB{255, 255, 255});
  c.set(static_cast<int>(cx) - 2, static_cast<int>(cy - hh * 0.4f) + 1, RGB{255, 255, 255});
}

}  // namespace

Canvas stationImage(RGB core) {
  Canvas c(48, 64);
  stationBody(c, core, false);
  prongs(c, shade(kMetal, 0.9f));
  crystal(c, 24, 13, 7, 11, core);
  c.outline(kInk);
  c.glow(24, 13, 18, core, 0.35f);
  return c;
}

Canvas stationActiveImage() {
  const RGB core{196, 232, 255};
  Canvas c(48, 64);
  stationBody(c, core, false);
  prongs(c, shade(kMetal, 0.9f));
  // The device: an orb inside a tilted ring.
  c.ellipse(24, 13, 13, 4, RGB{236, 200, 96});
  c.ellipse(24, 13, 11, 2.6f, kClear);
  c.disc(24, 13, 6.5f, core);
  c.disc(22.5f, 11.5f, 2.5f, RGB{255, 255, 255});
  c.rect(12, 14, 24, 2, RGB{236, 200, 96});  // the ring's front passes over the orb
  c.outline(kInk);
  c.glow(24, 13, 18, core, 0.4f);
  return c;
}

Canvas stationBrokenImage() {
  const RGB core{120, 124, 136};
  Canvas c(48, 64);
  stationBody(c, core, true);
  c.line(16, 23, 13, 17, kMetal);  // a snapped prong
  c.line(32, 23, 37, 12, kMetal);
  c.line(20, 28, 26, 33, kInk);  // cracks in the pillar
  c.line(26, 33, 22, 40, kInk);
  crystal(c, 12, 49, 3, 4, core);  // shards on the plinth
  crystal(c, 33, 51, 2, 3, core);
  crystal(c, 26, 18, 4, 5, core);
  c.outline(kInk);
  for (int k = 0; k < 5; ++k) c.set(30 + k % 3 * 2, 14 + k, RGB{255, 230, 90});  // sparks
  return c;
}

}  // namespace vantrel::assetgen
