// Story beats: queueing, timing and the panel.
#include "client/hud/narration.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "client/draw/primitives.h"
#include "client/hud/spell_colors.h"
#include "client/shell/game.h"
#include "engine/raster.h"

namespace vantrel::client {

namespace {

// The beats hold string_views into literals, which live as long as the program; that is why they
// can be copied into the queue and the active slot without owning any text.
constexpr std::array<narrBeat, 2> kOpening{{
    {"THE VAULT", "A world ended here. Its last machines still dream of power."},
    {"QUORVANEL DE FASE",
     "You hold the only one that still hums. Attune its four frequencies to survive."},
}};
constexpr narrBeat kWeave{"THE WEAVE HOLDS",
                          "Four frequencies, yours to mix. Now prove it \u2014 clear what stirs ahead."};
constexpr narrBeat kCamp{"SURFACE CAMP",
                         "You made it out. This camp is yours. Descend into the Vault when you're ready."};

// By element id: 1 Water, 2 Fire, 3 Earth, 4 Lightning.
constexpr std::array<narrBeat, 5> kFrequency{{
    {},
    {"FREQUENCY \u00b7 WATER", "The calm before the end. It drowns flame and shorts the old circuits."},
    {"FREQUENCY \u00b7 FIRE", "The cataclysm, bottled. Whatever it touches keeps on burning."},
    {"FREQUENCY \u00b7 EARTH", "The bones of the facility. It raises walls and brings the ceiling down."},
    {"FREQUENCY \u00b7 LIGHTNING",
     "The spark that woke the machines. It leaps between foes and holds them still."},
}};

constexpr std::string_view kCursor = "\u258d";

// Byte length of the code point starting at s[i] (1 for a byte that begins none).
std::size_t cpLen(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if (c >= 0xF0 && c < 0xF8) n = 4;
  else if (c >= 0xE0) n = c < 0xF0 ? 3 : 1;
  else if (c >= 0xC0) n = 2;
  // A sequence cut off by the end of the text counts as a single byte, which keeps the reads below
  // inside s.
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// The first k code points of s.
std::string_view firstCodePoints(std::string_view s, std::size_t k) {
  std::size_t i = 0;
  // Stepping by whole code points means the cut never falls inside a character; a k beyond the end
  // returns all of s.
  for (; i < s.size() && k > 0; --k) i += cpLen(s, i);
  return s.substr(0, i);
}

}  // namespace

std::size_t codePoints(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size(); i += cpLen(utf8, i)) ++n;
  return n;
}

double revealDur(const narrBeat& b) {
  // A body of 84 characters types for 2 s; one of 10 would need only 0.24 s and is raised to the
  // 0.4 s of the fade-in.
  return std::max(kNarrFadeIn, static_cast<double>(codePoints(b.body)) / kNarrTypeRate);
}

double holdDur(const narrBeat& b) { return 1.8 + 0.028 * static_cast<double>(codePoints(b.body)); }

// For 84 characters this is 4.152 s of reading, 2 s of typing and 0.6 s of fading, 6.752 s in all.
double totalDur(const narrBeat& b) { return holdDur(b) + revealDur(b) + kNarrFadeOut; }

// An index other than 0 or 1 throws std::out_of_range; a negative one becomes a huge value in the
// cast and is caught the same way.
narrBeat openingBeat(int i) { return kOpening.at(static_cast<std::size_t>(i)); }
narrBeat weaveBeat() { return kWeave; }
narrBeat campBeat() { return kCamp; }

std::optional<narrBeat> frequencyBeat(game::Element e) {
  // Entry 0 of the table is only a filler that lets element ids index it directly, so it is
  // refused along with everything above 4.
  if (e < 1 || e >= kFrequency.size()) return std::nullopt;
  return kFrequency[e];
}

std::string spaceOut(std::string_view utf8) {
  std::string out;
  // Each character takes at least one byte and gains at most one space, so twice the input size is
  // enough and the string never regrows.
  out.reserve(utf8.size() * 2);
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = cpLen(utf8, i);
    const std::string_view ch = utf8.substr(i, n);
    out += ch;
    i += n;
    if (i < utf8.size() && ch != " ") out += ' ';
  }
  return out;
}

