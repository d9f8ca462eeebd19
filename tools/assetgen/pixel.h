// A small straight-alpha pixel canvas with integer drawing operations for procedural pixel art,
// and the deterministic noise the sheets use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/expected.h"

namespace vantrel::assetgen {

struct RGB {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const RGB&, const RGB&) = default;
};

constexpr RGB kClear{0, 0, 0, 0};

// c with R, G, B multiplied by f (clamped); alpha unchanged.
RGB shade(RGB c, float f);
// Linear mix of a and b, t in 0..1.
RGB mix(RGB a, RGB b, float t);
RGB withAlpha(RGB c, uint8_t a);

// A hash of three integers, the same on every machine; 0..1 and -1..1 forms.
uint32_t hash3(int x, int y, int z);
float noise01(int x, int y, int z);

class Canvas {
 public:
  Canvas(int w, int h);

  int width() const { return w_; }
  int height() const { return h_; }
  RGB get(int x, int y) const;  // transparent outside
  void set(int x, int y, RGB c);  // replaces; nothing outside
  void blend(int x, int y, RGB c);  // c over the pixel (straight alpha)

  void rect(int x, int y, int w, int h, RGB c);      // replaces
  void rectOver(int x, int y, int w, int h, RGB c);  // blends
  // Pixels whose centres lie inside the ellipse (cx, cy, rx, ry); replaces.
  void ellipse(float cx, float cy, float rx, float ry, RGB c);
  void disc(float cx, float cy, float r, RGB c) { ellipse(cx, cy, r, r, c); }
  // A soft radial glow added over the pixels: alpha falls from `a` at the centre to 0 at r.
  void glow(float cx, float cy, float r, RGB c, float a);
  // A one-pixel line between two pixel positions, inclusive; replaces.
  void line(int x0, int y0, int x1, int y1, RGB c);
  // Every transparent pixel next (4-neighbourhood) to an opaque one becomes c.
  void outline(RGB c);
  // Replaces every pixel of colour `from` by `to`.
  void recolor(RGB from, RGB to);
  // This canvas drawn over dst at (dx, dy), each pixel as a scale × scale block; mirrored
  // horizontally when flip is set.
  void drawOnto(Canvas& dst, int dx, int dy, int scale = 1, bool flip = false) const;

  // Writes the canvas as a PNG file, creating its folders.
  Status writePNG(const std::string& path) const;

 private:
  int w_, h_;
  std::vector<RGB> px_;
};

}  // namespace vantrel::assetgen
