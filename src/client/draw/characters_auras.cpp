// What is drawn around a character: enemy status particles, the element orbits, buff rings,
// the meditation glow and the dodge pips.
#include "client/draw/characters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "client/draw/assets.h"
#include "client/shell/game.h"
#include "client/draw/primitives.h"
#include "client/draw/shadows.h"
#include "engine/raster.h"
#include "engine/text.h"
#include "game/dodge.h"
#include "client/draw/characters_paint.h"

namespace vantrel::client {

using namespace charpaint;

void drawEnemyStatusFX(engine::Image& dst, const proto::EnemySnap& e, double a, double sx,
                       double sy) {
  if (e.WetSec > 0) {
    for (int i = 0; i < 3; ++i) {
      const double m = std::fmod(0.9 * a + 0.33 * i, 1.0);
      fillCircle(dst, sx + 10 * std::sin(2.1 * i + a), sy - 26 + 30 * m, 1.8,
                 rgbA(106, 200, 255, (1 - m) * 160));
    }
    const double m = std::fmod(0.45 * a, 1.0);
    fillCircle(dst, sx + 4 * std::sin(2 * a), sy - 30 - 22 * m, 4 + 7 * m,
               rgbA(207, 232, 242, (1 - m) * 70));
  }
  if (e.BurnSec > 0) {
    const double s = 0.6 + 0.4 * std::sin(9 * a);
    fillCircle(dst, sx, sy - 16, 16 + 4 * s, rgbA(255, 82, 22, 36 + 22 * s));
    for (int i = 0; i < 2; ++i) {
      const double m = std::fmod(1.4 * a + 0.5 * i, 1.0);
      fillCircle(dst, sx + 8 * std::sin(2.4 * i + 3 * a), sy - 18 - 26 * m, 1.6,
                 rgbA(255, 154, 48, (1 - m) * 200));
    }
  }
  if (e.StunSec > 0 && std::sin(31 * a) > -0.2) {
    constexpr Color spark{255, 240, 74, 208};
    for (int i = 0; i < 2; ++i) {
      const double c = i * kPi + 7 * a;
      const double x0 = sx + 12 * std::cos(c);
      const double y0 = sy - 34 + 5 * std::sin(1.7 * c);
      const double x1 = x0 + 6 + 3 * std::sin(3 * c);
      strokeLine(dst, x0, y0, x1, y0 - 5, 1.5, spark);
      strokeLine(dst, x1, y0 - 5, x1 + 5, y0 + 3, 1.5, spark);
    }
  }
  if (e.SlowSec > 0) {
    for (int i = 0; i < 3; ++i) {
      const double m = std::fmod(0.8 * a + 0.31 * i, 1.0);
      const double c = 0.6 * a + 2.1 * i;
      const double r = 10 * m + 6;
      fillCircle(dst, sx + r * std::cos(c), sy - 2 + 0.4 * r * std::sin(c), 2 + 2 * m,
                 rgbA(166, 122, 74, (1 - m) * 90));
    }
  }
}

void drawElementAtom(engine::Image& dst, const game::ElementList& elements, bool front, double sx,
                     double sy, double zoom, double t) {
  const std::size_t n = elements.size();
  if (n == 0) return;
  const double cx = sx, cy = sy - 34 * zoom;
  const double ax = 30 * zoom, by = 11 * zoom;
  for (std::size_t i = 0; i < n; ++i) {
    const Color c = rgbA(game::ElementRGBA(elements[i]), 150);
    const double g = static_cast<double>(i) * kPi / static_cast<double>(n) + 0.5 * t;
    const double cg = std::cos(g), sg = std::sin(g);
    auto point = [&](int j, double& x, double& y) {
      const double th = j / 48.0 * kTau;
      x = cx + std::cos(th) * ax * cg - std::sin(th) * by * sg;
      y = cy + std::cos(th) * ax * sg + std::sin(th) * by * cg;
    };
    double x0, y0;
    point(0, x0, y0);
    for (int j = 0; j < 48; ++j) {
      double x1, y1;
      point(j + 1, x1, y1);
      if (((y0 + y1) / 2 > cy) == front) strokeLine(dst, x0, y0, x1, y1, 1.6 * zoom, c);
      x0 = x1, y0 = y1;
    }
  }
}

void drawPlayerBuffAuras(engine::Image& dst, const proto::PlayerSnap& p, double sx, double sy,
                         double zoom, double t) {
  const double rcx = sx, rcy = sy - 16 * zoom;  // the ring centre, at the chest

  const double o = 0.6 + 0.4 * std::sin(4 * t);
  for (std::size_t i = 0; i < p.Shields.size(); ++i) {
    const proto::ShieldSnap& s = p.Shields[i];
    const game::RGBA c = s.Elems.empty() ? game::RGBA{154, 216, 255, 255} : game::ElementRGBA(s.Elems.back());
    const double r = (20 + 6.0 * static_cast<double>(i) + 3.0 * static_cast<double>(s.Elems.size())) * zoom;
    if (i == 0) fillCircle(dst, rcx, rcy, r, rgbA(c, 26 * o));
    drawCircleOutline(dst, rcx, rcy, r, static_cast<float>(2.5 * zoom), rgbA(c, 180 * o));
  }
  if (p.ReflectSec > 0) {
    const double s = 0.55 + 0.45 * std::sin(18 * t);
    drawCircleOutline(dst, rcx, rcy, 30 * zoom, static_cast<float>(3.5 * zoom), rgbA(144, 240, 255, 230 * s));
    drawCircleOutline(dst, rcx, rcy, 0.82 * 30 * zoom, static_cast<float>(1.5 * zoom),
                      rgbA(255, 255, 255, 170 * s));
  }
  if (p.SpeedSec > 0) {
    ellipseOutline(dst, sx, sy, 30 * zoom, 0.66 * 30 * zoom, 2 * zoom, {96, 240, 224, 130});
    ellipseOutline(dst, sx, sy, 0.7 * 30 * zoom, 0.7 * 0.66 * 30 * zoom, 1.5 * zoom, {96, 240, 224, 70});
  }
  if (p.RegenSec > 0) {
    for (int i = 0; i < 5; ++i) {
      const double m = std::fmod(0.2 * i + 1.4 * t, 1.0);
      fillCircle(dst, sx + std::cos(1.3 * t + 1.7 * i) * 18 * zoom, sy - 42 * m * zoom, 2.5 * zoom,
                 rgbA(90, 255, 154, (1 - m) * 190));
    }
  }
  if (p.DodgeT > 0) {
    const double q = 0.5 + 0.5 * std::sin(26 * t);
    drawCircleOutline(dst, rcx, rcy, 22 * zoom, static_cast<float>(3 * zoom), rgbA(122, 246, 255, 220 * q));
    drawCircleOutline(dst, rcx, rcy, 0.7 * 22 * zoom, static_cast<float>(1.5 * zoom),
                      rgbA(255, 255, 255, 150 * q));
  }
  if (p.AuraSec > 0) {
    const double q = 0.5 + 0.5 * std::sin(9 * t);
    const double e = 0.66 * 78 * zoom;
    ellipseOutline(dst, sx, sy, 78 * zoom, e, 2.5 * zoom, rgbA(255, 128, 48, 130 * q));
    ellipseOutline(dst, sx, sy, e, 0.66 * e, 1.5 * zoom, rgbA(255, 200, 80, 90 * q));
  }
}

void drawMeditation(engine::Image& dst, game::RGBA c, double f, bool timed, double sx, double sy,
                    double zoom) {
  if (timed) {
    const double rx = 36 * zoom, ry = 0.66 * 36 * zoom;
    ellipseOutline(dst, sx, sy, rx, ry, 2 * zoom, rgbA(c, 55));
    const int segs = static_cast<int>(48 * f);
    const Color arc = rgbA(c, 235);
    for (int j = 0; j < segs; ++j) {
      const double a0 = -kPi / 2 + j / 48.0 * kTau, a1 = -kPi / 2 + (j + 1) / 48.0 * kTau;
      strokeLine(dst, sx + std::cos(a0) * rx, sy + std::sin(a0) * ry, sx + std::cos(a1) * rx,
                 sy + std::sin(a1) * ry, 3 * zoom, arc);
    }
  }
  const double p = 0.3 + 0.7 * std::pow(f, 1.8);
  fillCircle(dst, sx, sy, 22 * zoom, rgbA(c, 60 + 160 * p));
  fillCircle(dst, sx, sy, 12 * zoom, rgbA(c, 140 + 100 * p));
  for (int i = 0; i < 14; ++i) {
    const double v = i * 1.61803398875;
    const double r = (105 + std::fmod(7 * v, 25.0)) * (1 - 0.98 * f * f);
    const double w = std::sin(4 * v + 6 * f) * (2 * f + 3);
    const double a = 2.3 * v;
    const double mx = sx + (0.6 * w + std::cos(a) * r) * zoom;
    const double my = sy + (0.4 * w + std::sin(a) * r) * zoom;
    double rho = ((1 - f) * 1.5 + 2.8) * zoom;
    int al = static_cast<int>(180 * f + 35);
    if (r < 18) {
      al = static_cast<int>((0.4 * (1 - r / 18) + 0.6) * al);
      rho *= (1 - r / 18) * 0.6 + 0.7;
    }
    fillCircle(dst, mx, my, rho, rgbA(c, al));
    if (r > 20) fillCircle(dst, mx, my, 0.4 * rho, rgbA(255, 255, 255, al / 3));
  }
}

void drawDodgePips(engine::Image& dst, int64_t charges, int64_t max, double sx, double sy,
                   double zoom) {
  const int64_t n = max >= 1 ? max : game::DefaultDodgeVariant().DefaultCharges;
  const double h = 10 * zoom;
  const double y = sy + 10 * zoom;
  if (charges > 0) fillCircle(dst, sx, y, (2.0 * static_cast<double>(n) + 8) * zoom, {64, 192, 176, 40});
  const double l = 3.2 * zoom;
  // Only the pips that can land on the image are drawn, however many the server counts.
  const double x0 = sx - static_cast<double>(n - 1) * h / 2;
  int64_t first = 0, last = n - 1;
  if (h > 0) {
    const double margin = l + 2 + zoom;
    const double lo = std::ceil((-margin - x0) / h), hi = std::floor((dst.Width() + margin - x0) / h);
    if (!(lo <= hi)) return;  // none on the image, or a position that is not a number
    // Compared as doubles before any conversion, so that no value can overflow it.
    if (hi < 0 || lo > static_cast<double>(n - 1) || lo >= 9e18) return;
    if (lo > 0) first = static_cast<int64_t>(lo);
    if (hi < static_cast<double>(n - 1)) last = static_cast<int64_t>(hi);
  } else {
    last = std::min<int64_t>(last, 0);  // every pip on the same spot: one shows them all
  }
  for (int64_t k = first; k <= last; ++k) {
    const auto x = static_cast<float>(x0 + static_cast<double>(k) * h);
    const auto yf = static_cast<float>(y);
    if (k < charges) {
      fillPoly(dst, diamondPts(x, yf, static_cast<float>(l + 1.2)), {64, 192, 176, 85});
      fillPoly(dst, diamondPts(x, yf, static_cast<float>(l)), {96, 240, 224, 255});
      fillPoly(dst, diamondPts(x, static_cast<float>(y - 0.25 * l), static_cast<float>(0.35 * l)),
               {255, 255, 255, 170});
    } else {
      strokePoly(dst, diamondPts(x, yf, static_cast<float>(l)), static_cast<float>(zoom),
                 {58, 102, 102, 204});
    }
  }
}

}  // namespace vantrel::client
