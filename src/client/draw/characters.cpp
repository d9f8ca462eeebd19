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

namespace vantrel::client {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2 * std::numbers::pi;

// An alpha given as a formula: truncated, kept within 0..255.
uint8_t alpha(double a) {
  if (!(a > 0)) return 0;
  if (a >= 255) return 255;
  return static_cast<uint8_t>(a);
}

Color rgbA(game::RGBA c, double a) { return {c.r, c.g, c.b, alpha(a)}; }
Color rgbA(uint8_t r, uint8_t g, uint8_t b, double a) { return {r, g, b, alpha(a)}; }

void fillCircle(engine::Image& dst, double cx, double cy, double r, Color c) {
  engine::FillCircle(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(r), c,
                     true);
}

void strokeLine(engine::Image& dst, double x0, double y0, double x1, double y1, double w, Color c) {
  engine::StrokeLine(dst, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                     static_cast<float>(y1), static_cast<float>(w), c, true);
}

void ellipseOutline(engine::Image& dst, double cx, double cy, double rx, double ry, double w,
                    Color c) {
  strokeEllipse(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(rx),
                static_cast<float>(ry), static_cast<float>(w), c);
}

// The character sheets are 32-pixel frames and the enemy sheet 128; used for placing bars and
// labels when a sheet is not loaded.
constexpr int kCharFrame = 32;
constexpr int kDemonFrame = 128;

constexpr double kPlayerScale = 2.3;
constexpr double kPlayerFeet = 0.82;  // the feet are this far down the frame
constexpr double kEnemyScale = 0.72;
constexpr double kBossScale = 2.1;
constexpr double kEnemyFeet = 0.68;

constexpr Color kBarBack{34, 12, 12, 255};

}  // namespace

int facing4(double faceX, double faceY) {
  if (faceX == 0 && faceY == 0) return faceDown;
  if (std::abs(faceX) > std::abs(faceY)) return faceX > 0 ? faceRight : faceLeft;
  return faceY > 0 ? faceDown : faceUp;
}

int rivevavRow(int f) {
  switch (f) {
    case faceLeft:
    case faceRight:
      return 1;
    case faceUp:
      return 2;
    default:
      return 0;
  }
}

int animFrame(double animTime, int frames) {
  if (frames <= 1 || !std::isfinite(animTime)) return 0;
  // int(8·t) truncates; times are never negative in play, but a negative one still lands in range.
  const double steps = std::trunc(8 * animTime);
  if (std::abs(steps) > 1e15) return 0;
  const auto i = static_cast<int64_t>(steps);
  const int64_t m = i % frames;
  return static_cast<int>(m < 0 ? m + frames : m);
}

const AnimSheet& rivevavSheet(const Assets& a, const proto::PlayerSnap& p) {
  const CharSet* set = &a.Rivevav[0];
  if (p.Color <= 4 && !a.Rivevav[p.Color].Idle.Img.Empty()) set = &a.Rivevav[p.Color];
  if (p.HurtT > 0 && !set->Dmg.Img.Empty()) return set->Dmg;
  if (p.Anim == 1) return set->Walk;
  return set->Idle;
}

engine::ColorScale playerTint(const proto::PlayerSnap& p) {
  if (p.Dead) return {0.35f, 0.35f, 0.4f, 0.6f};
  if (p.Downed) return {0.5f, 0.32f, 0.34f, 0.92f};
  if (p.HurtT > 0 && p.HurtT < 0.2) {
    return {static_cast<float>(2 - p.HurtT / 0.2), 0.8f, 0.8f, 1};
  }
  return {};
}

demonAnim demonAnimRow(uint8_t anim) {
  switch (anim) {
    case 1:
      return {1, 8};
    case 2:
      return {2, 14};
    default:
      return {0, 7};
  }
}

