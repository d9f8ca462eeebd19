// The spell HUD layer and Game's entry to it.
#include "client/hud/spell_hud.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "engine/raster.h"
#include "game/combos.h"

namespace vantrel::client {

using engine::Color;
using engine::Key;

namespace {

// Draws the spell-casting part of the game screen from a copied snapshot. Game::drawSpellHUD fills
// a SpellHudState while holding the mutex, releases it, adds the held keys and passes the copy to
// drawSpellHUDLayer. The layer paints back to front: element chips, form chips, queue, status
// chips, sword line, colour washes and finally the boss banner. The chip painters take positions
// and values as arguments and keep nothing between frames, so pulses come from the time passed in.
// Arrays indexed by chip number run in parallel, so key, label and element at one index belong
// together.
constexpr std::array<Key, 4> kElementKeys = {Key::Q, Key::W, Key::E, Key::R};
constexpr std::array<Key, 4> kFormKeys = {Key::A, Key::S, Key::D, Key::F};
constexpr std::array<std::string_view, 4> kElementKeyLabels = {"Q", "W", "E", "R"};
constexpr std::array<std::string_view, 4> kFormKeyLabels = {"A", "S", "D", "F"};
constexpr std::array<std::string_view, 4> kFormNames = {"SHOOT", "AREA", "SELF", "BURST"};
constexpr std::array<game::Element, 4> kChipElements = {game::kWater, game::kLightning,
                                                        game::kEarth, game::kFire};

// Four chips span 472 to 472 + 3 × 86 + 78 = 808, which centres the rows on x = 640. The 8 pixels
// between chips equal the gap between the rows: the element row ends at 538 + 78 = 616 and the
// form row starts at 624.
constexpr float kChipLeft = 472, kChipStep = 86, kChipSize = 78;
constexpr float kElementTop = 538, kFormTop = 624;
constexpr float kQueueY = 499;
constexpr double kCanvasWidth = 1280, kCanvasHeight = 720;
constexpr std::string_view kNoRecipe = "\xe2\x80\x94";  // an em dash

Color withAlpha(game::RGBA c, uint8_t a) { return {c.r, c.g, c.b, a}; }
Color withAlpha(Rgb8 c, uint8_t a) { return {c.r, c.g, c.b, a}; }

// Each channel times f, truncated.
Color scaled(game::RGBA c, double f, uint8_t a) {
  // The factor has to stay within 0..1 so that the product fits a byte; the callers here use 0.26,
  // 0.4 and 0.85. A channel of 200 at 0.26 becomes 52.
  return {static_cast<uint8_t>(c.r * f), static_cast<uint8_t>(c.g * f),
          static_cast<uint8_t>(c.b * f), a};
}

// The sum is computed as int, so it is capped before it narrows: 100 gives 190, while 200 gives
// 290 and then 255 instead of wrapping.
uint8_t brighten(uint8_t v) { return static_cast<uint8_t>(std::min(v + 90, 255)); }

// Inset by 2 on each side of a 78-pixel form chip, hence 74. It is drawn after the chip, since the
// panel would otherwise cover it.
void drawFormHighlight(engine::Image& dst, float x) {
  strokePoly(dst, chamferPts(x + 2, kFormTop + 2, 74, 74, 8), 2.2f, {255, 255, 255, 204});
}

// The element chips and their key badges.
void drawElementChips(engine::Image& dst, engine::Font& font, const SpellHudState& s, double t) {
  for (int j = 0; j < 4; ++j) {
    const float x = kChipLeft + kChipStep * static_cast<float>(j);
    const game::Element e = kChipElements[static_cast<size_t>(j)];
    const bool keyDown = s.keys.element[static_cast<size_t>(j)];
    // The unlocked and level arrays are indexed by element id, not by chip position. A locked chip
    // ends here, without level, glyph or key badge, even while its key is held.
    if (!s.unlocked[e]) {
      drawLockedElementChip(dst, x, kElementTop, kChipSize);
      continue;
    }
    // The chip lights up for a held key or a queued element, whereas the key badge below reacts to
    // the key alone.
    const bool queued = std::find(s.queue.begin(), s.queue.end(), e) != s.queue.end();
    drawElementChip(dst, font, e, keyDown || queued, s.level[e], x, kElementTop, kChipSize, t);
    // The key badge mirrors the level badge of drawElementChip: 39 is half the chip and 28.08 is
    // 0.72 × 39, while 557.5 is the chip's centre 577 less half of 39. These are fixed numbers for
    // the idle radius, so the key badge stays put when an active chip grows by 1.5. A change to
    // the chip size or row top must be repeated here.
    const float bx = x + 39 - 28.08f;
    const PointList badge = diamondPts(bx, 557.5f, 10);
    fillPoly(dst, badge, keyDown ? Color{255, 255, 255, 240} : Color{18, 14, 28, 240});
    strokePoly(dst, badge, 1.2f, keyDown ? Color{255, 204, 102, 255} : Color{255, 255, 255, 110});
    textCentred(font, dst, kElementKeyLabels[static_cast<size_t>(j)], 12, bx, 550.5,
                keyDown ? Color{16, 8, 20, 255} : Color{255, 255, 255, 221});
  }
}

// The form chips: plain labels with an empty queue, else the spell each form would release.
void drawFormChips(engine::Image& dst, engine::Font& font, const SpellHudState& s) {
  for (int j = 0; j < 4; ++j) {
    const size_t i = static_cast<size_t>(j);
    const float x = kChipLeft + kChipStep * static_cast<float>(j);
    const bool keyDown = s.keys.form[i];
    if (s.queue.empty()) {
      drawFormChip(dst, font, kFormKeyLabels[i], kFormNames[i], x, kFormTop, kChipSize);
      if (keyDown) drawFormHighlight(dst, x);
      continue;
    }
    // The chip index doubles as the CastForm value, so the form keys, labels and names must stay
    // in that order. The lookup uses the whole predicted queue and runs again for each chip on
    // each frame.
    const game::SpellLookup found =
        game::LookupSpellForm(s.queue, static_cast<game::CastForm>(j));
    // A spell that is found but has no name is shown as no recipe. In that case a held key gets no
    // highlight, unlike the other two cases.
    if (found.found && !found.spell.Name.empty()) {
      drawFormChipSpell(dst, font, kFormKeyLabels[i], x, kFormTop, kChipSize, found.spell);
      if (keyDown) drawFormHighlight(dst, x);
    } else {
      drawFormChip(dst, font, kFormKeyLabels[i], kNoRecipe, x, kFormTop, kChipSize);
    }
  }
}

// The queue rail and its two slots with their stability rims.
void drawQueue(engine::Image& dst, engine::Font& font, const SpellHudState& s, double t) {
  // The rail is laid first so that the slot diamonds cover it where they cross.
  engine::StrokeLine(dst, 591, kQueueY, 689, kQueueY, 1.8f,
                     s.queue.empty() ? Color{74, 60, 102, 180} : Color{122, 104, 168, 208}, true);
  for (size_t j = 0; j < 2; ++j) {
    const float sx = 612 + 56 * static_cast<float>(j);
    const bool filled = j < s.queue.size();
    // This dim rim stands for an empty slot, an unknown stability and a stability of 0.45 or less
    // alike.
    Color rim{80, 64, 104, 255};
    if (filled && s.slotStability[j]) {
      const double k = *s.slotStability[j];
      // Both limits are exclusive: 0.75 itself still takes the second rim, with alpha 170 + 50 ×
      // 0.75 = 207 after truncation, and 0.6 gives 200.
      if (k > 0.75) rim = {144, 160, 255, 220};
      else if (k > 0.45) rim = {112, 101, 149, hudAlpha(170 + 50 * k)};
    }
    const PointList frame = diamondPts(sx, kQueueY, 21);
    fillPoly(dst, frame, {18, 14, 28, 220});
    strokePoly(dst, frame, 1.4f, rim);
    if (filled) {
      const game::Element q = s.queue[j];
      const game::RGBA c = game::ElementRGBA(q);
      // The offset of 1.3 radians per slot keeps the two gems from pulsing in step. The core size
      // swings between 14.5 and 17.5, and the outer halo adds 6, so it can reach past the frame's
      // 21.
      const double wave = std::sin(3 * t + 1.3 * static_cast<double>(j));
      const float k = static_cast<float>(16 + 1.5 * wave);
      fillPoly(dst, diamondPts(sx, kQueueY, k + 6), withAlpha(c, 40));
      fillPoly(dst, diamondPts(sx, kQueueY, k + 3), withAlpha(c, 85));
      fillPoly(dst, diamondPts(sx, kQueueY, k), scaled(c, 0.85, 255));
      textCentred(font, dst, game::ElementGlyph(q), 15, sx, 490, {16, 8, 20, 255});
      // The level figure is limited to ids up to kLightning; a queued element with a higher id
      // shows its glyph without one.
      if (q <= game::kLightning) {
        textAt(font, dst, std::to_string(s.level[q]), 10, sx + 15, 508, {255, 240, 112, 255});
      }
    } else {
      // p runs from 0.2 to 1, so the dot's radius goes from 2.12 to 2.6 and its alpha from 172 to
      // 220.
      const double p = 0.6 + 0.4 * std::sin(2.2 * t + static_cast<double>(j));
      engine::FillCircle(dst, sx, kQueueY, static_cast<float>(2 + 0.6 * p),
                         {74, 60, 102, hudAlpha(160 + 60 * p)}, true);
    }
  }
}

// Banner strength of the boss fanfare with f seconds left: fades in, holds, fades out.
double fanfareStrength(double f) {
  // The time counts down from 2.4, so the first quarter second rises from 0 to 1: 2.3 left gives
  // 0.4. A value above 2.4 yields a negative strength, which hudAlpha turns into alpha 0.
  if (2.4 - f < 0.25) return 4 * (2.4 - f);
  // The last 0.6 seconds fall in a straight line, so 0.3 left gives 0.5.
  if (f < 0.6) return f / 0.6;
  return 1;
}

}  // namespace

// Reads held state, not presses, so a badge stays lit for as long as the key is down. Index j here
// is the chip index the layer later draws with.
SpellHudKeys SpellHudKeys::From(const engine::Input& in) {
  SpellHudKeys k;
  for (size_t j = 0; j < 4; ++j) {
    k.element[j] = in.IsHeld(kElementKeys[j]);
    k.form[j] = in.IsHeld(kFormKeys[j]);
  }
  return k;
}

game::Element hudChipElement(int j) {
  // The range test comes before the cast, because a negative j would become a huge index.
  return j >= 0 && j < 4 ? kChipElements[static_cast<size_t>(j)] : game::kNone;
}

void drawElementChip(engine::Image& dst, engine::Font& font, game::Element e, bool active,
                     int64_t level, float x, float y, float size, double t) {
  const game::RGBA c = game::ElementRGBA(e);
  const float cx = x + size / 2, cy = y + size / 2;
  // An active chip grows by 1.5: at size 78 the radius goes from 39 to 40.5. Every hexagon below,
  // the glow and the level badge follow r, so they move with it.
  const float r = size / 2 + (active ? 1.5f : 0.0f);
  fillPoly(dst, hexPts(cx, cy, r + 2.5f), withAlpha(c, active ? 88 : 46));
  fillPoly(dst, hexPts(cx, cy, r), {12, 14, 22, 238});
  fillPoly(dst, hexPts(cx, cy, r - 4), scaled(c, active ? 0.4 : 0.26, 255));
  strokePoly(dst, hexPts(cx, cy, r - 1), 2, active ? Color{255, 255, 255, 255} : withAlpha(c, 200));
  // The element id shifts the phase, so neighbouring chips do not pulse together. p stays in 0..1,
  // which keeps the glow's alpha between 60 and 90.
  const double p = 0.5 + 0.5 * std::sin(static_cast<double>(e) + t * 2.5);
  engine::FillCircle(dst, cx, cy - 4, static_cast<float>(0.42 * r * (0.92 + 0.1 * p)),
                     withAlpha(c, hudAlpha(60 + 30 * p)), true);
  textCentred(font, dst, game::ElementGlyph(e), 26, cx, cy - 20, {255, 255, 255, 240});
  textCentred(font, dst, game::ElementName(e), 11, cx, cy + 9,
              {brighten(c.r), brighten(c.g), brighten(c.b), 221});
  const float bx = cx + 0.72f * r, by = cy - 0.5f * r;
  // Two diamonds of size 10 and 8 leave a gold rim around the dark centre that carries the level.
  fillPoly(dst, diamondPts(bx, by, 10), {255, 215, 0, 230});
  fillPoly(dst, diamondPts(bx, by, 8), {26, 18, 8, 255});
  textCentred(font, dst, std::to_string(level), 12, bx, by - 7, {255, 248, 192, 255});
}

void drawLockedElementChip(engine::Image& dst, float x, float y, float size) {
  const float cx = x + size / 2, cy = y + size / 2, r = size / 2;
  fillPoly(dst, hexPts(cx, cy, r), {12, 14, 22, 180});
  fillPoly(dst, hexPts(cx, cy, r - 4), {22, 24, 34, 200});
  strokePoly(dst, hexPts(cx, cy, r - 1), 1.4f, {58, 64, 85, 180});
  engine::FillCircle(dst, cx, cy, 3, {58, 64, 85, 255}, true);
}

void drawFormPanel(engine::Image& dst, float x, float y, float size) {
  // The corner cut scales with the chip, 12.48 at size 78. The top highlight runs from x + e to x
  // + size - e, so it stops where the cut corners begin.
  const float e = 0.16f * size;
  fillPoly(dst, chamferPts(x + 2, y + 3, size - 2, size - 2, e), {0, 0, 0, 120});
  const PointList outer = chamferPts(x, y, size, size, e);
  fillPoly(dst, outer, {24, 18, 38, 240});
  fillPoly(dst, chamferPts(x + 4, y + 4, size - 8, size - 8, 0.8f * e), {49, 36, 74, 255});
  engine::StrokeLine(dst, x + e, y + 1.5f, x + size - e, y + 1.5f, 2, {185, 140, 255, 180}, true);
  strokePoly(dst, outer, 1.4f, {170, 136, 255, 110});
}

void drawFormChip(engine::Image& dst, engine::Font& font, std::string_view label,
                  std::string_view sub, float x, float y, float size) {
  drawFormPanel(dst, x, y, size);
  // The comparison is by content, so a caller that passes an em dash as subtitle gets the
  // no-recipe look and the two words below instead of the dash.
  const bool noRecipe = sub == kNoRecipe;
  // The dark veil goes over the finished panel but under the text, so the caption keeps its own
  // colour.
  if (noRecipe) fillPoly(dst, chamferPts(x, y, size, size, 0.16f * size), {8, 6, 12, 136});
  const double mid = x + size / 2;
  textCentred(font, dst, label, 28, mid, y + 12,
              noRecipe ? Color{136, 128, 144, 255} : Color{255, 255, 255, 255});
  std::vector<std::string_view> lines;
  double f = 11;
  if (noRecipe) {
    lines = {"no", "recipe"};
  } else if (sub.size() >= 10) {
    lines = splitAtMiddleSpace(sub);
    f = 9;
  } else {
    lines = {sub};
  }
  const Color c = noRecipe ? Color{144, 96, 112, 255} : Color{204, 170, 255, 255};
  const double n = static_cast<double>(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // The last line sits at y + size - 16 and earlier lines stack upward. For y = 624, size 78 and
    // "no" / "recipe" at 11 pixels, the tops are 675 and 686.
    const double top = y + size - 16 - (n - 1) * f + static_cast<double>(i) * f;
    textCentred(font, dst, lines[i], f, mid, top, c);
  }
}

void drawFormChipSpell(engine::Image& dst, engine::Font& font, std::string_view key, float x,
                       float y, float size, const game::Spell& spell) {
  drawFormPanel(dst, x, y, size);
  // A spell without elements has no colour and keeps the plain panel. The tint reaches 2 pixels
  // beyond the chip on each side and stays faint at alpha 40, so the panel shows through.
  if (const std::optional<Rgb8> c = spellPrimaryRGB(spell)) {
    fillPoly(dst, chamferPts(x - 2, y - 2, size + 4, size + 4, 0.16f * size), withAlpha(*c, 40));
    strokePoly(dst, chamferPts(x, y, size, size, 0.16f * size), 1.6f, withAlpha(*c, 144));
  }
  const double mid = x + size / 2;
  textAt(font, dst, key, 16, x + 7, y + 4, {255, 255, 255, 255});
  const KindBadge badge = kindBadge(spell.Kind);
  textCentred(font, dst, badge.text, 9, mid, y + 6, badge.color);
  // The lines are views into the spell's name, which must outlive the loop. There are at most two,
  // with tops at y + 26 and y + 37, above the figure at y + 62 for a chip of 78.
  const std::vector<std::string_view> lines = splitAtMiddleSpace(spell.Name);
  for (size_t i = 0; i < lines.size(); ++i) {
    textCentred(font, dst, lines[i], 10, mid, y + 26 + 11 * static_cast<double>(i),
                {255, 255, 255, 255});
  }
  textCentred(font, dst, spellStat(spell), 10, mid, y + size - 16, {170, 170, 170, 255});
}

double drawStatusChip(engine::Image& dst, engine::Font& font, std::string_view label,
                      engine::Color c, double x, double y, double seconds) {
  // Written as a negation so that not-a-number is rejected along with zero and negative times.
  // Returning y unchanged leaves no gap in the stack.
  if (!(seconds > 0)) return y;
  const std::string text = statusChipText(label, seconds);
  // Measured at the size it is drawn with; the 18 extra pixels are 12 before the text and 6 after
  // it.
  const double w = font.Measure(text, 12);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  const PointList chip = chamferPts(fx, fy, static_cast<float>(18 + w), 20, 5);
  fillPoly(dst, chip, {16, 12, 22, 208});
  strokePoly(dst, chip, 1.2f, {c.r, c.g, c.b, 176});
  engine::FillRect(dst, fx + 4, fy + 4, 2.5f, 12, c, false);
  textAt(font, dst, text, 12, x + 12, y + 3, c);
  return y + 24;
}

void drawSpellHUDLayer(engine::Image& dst, engine::Font& font, const SpellHudState& s, double t) {
  drawElementChips(dst, font, s, t);
  drawFormChips(dst, font, s);
  drawQueue(dst, font, s, t);

  // Each call hands on the top of the next chip. With Burning and Stunned active they land at 50
  // and 74, and the sword line follows at 98.
  double y = 50;
  y = drawStatusChip(dst, font, "Burning", {255, 106, 42, 255}, 12, y, s.burnSec);
  y = drawStatusChip(dst, font, "Slowed", {168, 233, 255, 255}, 12, y, s.slowSec);
  y = drawStatusChip(dst, font, "Stunned", {255, 240, 74, 255}, 12, y, s.stunSec);
  y = drawStatusChip(dst, font, "Warded", {199, 199, 255, 255}, 12, y, s.shieldSec);
  y = drawStatusChip(dst, font, "Quickened", {255, 240, 74, 255}, 12, y, s.speedSec);

  if (s.hasPlayer && s.equipped) {
    textAt(font, dst,
           s.parrySec > 0 ? "PARRYING" : "SWORD EQUIPPED \xe2\x80\x94 Space = attack, hold = throw",
           14, 14, y, {255, 230, 130, 255});
  }
  // The misfire flash, then the fanfare's gold flash: washes over the whole canvas, laid in
  // one pass.
  std::array<Color, 2> washes;
  // Counts the washes in use, so the stack receives just those, and none when neither flash runs.
  // The red one fades from alpha 120 at 0.48 seconds left; the gold one covers the fanfare's first
  // half second, from 110 at 2.4 down to 0 at 1.9.
  size_t nWashes = 0;
  if (s.failureFlashTime > 0) washes[nWashes++] = {180, 20, 20, hudAlpha(s.failureFlashTime / 0.48 * 120)};
  if (s.bossFanfareTime > 1.9) washes[nWashes++] = {255, 205, 90, hudAlpha((s.bossFanfareTime - 1.9) * 2 * 110)};
  engine::FillRectStack(dst, 0, 0, kCanvasWidth, kCanvasHeight, std::span(washes.data(), nWashes));
  // The banner comes after the washes, so the gold flash does not tint it. Its plate is the
  // measured text plus 24 pixels on either side, centred on 640.
  if (const double f = s.bossFanfareTime; f > 0) {
    const double k = fanfareStrength(f);
    constexpr std::string_view kBanner = "BOSS DEFEATED";
    const double d = font.Measure(kBanner, 44);
    engine::FillRect(dst, static_cast<float>(640 - d / 2 - 24), 210, static_cast<float>(d + 48), 60,
                     {16, 12, 6, hudAlpha(160 * k)}, false);
    textCentred(font, dst, kBanner, 44, 640, 216, {255, 207, 74, hudAlpha(255 * k)});
  }
}

void Game::drawSpellHUD(engine::Image& dst) {
  SpellHudState s;
  {
    // The lock covers the copying alone and is released before drawing starts. The pointer from
    // localPlayer is used inside this scope only.
    MutexLock lock(mu);
    s.queue = cast.elementQueue;
    s.failureFlashTime = view.failureFlashTime;
    s.bossFanfareTime = view.bossFanfareTime;
    // Without a local player the defaults stand: every element chip is locked, and no status chip
    // or sword line appears. The queue and both flash timers are still shown.
    if (const viewPlayer* me = localPlayer()) {
      s.hasPlayer = true;
      for (size_t e = 0; e < s.unlocked.size(); ++e) {
        s.unlocked[e] = me->unlockedFrequencies.contains(static_cast<game::Element>(e));
      }
      s.level = me->elemLevel;
      // Slot j looks up the signature of the first j + 1 elements, so slot 0 rates the first alone
      // and slot 1 the pair. The test against the queue size keeps that span inside the queue, and
      // a missing entry leaves the slot's stability unset.
      for (size_t j = 0; j < s.slotStability.size() && j < s.queue.size(); ++j) {
        const std::string sig =
            game::ComboSignature(std::span<const game::Element>(s.queue.data(), j + 1));
        if (auto it = me->ComboStability.find(sig); it != me->ComboStability.end()) {
          s.slotStability[j] = it->second;
        }
      }
      s.equipped = me->Equipped != 0;
      s.burnSec = me->snap.BurnSec;
      s.slowSec = me->snap.SlowSec;
      s.stunSec = me->snap.StunSec;
      s.shieldSec = me->snap.ShieldSec;
      s.speedSec = me->snap.SpeedSec;
      s.parrySec = me->snap.ParrySec;
    }
  }
  s.keys = hudKeys;
  drawSpellHUDLayer(dst, *font, s, clock.Seconds());
}

}  // namespace vantrel::client
