// Floating numbers, the low-health frame, pickups, drops and the failed-cast text.
#include "client/draw/feedback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "client/draw/effect_caps.h"
#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "engine/raster.h"
#include "game/dodge.h"
#include "game/items.h"

namespace vantrel::client {

using engine::Color;

namespace {

// Things lying on the floor further than this beyond the canvas edge are not drawn: none of
// their shapes or labels reaches that far at any zoom the camera uses.
constexpr double kFloorMargin = 240;

// Paints short-lived combat feedback and floor items onto a canvas taken to be 1280 by 720 pixels.
// The drawers for numbers, pickups and drops turn world points into canvas points, skip what lies
// too far outside, and layer shapes and text from back to front. Motion and fading are computed
// from the time or progress passed in, and nothing is remembered between calls, so a skipped frame
// does no harm. The low-health frame and the failure text work directly in canvas coordinates.
bool nearCanvas(double x, double y, double margin) {
  return x > -margin && x < 1280 + margin && y > -margin && y < 720 + margin;
}

Color withAlpha(Color c, uint8_t a) { return {c.r, c.g, c.b, a}; }

void centred(engine::Font& font, engine::Image& dst, std::string_view text, double size, double x,
             double y, Color c) {
  font.Draw(dst, text, size, x, y, engine::Align::Center, c);
}

}  // namespace

FloatNumLook floatNumLook(bool crit, double p) {
  // The number fades in while growing. A critical hit at p = 0.06 has k = 0.5, so opacity 0.5 and
  // scale 1.05. A negative p, from a birth time ahead of now, counts as 0.
  if (p < 0.12) {
    const double k = std::max(p, 0.0) / 0.12;
    return {k, crit ? 0.7 + 0.7 * k : 0.55 + 0.55 * k};
  }
  // The last 45 % of the life fades out while swelling slightly: p = 0.775 gives opacity 0.5 and
  // scale of about 1.08.
  if (p > 0.55) {
    const double k = p - 0.55;
    return {1 - k / 0.45, 1 + 0.35 * k};
  }
  return {1, crit ? 1.15 : 1.0};
}

namespace {

// The largest amount a number shows; beyond it (no hit comes near) it shows this, with its sign,
// so that what a frame lays out for up to kMaxDrawnNumbers numbers stays a few digits each
// however large the amounts a server sends.
constexpr double kMaxShownAmount = 999'999'999'999'999;
double shownAmount(double amt) {
  return std::abs(amt) > kMaxShownAmount ? std::copysign(kMaxShownAmount, amt) : amt;
}

// At least the length of the "%.0f" text of the shown amount: a sign and the digits of its
// integer part rounded up.
double floatNumTextBound(double amt) {
  const double v = std::abs(shownAmount(amt));
  if (!(v < 1e15)) return 17;  // not a number
  double n = 2;
  for (double p = 10; p <= v + 1; p *= 10) ++n;
  return n;
}

// Where and how a number is drawn at `now`; shown is false while it is invisible, spent or too
// far off a w × h canvas for any of its text to reach it.
struct floatNumPlace {
  bool shown = false;
  double age = 0, x = 0, y = 0, size = 0;
  FloatNumLook look;
};
floatNumPlace placeFloatNum(const CameraView& cam, double w, double h, const floatNum& n,
                            TimePoint now) {
  floatNumPlace f;
  if (!(n.life > 0)) return f;
  f.age = secondsSince(n.born, now);
  const double p = f.age / n.life;
  if (!(p < 1)) return f;
  f.look = floatNumLook(n.crit, p);
  if (!(f.look.q > 0)) return f;
  const double z = camScale(cam);
  const ScreenPt s = worldToScreen(cam, n.x, n.y);
  f.x = s.x + n.vx * f.age * 0.35;
  f.y = s.y - 42 * f.age * z - (n.crit ? 8 * z : 0) + n.vy * 0.01;
  f.size = (n.crit ? 22 : 16) * z * f.look.e;
  // A whole size per character of margin: far off the canvas nothing of the text shows.
  const double m = f.size * floatNumTextBound(n.amt);
  f.shown = f.x > -m && f.x < w + m && f.y > -m && f.y < h + m;
  return f;
}

}  // namespace

void copyDrawnNumbers(const std::vector<floatNum>& nums, const CameraView& cam, double canvasW,
                      double canvasH, TimePoint now, std::vector<floatNum>& out) {
  out.clear();
  forNewestShown(
      nums, kMaxDrawnNumbers,
      [&](const floatNum& n) { return placeFloatNum(cam, canvasW, canvasH, n, now).shown; },
      [&](const floatNum& n) { out.push_back(n); });
}

void drawFloatNums(engine::Image& dst, engine::Font& font, const CameraView& cam,
                   const std::vector<floatNum>& nums, TimePoint now) {
  const double z = camScale(cam);
  const double w = dst.Width(), h = dst.Height();
  std::string text;
  auto shown = [&](const floatNum& n) { return placeFloatNum(cam, w, h, n, now).shown; };
  forNewestShown(nums, kMaxDrawnNumbers, shown, [&](const floatNum& n) {
    const floatNumPlace f = placeFloatNum(cam, w, h, n, now);
    const FloatNumLook look = f.look;
    const double x = f.x, y = f.y, size = f.size;
    text = fmt::format("{:.0f}", shownAmount(n.amt));
    const uint8_t a = hudAlpha(look.q * 255);
    const Color outline{8, 6, 12, a};
    const double o = 1.2 * z;
    centred(font, dst, text, size, x - o, y, outline);
    centred(font, dst, text, size, x + o, y, outline);
    centred(font, dst, text, size, x, y - o, outline);
    centred(font, dst, text, size, x, y + o, outline);
    const Color c = n.crit ? Color{static_cast<uint8_t>(std::min(n.r + 40, 255)),
                                   static_cast<uint8_t>(std::min(n.g + 30, 255)),
                                   static_cast<uint8_t>(std::min(n.b + 20, 255)), a}
                           : Color{n.r, n.g, n.b, a};
    centred(font, dst, text, size, x, y, c);
    if (n.crit) centred(font, dst, "!", 0.55 * size, x + 0.55 * size, y - 0.35 * size, {255, 240, 160, a});
  });
}

std::optional<double> lowHPBand(const LowHPInput& me) {
  if (me.dead || me.downed) return std::nullopt;
  // A maximum below 2 counts as 1, so zero or negative values cannot reach the division.
  const double f = static_cast<double>(me.hp) / static_cast<double>(me.maxHP < 2 ? 1 : me.maxHP);
  if (f > 0.32) return std::nullopt;
  // Grows linearly from 90 pixels at 32 % health to 140 at zero; 16 % gives 115.
  return 90 + (0.32 - f) / 0.32 * 50;
}

void drawLowHPOverlay(engine::Image& dst, const std::optional<LowHPInput>& me, double t) {
  if (!me) return;
  const std::optional<double> band = lowHPBand(*me);
  if (!band) return;
  const double d = *band, k = d - 90;
  // The sine factor swings between 0.1 and 1 about once every 0.94 s, and the peak opacity rises
  // with k: 53 at 16 % health, 78 at zero.
  const Color c{144, 8, 8, hudAlpha((28 + k) * (0.55 + 0.45 * std::sin(t / 0.15)))};
  const auto rect = [&](double x, double y, double w, double h) {
    engine::FillRect(dst, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                     static_cast<float>(h), c, false);
  };
  // The top and bottom bars span the full width and the side bars fill only the height between
  // them, so the translucent colour is never laid twice in the corners.
  rect(0, 0, 1280, d);
  rect(0, 720 - d, 1280, d);
  rect(0, d, 0.55 * d, 720 - 2 * d);
  rect(1280 - 0.55 * d, d, 0.55 * d, 720 - 2 * d);
}

Color dodgeVariantColor(int variant) {
  switch (variant) {
    case 1: return {176, 128, 255, 255};
    case 2: return {96, 240, 224, 255};
    default: return {255, 204, 102, 255};
  }
}

Color rarityColor(int rarity) {
  switch (rarity) {
    case 1: return {90, 155, 232, 255};
    case 2: return {176, 108, 232, 255};
    case 3: return {255, 160, 58, 255};
    default: return {168, 168, 176, 255};
  }
}

std::string_view rarityLabel(int rarity) {
  if (rarity < 1 || rarity > game::kMaxRarity) return {};
  return game::RarityName(rarity);
}

void drawDodgePickups(engine::Image& dst, engine::Font& font, const CameraView& cam,
                      const std::vector<proto::DodgePickupSnap>& pickups, double t, double offX,
                      double offY) {
  const double z = camScale(cam);
  const double l = 7 * z;
  // One value shared by the pickups in this call, pulsing between 24 and 60.
  const uint8_t glow = hudAlpha((0.7 + 0.3 * std::sin(5 * t)) * 60);
  for (const proto::DodgePickupSnap& p : pickups) {
    const ScreenPt s = worldToScreen(cam, p.X, p.Y);
    const double cx = s.x + offX, cy = s.y + offY;
    if (!nearCanvas(cx, cy, kFloorMargin)) continue;
    const Color c = dodgeVariantColor(p.Variant);
    strokeEllipse(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(16 * z),
                  static_cast<float>(0.66 * 16 * z), static_cast<float>(1.5 * z), withAlpha(c, 90));
    // The ring stays on the floor point while the orb bobs above it. World x shifts the phase, so
    // pickups 100 units apart are one radian out of step.
    const double oy = cy - 14 * z + 4 * z * std::sin(3 * t + 0.01 * p.X);
    const float fx = static_cast<float>(cx), fy = static_cast<float>(oy);
    engine::FillCircle(dst, fx, fy, static_cast<float>(1.6 * l), withAlpha(c, glow), true);
    engine::FillCircle(dst, fx, fy, static_cast<float>(l), c, true);
    engine::FillCircle(dst, fx, static_cast<float>(oy - 0.3 * l), static_cast<float>(0.35 * l),
                       {255, 255, 255, 204}, true);
    centred(font, dst, game::DodgeVariantByID(p.Variant).Name, 11, cx, oy - l - 16 * z, c);
  }
}

void drawItemDrops(engine::Image& dst, engine::Font& font, const CameraView& cam,
                   const std::vector<proto::ItemDropSnap>& drops, double t, double offX,
                   double offY) {
  const double z = camScale(cam);
  for (const proto::ItemDropSnap& d : drops) {
    const ScreenPt s = worldToScreen(cam, d.X, d.Y);
    const double cx = s.x + offX, cy = s.y + offY;
    const double rho = d.Rarity;
    // The glow and gem grow with the rarity number, so the margin does too.
    if (!nearCanvas(cx, cy, kFloorMargin + 4 * rho * z)) continue;
    const Color c = rarityColor(d.Rarity);
    const double pulse = 0.75 + 0.25 * std::sin(4 * t + 0.02 * d.X);
    // The pulse runs from 0.5 to 1, so a drop of rarity 2 at zoom 1 has a glow radius between 10
    // and 20 pixels.
    const double m = (3 * rho + 14) * z * pulse;
    const float fx = static_cast<float>(cx);
    fillEllipse(dst, fx, static_cast<float>(cy), static_cast<float>(m), static_cast<float>(0.66 * m),
                withAlpha(c, hudAlpha(20 * rho + 55)));
    if (d.Rarity >= 2) {
      strokeEllipse(dst, fx, static_cast<float>(cy), static_cast<float>(1.15 * m),
                    static_cast<float>(1.15 * 0.66 * m), static_cast<float>(1.2 * z),
                    withAlpha(c, hudAlpha(90 * pulse)));
    }
    const double gy = cy - 12 * z + 4 * z * std::sin(3 * t + 0.01 * d.X);
    const double a = (rho + 6) * z;
    const float fy = static_cast<float>(gy), fa = static_cast<float>(a);
    // Painted from back to front, each diamond smaller than the last: faint halo, dark backing
    // that leaves a rim, coloured gem, then a white glint. Another order would hide the inner
    // ones.
    fillPoly(dst, diamondPts(fx, fy, 2 * fa), withAlpha(c, 48));
    fillPoly(dst, diamondPts(fx, fy, 1.5f * fa), {16, 16, 22, 255});
    fillPoly(dst, diamondPts(fx, fy, fa), c);
    fillPoly(dst, diamondPts(fx, static_cast<float>(gy - 0.25 * a), 0.45f * fa), {255, 255, 255, 204});
    if (const std::string_view label = rarityLabel(d.Rarity); !label.empty()) {
      centred(font, dst, label, 11 * z, cx, gy - a - 14 * z, c);
    }
  }
}

void drawFailureText(engine::Image& dst, engine::Font& font, double sx, double sy, double d,
                     const std::function<double()>& random) {
  // The opacity falls only from 255 to 204 over the effect, so the text does not fade out by
  // itself.
  const uint8_t e = hudAlpha((1 - 0.2 * d) * 255);
  for (int i = 0; i < 11; ++i) {
    // The scatter narrows as d grows: up to 20 pixels either way at the start, 11 at the end. Each
    // copy takes two random numbers, x before y.
    const double jx = (18 * (1 - d) + 22) * (random() - 0.5);
    const double jy = (10 * (1 - d) + 14) * (random() - 0.5);
    Color c{255, 5, 5, e};
    // Copies cycle through red, blue and yellow. e is already on the 0 to 255 scale, so it is
    // multiplied by the share alone.
    if (i % 3 == 1) c = {40, 140, 255, hudAlpha(e * 0.5)};
    if (i % 3 == 2) c = {255, 240, 30, hudAlpha(e * 0.4)};
    centred(font, dst, "FALLO DE FASE", 42, sx + jx, sy - 16 + jy, c);
  }
  for (int i = 0; i < 5; ++i) {
    const double jx = 16 * (random() - 0.5);
    const double jy = 8 * (random() - 0.5);
    // The two escaped bytes are the UTF-8 form of the accented O; the N after them is not a hex
    // digit, so the escape ends there.
    centred(font, dst, "REACCI\xc3\x93N INCOMPATIBLE", 20, sx + jx, sy + 26 + jy,
            {255, 120, 120, hudAlpha(e * 0.85)});
  }
}

}  // namespace vantrel::client
