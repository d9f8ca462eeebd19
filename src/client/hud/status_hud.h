// The status HUD: the bar across the top of the game screen (where the player is, hostiles,
// the cleared note, level, health, experience, perks, the sound switch and the frame counter),
// the toast that slides in under it, and the onboarding hint banner. Drawing only reads a copy of
// the state; setToast is the one writer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/shell/clock.h"
#include "engine/image.h"
#include "engine/text.h"
#include "game/elements.h"

namespace vantrel::client {

// The place label of the bar's first chip and its colour (opaque).
struct PlaceLabel {
  std::string text;
  engine::Color color;
};
// "THE VAULT" in the tutorial whatever the floor, "FLOOR n" (with "  ·  BOSS" on every third
// floor) below, "HOME" in the camp.
PlaceLabel placeLabel(bool tutorial, int64_t dungeon);

// What the bar shows of the local player.
struct StatusPlayer {
  int64_t level = 0, hp = 0, maxHP = 0, xp = 0, xpNext = 0;
  std::vector<std::string> perks;  // only those whose line can reach the canvas
};

// The perk lines grow upward from the bottom left, 15 pixels apart; beyond this many the lines
// lie above the canvas and are neither copied nor drawn.
inline constexpr std::size_t kMaxShownPerks = 36;

// The top of perk line i (0 is the lowest).
inline constexpr double perkLineTop(std::size_t i) { return 520 - 15 * static_cast<double>(i); }

// The local player's record as the bar reads it, perks cut to the lines that fit and each name
// to the part of it that is laid out (engine::ShownText), so a frame copies little of a long one.
template <typename Snap>
StatusPlayer statusPlayerOf(const Snap& s) {
  StatusPlayer p{s.Level, s.HP, s.MaxHP, s.XP, s.XPNext, {}};
  const std::size_t n = std::min(s.Perks.size(), kMaxShownPerks);
  p.perks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) p.perks.emplace_back(engine::ShownText(s.Perks[i]));
  return p;
}

// One frame of the bar, copied from the shared state.
struct StatusBarState {
  bool tutorial = false;
  int64_t dungeon = 0;
  int64_t phase = 0;
  std::size_t hostiles = 0;  // entries of the enemy view
  std::optional<StatusPlayer> player;
  bool muted = false;  // a music player exists and is muted
  bool showFPS = false;
  double fps = 0;  // measured frames per second
};

// The bar and everything on it, the sound switch last (and the frame counter when asked for).
void drawStatusBar(engine::Image& dst, engine::Font& font, const StatusBarState& s);
// The sound switch at the top right: a pill with its knob and a speaker, struck through when
// muted. Every shape is anti-aliased.
void drawSoundToggle(engine::Image& dst, bool muted);
// Whether a click at canvas (x, y) lands on the sound switch.
bool soundToggleHit(int x, int y);

// How long a toast is drawn after it is set, and when it starts to fade.
inline constexpr double kToastLife = 2.5;
inline constexpr double kToastSlide = 0.18;  // seconds of the slide in
inline constexpr double kToastSolid = 1.6;   // fully opaque until then
// Whether a toast set `age` seconds ago is still drawn.
bool toastShown(std::string_view text, double age);
// The toast's opacity (1 down to 0) and its top, `age` seconds after it was set.
struct ToastLook {
  double fade = 0;
  double top = 0;
};
ToastLook toastLook(double age);
// The toast panel `age` seconds after it was set.
void drawToastPanel(engine::Image& dst, engine::Font& font, std::string_view text, double age);

// The onboarding hint for a player with `unlocked` attuned elements (none without a record)
// who has or has not cast yet; empty when there is nothing left to learn.
std::string_view onboardingHint(bool hasRecord, std::size_t unlocked, bool hasCast);
// One pulsing hint banner under the bar; menuT is the menu animation clock.
void drawHintBanner(engine::Image& dst, engine::Font& font, std::string_view text, double menuT);

}  // namespace vantrel::client
