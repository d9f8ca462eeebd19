// Story beats: a queue of short title-and-sentence cards shown one at a time above the spell
// HUD, typed out letter by letter, held for reading, and faded. The tutorial's story is told
// through them: two opening beats when it starts, one per frequency attuned during it, a
// closing beat at four, and a welcome to the camp when it ends. They block no input.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "client/shell/clock.h"
#include "client/world/world_view.h"
#include "engine/image.h"
#include "engine/text.h"
#include "game/elements.h"

namespace vantrel::client {

class Game;

// One beat: a title (drawn spaced out) and a one-sentence body (typed out).
struct narrBeat {
  std::string_view title;
  std::string_view body;
  friend bool operator==(const narrBeat&, const narrBeat&) = default;
};

inline constexpr double kNarrTypeRate = 42;   // body characters typed per second
inline constexpr double kNarrFadeIn = 0.4;    // seconds
inline constexpr double kNarrFadeOut = 0.6;   // seconds, the end of the beat's time

// Number of code points of UTF-8 text (a byte that does not begin a sequence counts as one).
std::size_t codePoints(std::string_view utf8);
// Typing time: n / 42 s for a body of n characters, at least the fade-in.
double revealDur(const narrBeat& b);
// Reading time after the typing: 1.8 s + 0.028 s per character.
double holdDur(const narrBeat& b);
// The whole time on screen: typing, reading and the fade-out.
double totalDur(const narrBeat& b);

// The fixed beats.
narrBeat openingBeat(int i);  // i = 0, 1, in the order they are shown
narrBeat weaveBeat();         // all four frequencies attuned
narrBeat campBeat();          // the tutorial has been left
// The beat for attuning a base element (Water, Fire, Earth, Lightning); none for the others.
std::optional<narrBeat> frequencyBeat(game::Element e);

// One space after every character except the last and except after a space:
// "AB C" -> "A B  C".
std::string spaceOut(std::string_view utf8);

// What the game loop keeps for narration between updates. Game loop only.
struct NarrationState {
  std::deque<narrBeat> narrQueue;     // waiting, oldest first
  std::optional<narrBeat> narrActive;  // on screen
  TimePoint narrStart;                 // when narrActive started
  ElementSet narrSeen;                 // elements already narrated; never cleared
  bool narrWasTutorial = false;        // the tutorial flag at the previous update
  bool narrCombatDone = false;         // the closing beat has been queued
};

// The most beats that wait in the queue. The whole story is eight beats; only a tutorial flag
// that turns on and off again and again (each time queueing the opening and camp beats) reaches
// it, and then the oldest waiting beats are dropped, so the queue ends with the newest story.
inline constexpr std::size_t kMaxQueuedBeats = 16;

// Queues the beats the tutorial flag and the unlocked elements call for (their transitions
// since the previous call), keeps the newest kMaxQueuedBeats of those waiting, then ends the
// active beat once its time is up, or starts the next queued one at `now` when none is active.
void stepNarration(NarrationState& s, bool tutorial, const ElementSet& unlocked, TimePoint now);

// How the active beat looks d seconds after it started.
struct narrationLook {
  double opacity = 0;  // 0..1: fade-in, hold, fade-out
  std::string typed;   // the typed part of the body, with the blinking cursor while typing
};
narrationLook narrationAt(const narrBeat& b, double d);

// Draws beat b, d seconds after it started, as the panel above the spell HUD.
void drawNarrationPanel(engine::Image& dst, engine::Font& font, const narrBeat& b, double d);

// Once per game-screen update, first: reads the tutorial flag and the local player's unlocked
// elements under mu, then steps the narration. Takes mu.
void updateNarration(Game& g);
// The active beat, if any, on top of the frame. Game loop only; takes no lock.
void drawNarration(Game& g, engine::Image& dst);
// True while a beat is on screen.
bool narrationActive(const Game& g);

}  // namespace vantrel::client
