// The controller's layout and the fold of its keys into the game's.
#include "client/screens/pad_layout.h"

#include <algorithm>
#include <vector>

namespace vantrel::client {

using engine::Key;

namespace {

constexpr Key kNo = Key::Unknown;
using Two = std::array<Key, 2>;
constexpr Two one(Key k) { return {k, kNo}; }
constexpr Two none() { return {kNo, kNo}; }

// Movement on the d-pad and the left stick everywhere (in a shop the d-pad's ↑ ↓ choose an
// upgrade instead); the four frequencies on the face buttons as their colours are placed on the
// card; the cast forms on the shoulders and triggers; A and B confirm and go back in menus.
constexpr std::array kBindings{
    PadBinding{"D-pad", "\xe2\x86\x91", Key::PadUp, one(Key::ArrowUp), Key::ArrowUp, none()},
    PadBinding{"D-pad", "\xe2\x86\x93", Key::PadDown, one(Key::ArrowDown), Key::ArrowDown, none()},
    PadBinding{"D-pad", "\xe2\x86\x90", Key::PadLeft, one(Key::ArrowLeft), Key::ArrowLeft, one(Key::ArrowLeft)},
    PadBinding{"D-pad", "\xe2\x86\x92", Key::PadRight, one(Key::ArrowRight), Key::ArrowRight, one(Key::ArrowRight)},
    PadBinding{"Left stick", "\xe2\x86\x91", Key::PadStickUp, one(Key::ArrowUp), Key::ArrowUp, one(Key::ArrowUp)},
    PadBinding{"Left stick", "\xe2\x86\x93", Key::PadStickDown, one(Key::ArrowDown), Key::ArrowDown, one(Key::ArrowDown)},
    PadBinding{"Left stick", "\xe2\x86\x90", Key::PadStickLeft, one(Key::ArrowLeft), Key::ArrowLeft, one(Key::ArrowLeft)},
    PadBinding{"Left stick", "\xe2\x86\x92", Key::PadStickRight, one(Key::ArrowRight), Key::ArrowRight, one(Key::ArrowRight)},
    PadBinding{"X", "", Key::PadX, one(Key::Q), kNo, one(Key::Q)},
    PadBinding{"Y", "", Key::PadY, one(Key::W), kNo, one(Key::W)},
    PadBinding{"A", "", Key::PadA, one(Key::E), Key::Enter, none()},
    PadBinding{"B", "", Key::PadB, one(Key::R), Key::Escape, one(Key::Escape)},
    PadBinding{"RT", "", Key::PadRightTrigger, one(Key::A), kNo, one(Key::A)},
    PadBinding{"RB", "", Key::PadRightShoulder, one(Key::S), kNo, one(Key::S)},
    PadBinding{"LB", "", Key::PadLeftShoulder, one(Key::D), kNo, one(Key::D)},
    PadBinding{"LT", "", Key::PadLeftTrigger, one(Key::F), kNo, one(Key::F)},
    PadBinding{"Right stick", "", Key::PadRightStickPush, one(Key::Space), kNo, one(Key::Space)},
    PadBinding{"R3", "", Key::PadRightStick, one(Key::Enter), kNo, one(Key::Enter)},
    // Clearing the queue and surrendering never meet: the queue is not cleared while down,
    // and surrender is only while down.
    PadBinding{"L3", "", Key::PadLeftStick, {Key::Backspace, Key::G}, kNo, {Key::Backspace, Key::G}},
    PadBinding{"Back", "", Key::PadBack, one(Key::Tab), Key::Tab, one(Key::Tab)},
    PadBinding{"Start", "", Key::PadStart, one(Key::Escape), Key::Escape, one(Key::Escape)},
};

const PadBinding* bindingOf(Key pad) {
  for (const PadBinding& b : kBindings) {
    if (b.pad == pad) return &b;
  }
  return nullptr;
}

constexpr size_t idx(Key k) { return static_cast<size_t>(k); }

}  // namespace

std::span<const PadBinding> padBindings() { return kBindings; }

std::array<Key, 2> padTargets(Key pad, PadContext where) {
  const PadBinding* b = bindingOf(pad);
  if (!b) return none();
  switch (where) {
    case PadContext::Play: return b->play;
    case PadContext::Menus: return one(b->menus);
    case PadContext::Shop: return b->shop;
  }
  return none();
}

std::string padName(Key pad) {
  const PadBinding* b = bindingOf(pad);
  if (!b) return {};
  std::string s(b->name);
  if (!b->direction.empty()) {
    s += ' ';
    s += b->direction;
  }
  return s;
}

std::string padNamesFor(Key key, PadContext where, bool directions) {
  std::vector<std::string> names;
  for (const PadBinding& b : kBindings) {
    const std::array<Key, 2> t = padTargets(b.pad, where);
    if (key == kNo || (t[0] != key && t[1] != key)) continue;
    std::string n = directions ? padName(b.pad) : std::string(b.name);
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
  }
  std::string out;
  for (const std::string& n : names) {
    if (!out.empty()) out += " / ";
    out += n;
  }
  return out;
}

std::string padShopChooseName() {
  const PadBinding* up = bindingOf(kPadShopUp);
  const PadBinding* down = bindingOf(kPadShopDown);
  return std::string(up->name) + " " + std::string(up->direction) + " " + std::string(down->direction);
}

std::string padShopBuyName() { return padName(kPadShopBuy); }

bool PadFold::Needed(const engine::Input& in) const { return in.padConnected || active_; }

engine::Input PadFold::Apply(const engine::Input& in, PadContext where) {
  engine::Input out = in;
  Keys pad{};
  // Each Pad key: bound where it goes down, pressing its keys while held.
  for (int i = static_cast<int>(engine::kFirstPadKey); i <= static_cast<int>(engine::kLastPadKey); ++i) {
    const auto p = static_cast<size_t>(i);
    if (in.pressed[p]) bound_[p] = padTargets(static_cast<Key>(i), where);
    if (!in.held[p]) continue;
    for (const Key t : bound_[p]) {
      if (t != kNo) pad[idx(t)] = true;
    }
  }
  active_ = false;
  for (int i = 1; i < static_cast<int>(engine::kFirstPadKey); ++i) {
    const auto k = static_cast<size_t>(i);
    if (pad[k] && !merging_[k]) {
      // From here the fold keeps the key's state; it starts from what the keyboard held.
      merging_[k] = true;
      lastHeld_[k] = in.held[k] ? !in.pressed[k] : in.released[k];
      lastCount_[k] = in.held[k] ? std::max(0, in.heldUpdates[k] - 1) : 0;
    }
    if (!merging_[k]) continue;
    const bool held = in.held[k] || pad[k];
    out.held[k] = held;
    out.pressed[k] = held && !lastHeld_[k];
    out.released[k] = !held && lastHeld_[k];
    out.heldUpdates[k] = held ? lastCount_[k] + 1 : 0;
    lastHeld_[k] = held;
    lastCount_[k] = out.heldUpdates[k];
    merging_[k] = held;
    active_ = active_ || held;
  }
  // The strokes: each press of a Pad key is followed by the keys it put down.
  // A key two controls put down at once (the d-pad's ↑ with the stick's) goes down once.
  out.strokes.clear();
  Keys stroked{};
  for (const engine::Stroke& s : in.strokes) {
    out.strokes.push_back(s);
    if (!engine::IsPadKey(s.key) || !in.pressed[idx(s.key)]) continue;
    for (const Key t : bound_[idx(s.key)]) {
      if (t == kNo || !out.pressed[idx(t)] || in.pressed[idx(t)] || stroked[idx(t)]) continue;
      stroked[idx(t)] = true;
      out.strokes.push_back({t, 0});
    }
  }
  // A Pad key let go forgets its keys.
  for (int i = static_cast<int>(engine::kFirstPadKey); i <= static_cast<int>(engine::kLastPadKey); ++i) {
    const auto p = static_cast<size_t>(i);
    if (!in.held[p]) bound_[p] = none();
    active_ = active_ || in.held[p];
  }
  return out;
}

}  // namespace vantrel::client
