// Game controllers through SDL's game-controller interface: its database of mappings turns
// every known pad into one layout (SDL_GAMECONTROLLERCONFIG and SDL_GAMECONTROLLERCONFIG_FILE
// add or replace mappings, as SDL reads them), controllers come and go at any time, and the
// first one connected plays: its buttons and sticks become the Pad keys of the window's input.
// Used by the window's loop on its own thread, and by the engine's tests with a virtual
// controller.
#pragma once

#include <memory>

#include "engine/gamepad.h"
#include "engine/input.h"

union SDL_Event;

namespace vantrel::engine {

class Gamepads {
 public:
  // Starts SDL's game-controller subsystem (SDL's events must already run). Without it, no
  // controller ever plays and every call does nothing. With a script, its virtual controller
  // can be plugged in and driven.
  explicit Gamepads(InputTracker& tracker, std::shared_ptr<VirtualPadScript> script = nullptr);
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  bool Started() const;
  // Before the frame's events are polled: the script's next batch, applied to its virtual
  // controller (SDL turns it into the controller's events at the next poll).
  void RunScript();
  // One of the frame's events; true when it was a controller's.
  bool Handle(const SDL_Event& ev);
  // A rumble of the playing controller, both motors at strength (0..1), for ms milliseconds;
  // nothing when it has none.
  void Rumble(double strength, int ms);
  // Whether a controller plays.
  bool Playing() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::engine
