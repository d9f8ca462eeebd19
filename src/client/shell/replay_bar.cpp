// The replay's bar in the bottom-left corner, clear of the spell HUD: the state (playing at a
// speed, paused, the end, a seek on its way), the time, the timeline from the first step to the
// last with the floors, downs and deaths marked and the playhead, and the keys or the damage of
// a damaged recording. Times are the recording's own.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "client/hud/spell_colors.h"
#include "client/shell/replay.h"
#include "engine/raster.h"

namespace vantrel::client {

namespace {

// "m:ss.t"
std::string clockText(double seconds) {
  seconds = std::max(0.0, seconds);
  const auto tenths = static_cast<int64_t>(std::floor(seconds * 10));
  return fmt::format("{}:{:02}.{}", tenths / 600, (tenths / 10) % 60, tenths % 10);
}

std::string speedText(double speed) {
  if (speed == 0.25) return "0.25\xC3\x97";
  if (speed == 0.5) return "0.5\xC3\x97";
  return fmt::format("{:.0f}\xC3\x97", speed);
}

}  // namespace

void Replay::DrawBar(Game& g, engine::Image& dst) const {
  engine::Font& font = *g.font;
  const int64_t first = FirstStep(), last = LastStep();
  chamferPanel(dst, 12, 640, 440, 68, 6, {10, 8, 16, 210}, 1.5, {110, 100, 140, 255});

  // Row 1: what the replay does and where it is.
  textAt(font, dst, "REPLAY", 12, 24, 648, {170, 160, 210, 255});
  std::string state;
  if (Seeking()) {
    state = fmt::format("SEEKING {:.0f}%", std::clamp(seekProgress_, 0.0, 1.0) * 100);
  } else if (Step() >= last && paused_) {
    state = "END";
  } else if (paused_) {
    state = "PAUSED";
  } else {
    state = "PLAYING " + speedText(Speed());
  }
  textAt(font, dst, state, 12, 88, 648, {235, 230, 245, 255});
  if (paused_ && !Seeking() && Speed() != 1) textAt(font, dst, speedText(Speed()), 12, 200, 648, {150, 145, 170, 255});
  textRight(font, dst, clockText(Seconds()) + " / " + clockText(SecondsAt(last)), 12, 440, 648, {235, 230, 245, 255});

  // Row 2: the timeline.
  constexpr double x0 = 24, w = 416, y = 676, h = 6;
  auto xAt = [&](int64_t step) {
    return last > first ? x0 + w * std::clamp(static_cast<double>(step - first) / static_cast<double>(last - first), 0.0, 1.0)
                        : x0;
  };
  fillRect(dst, x0, y, w, h, {40, 36, 56, 255});
  fillRect(dst, x0, y, xAt(Step()) - x0, h, {90, 170, 230, 255});
  for (const ReplayMark& m : Marks()) {
    const double mx = std::round(xAt(StepAt(m.at)));
    switch (m.kind) {
      case ReplayMark::Floor: fillRect(dst, mx - 1, y - 5, 2, h + 10, {240, 190, 80, 255}); break;
      case ReplayMark::Downed: fillRect(dst, mx - 1.5, y - 7, 3, 6, {255, 140, 60, 255}); break;
      case ReplayMark::Death: fillRect(dst, mx - 1.5, y - 7, 3, 6, {230, 50, 50, 255}); break;
    }
  }
  const double px = std::round(xAt(Step()));
  fillRect(dst, px - 1, y - 6, 2, h + 12, {255, 255, 255, 255});
  if (Seeking()) {
    // Where the seek goes, and how far it has come.
    const double tx = std::round(xAt(seekTarget_));
    const double from = std::min(px, tx), to = std::max(px, tx);
    fillRect(dst, from, y + h + 2, (to - from) * std::clamp(seekProgress_, 0.0, 1.0), 2, {255, 255, 255, 200});
    fillRect(dst, tx - 1, y - 6, 2, h + 12, {255, 220, 120, 255});
  }

  // Row 3: the keys, or the damage.
  if (const std::string damage = Damage(); !damage.empty()) {
    textAt(font, dst, "damaged: " + damage, 10, 24, 690, {240, 90, 90, 255});
  } else {
    textAt(font, dst, "Space pause \xC2\xB7 \xE2\x86\x90/\xE2\x86\x92 5 s \xC2\xB7 +/\xE2\x88\x92 speed \xC2\xB7 Esc quit", 10, 24, 690,
           {150, 145, 170, 255});
  }
}

}  // namespace vantrel::client
