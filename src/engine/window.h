// The window and the fixed-step game loop.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "core/expected.h"
#include "engine/image.h"
#include "engine/input.h"

namespace vantrel::engine {
class VirtualPadScript;
}

namespace vantrel::engine {

inline constexpr int kUpdatesPerSecond = 60;

// What the loop drives. Update runs 60 times a second; a returned error ends the loop (the
// regular-termination error ends it without failure). Draw runs once per presented frame on a
// cleared canvas. Layout gives the logical canvas size for the outside window size.
class GameLoop {
 public:
  virtual ~GameLoop() = default;
  virtual Status Update(const Input& in) = 0;
  virtual void Draw(Image& canvas) = 0;
  virtual std::pair<int, int> Layout(int outsideWidth, int outsideHeight) = 0;
};

// Window state the game may read and change at run time. Settings made before the window
// opens are applied when it opens.
class WindowControl {
 public:
  virtual ~WindowControl() = default;
  virtual void SetFullscreen(bool on) = 0;
  virtual bool IsFullscreen() const = 0;
  virtual void SetVsync(bool on) = 0;
  virtual bool IsVsync() const = 0;
  virtual double CurrentFPS() const = 0;  // presented frames per second, measured
  // A short rumble of the controller that plays, both motors at strength (0..1), for ms
  // milliseconds; nothing without one that can.
  virtual void Rumble(double /*strength*/, int /*ms*/) {}
};

// A window that never opens: for tests and headless tools.
class HeadlessWindow : public WindowControl {
 public:
  void SetFullscreen(bool on) override { fullscreen_ = on; }
  bool IsFullscreen() const override { return fullscreen_; }
  void SetVsync(bool on) override { vsync_ = on; }
  bool IsVsync() const override { return vsync_; }
  double CurrentFPS() const override { return fps_; }
  void SetFPS(double fps) { fps_ = fps; }
  void Rumble(double strength, int ms) override {
    ++rumbles_;
    lastRumble_ = {strength, ms};
  }
  int Rumbles() const { return rumbles_; }
  std::pair<double, int> LastRumble() const { return lastRumble_; }

 private:
  bool fullscreen_ = false, vsync_ = true;
  double fps_ = 0;
  int rumbles_ = 0;
  std::pair<double, int> lastRumble_{};
};

struct WindowConfig {
  std::string title = "Vantrel";
  int width = 1280, height = 720;
  bool resizable = true;
  bool runWhileUnfocused = true;
  // A virtual controller the script plugs in and drives (tests); none when empty.
  std::shared_ptr<VirtualPadScript> virtualPad;
};

// The real window (SDL2). Construction does not open anything; Run opens the window, runs the
// loop on the calling thread until the window closes or Update ends it, and closes the window.
class Window : public WindowControl {
 public:
  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void Configure(const WindowConfig& cfg) { cfg_ = cfg; }

  // Returns no error when the window was closed or Update returned the regular-termination
  // value; otherwise the error that ended the loop (including failure to open the window).
  Status Run(GameLoop& game);

  void SetFullscreen(bool on) override;
  bool IsFullscreen() const override { return fullscreen_; }
  void SetVsync(bool on) override;
  bool IsVsync() const override { return vsync_; }
  double CurrentFPS() const override { return fps_.load(); }
  void Rumble(double strength, int ms) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  WindowConfig cfg_;
  bool fullscreen_ = false, vsync_ = true;
  std::atomic<double> fps_{0};
};

// Maps a whole loop's worth of elapsed time onto fixed updates: how many updates to run now.
// At most maxCatchUp updates run for one frame; time beyond that is dropped, not owed.
class FixedStep {
 public:
  explicit FixedStep(int rate = kUpdatesPerSecond, int maxCatchUp = 5)
      : step_(1.0 / rate), maxCatchUp_(maxCatchUp) {}
  int Advance(double elapsedSeconds);
  double Step() const { return step_; }

 private:
  double step_;
  int maxCatchUp_;
  double acc_ = 0;
};

}  // namespace vantrel::engine