void stepNarration(NarrationState& s, bool tutorial, const ElementSet& unlocked, TimePoint now) {
  if (!tutorial && s.narrWasTutorial) s.narrQueue.push_back(kCamp);
  if (tutorial && !s.narrWasTutorial) {
    // Elements attuned before the tutorial began get no beat of their own.
    for (int e = 0; e < 256; ++e) {
      if (unlocked.contains(static_cast<game::Element>(e))) s.narrSeen.insert(static_cast<game::Element>(e));
    }
    s.narrQueue.insert(s.narrQueue.end(), kOpening.begin(), kOpening.end());
  }
  s.narrWasTutorial = tutorial;

  if (tutorial) {
    for (int i = 0; i < 256; ++i) {
      const auto e = static_cast<game::Element>(i);
      if (!unlocked.contains(e) || s.narrSeen.contains(e)) continue;
      s.narrSeen.insert(e);
      if (auto b = frequencyBeat(e)) s.narrQueue.push_back(*b);
    }
    if (unlocked.size() > 3 && !s.narrCombatDone) {
      s.narrCombatDone = true;
      s.narrQueue.push_back(kWeave);
    }
  }
  while (s.narrQueue.size() > kMaxQueuedBeats) s.narrQueue.pop_front();

  if (s.narrActive) {
    if (secondsSince(s.narrStart, now) > totalDur(*s.narrActive)) s.narrActive.reset();
  } else if (!s.narrQueue.empty()) {
    s.narrActive = s.narrQueue.front();
    s.narrQueue.pop_front();
    s.narrStart = now;
  }
}

narrationLook narrationAt(const narrBeat& b, double d) {
  narrationLook look;
  const double total = totalDur(b);
  double e = 1;
  if (d < kNarrFadeIn) e = d / kNarrFadeIn;
  else if (d > total - kNarrFadeOut) e = (total - d) / kNarrFadeOut;
  look.opacity = std::clamp(e, 0.0, 1.0);

  const std::size_t n = codePoints(b.body);
  const double typed = std::floor(kNarrTypeRate * std::max(d, 0.0));
  // The comparison is made in doubles before the cast, so a very large d cannot overflow the
  // conversion. At d = 0.5 the result is 21 characters.
  const std::size_t k = typed >= static_cast<double>(n) ? n : static_cast<std::size_t>(typed);
  look.typed = std::string(firstCodePoints(b.body, k));
  // The cursor shows during the first half of each second and disappears for good once the whole
  // body is typed.
  if (k < n && static_cast<long long>(std::floor(2 * std::max(d, 0.0))) % 2 == 0) look.typed += kCursor;
  return look;
}

void drawNarrationPanel(engine::Image& dst, engine::Font& font, const narrBeat& b, double d) {
  const narrationLook look = narrationAt(b, d);
  const double e = look.opacity;
  // The full body is measured, not the typed part, so the panel keeps its width while the text
  // grows inside it.
  const double w = 68 + std::max(font.Measure(b.body, 20), font.Measure(b.title, 14));
  const double x = 640 - w / 2;
  const PointList panel = chamferPts(static_cast<float>(x), 469, static_cast<float>(w), 70, 12);
  fillPoly(dst, panel, {12, 10, 18, hudAlpha(230 * e)});
  strokePoly(dst, panel, 1.5f, {255, 204, 102, hudAlpha(178.5 * e)});
  engine::FillRect(dst, static_cast<float>(x + 10), 483, 3, 42, {255, 204, 102, hudAlpha(229.5 * e)}, false);
  font.Draw(dst, spaceOut(b.title), 14, 640, 483, engine::Align::Center, {255, 204, 102, hudAlpha(255 * e)});
  font.Draw(dst, look.typed, 20, 640, 507, engine::Align::Center, {230, 226, 240, hudAlpha(255 * e)});
}

void updateNarration(Game& g) {
  bool tutorial;
  ElementSet unlocked;
  {
    // Only the copying happens under mu; the player pointer is not used beyond this block. Without
    // a local player the set stays empty and no element beat is queued.
    MutexLock lock(g.mu);
    tutorial = g.tutorialActive;
    if (const viewPlayer* me = g.localPlayer()) unlocked = me->unlockedFrequencies;
  }
  stepNarration(g.narration, tutorial, unlocked, g.clock.now());
}

void drawNarration(Game& g, engine::Image& dst) {
  const NarrationState& s = g.narration;
  if (!s.narrActive || !g.font) return;
  drawNarrationPanel(dst, *g.font, *s.narrActive, secondsSince(s.narrStart, g.clock.now()));
}

bool narrationActive(const Game& g) { return g.narration.narrActive.has_value(); }

}  // namespace vantrel::client
