// A game controller as keys: what its buttons, sticks and triggers read at one moment, turned
// into the Pad keys of the input (a second keyboard), with dead zones on the sticks and the
// triggers. And the script of the virtual controller tests and the end-to-end test drive.
// Nothing here touches SDL; gamepad_sdl.h feeds it from SDL's game-controller events.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/thread_annotations.h"
#include "engine/input.h"

namespace vantrel::engine {

// The controller's buttons and axes, numbered as SDL's game-controller interface numbers them
// (its mapping database turns every known pad into this layout).
enum class PadButton : uint8_t {
  A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight,
  Count
};
enum class PadAxis : uint8_t { LeftX, LeftY, RightX, RightY, TriggerLeft, TriggerRight, Count };
inline constexpr int kPadButtons = static_cast<int>(PadButton::Count);
inline constexpr int kPadAxes = static_cast<int>(PadAxis::Count);

// One reading of the controller. Sticks run from -32768 to 32767 (y downward), triggers from 0
// (at rest) to 32767.
struct PadReading {
  std::array<bool, kPadButtons> buttons{};
  std::array<int, kPadAxes> axes{};
};

// How far a stick or trigger must go before it counts, as a fraction of its full travel, and
// how far back it must come before it lets go (a stick resting at the edge does not chatter).
inline constexpr double kStickOn = 0.35, kStickOff = 0.25;
inline constexpr double kRightStickOn = 0.5, kRightStickOff = 0.4;
inline constexpr double kTriggerOn = 0.35, kTriggerOff = 0.25;

// The Pad keys a reading holds, with the memory the dead zones need. The left stick gives one
// of eight directions (sectors of 45°) past its dead zone; the right stick one key for any
// direction.
class PadMapper {
 public:
  using Keys = std::array<bool, kKeyCount>;
  // The Pad keys held for this reading (no other key is ever set).
  Keys Map(const PadReading& r);
  void Reset() { leftOn_ = rightOn_ = triggerOn_[0] = triggerOn_[1] = false; }

 private:
  bool leftOn_ = false, rightOn_ = false;
  std::array<bool, 2> triggerOn_{};
};

// Feeds a tracker from controller readings: the Pad keys that changed go down or up, so the
// tracker's rules (a tap between updates is kept, held counts) apply to them as to any key.
class PadKeyFeed {
 public:
  explicit PadKeyFeed(InputTracker& tracker) : tracker_(tracker) {}
  void Reading(const PadReading& r);
  // The controller went away: every Pad key goes up and the dead zones forget it.
  void Lost();

 private:
  InputTracker& tracker_;
  PadMapper mapper_;
  PadMapper::Keys held_{};
};

// A virtual controller driven by a script: attach, detach, and the value of a button or an
// axis (game-controller values: triggers 0..32767). Posted from any thread; the game loop
// takes them in order, a batch per frame, each batch ending before a control is set a second
// time, so a press and its release always fall into different frames and are both seen.
struct VirtualPadCommand {
  enum Kind : uint8_t { Attach, Detach, Button, Axis } kind = Attach;
  int index = 0;  // the PadButton or PadAxis
  int value = 0;
};

class VirtualPadScript {
 public:
  void Post(VirtualPadCommand c) EXCLUDES(mu_);
  std::vector<VirtualPadCommand> TakeBatch() EXCLUDES(mu_);
  // Rumbles the virtual controller was asked for, counted by the game loop's thread.
  void CountRumble() EXCLUDES(mu_);
  int Rumbles() const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::deque<VirtualPadCommand> queue_ GUARDED_BY(mu_);
  int rumbles_ GUARDED_BY(mu_) = 0;
};

}  // namespace vantrel::engine
