// Per-update input state: keys by physical position, typed text, cursor and left button.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vantrel::engine {

// Physical key positions (named after a US keyboard), so letter bindings keep their shape on
// any layout. Typed text comes separately and follows the layout.
enum class Key : uint8_t {
  Unknown,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  Enter, Escape, Backspace, Tab, Space, Minus, Equal, BracketLeft, BracketRight, Backslash,
  Semicolon, Quote, Backquote, Comma, Period, Slash,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Insert, Delete, Home, End, PageUp, PageDown,
  ArrowRight, ArrowLeft, ArrowDown, ArrowUp,
  ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight,
  NumpadEnter,
  Count
};
inline constexpr int kKeyCount = static_cast<int>(Key::Count);

// What the game loop sees during one update.
struct Input {
  std::array<bool, kKeyCount> held{};      // down during this update
  std::array<bool, kKeyCount> pressed{};   // went down for this update
  std::array<bool, kKeyCount> released{};  // went up since the previous update
  std::array<int, kKeyCount> heldUpdates{};  // updates held so far, 1 on the pressed update
  std::u32string typed;                    // characters typed since the previous update
  int cursorX = 0, cursorY = 0;            // canvas coordinates
  bool leftHeld = false, leftPressed = false, leftReleased = false;

  bool IsHeld(Key k) const { return held[Idx(k)]; }
  bool IsPressed(Key k) const { return pressed[Idx(k)]; }
  bool IsReleased(Key k) const { return released[Idx(k)]; }
  int HeldUpdates(Key k) const { return heldUpdates[Idx(k)]; }

 private:
  static int Idx(Key k) { return static_cast<int>(k); }
};

// Collects raw events between updates and turns them into one Input per update. A key tapped
// between two updates (down and up before either saw it) still shows as pressed for one update
// and released on the next, so no tap is lost. Used by the window and, directly, by tests.
class InputTracker {
 public:
  void KeyDown(Key k);
  void KeyUp(Key k);
  void Type(char32_t c) { typed_.push_back(c); }
  void TypeUTF8(const std::string& text);
  void Cursor(int x, int y) { cursorX_ = x; cursorY_ = y; }
  void LeftButton(bool down);
  void ReleaseAll();  // e.g. on focus loss: every held key and button goes up

  // The state for the next update; consumes the typed text and the one-shot edges.
  Input Step();

 private:
  std::array<bool, kKeyCount> down_{};
  std::array<bool, kKeyCount> tapped_{};
  std::array<bool, kKeyCount> prevHeld_{};
  std::array<int, kKeyCount> count_{};
  std::u32string typed_;
  int cursorX_ = 0, cursorY_ = 0;
  bool leftDown_ = false, leftTapped_ = false, prevLeft_ = false;
};

}  // namespace vantrel::engine
