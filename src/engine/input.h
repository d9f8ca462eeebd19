// Per-update input state: keys by physical position, typed text, cursor and left button.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
  // A game controller's buttons and sticks, as keys of their own (engine/gamepad.h): the face
  // buttons, Back, Guide, Start, the stick clicks, the shoulders, the d-pad, the triggers, the
  // left stick's four directions and the right stick pushed any way.
  PadA, PadB, PadX, PadY, PadBack, PadGuide, PadStart, PadLeftStick, PadRightStick,
  PadLeftShoulder, PadRightShoulder, PadUp, PadDown, PadLeft, PadRight,
  PadLeftTrigger, PadRightTrigger, PadStickUp, PadStickDown, PadStickLeft, PadStickRight,
  PadRightStickPush,
  Count
};
inline constexpr Key kFirstPadKey = Key::PadA;
inline constexpr Key kLastPadKey = Key::PadRightStickPush;
constexpr bool IsPadKey(Key k) { return k >= kFirstPadKey && k <= kLastPadKey; }
inline constexpr int kKeyCount = static_cast<int>(Key::Count);

// One thing typed between two updates: a key that went down, or a character of text.
struct Stroke {
  Key key = Key::Unknown;  // the key that went down; Unknown for a character
  char32_t ch = 0;         // the character, when key is Unknown
  bool operator==(const Stroke&) const = default;
};

// What the game loop sees during one update.
struct Input {
  std::array<bool, kKeyCount> held{};      // down during this update
  std::array<bool, kKeyCount> pressed{};   // went down for this update
  std::array<bool, kKeyCount> released{};  // went up since the previous update
  std::array<int, kKeyCount> heldUpdates{};  // updates held so far, 1 on the pressed update
  std::u32string typed;                    // characters typed since the previous update
  // The keys that went down and the characters typed since the previous update, in the order
  // they came: a text field that also takes keys (Tab to the next field) reads these, so
  // "ann", Tab, "h" typed between two updates puts the h in the next field. Every key
  // pressed in this update is among them (a key pressed twice, twice), and so is every
  // character of `typed`.
  std::vector<Stroke> strokes;
  int cursorX = 0, cursorY = 0;            // canvas coordinates
  int cursorDX = 0, cursorDY = 0;          // how far the cursor moved since the previous update
  bool leftHeld = false, leftPressed = false, leftReleased = false;
  bool padConnected = false;  // a game controller plays (its keys are the Pad ones)

  bool IsHeld(Key k) const { return held[Idx(k)]; }
  bool IsPressed(Key k) const { return pressed[Idx(k)]; }
  bool IsReleased(Key k) const { return released[Idx(k)]; }
  int HeldUpdates(Key k) const { return heldUpdates[Idx(k)]; }

  // For inputs built by hand (tests, scripts): k goes down in this update, or text is typed,
  // each also listed in the strokes.
  void Press(Key k) {
    pressed[Idx(k)] = held[Idx(k)] = true;
    heldUpdates[Idx(k)] = 1;
    strokes.push_back({k, 0});
  }
  void Type(std::u32string_view text) {
    typed += text;
    for (const char32_t c : text) strokes.push_back({Key::Unknown, c});
  }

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
  void Type(char32_t c);
  void TypeUTF8(const std::string& text);
  void Cursor(int x, int y) {
    cursorX_ = x;
    cursorY_ = y;
    haveCursor_ = true;
  }
  void LeftButton(bool down);
  void ReleaseAll();  // on focus loss: every held key of the keyboard and the mouse button go up
  void ReleasePad();  // the controller's held keys go up (it was unplugged, or another plays)
  void SetPadConnected(bool on) { padConnected_ = on; }

  // The state for the next update; consumes the typed text and the one-shot edges.
  Input Step();

 private:
  std::array<bool, kKeyCount> down_{};
  std::array<bool, kKeyCount> tapped_{};
  std::array<bool, kKeyCount> prevHeld_{};
  std::array<int, kKeyCount> count_{};
  std::u32string typed_;
  std::vector<Stroke> strokes_;
  int cursorX_ = 0, cursorY_ = 0;
  // The cursor the previous update saw; the first position given is no move.
  bool haveCursor_ = false, stepHadCursor_ = false;
  int stepCursorX_ = 0, stepCursorY_ = 0;
  bool leftDown_ = false, leftTapped_ = false, prevLeft_ = false;
  bool padConnected_ = false;
};

}  // namespace vantrel::engine
