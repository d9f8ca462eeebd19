#include "engine/gamepad_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantrel::engine {

namespace {

struct ControllerCloser {
  void operator()(SDL_GameController* c) const { SDL_GameControllerClose(c); }
};
using ControllerHandle = std::unique_ptr<SDL_GameController, ControllerCloser>;

struct JoystickCloser {
  void operator()(SDL_Joystick* j) const { SDL_JoystickClose(j); }
};
using JoystickHandle = std::unique_ptr<SDL_Joystick, JoystickCloser>;

// The controller as SDL reads it now (for one that starts to play while buttons are down).
PadReading readNow(SDL_GameController* c) {
  PadReading r;
  for (int b = 0; b < kPadButtons; ++b) {
    r.buttons[static_cast<size_t>(b)] = SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)) != 0;
  }
  for (int a = 0; a < kPadAxes; ++a) {
    r.axes[static_cast<size_t>(a)] = SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
  }
  return r;
}

int SDLCALL countRumble(void* userdata, Uint16 low, Uint16 high) {
  if (low != 0 || high != 0) static_cast<VirtualPadScript*>(userdata)->CountRumble();
  return 0;
}

}  // namespace

struct Gamepads::Impl {
  struct Open {
    SDL_JoystickID id = -1;
    ControllerHandle controller;
  };
  InputTracker& tracker;
  std::shared_ptr<VirtualPadScript> script;
  PadKeyFeed feed;
  bool started = false;
  std::vector<Open> open;  // in the order they were connected; the first plays
  PadReading reading;      // the playing controller's, as its events tell it
  // The script's virtual controller, while it is plugged in.
  SDL_JoystickID virtualID = -1;
  JoystickHandle virtualJoy;

  Impl(InputTracker& t, std::shared_ptr<VirtualPadScript> s) : tracker(t), script(std::move(s)), feed(t) {}

  SDL_GameController* playing() const { return open.empty() ? nullptr : open.front().controller.get(); }

  // A new controller plays (or none): what the last one held goes up, and the new one counts
  // from what it holds now.
  void startPlaying() {
    feed.Lost();
    reading = {};
    if (SDL_GameController* c = playing()) {
      reading = readNow(c);
      feed.Reading(reading);
    }
    tracker.SetPadConnected(!open.empty());
  }

  void added(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (std::any_of(open.begin(), open.end(), [&](const Open& o) { return o.id == id; })) return;
    ControllerHandle c(SDL_GameControllerOpen(deviceIndex));
    if (!c) return;
    open.push_back(Open{id, std::move(c)});
    if (open.size() == 1) startPlaying();
  }

  void removed(SDL_JoystickID id) {
    const auto it = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.id == id; });
    if (it == open.end()) return;
    const bool wasPlaying = it == open.begin();
    open.erase(it);
    if (wasPlaying) startPlaying();
    tracker.SetPadConnected(!open.empty());
  }

  bool fromPlaying(SDL_JoystickID id) const { return !open.empty() && open.front().id == id; }

  void attachVirtual() {
    if (virtualJoy) return;
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kPadAxes;
    desc.nbuttons = kPadButtons;
    desc.name = "Vantrel virtual controller";
    desc.userdata = script.get();
    desc.Rumble = countRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return;
    virtualJoy.reset(SDL_JoystickOpen(index));
    if (!virtualJoy) {
      SDL_JoystickDetachVirtual(index);
      return;
    }
    virtualID = SDL_JoystickInstanceID(virtualJoy.get());
    // A virtual axis rests at 0, which a trigger reads as half pressed: triggers rest at the
    // bottom of the range.
    for (const PadAxis a : {PadAxis::TriggerLeft, PadAxis::TriggerRight}) {
      SDL_JoystickSetVirtualAxis(virtualJoy.get(), static_cast<int>(a), SDL_JOYSTICK_AXIS_MIN);
    }
  }

  void detachVirtual() {
    if (!virtualJoy) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == virtualID) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    virtualJoy.reset();
    virtualID = -1;
  }

  void apply(const VirtualPadCommand& c) {
    switch (c.kind) {
      case VirtualPadCommand::Attach: attachVirtual(); break;
      case VirtualPadCommand::Detach: detachVirtual(); break;
      case VirtualPadCommand::Button:
        if (virtualJoy && c.index >= 0 && c.index < kPadButtons) {
          SDL_JoystickSetVirtualButton(virtualJoy.get(), c.index, c.value != 0 ? 1 : 0);
        }
        break;
      case VirtualPadCommand::Axis:
        if (virtualJoy && c.index >= 0 && c.index < kPadAxes) {
          const bool trigger = c.index == static_cast<int>(PadAxis::TriggerLeft) ||
                               c.index == static_cast<int>(PadAxis::TriggerRight);
          // Triggers are given 0..32767 and travel the whole joystick range.
          const int raw = trigger ? 2 * std::clamp(c.value, 0, 32767) - 32767 : c.value;
          SDL_JoystickSetVirtualAxis(virtualJoy.get(), c.index,
                                     static_cast<Sint16>(std::clamp(raw, -32768, 32767)));
        }
        break;
    }
  }
};

Gamepads::Gamepads(InputTracker& tracker, std::shared_ptr<VirtualPadScript> script)
    : impl_(std::make_unique<Impl>(tracker, std::move(script))) {
  // The game runs while unfocused; so does its controller (and a virtual display may never
  // give the window focus).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  impl_->started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

Gamepads::~Gamepads() {
  if (!impl_->started) return;
  impl_->open.clear();
  impl_->detachVirtual();
  impl_->feed.Lost();
  impl_->tracker.SetPadConnected(false);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::Started() const { return impl_->started; }

bool Gamepads::Playing() const { return impl_->playing() != nullptr; }

void Gamepads::RunScript() {
  if (!impl_->started || !impl_->script) return;
  for (const VirtualPadCommand& c : impl_->script->TakeBatch()) impl_->apply(c);
}

bool Gamepads::Handle(const SDL_Event& ev) {
  if (!impl_->started) return false;
  switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED:
      impl_->added(ev.cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      impl_->removed(ev.cdevice.which);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      if (impl_->fromPlaying(ev.cbutton.which) && ev.cbutton.button < kPadButtons) {
        impl_->reading.buttons[ev.cbutton.button] = ev.type == SDL_CONTROLLERBUTTONDOWN;
        impl_->feed.Reading(impl_->reading);
      }
      return true;
    case SDL_CONTROLLERAXISMOTION:
      if (impl_->fromPlaying(ev.caxis.which) && ev.caxis.axis < kPadAxes) {
        impl_->reading.axes[ev.caxis.axis] = ev.caxis.value;
        impl_->feed.Reading(impl_->reading);
      }
      return true;
    default:
      return false;
  }
}

void Gamepads::Rumble(double strength, int ms) {
  SDL_GameController* c = impl_->playing();
  if (!c || !(strength > 0) || ms <= 0) return;
  const auto level = static_cast<Uint16>(std::lround(std::min(strength, 1.0) * 0xFFFF));
  SDL_GameControllerRumble(c, level, level, static_cast<Uint32>(ms));
}

}  // namespace vantrel::engine
