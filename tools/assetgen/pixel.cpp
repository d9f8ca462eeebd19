/*
 * Does the colour arithmetic, the integer hash and the raster drawing behind the sheets. Pixels
 * lie row by row in one vector with straight alpha, and get, set and blend check the bounds, so
 * shapes may run past an edge and are cropped. Rect, ellipse and line overwrite, while rectOver,
 * glow and drawOnto composite. Order matters: outline fills only fully transparent pixels, so a
 * glow drawn first would take the places meant for the rim.
 */
#include "pixel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/image.h"
#include "engine/png.h"

namespace vantrel::assetgen {

namespace {

// Clamping comes before the narrowing cast, since 300 would otherwise wrap to 44.
uint8_t clamp8(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

RGB shade(RGB c, float f) { return {clamp8(c.r * f), clamp8(c.g * f), clamp8(c.b * f), c.a}; }

RGB mix(RGB a, RGB b, float t) {
  return {clamp8(a.r + (b.r - a.r) * t), clamp8(a.g + (b.g - a.g) * t),
          clamp8(a.b + (b.b - a.b) * t), clamp8(a.a + (b.a - a.a) * t)};
}

RGB withAlpha(RGB c, uint8_t a) {
  c.a = a;
  return c;
}

uint32_t hash3(int x, int y, int z) {
  // The casts make the products unsigned, so negative coordinates and overflow wrap in a defined
  // way. Changing any constant changes every texture built on the hash.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(z) * 2147483647u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// Keeps 24 bits because a float holds integers of that size exactly; the divisor is the largest of
// them, so both 0 and 1 can occur.
float noise01(int x, int y, int z) { return static_cast<float>(hash3(x, y, z) & 0xFFFFFF) / 16777215.0f; }

Canvas::Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w) * h, kClear) {}

RGB Canvas::get(int x, int y) const {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return kClear;
  return px_[static_cast<size_t>(y) * w_ + x];
}

void Canvas::set(int x, int y, RGB c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  px_[static_cast<size_t>(y) * w_ + x] = c;
}

void Canvas::blend(int x, int y, RGB c) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_ || c.a == 0) return;
  RGB& d = px_[static_cast<size_t>(y) * w_ + x];
  const float sa = c.a / 255.0f, da = d.a / 255.0f;
  const float oa = sa + da * (1 - sa);
  if (oa <= 0) return;
  // Dividing by the combined alpha undoes the weighting. Over a transparent pixel da is 0 and oa
  // equals sa, so the source colour comes through undarkened.
  auto ch = [&](uint8_t s, uint8_t t) { return clamp8((s * sa + t * da * (1 - sa)) / oa); };
  d = {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), clamp8(oa * 255)};
}

void Canvas::rect(int x, int y, int w, int h, RGB c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) set(i, j, c);
}

void Canvas::rectOver(int x, int y, int w, int h, RGB c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) blend(i, j, c);
}

void Canvas::ellipse(float cx, float cy, float rx, float ry, RGB c) {
  if (rx <= 0 || ry <= 0) return;
  const int x0 = static_cast<int>(std::floor(cx - rx)), x1 = static_cast<int>(std::ceil(cx + rx));
  const int y0 = static_cast<int>(std::floor(cy - ry)), y1 = static_cast<int>(std::ceil(cy + ry));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      // Measuring from pixel centres keeps shapes symmetric: centre 24 and radius 2 span columns
      // 22 to 25.
      const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
      if (dx * dx + dy * dy <= 1.0f) set(x, y, c);
    }
  }
}

void Canvas::glow(float cx, float cy, float r, RGB c, float a) {
  const int x0 = static_cast<int>(std::floor(cx - r)), x1 = static_cast<int>(std::ceil(cx + r));
  const int y0 = static_cast<int>(std::floor(cy - r)), y1 = static_cast<int>(std::ceil(cy + r));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
      if (d >= 1) continue;
      const float k = (1 - d) * (1 - d);
      // Quantised to a few steps, so the glow keeps a pixel-art look.
      const float q = std::floor(k * 4 + 0.5f) / 4;
      if (q > 0) blend(x, y, withAlpha(c, clamp8(a * q * 255)));
    }
  }
}

void Canvas::line(int x0, int y0, int x1, int y1, RGB c) {
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    set(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    // Both tests use the error from before either step, so one pass can move diagonally: (0,0) to
    // (2,1) paints (0,0), (1,1), (2,1).
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void Canvas::outline(RGB c) {
  // Writes to a copy while reading the original; otherwise fresh rim pixels would count as opaque
  // neighbours and the outline would spread.
  std::vector<RGB> out = px_;
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      if (get(x, y).a != 0) continue;
      if (get(x - 1, y).a > 128 || get(x + 1, y).a > 128 || get(x, y - 1).a > 128 || get(x, y + 1).a > 128) {
        out[static_cast<size_t>(y) * w_ + x] = c;
      }
    }
  }
  px_ = std::move(out);
}

void Canvas::recolor(RGB from, RGB to) {
  // Equality includes alpha, so the same colour at another opacity is left alone.
  for (RGB& p : px_)
    if (p == from) p = to;
}

void Canvas::drawOnto(Canvas& dst, int dx, int dy, int scale, bool flip) const {
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      // Flipping mirrors the column read, not the target, so the image keeps its place at dx.
      const RGB c = get(flip ? w_ - 1 - x : x, y);
      if (c.a == 0) continue;
      for (int j = 0; j < scale; ++j)
        for (int i = 0; i < scale; ++i) dst.blend(dx + x * scale + i, dy + y * scale + j, c);
    }
  }
}

Status Canvas::writePNG(const std::string& path) const {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  if (ec) return Error{path + ": cannot create its folder: " + ec.message()};
  std::vector<uint8_t> rgba(static_cast<size_t>(w_) * h_ * 4);
  for (size_t i = 0; i < px_.size(); ++i) {
    const RGB c = px_[i];
    // The engine's images are premultiplied.
    rgba[i * 4 + 0] = static_cast<uint8_t>((c.r * c.a + 127) / 255);
    // Adding 127 rounds to nearest: 90 at alpha 90 gives 32, where plain division would give 31.
    rgba[i * 4 + 1] = static_cast<uint8_t>((c.g * c.a + 127) / 255);
    rgba[i * 4 + 2] = static_cast<uint8_t>((c.b * c.a + 127) / 255);
    rgba[i * 4 + 3] = c.a;
  }
  const engine::Image img = engine::Image::FromPixels(w_, h_, std::move(rgba));
  return engine::WritePNGFile(path, img);
}

}  // namespace vantrel::assetgen
