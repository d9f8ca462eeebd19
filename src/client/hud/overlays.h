// The overlays that take over the game screen: the downed overlay (revive progress, the
// desperate downed cast and the surrender hold), the end-of-run summary and the notice of a
// lost session. They only draw; the keys that act in these states belong to the game update
// and the spell input.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "engine/image.h"
#include "engine/text.h"
#include "game/elements.h"
#include "proto/control.h"

namespace vantrel::client {

// What one frame of the downed overlay shows, copied from the shared state.
struct DownedView {
  double reviveFrac = 0;  // share of the revive an ally has done, 0..1
  double surrenderT = 0;  // seconds the surrender key has been held
  int dcKind = 0;         // downed cast: 0 none, 1 loading an element, 2 channelling
  game::Element dcElem = 0;
  double dcT = 0;    // seconds the downed-cast key has been held
  double menuT = 0;  // the menu animation clock (the rule's pulse)
};

// "Being revived… n%" with the share truncated to whole percent, or the crawl hint at 0.
std::string reviveLine(double reviveFrac);
// Width of the surrender bar's fill: full (220) at 2.5 s held.
double surrenderFill(double surrenderT);
// Width of the downed-cast bar's fill: full (260) at 2 s of loading or 3 s of channelling.
double downedCastFill(int dcKind, double dcT);
// The downed-cast bar's label: "loading " and the element's name, or "channelling cast".
std::string downedCastLabel(int dcKind, game::Element e);

// The downed overlay. vignette, when given, is drawn over the canvas tinted red; jitter is a
// uniform number in [0, 1) that shakes the downed-cast bar by up to 1.5 pixels.
void drawDownedLayer(engine::Image& dst, engine::Font& font, const DownedView& v,
                     const engine::Image* vignette, double jitter);

// "m:ss" for a run of `seconds` (truncated to whole seconds; negative or not a number: 0:00).
std::string runTimeText(double seconds);
// Whether the outcome is the cleared one: exactly "cleared".
bool runWon(std::string_view outcome);
// The five rows of statistics: label and value.
struct SummaryRow {
  std::string_view label;
  std::string value;
};
std::array<SummaryRow, 5> summaryRows(const proto::RunSummaryMsg& m);
// Seconds after a summary arrives before Enter, Space or Escape may dismiss it (the continue
// line appears then too).
inline constexpr double kSummaryGate = 0.8;

// The run summary `e` seconds after it arrived, at wall-clock time t (seconds).
void drawRunSummaryLayer(engine::Image& dst, engine::Font& font, const proto::RunSummaryMsg& m,
                         double e, double t);

// The notice of a lost session over the last world: "CONNECTION LOST", the reason in plain
// words and the way back, at wall-clock time t (seconds; the hint pulses).
void drawLostSessionLayer(engine::Image& dst, engine::Font& font, std::string_view reason, double t);

}  // namespace vantrel::client
