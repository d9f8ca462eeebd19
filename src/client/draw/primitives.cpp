/*
 * Turns simple shapes into engine paths, lines and rectangles, next to helpers for colours and
 * text decoding. The point builders only return corner lists; polyPath joins such a list into a
 * closed path, which fillPoly and strokePoly hand to the rasteriser. The filled and stroked
 * ellipses share ellipsePoint, whose table of 32 steps is built on first use. The styled bar is a
 * method of Game because it takes its scale from the camera zoom and its warning pulse from the
 * clock.
 */
#include "client/draw/primitives.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "client/shell/game.h"
#include "engine/raster.h"

namespace vantrel::client {

namespace {

constexpr double kTau = 2 * std::numbers::pi;


// Returns -1 for a character that is no hex digit; parseHexColor tests for that before it combines
// two digits.
int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// The lead byte gives the length, the first payload bits and the smallest value that length may
// encode. For example C3 A9 starts with cp = 3 and ends as (3 << 6) | 0x29 = 0xE9. The caller must
// keep i below s.size(), since s[i] is read unchecked.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  // A stray continuation byte leaves len at 0, and a sequence cut off by the end of the text fails
  // the size test, so the loop never reads past s.
  bool ok = len > 0 && i + len <= s.size();
  for (int j = 1; ok && j < len; ++j) {
    const auto b = static_cast<unsigned char>(s[i + j]);
    if ((b & 0xC0) != 0x80) ok = false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // cp < min rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values above
  // 0x10FFFF are refused too. Only one byte is skipped, so the next call can pick up a good
  // sequence right behind the bad byte.
  if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void fillQuad(engine::Image& dst, float x0, float y0, float x1, float y1, float x2, float y2,
              float x3, float y3, Color c) {
  engine::Path p;
  p.MoveTo(x0, y0);
  p.LineTo(x1, y1);
  p.LineTo(x2, y2);
  p.LineTo(x3, y3);
  p.Close();
  engine::FillPath(dst, p, c, false);
}

namespace {

// cos and sin of the 32 steps of an ellipse, rounded to float, computed once.
struct EllipseSteps {
  std::array<float, 32> cs{}, sn{};
  EllipseSteps() {
    for (int i = 0; i < 32; ++i) {
      const double theta = static_cast<double>(i) * (1.0 / 32) * kTau;
      cs[static_cast<size_t>(i)] = static_cast<float>(std::cos(theta));
      sn[static_cast<size_t>(i)] = static_cast<float>(std::sin(theta));
    }
  }
};
// Made on first use, so tables other files build while starting up can already use it.
const EllipseSteps& ellipseSteps() {
  static const EllipseSteps steps;
  return steps;
}

}  // namespace

Pt ellipsePoint(int i, float cx, float cy, float rx, float ry) {
  if (i >= 0 && i < 32) {
    const size_t k = static_cast<size_t>(i);
    const EllipseSteps& e = ellipseSteps();
    return {cx + e.cs[k] * rx, cy + e.sn[k] * ry};
  }
  // Reached for i = 32, the closing step of both ellipse loops. The formula must stay the same as
  // the table's; there cos is 1 and sin is about -2.4e-16, so the outline ends practically where
  // it began.
  const double theta = static_cast<double>(i) * (1.0 / 32) * kTau;
  const float cs = static_cast<float>(std::cos(theta));
  const float sn = static_cast<float>(std::sin(theta));
  return {cx + cs * rx, cy + sn * ry};
}

void fillEllipse(engine::Image& dst, float cx, float cy, float rx, float ry, Color c) {
  engine::Path p;
  p.MoveTo(cx + rx, cy);
  for (int i = 1; i <= 32; ++i) {
    const Pt q = ellipsePoint(i, cx, cy, rx, ry);
    p.LineTo(q.x, q.y);
  }
  p.Close();
  engine::FillPath(dst, p, c, true);
}

void strokeEllipse(engine::Image& dst, float cx, float cy, float rx, float ry, float width, Color c) {
  Pt prev = ellipsePoint(0, cx, cy, rx, ry);
  for (int i = 1; i <= 32; ++i) {
    const Pt q = ellipsePoint(i, cx, cy, rx, ry);
    engine::StrokeLine(dst, prev.x, prev.y, q.x, q.y, width, c, true);
    prev = q;
  }
}

// Unlike strokeEllipse, this keeps centre, radius and trigonometry in double and rounds only the
// finished end points.
void drawCircleOutline(engine::Image& dst, double cx, double cy, double r, float width, Color c) {
  for (int i = 0; i < 32; ++i) {
    const double t0 = i / 32.0 * kTau, t1 = (i + 1) / 32.0 * kTau;
    engine::StrokeLine(dst, static_cast<float>(cx + std::cos(t0) * r), static_cast<float>(cy + std::sin(t0) * r),
                       static_cast<float>(cx + std::cos(t1) * r), static_cast<float>(cy + std::sin(t1) * r),
                       width, c, true);
  }
}

engine::Path polyPath(const PointList& pts) {
  engine::Path p;
  // Needed because pts[0] below would read out of bounds on an empty list.
  if (pts.empty()) return p;
  p.MoveTo(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) p.LineTo(pts[i].x, pts[i].y);
  p.Close();
  return p;
}

void fillPoly(engine::Image& dst, const PointList& pts, Color c) {
  engine::FillPath(dst, polyPath(pts), c, true);
}

void strokePoly(engine::Image& dst, const PointList& pts, float width, Color c) {
  engine::StrokeOptions so;
  so.width = width;
  so.cap = engine::LineCap::Butt;
  so.join = engine::LineJoin::Miter;
  // A limit of 0 is what makes the miter joins fall back to bevels, so sharp corners grow no
  // spikes.
  so.miterLimit = 0;
  engine::StrokePath(dst, polyPath(pts), so, c, true);
}

// Starts at 30 degrees, lower right at (cx + 0.866 r, cy + 0.5 r), and steps by 60.
PointList hexPts(float cx, float cy, float r) {
  PointList pts;
  pts.reserve(6);
  for (int i = 0; i < 6; ++i) {
    const double theta = i * std::numbers::pi / 3 + std::numbers::pi / 6;
    pts.push_back({cx + static_cast<float>(std::cos(theta)) * r, cy + static_cast<float>(std::sin(theta)) * r});
  }
  return pts;
}

// For (0, 0, 10, 6) cut by 2 the points run (2,0), (8,0), (10,2), (10,4), (8,6), (2,6), (0,4),
// (0,2). c is not limited here, so the caller keeps it within half the shorter side.
PointList chamferPts(float x, float y, float w, float h, float c) {
  return {{x + c, y},         {x + w - c, y}, {x + w, y + c}, {x + w, y + h - c},
          {x + w - c, y + h}, {x + c, y + h}, {x, y + h - c}, {x, y + c}};
}

PointList diamondPts(float cx, float cy, float r) {
  return {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}};
}

// The limits are strict: exactly 0.5 is already yellow and exactly 0.25 already red. NaN fails
// both tests and is red as well.
Color hpColor(double f) {
  if (f > 0.5) return {110, 229, 123, 255};
  if (f > 0.25) return {229, 201, 110, 255};
  return {255, 75, 75, 255};
}

Color shade(Color c, double f) {
  auto ch = [f](uint8_t v) -> uint8_t {
    double x = v * f;
    if (x > 255) x = 255;
    if (!(x > 0)) return 0;  // negative factors and NaN give black rather than wrapping
    return static_cast<uint8_t>(x);
  };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

Color parseHexColor(std::string_view text) {
  constexpr Color kWhite{255, 255, 255, 255};
  // Only one "#" is dropped, and exactly six characters must remain, so "#ff8000" gives 255, 128,
  // 0 while short forms come out white.
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return kWhite;
  uint8_t v[3];
  for (int k = 0; k < 3; ++k) {
    const int hi = hexDigit(text[2 * k]), lo = hexDigit(text[2 * k + 1]);
    if (hi < 0 || lo < 0) return kWhite;
    v[k] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return {v[0], v[1], v[2], 255};
}

double blobSeed(std::string_view text) {
  double h = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char32_t c = nextCodePoint(text, i);
    // "ab" gives 97, then 97 * 31 + 98 = 3105. The fmod in each step keeps the values small enough
    // for double to hold them exactly, so equal texts give equal seeds.
    h = std::fmod(h * 31 + static_cast<double>(c), 100000.0);
  }
  return h;
}

PointList zoneBlobPts(double cx, double cy, double rx, double ry, double s) {
  PointList pts;
  pts.reserve(28);
  for (int i = 0; i < 28; ++i) {
    const double theta = i * kTau / 28;
    // The radius stays within 9.5% of the plain ellipse. theta is multiplied by whole numbers, 3
    // and 5, so the wobble meets itself after a full turn; s only shifts the two waves.
    const double k = 1 + 0.06 * std::sin(3 * theta + s) + 0.035 * std::sin(1.7 * s + 5 * theta + 1.3);
    pts.push_back({static_cast<float>(cx + std::cos(theta) * rx * k), static_cast<float>(cy + std::sin(theta) * ry * k)});
  }
  return pts;
}

// cx is the bar's centre and top its upper edge. Width is taken in canvas pixels as given, while
// height, frame and highlight scale with the zoom.
void Game::drawBarStyled(engine::Image& dst, Color bg, Color fill, bool thick, double cx, double top,
                         double width, double fraction) const {
  if (!(fraction > 0)) fraction = 0;  // also catches NaN
  if (fraction > 1) fraction = 1;
  const double z = cam.camZoom;
  const double h = thick ? 8 * z : 5 * z;
  const double m = 1.2 * z;
  const double left = cx - width / 2;
  auto rect = [&dst](double x, double y, double w, double hh, Color c) {
    engine::FillRect(dst, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                     static_cast<float>(hh), c, false);
  };
  rect(left - m, top - m, width + 2 * m, h + 2 * m, {8, 6, 12, 238});
  rect(left, top, width, h, bg);
  if (fraction > 0.001) {
    rect(left, top, width * fraction, h, fill);
    // The highlight is skipped on bars under 4 pixels high, which for the thin kind means a zoom
    // below 0.8.
    if (h >= 4) rect(left, top, width * fraction, 1.5 * z, {255, 255, 255, 56});
  }
  // Between empty and 28% a red frame pulses about every 0.75 seconds. Its alpha runs from 70 to
  // 180, so the cast to a byte cannot overflow; an empty bar does not pulse.
  if (fraction > 0 && fraction < 0.28) {
    const double t = clock.Seconds();
    const auto a = static_cast<uint8_t>(80 + 100 * (0.45 + 0.55 * std::sin(t / 0.12)));
    engine::StrokeRect(dst, static_cast<float>(left - m), static_cast<float>(top - m),
                       static_cast<float>(width + 2 * m), static_cast<float>(h + 2 * m),
                       static_cast<float>(z), {255, 64, 64, a}, false);
  }
}

}  // namespace vantrel::client
