/*
 * Turns elements and spells into the colours, badges and short texts the HUD shows, and wraps the
 * engine's drawing calls for its layers. The spell functions depend only on their arguments and
 * the element colour table, and nothing here keeps state between calls. The drawing helpers take
 * doubles and either pass text to the font with a fixed alignment or narrow coordinates to float
 * for the raster calls. Fractional or out-of-range numbers are truncated or capped on the way to
 * bytes and integers.
 */
#include "client/hud/spell_colors.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>

#include "client/draw/primitives.h"
#include "engine/raster.h"

namespace vantrel::client {

Rgb8 primaryColor(std::span<const game::Element> elements) {
  // Needed before the code below, which divides by the element count and reads the last element.
  if (elements.empty()) return {128, 160, 192};
  double sum[3] = {0, 0, 0};
  for (game::Element e : elements) {
    const game::RGBA c = game::ElementRGBA(e);
    sum[0] += c.r;
    sum[1] += c.g;
    sum[2] += c.b;
  }
  const game::RGBA last = game::ElementRGBA(elements.back());
  const double n = static_cast<double>(elements.size());
  const double lastCh[3] = {double(last.r), double(last.g), double(last.b)};
  uint8_t out[3];
  for (int i = 0; i < 3; ++i) {
    // The mean of all elements weighs 40% and the last element 60%, so order matters. Channels 100
    // then 200 give 0.4 * 150 + 0.6 * 200 = 180; the reverse order gives 120. A single element
    // keeps its own colour, give or take the truncation.
    const double v = std::min(0.4 * (sum[i] / n) + 0.6 * lastCh[i], 255.0);
    out[i] = static_cast<uint8_t>(v);
  }
  return {out[0], out[1], out[2]};
}

// Uses the last element alone, unlike primaryColor, which mixes. An empty spell yields no colour,
// and the choice of a fallback is the caller's.
std::optional<Rgb8> spellPrimaryRGB(const game::Spell& s) {
  if (s.Elements.empty()) return std::nullopt;
  const game::RGBA c = game::ElementRGBA(s.Elements.back());
  return Rgb8{c.r, c.g, c.b};
}

KindBadge kindBadge(game::SpellKind kind) {
  using K = game::SpellKind;
  switch (kind) {
    case K::Homing: return {"[ HOMING ]", {214, 128, 255, 255}};
    case K::Spray: return {"[ SPRAY ]", {74, 141, 255, 255}};
    case K::Chain: return {"[ CHAIN ]", {255, 240, 74, 255}};
    case K::Beam: return {"[ BEAM ]", {255, 240, 74, 255}};
    case K::Area: return {"[ AREA ]", {255, 204, 102, 255}};
    case K::Nova: return {"[ NOVA ]", {255, 153, 204, 255}};
    case K::Zone: return {"[ ZONE ]", {255, 106, 42, 255}};
    case K::Self: return {"[ SELF ]", {168, 233, 255, 255}};
    case K::AllyHeal: return {"[ ALLY HEAL ]", {102, 224, 112, 255}};
    case K::Structure: return {"[ STRUCTURE ]", {166, 122, 74, 255}};
    case K::Minion: return {"[ MINION ]", {102, 224, 112, 255}};
    case K::Orbit: return {"[ ORBIT ]", {214, 128, 255, 255}};
    // Catches every kind not listed above, so a newly added kind shows as a projectile until it
    // gets its own case.
    default: return {"[ PROJECTILE ]", {255, 255, 255, 255}};
  }
}

namespace {

// fmt must hold exactly one %lld. The buffer fits the longest 64-bit number with the short words
// used here; longer output would be cut, not overrun.
std::string formatInt(const char* fmt, long long v) {
  std::array<char, 48> buf{};
  std::snprintf(buf.data(), buf.size(), fmt, v);
  return buf.data();
}

// Truncates toward zero, saturating far outside the range of a long long.
long long truncated(double v) {
  // Casting a double beyond the range of long long is undefined, hence the limits just inside it.
  // NaN would pass both tests, but the callers' checks for values above 0 keep it out.
  if (v >= 9.2e18) return 9'200'000'000'000'000'000LL;
  if (v <= -9.2e18) return -9'200'000'000'000'000'000LL;
  return static_cast<long long>(v);
}

}  // namespace

// The order is a priority: the first positive figure wins, so a spell with 12 damage that also
// heals shows "12 dmg". Heal and regen amounts are truncated, so 0.5 reads "heal 0".
std::string spellStat(const game::Spell& s) {
  if (s.BaseDmg > 0) return formatInt("%lld dmg", s.BaseDmg);
  if (s.OrbitDamage > 0) return formatInt("%lld dmg", s.OrbitDamage);
  if (s.ZoneTickDmg > 0) return formatInt("%lld dmg/s", s.ZoneTickDmg);
  if (s.StructTickDmg > 0) return formatInt("%lld dmg/s", s.StructTickDmg);
  if (s.MinionDamage > 0) return formatInt("%lld dmg", s.MinionDamage);
  if (s.HealAmt > 0) return formatInt("heal %lld", truncated(s.HealAmt));
  if (s.RegenAmt > 0) return formatInt("regen %lld", truncated(s.RegenAmt));
  if (s.ShieldSec > 0) return "shield";
  if (s.TeleportDistance > 0) return "blink";
  return "support";
}

// The returned views point into text, which must outlive them. Lengths and positions are in bytes.
std::vector<std::string_view> splitAtMiddleSpace(std::string_view text) {
  if (text.size() < 10) return {text};
  const double half = static_cast<double>(text.size()) / 2;
  std::size_t best = std::string_view::npos;
  double bestDist = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') continue;
    const double d = std::abs(static_cast<double>(i) - half);
    // The strict comparison gives a tie to the earlier space: in 12 bytes with spaces at 4 and 8,
    // the split is at 4. "chain lightning" has its only space at 5 and becomes "chain" and
    // "lightning".
    if (best == std::string_view::npos || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  // A split at position 0 would give an empty first line, so the text stays whole.
  if (best == std::string_view::npos || best == 0) return {text};
  return {text.substr(0, best), text.substr(best + 1)};
}

std::string statusChipText(std::string_view label, double seconds) {
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "  %.1fs", seconds);
  std::string out(label);
  out += buf.data();
  return out;
}

uint8_t hudAlpha(double v) {
  // The negated test sends NaN to 0 along with negatives. Fractions are truncated, so 127.5 gives
  // 127.
  if (!(v > 0)) return 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

void textAt(engine::Font& font, engine::Image& dst, std::string_view text, double size, double x,
            double y, engine::Color c) {
  font.Draw(dst, text, size, x, y, engine::Align::Start, c);
}

void textCentred(engine::Font& font, engine::Image& dst, std::string_view text, double size,
                 double x, double y, engine::Color c) {
  font.Draw(dst, text, size, x, y, engine::Align::Center, c);
}

// x is the right end of the text, so figures of different lengths line up on their last character.
void textRight(engine::Font& font, engine::Image& dst, std::string_view text, double size,
               double x, double y, engine::Color c) {
  font.Draw(dst, text, size, x, y, engine::Align::End, c);
}

void fillRect(engine::Image& dst, double x, double y, double w, double h, engine::Color c) {
  engine::FillRect(dst, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                   static_cast<float>(h), c, false);
}

void chamferPanel(engine::Image& dst, double x, double y, double w, double h, double cut,
                  engine::Color fill, double width, engine::Color stroke) {
  const PointList pts = chamferPts(static_cast<float>(x), static_cast<float>(y),
                                   static_cast<float>(w), static_cast<float>(h),
                                   static_cast<float>(cut));
  // The fill goes first so that the outline lies on top of its edge.
  fillPoly(dst, pts, fill);
  strokePoly(dst, pts, static_cast<float>(width), stroke);
}

}  // namespace vantrel::client
