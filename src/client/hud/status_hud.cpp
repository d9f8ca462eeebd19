// The status bar, the toast panel and the onboarding hint banner.
#include "client/hud/status_hud.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/draw/primitives.h"
#include "client/hud/narration.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "engine/raster.h"

namespace vantrel::client {

using engine::Color;

namespace {

// Draws the top status bar, the toast panel and the hint banner, and decides their wording,
// colours and timing. The Game methods copy what they need under the mutex, release it and hand
// plain values to the drawing functions. Across the bar, the first chip's measured width sets
// where the next one starts, while the player panel and sound switch sit at fixed places. The
// choices of label, toast look and hint are functions of their arguments alone, so they can be
// called without a canvas.
constexpr Color kChipFill{22, 18, 34, 238};

Color withAlpha(Color c, uint8_t a) { return {c.r, c.g, c.b, a}; }

// The place chip; returns where the next chip starts.
double drawPlaceChip(engine::Image& dst, engine::Font& font, const StatusBarState& s) {
  const PlaceLabel label = placeLabel(s.tutorial, s.dungeon);
  // d is the chip's right edge: text from 20, its width, then 10 of padding. A label 50 wide gives
  // a panel from 10 to 80, and the next chip starts at 94.
  const double d = 20 + font.Measure(label.text, 14) + 10;
  chamferPanel(dst, 10, 8, d - 10, 24, 6, kChipFill, 1.2f, withAlpha(label.color, 144));
  textAt(font, dst, label.text, 14, 20, 12, label.color);
  return d + 14;
}

// The hostiles chip on a floor and the cleared note; f is where they start.
void drawFloorChips(engine::Image& dst, engine::Font& font, const StatusBarState& s, double f) {
  // Off a floor this chip is skipped and f stays unchanged, so a cleared note takes its place. On
  // a floor the note moves right by the chip's width and a gap of 10.
  if (s.dungeon > 0) {
    const bool any = s.hostiles > 0;
    const std::string text = any ? fmt::format("HOSTILES  {}", s.hostiles) : std::string("SECURE");
    const Color c = any ? Color{232, 224, 240, 255} : Color{106, 232, 138, 255};
    const double w = font.Measure(text, 13);
    chamferPanel(dst, f, 8, 18 + w, 24, 6, kChipFill, 1.2f, withAlpha(c, 112));
    textAt(font, dst, text, 13, f + 9, 13, c);
    f += 18 + w + 10;
  }
  if (s.phase == 1) {
    textAt(font, dst, "CLEARED \xe2\x80\x94 extract to base", 15, f, 13, {136, 255, 136, 255});
  }
}

// Level, health, experience and perks of the local player.
void drawPlayerStatus(engine::Image& dst, engine::Font& font, const StatusPlayer& p) {
  chamferPanel(dst, 1010, 6, 210, 28, 6, {20, 16, 30, 240}, 1.2f, {74, 60, 102, 176});
  textAt(font, dst, fmt::format("L{}", p.level), 13, 1020, 12, {255, 204, 102, 255});

  fillRect(dst, 1058, 12, 100, 10, {34, 12, 12, 255});
  // Raising the maximum to at least 1 avoids a division by zero. Health of 30 out of 120 gives
  // 0.25, a bar 25 pixels long; at zero or below only the dark trough remains.
  const double f = static_cast<double>(p.hp) / static_cast<double>(std::max<int64_t>(p.maxHP, 1));
  if (f > 0) {
    fillRect(dst, 1058, 12, 100 * f, 10, hpColor(f));
    fillRect(dst, 1058, 12, 100 * f, 2, {255, 255, 255, 48});
  }
  textAt(font, dst, fmt::format("{}/{}", p.hp, p.maxHP), 11, 1166, 12, {200, 192, 208, 255});

  // With no next-level amount the strip stays empty instead of dividing by zero.
  const double o =
      p.xpNext >= 1 ? static_cast<double>(p.xp) / static_cast<double>(p.xpNext) : 0.0;
  fillRect(dst, 0, 37, 1280, 3, {26, 20, 34, 255});
  fillRect(dst, 0, 37, 1280 * o, 3, {255, 204, 102, 255});
  // The bright tip waits until the fill passes 2 percent, 25.6 pixels, so its 6 pixels lie wholly
  // within the fill.
  if (o > 0.02) fillRect(dst, std::max(0.0, 1280 * o - 6), 37, 6, 3, {255, 240, 176, 255});

  // The last index, 35, has its top at 520 - 525 = -5 and still reaches the canvas; the next would
  // end above it.
  for (std::size_t i = 0; i < p.perks.size() && i < kMaxShownPerks; ++i) {
    const std::string text = "\xe2\x80\xa2 " + p.perks[i];
    const double w = font.Measure(text, 11);
    const double top = perkLineTop(i);
    fillPoly(dst,
             chamferPts(8, static_cast<float>(top - 2), static_cast<float>(w + 14), 16, 4),
             {12, 10, 20, 184});
    textAt(font, dst, text, 11, 14, top, {192, 184, 208, 255});
  }
}

}  // namespace

PlaceLabel placeLabel(bool tutorial, int64_t dungeon) {
  // The order of the tests matters: the tutorial wins over any floor number, and the boss case
  // precedes the plain floor. Floor 6 is a boss floor and 7 a plain one; the check for above zero
  // keeps 0, which also divides by 3, as HOME.
  if (tutorial) return {"THE VAULT", {160, 232, 255, 255}};
  if (dungeon > 0 && dungeon % 3 == 0) {
    return {fmt::format("FLOOR {}  \xc2\xb7  BOSS", dungeon), {255, 107, 91, 255}};
  }
  if (dungeon > 0) return {fmt::format("FLOOR {}", dungeon), {255, 204, 102, 255}};
  return {"HOME", {154, 216, 255, 255}};
}

void drawStatusBar(engine::Image& dst, engine::Font& font, const StatusBarState& s) {
  fillRect(dst, 0, 0, 1280, 40, {10, 8, 18, 208});
  fillRect(dst, 0, 0, 1280, 1, {58, 50, 74, 128});
  // The place chip is drawn while the argument is evaluated, and its return value is where the
  // floor chips start.
  drawFloorChips(dst, font, s, drawPlaceChip(dst, font, s));
  if (s.player) drawPlayerStatus(dst, font, *s.player);
  drawSoundToggle(dst, s.muted);
  if (s.showFPS) textRight(font, dst, fmt::format("FPS {:.0f}", s.fps), 11, 1266, 48, {136, 136, 136, 255});
}

void drawSoundToggle(engine::Image& dst, bool m) {
  const Color pill = m ? Color{58, 54, 68, 255} : Color{204, 160, 74, 255};
  // A rectangle with a circle of radius 8 at each end makes the pill, from 1232 to 1266. The knob
  // sits on the left end when muted and on the right otherwise.
  engine::FillRect(dst, 1240, 10, 18, 16, pill, true);
  engine::FillCircle(dst, 1240, 18, 8, pill, true);
  engine::FillCircle(dst, 1258, 18, 8, pill, true);
  engine::FillCircle(dst, m ? 1240 : 1258, 18, 5.5f,
                     m ? Color{138, 134, 150, 255} : Color{255, 230, 160, 255}, true);
  const Color speaker = m ? Color{119, 115, 130, 255} : Color{216, 212, 224, 255};
  engine::FillRect(dst, 1208, 15, 4, 6, speaker, true);
  fillPoly(dst, {{1212, 15}, {1218, 10}, {1218, 26}, {1212, 21}}, speaker);
  if (m) engine::StrokeLine(dst, 1206, 10, 1220, 26, 2, {224, 96, 96, 255}, true);
}

// Edges count as hits. The box surrounds both the speaker and the pill with a small margin, so
// moving the drawing means moving these numbers too.
bool soundToggleHit(int x, int y) { return x >= 1204 && x <= 1272 && y >= 4 && y <= 32; }

// At exactly kToastLife the toast is gone, the same age at which its fade reaches 0.
bool toastShown(std::string_view text, double age) { return !text.empty() && age < kToastLife; }

ToastLook toastLook(double a) {
  ToastLook l;
  // Fades linearly from 1.6 to 2.5 seconds: at 2.05 the opacity is 0.5. The lower bound holds it
  // at 0 for later ages.
  l.fade = a <= kToastSolid ? 1.0 : std::max(0.0, 1 - (a - kToastSolid) / (kToastLife - kToastSolid));
  l.top = 58;
  // The toast starts 14 pixels higher, at 44, passes 51 after 0.09 seconds and rests at 58 from
  // 0.18 on.
  if (a < kToastSlide) l.top -= 14 * (1 - a / kToastSlide);
  return l;
}

void drawToastPanel(engine::Image& dst, engine::Font& font, std::string_view text, double age) {
  const ToastLook l = toastLook(age);
  const double c = l.fade, y = l.top;
  const double w = font.Measure(text, 20) + 48;
  const double x = 640 - w / 2;
  chamferPanel(dst, x, y - 10, w, 40, 10, {18, 14, 26, hudAlpha(232 * c)}, 1.8f,
               {255, 204, 102, hudAlpha(204 * c)});
  fillRect(dst, x + 6, y - 2, 3, 24, {255, 204, 102, hudAlpha(255 * c)});
  // Centred 4 pixels right of the panel's middle, away from the accent bar on the left.
  textCentred(font, dst, text, 20, 644, y, {255, 232, 176, hudAlpha(255 * c)});
}

std::string_view onboardingHint(bool hasRecord, std::size_t unlocked, bool hasCast) {
  // Tested first, so a player with nothing attuned gets this hint even after casting. The results
  // are string literals, so the returned view stays valid.
  if (!hasRecord || unlocked == 0) {
    return "Step onto a glowing Frequency Station to attune your first element";
  }
  if (!hasCast) return "Load frequencies with Q / W / E / R, then cast with A / S / D / F";
  return {};
}

void drawHintBanner(engine::Image& dst, engine::Font& font, std::string_view text, double menuT) {
  const double w = font.Measure(text, 16) + 48;
  const double x = 640 - w / 2;
  // s moves between 0.3 and 1, which keeps the outline's alpha in 164..220 and the accent bar's in
  // 198..240, so neither blinks out.
  const double s = 0.65 + 0.35 * std::sin(2.4 * menuT);
  chamferPanel(dst, x, 86, w, 38, 9, {12, 18, 28, 220}, 1.8f, {90, 200, 255, hudAlpha(140 + 80 * s)});
  fillRect(dst, x + 8, 94, 3, 22, {108, 231, 255, hudAlpha(180 + 60 * s)});
  textCentred(font, dst, text, 16, 644, 96, {207, 238, 255, 255});
}

void Game::drawHUD(engine::Image& dst, int64_t dungeon, int64_t phase,
                   const std::optional<StatusPlayer>& me) {
  StatusBarState s;
  {
    // Only the tutorial flag and the enemy count are read here under the lock; floor, phase and
    // player record arrive as arguments from the caller.
    MutexLock lock(mu);
    s.tutorial = tutorialActive;
    s.hostiles = view.enemies.size();
  }
  s.dungeon = dungeon;
  s.phase = phase;
  s.player = me;
  // Without a music player the switch shows as not muted.
  s.muted = music && music->Muted();
  // A replay draws what was recorded, the same on every machine: not this one's frame rate.
  s.showFPS = settings.ShowFPS && !replay;
  if (s.showFPS) s.fps = window.CurrentFPS();
  drawStatusBar(dst, *font, s);
}

void Game::drawOnboardingHint(engine::Image& dst) {
  bool hasRecord = false, hasCast = false;
  std::size_t unlocked = 0;
  {
    MutexLock lock(mu);
    hasCast = cast.hasCast;
    if (const viewPlayer* me = localPlayer()) {
      hasRecord = true;
      unlocked = me->unlockedFrequencies.size();
    }
  }
  // An open shop or running narration suppresses the hint. This is checked after the lock is
  // released, on the values copied above.
  if (!play.openShop.empty() || narrationActive(*this)) return;
  const std::string_view hint = onboardingHint(hasRecord, unlocked, hasCast);
  if (!hint.empty()) drawHintBanner(dst, *font, hint, menu.menuT);
}

// The qualifier is needed: inside the class the plain name would find this member and not the free
// function, which takes the view and the current time.
void Game::setToast(std::string_view text) { client::setToast(view, clock.now(), text); }

}  // namespace vantrel::client
