// The central Game object: everything the client knows, and the screen switch that routes
// Update and Draw to the current screen.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "client/clock.h"
#include "client/settings.h"
#include "core/expected.h"
#include "core/thread_annotations.h"
#include "engine/image.h"
#include "engine/input.h"
#include "engine/text.h"
#include "engine/window.h"

namespace vantrel::client {

enum screenID : int {
  screenTitle = 0,
  screenOptions = 1,
  screenAuth = 2,
  screenConnecting = 3,
  screenGame = 4,
};

inline constexpr int kCanvasW = 1280;
inline constexpr int kCanvasH = 720;
inline constexpr double kUpdateDt = 1.0 / 60.0;  // every client timer advances by this per update

// Clocks and highlights of the menu screens.
struct MenuState {
  int menuIdx = 0;           // highlighted title item
  int optIdx = 0;            // highlighted options row
  bool optFromGame = false;  // options opened from the game return to it
  double cursorBlink = 0;    // seconds, text cursor of the login form
  double menuT = 0;          // seconds, menu animation; advances only off the game screen
};

// What the login form and the authentication handlers share. Guarded by mu of Game.
struct AuthState {
  std::string authUser;
  std::string authErr;
  std::string authToken;
  bool enterGame = false;  // set when the welcome arrives; the connecting screen moves on
};

// The world geometry and camp catalogue from the welcome message. Guarded by mu of Game.
struct WorldGeometry {
  double worldW = 3584, worldH = 2816;
  double deviceX = 1050, deviceY = 380;
};

struct Camera {
  double camX = 0, camY = 0;
  double camZoom = 1.8;
};

// One-shot requests and a flag set by the debug control server; consumed with exchange(false).
struct DebugRequests {
  std::atomic<bool> debugStart{false};
  std::atomic<bool> debugOpts{false};
  std::atomic<bool> debugDodge{false};
  std::atomic<bool> debugDowned{false};
};

// What NewGame needs from the process: the window it will configure and the clock.
struct GameDeps {
  engine::WindowControl* window = nullptr;  // required
  Clock clock;
  EnvLookup env = processEnv;  // where the settings and credentials files are found
};

class Game final : public engine::GameLoop {
 public:
  Game(std::string addr, std::string name, GameDeps deps, std::shared_ptr<engine::Font> font);

  // engine::GameLoop. Update and Draw run on the game loop only; they take mu themselves.
  Status Update(const engine::Input& in) override EXCLUDES(mu);
  void Draw(engine::Image& screen) override EXCLUDES(mu);
  std::pair<int, int> Layout(int outsideWidth, int outsideHeight) override;

  // A framed, zoom-scaled bar (health bars above characters): fraction clamped to [0, 1].
  void drawBarStyled(engine::Image& dst, engine::Color bg, engine::Color fill, bool thick,
                     double cx, double top, double width, double fraction) const;

  screenID screen = screenTitle;
  std::string addr;
  clientSettings settings;

  MenuState menu;
  DebugRequests debug;

  // Guards everything a network task or the debug server writes. Not re-entrant: nothing that
  // takes it is called while it is held; drawing copies under it and draws after releasing it.
  mutable Mutex mu;
  std::string name GUARDED_BY(mu);  // player name; the account's user name once logged in
  AuthState auth GUARDED_BY(mu);
  WorldGeometry world GUARDED_BY(mu);

  Camera cam;

  std::shared_ptr<engine::Font> font;
  engine::WindowControl& window;
  Clock clock;
  EnvLookup env;

 private:
  // The screens. Each returns what Update returns.
  Status updateTitle(const engine::Input& in);
  void drawTitle(engine::Image& dst);
  Status updateOptions(const engine::Input& in);
  void drawOptions(engine::Image& dst);
  Status updateAuth(const engine::Input& in);
  void drawAuth(engine::Image& dst);
  Status updateConnecting(const engine::Input& in);
  void drawConnecting(engine::Image& dst);
  Status updateGame(const engine::Input& in);
  void drawGame(engine::Image& dst);
};

// Builds the Game: loads what it needs (font, and as they exist assets, settings, credentials,
// music) and configures the window from the settings. Connects to nothing.
Expected<std::unique_ptr<Game>> NewGame(std::string addr, std::string name, GameDeps deps);

}  // namespace vantrel::client
