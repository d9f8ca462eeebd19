// The controller's layout: which key of the game each button and stick presses, on the game
// screen, in the menus and panels, and with a shop open; and the fold that presses them, so
// that every rule of the keys (pressed, held, released, how long held) applies to the
// controller unchanged. The one table the controls card and the README show.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "engine/input.h"

namespace vantrel::client {

// Where the controller's buttons act in an update.
enum class PadContext {
  Play,   // the game screen
  Menus,  // the menu screens, and the equipment panel and the run summary over the game
  Shop,   // the game screen with a shop open: the d-pad's ↑ ↓ choose an upgrade and A buys it
};

// One control of the controller and the keys it presses (Unknown: none).
struct PadBinding {
  std::string_view name;       // how the card and the README name it ("A", "D-pad")
  std::string_view direction;  // of a stick or the d-pad: "↑", "↓", "←", "→"; else empty
  engine::Key pad;             // the engine's key for it
  std::array<engine::Key, 2> play;  // on the game screen (a second key for the one that has two)
  engine::Key menus;
  std::array<engine::Key, 2> shop;
};

std::span<const PadBinding> padBindings();
// The keys pad presses in a context; the second may be Unknown, both when it presses nothing
// there.
std::array<engine::Key, 2> padTargets(engine::Key pad, PadContext where);
// The names of the controls that press `key` in a context, each once, joined by " / " (empty
// when none does); with directions "D-pad ↑ / Left stick ↑", without "D-pad / Left stick".
std::string padNamesFor(engine::Key key, PadContext where, bool directions = true);
// The name of one control ("A", "D-pad ↑"); empty for a key that is no control's.
std::string padName(engine::Key pad);

// The shop's own controller keys, read by the shop while it is open (they press nothing else
// there): ↑ and ↓ of the d-pad move its highlight, A buys the highlighted upgrade.
inline constexpr engine::Key kPadShopUp = engine::Key::PadUp;
inline constexpr engine::Key kPadShopDown = engine::Key::PadDown;
inline constexpr engine::Key kPadShopBuy = engine::Key::PadA;
// How the shop's keys are named: "D-pad ↑ ↓" and "A".
std::string padShopChooseName();
std::string padShopBuyName();

// Turns an update's input into one where the controller's keys press the keys they stand for.
// A button is bound to its keys in the context of the update it goes down in and keeps them
// until it is let go, so a button held across a change of screen never presses the other
// screen's key. The keyboard's keys and the controller's merge: a key is held while either
// holds it. The Pad keys themselves stay in the input.
class PadFold {
 public:
  engine::Input Apply(const engine::Input& in, PadContext where);
  // Whether an input needs folding: a controller plays, or keys it pressed are still held.
  bool Needed(const engine::Input& in) const;

 private:
  using Keys = std::array<bool, engine::kKeyCount>;
  std::array<std::array<engine::Key, 2>, engine::kKeyCount> bound_{};
  Keys lastHeld_{};
  std::array<int, engine::kKeyCount> lastCount_{};
  Keys merging_{};  // the key's state comes from the fold until it is let go
  bool active_ = false;  // a key is still merging
};

}  // namespace vantrel::client
