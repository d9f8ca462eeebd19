#include "engine/input.h"

namespace vantrel::engine {

void InputTracker::KeyDown(Key k) {
  const int i = static_cast<int>(k);
  if (i <= 0 || i >= kKeyCount) return;
  if (!down_[i]) strokes_.push_back({k, 0});
  down_[i] = true;
}

void InputTracker::Type(char32_t c) {
  typed_.push_back(c);
  strokes_.push_back({Key::Unknown, c});
}

void InputTracker::KeyUp(Key k) {
  const int i = static_cast<int>(k);
  if (i <= 0 || i >= kKeyCount) return;
  if (down_[i] && !prevHeld_[i]) tapped_[i] = true;  // never seen by an update yet
  down_[i] = false;
}

void InputTracker::LeftButton(bool down) {
  if (!down && leftDown_ && !prevLeft_) leftTapped_ = true;
  leftDown_ = down;
}

void InputTracker::ReleaseAll() {
  for (int i = 0; i < kKeyCount; ++i) {
    if (down_[i] && !IsPadKey(static_cast<Key>(i))) KeyUp(static_cast<Key>(i));
  }
  LeftButton(false);
}

void InputTracker::ReleasePad() {
  for (int i = static_cast<int>(kFirstPadKey); i <= static_cast<int>(kLastPadKey); ++i) {
    if (down_[i]) KeyUp(static_cast<Key>(i));
  }
}

void InputTracker::TypeUTF8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool ok = len > 0 && i + len <= text.size();
    for (int j = 1; ok && j < len; ++j) {
      const auto b = static_cast<unsigned char>(text[i + j]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!ok) {
      Type(U'\uFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x20 && cp != 0x7F) Type(cp);  // control characters are keys, not text
    i += len;
  }
}

Input InputTracker::Step() {
  Input in;
  for (int i = 1; i < kKeyCount; ++i) {
    const bool held = down_[i] || tapped_[i];
    in.held[i] = held;
    in.pressed[i] = held && !prevHeld_[i];
    in.released[i] = !held && prevHeld_[i];
    count_[i] = held ? count_[i] + 1 : 0;
    in.heldUpdates[i] = count_[i];
    prevHeld_[i] = held;
    tapped_[i] = false;
  }
  in.typed.swap(typed_);
  typed_.clear();
  in.strokes.swap(strokes_);
  strokes_.clear();
  in.cursorX = cursorX_;
  in.cursorY = cursorY_;
  if (stepHadCursor_) {
    in.cursorDX = cursorX_ - stepCursorX_;
    in.cursorDY = cursorY_ - stepCursorY_;
  }
  stepHadCursor_ = haveCursor_;
  stepCursorX_ = cursorX_;
  stepCursorY_ = cursorY_;
  const bool left = leftDown_ || leftTapped_;
  in.leftHeld = left;
  in.leftPressed = left && !prevLeft_;
  in.leftReleased = !left && prevLeft_;
  in.padConnected = padConnected_;
  prevLeft_ = left;
  leftTapped_ = false;
  return in;
}

}  // namespace vantrel::engine