engine::ColorScale enemyTint(const proto::EnemySnap& e, double animTime) {
  double r = 1, g = 1, b = 1;
  switch (e.Kind) {
    case 0: r = 0.6, g = 1.3, b = 0.6; break;
    case 1: r = 1.3, g = 1.2, b = 0.4; break;
    case 2: r = 1.0, g = 0.5, b = 1.4; break;
    case 4: r = 0.4, g = 1.3, b = 1.4; break;
    case kBossKind: r = 1.5, g = 0.3, b = 0.3; break;
    default: break;
  }
  if (e.HurtT > 0 && e.HurtT < 0.15) {
    const double w = 0.8 * (1 - e.HurtT / 0.15);
    r += w, g += w, b += w;
  }
  if (e.WetSec > 0) b += 0.35, g += 0.1;
  if (e.BurnSec > 0) r += 0.45;
  if (e.StunSec > 0 && std::sin(40 * animTime) > 0.3) r += 0.5, g += 0.5;
  return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 1};
}

game::ElementList queuedElems(const proto::Bytes& queue) {
  game::ElementList out;
  for (uint8_t e : queue) {
    if (e != 0) out.push_back(e);
  }
  return out;
}

double meditationProgress(double elapsedSeconds, int64_t level) {
  const int lv = level >= 1 && level <= 5 ? static_cast<int>(level) : 0;
  const double f = elapsedSeconds / game::ElementCooldown(lv);
  if (!(f > 0)) return 0;
  return std::min(f, 1.0);
}

void drawAttackFX(engine::Image& dst, const CameraView& cam, const viewFX& fx, TimePoint now) {
  const double g = std::chrono::duration<double>(now - fx.born).count() / 0.28;
  if (g > 1) return;
  const double zoom = camScale(cam);
  const double h = std::min(g / 0.35, 1.0);
  const double r = (0.3 + 0.7 * h) * fx.rng * zoom;
  const double phi = std::atan2(fx.faceY, fx.faceX);
  const ScreenPt o = worldToScreen(cam, fx.x, fx.y);
  const bool enemy = fx.from == "e";
  const uint8_t cr = 255, cg = enemy ? 85 : 230, cb = enemy ? 85 : 130;

  PointList fan;
  fan.reserve(16);
  fan.push_back({static_cast<float>(o.x), static_cast<float>(o.y)});
  for (int k = 0; k <= 14; ++k) {
    const double a = phi - 0.7 + 1.4 * k / 14;
    fan.push_back({static_cast<float>(o.x + std::cos(a) * r), static_cast<float>(o.y + std::sin(a) * r)});
  }
  fillPoly(dst, fan, rgbA(cr, cg, cb, (1 - g) * 220));
  for (std::size_t k = 1; k < fan.size(); ++k) {
    fillCircle(dst, fan[k].x, fan[k].y, 2.5 * zoom, {cr, cg, cb, 255});
  }
}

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

namespace {

// Whether a swing is still drawn at `now` and its fan (at its size now) or the dots on its rim
// reach a w × h canvas.
bool swingShown(const CameraView& cam, double w, double h, const viewFX& fx, TimePoint now) {
  const double g = std::chrono::duration<double>(now - fx.born).count() / 0.28;
  if (g > 1) return false;
  const double zoom = camScale(cam);
  const double r = (0.3 + 0.7 * std::min(g / 0.35, 1.0)) * fx.rng * zoom;
  const ScreenPt o = worldToScreen(cam, fx.x, fx.y);
  const double reach = std::abs(r) + 2.5 * zoom + 2;
  // Written so that a size or place that is not a number counts as off the canvas.
  return o.x + reach >= 0 && o.x - reach <= w && o.y + reach >= 0 && o.y - reach <= h;
}

}  // namespace

