// The downed overlay, the run summary and the lost-session notice, and Game's entries to them.
#include "client/hud/overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "client/draw/fx_layer.h"
#include "client/draw/primitives.h"
#include "client/hud/narration.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "engine/raster.h"
#include "engine/text_utf8.h"

namespace vantrel::client {

using engine::Color;

namespace {

// A reward name longer than this is cut: the line is already wider than the canvas.
constexpr std::size_t kMaxRewardBytes = 256;

}  // namespace

std::string reviveLine(double reviveFrac) {
  // Written as a negation so that NaN gets the hint too, as do zero and negative shares.
  if (!(reviveFrac > 0)) return "Crawl to an ally to be revived";
  // The cap keeps the cast in range even for infinity. It is not a cap at 100: a share of 1.2
  // shows 120%. 0.429 shows 42%.
  const double pct = std::min(100 * reviveFrac, 1e9);
  return fmt::format("Being revived\xe2\x80\xa6 {}%", static_cast<int64_t>(pct));
}

// Half the hold, 1.25 s, gives 110. Negative times are not clamped; drawDownedLayer calls this
// only for times above zero.
double surrenderFill(double surrenderT) { return 220 * std::min(1.0, surrenderT / 2.5); }

double downedCastFill(int dcKind, double dcT) {
  // Any kind other than 2 uses the loading time. 1.5 s held gives 195 when loading and 130 when
  // channelling.
  const double hold = dcKind == 2 ? 3 : 2;
  return 260 * std::min(1.0, dcT / hold);
}

std::string downedCastLabel(int dcKind, game::Element e) {
  if (dcKind == 2) return "channelling cast";
  return "loading " + std::string(game::ElementName(e));
}

void drawDownedLayer(engine::Image& dst, engine::Font& font, const DownedView& v,
                     const engine::Image* vignette, double jitter) {
  // Layers go back to front: red wash, vignette, panel, then texts and bars. Moving the wash or
  // vignette later would tint the panel.
  fillRect(dst, 0, 0, 1280, 720, {80, 6, 6, 78});
  if (vignette && !vignette->Empty()) {
    engine::DrawImageOptions o;
    o.colorScale = {1, 0.2f, 0.2f, 1};
    engine::DrawImage(dst, *vignette, o);
  }
  chamferPanel(dst, 380, 216, 520, 200, 12, {18, 8, 10, 224}, 2, {255, 106, 106, 204});
  const double s = std::sin(4 * v.menuT);
  // The sine moves the inner factor between 0.2 and 1, so the rule's alpha pulses between 136 and
  // 200.
  fillRect(dst, 400, 224, 480, 2, {255, 106, 106, hudAlpha(120 + 80 * (0.6 + 0.4 * s))});
  textCentred(font, dst, "YOU ARE DOWN", 32, 640, 238, {255, 106, 106, 255});
  textCentred(font, dst, reviveLine(v.reviveFrac), 15, 640, 276, {224, 192, 192, 255});
  textCentred(font, dst, "Hold element (2s) then cast key (3s) for a desperate spell", 12, 640, 302,
              {154, 138, 138, 255});
  textCentred(font, dst, "Hold [G] to surrender the run", 12, 640, 388, {138, 122, 122, 255});
  // The track is 4 pixels wider and higher than the full fill, which leaves a border of 2 pixels
  // around it.
  if (v.surrenderT > 0) {
    fillRect(dst, 528, 400, 224, 10, {20, 16, 16, 221});
    fillRect(dst, 530, 402, surrenderFill(v.surrenderT), 6, {255, 90, 90, 255});
  }
  if (v.dcKind == 1 || v.dcKind == 2) {
    const Color c = v.dcKind == 1 ? Color{108, 231, 255, 255} : Color{255, 207, 74, 255};
    fillRect(dst, 508, 326, 264, 16, {20, 16, 16, 221});
    // The shake moves the whole fill, not its width. Even a full bar shifted by 1.5 ends at 771.5,
    // still inside the track that ends at 772.
    fillRect(dst, 510 + 3 * (jitter - 0.5), 328, downedCastFill(v.dcKind, v.dcT), 12, c);
    textCentred(font, dst, downedCastLabel(v.dcKind, v.dcElem), 12, 640, 350, {200, 192, 200, 255});
  }
}

std::string runTimeText(double seconds) {
  int64_t s = 0;
  // The limit lies just below the largest int64_t, so the cast cannot overflow. NaN and anything
  // under a second never get here and keep 0. Hours are not split off: 3725 s reads "62:05".
  if (seconds >= 1) s = static_cast<int64_t>(std::min(seconds, 9.0e18));
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

bool runWon(std::string_view outcome) { return outcome == "cleared"; }

// The array order is the order on screen. Labels are views, so they must refer to text that
// outlives the rows, as these literals do.
std::array<SummaryRow, 5> summaryRows(const proto::RunSummaryMsg& m) {
  return {{{"Floor reached", fmt::format("{}", m.Floor)},
           {"Gold earned", fmt::format("{}", m.Gold)},
           {"Enemies slain", fmt::format("{}", m.Kills)},
           {"Loot found", fmt::format("{}", m.Items)},
           {"Time", runTimeText(m.Seconds)}}};
}

// Two times are at work: e drives the fade-in and the continue line's gate, while t only feeds
// that line's blinking.
void drawRunSummaryLayer(engine::Image& dst, engine::Font& font, const proto::RunSummaryMsg& m,
                         double e, double t) {
  const bool won = runWon(m.Outcome);
  // Every alpha below is scaled by f, so the layer fades in as one over 0.4 s. At e = 0.2 the
  // backdrop has alpha 88 and the texts 127. At e = 0 nothing is visible yet.
  const double f = std::min(1.0, e / 0.4);
  const uint8_t a = hudAlpha(255 * f);
  const Color k = won ? Color{255, 207, 74, 255} : Color{255, 90, 90, 255};
  fillRect(dst, 0, 0, 1280, 720, {0, 0, 0, hudAlpha(176 * f)});
  chamferPanel(dst, 420, 195, 440, 330, 14, {18, 15, 26, hudAlpha(238 * f)}, 2,
        {k.r, k.g, k.b, hudAlpha(204 * f)});
  textCentred(font, dst, won ? "EXPEDITION CLEARED" : "EXPEDITION FAILED", 30, 640, 231,
              {k.r, k.g, k.b, a});
  textCentred(font, dst,
              won ? "You made it out with the prize."
                  : "The vault keeps its prize \xe2\x80\x94 your gold is safe. Try again.",
              15, 640, 271, {200, 192, 208, a});
  const std::array<SummaryRow, 5> rows = summaryRows(m);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows sit at 309 to 429 in steps of 30, which keeps them clear of the reward line at 465.
    const double y = 309 + 30 * static_cast<double>(i);
    textAt(font, dst, rows[i].label, 18, 470, y, {154, 146, 166, a});
    textRight(font, dst, rows[i].value, 18, 810, y, {242, 238, 248, a});
  }
  if (!m.Reward.empty()) {
    textCentred(font, dst,
                "\xe2\x98\x85 First-clear reward: " +
                    std::string(engine::Utf8Prefix(m.Reward, kMaxRewardBytes)),
                17, 640, 465, {200, 122, 255, a});
  }
  if (e > kSummaryGate) {
    // The factor swings between 0.1 and 1 with a period of about 1.26 s. The fade has ended by the
    // time the gate opens, so a is already 255.
    textCentred(font, dst, "\xe2\x96\xb8  Press Enter to continue", 14, 640, 499,
                {208, 200, 220, hudAlpha(a * (0.55 + 0.45 * std::sin(t / 0.2)))});
  }
}

void drawLostSessionLayer(engine::Image& dst, engine::Font& font, std::string_view reason, double t) {
  const Color k{255, 106, 106, 255};
  fillRect(dst, 0, 0, 1280, 720, {0, 0, 0, 150});
  chamferPanel(dst, 390, 250, 500, 190, 14, {18, 10, 14, 236}, 2, {255, 106, 106, 204});
  fillRect(dst, 410, 258, 460, 2, {255, 106, 106, 150});
  textCentred(font, dst, "CONNECTION LOST", 32, 640, 280, k);
  textCentred(font, dst, reason, 16, 640, 326, {224, 200, 204, 255});
  textCentred(font, dst, "The world stands as the server last showed it.", 12, 640, 356,
              {154, 138, 146, 255});
  textCentred(font, dst, "\xe2\x96\xb8  Enter: back to the title", 15, 640, 394,
              {240, 228, 232, hudAlpha(255 * (0.6 + 0.4 * std::sin(t / 0.25)))});
}

void Game::drawLostSession(engine::Image& dst) {
  std::string reason;
  {
    MutexLock lock(mu);
    if (!net || !link.lost) return;
    reason = link.reason;
  }
  drawLostSessionLayer(dst, *font, reason, clock.Seconds());
}

void Game::drawDownedOverlay(engine::Image& dst) {
  DownedView v;
  {
    // The player pointer and the cast state are read only under the lock. What the overlay needs
    // is copied into v, so the drawing below runs without holding mu.
    MutexLock lock(mu);
    const viewPlayer* me = localPlayer();
    // The debug flag shows the overlay for a player who is not downed; the figures are still the
    // real ones.
    if (!me || !(me->snap.Downed || debug.debugDowned.load())) return;
    v.reviveFrac = me->snap.ReviveFrac;
    v.dcKind = cast.dcKind;
    v.dcElem = cast.dcElem;
    v.dcT = cast.dcT;
  }
  v.surrenderT = play.surrenderT;
  v.menuT = menu.menuT;
  const engine::Image& vignette = drawCaches().vignette;
  drawDownedLayer(dst, *font, v, vignette.Empty() ? nullptr : &vignette,
                  clock.random());
}

void Game::drawRunSummary(engine::Image& dst) {
  std::shared_ptr<const proto::RunSummaryMsg> m;
  TimePoint at;
  {
    MutexLock lock(mu);
    if (!notices.runSummary) return;
    // The shared pointer keeps the message alive after the lock is released, even if the notice is
    // replaced meanwhile. The arrival time is copied under the same lock so that it belongs to
    // this message.
    m = notices.runSummary;
    at = notices.runSummaryAt;
  }
  drawRunSummaryLayer(dst, *font, *m, secondsSince(at, clock.now()),
                      clock.Seconds());
}

}  // namespace vantrel::client
