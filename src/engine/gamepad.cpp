#include "engine/gamepad.h"

#include <cmath>
#include <utility>

namespace vantrel::engine {

namespace {

constexpr double kFullTravel = 32767;
// sin 22.5°: past the dead zone a stick direction holds a key when its component along the
// key's axis is more than this share of its length, which cuts the circle into eight sectors.
constexpr double kSectorEdge = 0.38268343236508978;

void set(PadMapper::Keys& keys, Key k, bool on) { keys[static_cast<size_t>(k)] = on; }

// Whether a control past `on` engages, and stays engaged until it falls under `off`.
bool engaged(bool was, double amount, double on, double off) {
  return amount >= (was ? off : on) * kFullTravel;
}

}  // namespace

PadMapper::Keys PadMapper::Map(const PadReading& r) {
  Keys keys{};
  constexpr Key kButtonKeys[kPadButtons] = {
      Key::PadA,         Key::PadB,         Key::PadX,          Key::PadY,
      Key::PadBack,      Key::PadGuide,     Key::PadStart,      Key::PadLeftStick,
      Key::PadRightStick, Key::PadLeftShoulder, Key::PadRightShoulder,
      Key::PadUp,        Key::PadDown,      Key::PadLeft,       Key::PadRight,
  };
  for (int b = 0; b < kPadButtons; ++b) set(keys, kButtonKeys[b], r.buttons[static_cast<size_t>(b)]);

  const auto axis = [&](PadAxis a) { return static_cast<double>(r.axes[static_cast<size_t>(a)]); };
  const double lx = axis(PadAxis::LeftX), ly = axis(PadAxis::LeftY);
  const double lm = std::hypot(lx, ly);
  leftOn_ = engaged(leftOn_, lm, kStickOn, kStickOff);
  if (leftOn_) {
    const double edge = kSectorEdge * lm;
    set(keys, Key::PadStickRight, lx > edge);
    set(keys, Key::PadStickLeft, lx < -edge);
    set(keys, Key::PadStickDown, ly > edge);
    set(keys, Key::PadStickUp, ly < -edge);
  }
  rightOn_ = engaged(rightOn_, std::hypot(axis(PadAxis::RightX), axis(PadAxis::RightY)), kRightStickOn,
                     kRightStickOff);
  set(keys, Key::PadRightStickPush, rightOn_);
  triggerOn_[0] = engaged(triggerOn_[0], axis(PadAxis::TriggerLeft), kTriggerOn, kTriggerOff);
  triggerOn_[1] = engaged(triggerOn_[1], axis(PadAxis::TriggerRight), kTriggerOn, kTriggerOff);
  set(keys, Key::PadLeftTrigger, triggerOn_[0]);
  set(keys, Key::PadRightTrigger, triggerOn_[1]);
  return keys;
}

void PadKeyFeed::Reading(const PadReading& r) {
  const PadMapper::Keys now = mapper_.Map(r);
  for (int i = static_cast<int>(kFirstPadKey); i <= static_cast<int>(kLastPadKey); ++i) {
    const auto k = static_cast<size_t>(i);
    if (now[k] == held_[k]) continue;
    if (now[k]) {
      tracker_.KeyDown(static_cast<Key>(i));
    } else {
      tracker_.KeyUp(static_cast<Key>(i));
    }
  }
  held_ = now;
}

void PadKeyFeed::Lost() {
  tracker_.ReleasePad();
  mapper_.Reset();
  held_ = {};
}

void VirtualPadScript::Post(VirtualPadCommand c) {
  MutexLock lock(mu_);
  queue_.push_back(c);
}

std::vector<VirtualPadCommand> VirtualPadScript::TakeBatch() {
  MutexLock lock(mu_);
  std::vector<VirtualPadCommand> batch;
  std::array<bool, kPadButtons> buttonSet{};
  std::array<bool, kPadAxes> axisSet{};
  while (!queue_.empty()) {
    const VirtualPadCommand c = queue_.front();
    bool again = false;
    switch (c.kind) {
      case VirtualPadCommand::Attach:
      case VirtualPadCommand::Detach:
        // Plugging in or out ends a batch, so what was set before it is seen first.
        again = !batch.empty();
        break;
      case VirtualPadCommand::Button:
        if (c.index >= 0 && c.index < kPadButtons) again = std::exchange(buttonSet[static_cast<size_t>(c.index)], true);
        break;
      case VirtualPadCommand::Axis:
        if (c.index >= 0 && c.index < kPadAxes) again = std::exchange(axisSet[static_cast<size_t>(c.index)], true);
        break;
    }
    if (again) break;
    batch.push_back(c);
    queue_.pop_front();
    if (c.kind == VirtualPadCommand::Attach || c.kind == VirtualPadCommand::Detach) break;
  }
  return batch;
}

void VirtualPadScript::CountRumble() {
  MutexLock lock(mu_);
  ++rumbles_;
}

int VirtualPadScript::Rumbles() const {
  MutexLock lock(mu_);
  return rumbles_;
}

}  // namespace vantrel::engine