void copyDrawnSwings(const std::vector<viewFX>& swings, const CameraView& cam, double canvasW,
                     double canvasH, TimePoint now, std::vector<viewFX>& out) {
  const double canvas = canvasW * canvasH;
  const double zoom = camScale(cam);
  const double dots = 15 * kPi * (2.5 * zoom) * (2.5 * zoom);
  double covered = 0;
  std::size_t kept = 0, from = swings.size();
  // Back from the newest while the budgets last; `from` ends at the oldest swing kept.
  while (from > 0 && kept < kMaxDrawnSwings) {
    const viewFX& fx = swings[from - 1];
    if (swingShown(cam, canvasW, canvasH, fx, now)) {
      const double r = fx.rng * zoom;  // the fan's radius when fully grown
      const double fan = 0.7 * r * r;  // a sector of 1.4 radians
      // A fan is clipped to the canvas; a size that is not a number is counted as all of it.
      covered += (fan < canvas ? fan : canvas) + (dots < canvas ? dots : canvas);
      if (covered > kSwingAreaCanvases * canvas && kept > 0) break;
      ++kept;
    }
    --from;
  }
  out.clear();
  for (std::size_t i = from; i < swings.size(); ++i) {
    if (swingShown(cam, canvasW, canvasH, swings[i], now)) out.push_back(swings[i]);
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

void Game::drawPlayer(engine::Image& dst, const CameraView& cv, const viewPlayer& vp, bool isLocal) {
  const proto::PlayerSnap& p = vp.snap;
  const double zoom = camScale(cv);
  const double t = clock.Seconds();

  if (!p.Dead) drawCharShadow(dst, cv, vp.x, vp.y, 14, 2.3);
  const ScreenPt sp = worldToScreen(cv, vp.x, vp.y);
  const double sx = sp.x, sy = sp.y;

  drawPlayerBuffAuras(dst, p, sx, sy, zoom, t);

  if (p.Meditating) {
    const game::RGBA c = game::ElementRGBA(p.MeditateElem);
    const bool timed = isLocal && play.meditationVisualStart != TimePoint{} &&
                       play.meditationVisualElem == p.MeditateElem;
    double f;
    if (timed) {
      const TimePoint now = clock.now();
      const double elapsed = std::chrono::duration<double>(now - play.meditationVisualStart).count();
      const std::size_t e = play.meditationVisualElem;
      f = meditationProgress(elapsed, e < vp.elemLevel.size() ? vp.elemLevel[e] : 0);
      if (f >= 1 && !play.meditationPopped) {
        // One burst per hold; the snapshot task appends to the same list.
        MutexLock lock(mu);
        view.bursts.push_back(viewBurst{vp.x, vp.y, c.r, c.g, c.b, now});
        play.meditationPopped = true;
      }
    } else {
      f = 0.5 + 0.5 * std::sin(t / 0.28);
    }
    drawMeditation(dst, c, f, timed, sx, sy, zoom);
  }

  const AnimSheet* sheet = assets ? &rivevavSheet(*assets, p) : nullptr;
  const int face = facing4(p.FaceX, p.FaceY);
  const int frameH = sheet && sheet->FrameH > 0 ? sheet->FrameH : kCharFrame;

  game::ElementList elems;
  if (isLocal) {
    MutexLock lock(mu);
    elems = cast.elementQueue;
  } else {
    elems = queuedElems(p.Queue);
  }
  drawElementAtom(dst, elems, false, sx, sy, zoom, t);

  if (sheet) {
    const engine::Image img = sheet->Frame(rivevavRow(face), animFrame(vp.animTime, sheet->Cols));
    if (!img.Empty()) {
      engine::DrawImageOptions op;
      op.geom.Translate(-0.5 * sheet->FrameW, -kPlayerFeet * sheet->FrameH);
      if (face == faceLeft) op.geom.Scale(-1, 1);
      op.geom.Scale(kPlayerScale * zoom, kPlayerScale * zoom);
      op.geom.Translate(sx, sy);
      op.colorScale = playerTint(p);
      engine::DrawImage(dst, img, op);
    }
  }

  drawElementAtom(dst, elems, true, sx, sy, zoom, t);

  const double s = kPlayerScale * zoom;
  const double headTop = sy - 0.77 * frameH * s;
  const double barTop = headTop - 6 * zoom;
  const double hp = static_cast<double>(p.HP) / static_cast<double>(p.MaxHP);
  drawBarStyled(dst, kBarBack, hpColor(hp), false, sx, barTop, 52 * zoom, hp);

  if (isLocal) drawDodgePips(dst, p.DodgeCharges, p.DodgeMax, sx, sy, zoom);

  if (font) {
    const Color nameC = isLocal ? Color{108, 231, 255, 255} : Color{255, 255, 255, 255};
    font->Draw(dst, fmt::format("{}  L{}", engine::ShownText(p.Name), p.Level), 18 * zoom, sx, barTop - 18 * zoom - 2,
               engine::Align::Center, nameC);
  }

  if (p.Dead && font) {
    font->Draw(dst, fmt::format("respawn {:.1f}s", p.RespawnIn), 14 * zoom, sx, sy + 10 * zoom,
               engine::Align::Center, {255, 136, 136, 255});
  }
  if (p.Downed) {
    const double pulse = 0.5 + 0.5 * std::sin(5 * menu.menuT);
    const double cy = headTop - 14 * zoom;
    drawCircleOutline(dst, sx, cy, (6 + 4 * pulse) * zoom, static_cast<float>(2 * zoom),
                      rgbA(255, 106, 106, 120 + 120 * pulse));
    fillCircle(dst, sx, cy, 2.4 * zoom, {255, 154, 154, 255});
    if (font) {
      font->Draw(dst, "DOWNED", 13 * zoom, sx, sy + 10 * zoom, engine::Align::Center,
                 {255, 122, 122, 255});
    }
    if (p.ReviveFrac > 0) {
      drawBarStyled(dst, {34, 24, 16, 255}, {108, 255, 176, 255}, false, sx, sy + 28 * zoom,
                    52 * zoom, p.ReviveFrac);
    }
  }
}

void Game::drawEnemy(engine::Image& dst, const CameraView& cv, const viewEnemy& ve) const {
  const proto::EnemySnap& e = ve.snap;
  const bool boss = e.Kind == kBossKind;
  const double zoom = camScale(cv);

  drawCharShadow(dst, cv, ve.x, ve.y, 15, boss ? 1.512 : 0.72);
  const ScreenPt sp = worldToScreen(cv, ve.x, ve.y);
  const double sx = sp.x, sy = sp.y;

  const double s = kEnemyScale * zoom * (boss ? kBossScale : 1);
  const DemonSheet* sheet = assets ? &assets->Demon : nullptr;
  const int fw = sheet && sheet->FrameW > 0 ? sheet->FrameW : kDemonFrame;
  const int fh = sheet && sheet->FrameH > 0 ? sheet->FrameH : kDemonFrame;
  if (sheet) {
    const demonAnim an = demonAnimRow(e.Anim);
    const engine::Image img = sheet->frame(an.row, an.frames, animFrame(ve.animTime, an.frames));
    if (!img.Empty()) {
      engine::DrawImageOptions op;
      op.geom.Translate(-0.5 * fw, -kEnemyFeet * fh);
      op.geom.Scale(s, s);
      op.geom.Translate(sx, sy);
      op.colorScale = enemyTint(e, ve.animTime);
      engine::DrawImage(dst, img, op);
    }
  }
  drawEnemyStatusFX(dst, e, ve.animTime, sx, sy);

  const double top = sy - kEnemyFeet * fh * s;
  if (e.Frozen > 0) {
    const double w = fw * s * 0.62, h = 0.78 * fh * s;
    const double left = sx - w / 2;
    engine::FillRect(dst, static_cast<float>(left), static_cast<float>(top), static_cast<float>(w),
                     static_cast<float>(h), {191, 232, 255, 90}, true);
    engine::StrokeRect(dst, static_cast<float>(left), static_cast<float>(top), static_cast<float>(w),
                       static_cast<float>(h), static_cast<float>(1.5 * zoom), {230, 248, 255, 210}, true);
    strokeLine(dst, left + 0.3 * w, top, left + 0.5 * w, top + h, zoom, {255, 255, 255, 120});
    strokeLine(dst, left + 0.7 * w, top, left + 0.55 * w, top + h, zoom, {255, 255, 255, 110});
  }

  if (boss && font) {
    constexpr std::string_view label = "FLOOR OVERSEER";
    const double size = 13 * zoom;
    const double w = font->Measure(label, size);
    engine::FillRect(dst, static_cast<float>(sx - w / 2 - 6 * zoom), static_cast<float>(top - 25 * zoom),
                     static_cast<float>(w + 12 * zoom), static_cast<float>(17 * zoom), {16, 6, 6, 200}, false);
    font->Draw(dst, label, size, sx, top - 23 * zoom, engine::Align::Center, {255, 138, 106, 255});
  }

  const double hp = static_cast<double>(e.HP) / static_cast<double>(e.MaxHP);
  if (boss) {
    drawBarStyled(dst, kBarBack, {255, 58, 58, 255}, true, sx, top - 6 * zoom, 110 * zoom, hp);
  } else {
    drawBarStyled(dst, kBarBack, {255, 96, 96, 255}, false, sx, top - 6 * zoom, 44 * zoom, hp);
  }
}

}  // namespace vantrel::client
