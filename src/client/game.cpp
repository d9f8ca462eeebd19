/*
 * Builds the client and routes each frame to the current screen. NewGame fills in missing
 * dependencies, loads what was saved and returns either a ready Game or the first error. From then
 * on Update and Draw both switch on `screen`, so the screen an update leaves set is the one the
 * next draw paints.
 */
#include "client/game.h"

#include <random>

namespace vantrel::client {

// Dereferences deps.window, so it must not be null; NewGame checks that first.
Game::Game(std::string addr_, std::string name_, GameDeps deps, std::shared_ptr<engine::Font> font_)
    : addr(std::move(addr_)),
      font(std::move(font_)),
      window(*deps.window),
      clock(std::move(deps.clock)),
      env(std::move(deps.env)) {
  MutexLock lock(mu);
  name = std::move(name_);
}

Game::~Game() { stopSession(); }

Expected<std::unique_ptr<Game>> NewGame(std::string addr, std::string name, GameDeps deps) {
  if (!deps.window) return Error{"new game: no window"};
  // Defaults go in before the loads below, which already read through deps.env.
  if (!deps.clock.now) deps.clock = Clock::System(std::random_device{}());
  if (!deps.env) deps.env = processEnv;

  const clientSettings settings = loadSettings(deps.env);
  const authStore saved = loadAuth(deps.env);

  // A music failure returns here, before the window's modes are touched.
  auto music = deps.newMusic ? deps.newMusic(settings.Muted, settings.Volume)
                             : NewMusic(settings.Muted, settings.Volume);
  if (!music) return music.error();

  deps.window->SetFullscreen(settings.Fullscreen);
  deps.window->SetVsync(settings.VSync);

  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  if (!font) return Error{"load font: " + font.error().message};

  auto g = std::make_unique<Game>(std::move(addr), std::move(name), std::move(deps), std::move(font.value()));
  g->settings = settings;
  g->music = std::move(music.value());
  {
    // The saved login is written under mu, as the constructor does for name.
    MutexLock lock(g->mu);
    g->auth.authToken = saved.Token;
    g->auth.authUser = saved.Username;
  }
  return g;
}

Status Game::Update(const engine::Input& in) {
  // In play the menu timers and menu music are not advanced.
  if (screen == screenGame) return updateGame(in);
  menu.menuT += kUpdateDt;
  menu.cursorBlink += kUpdateDt;
  UpdateMenuMusic(music.get());
  switch (screen) {
    case screenTitle: return updateTitle(in);
    case screenOptions: return updateOptions(in);
    case screenAuth: return updateAuth(in);
    case screenConnecting: return updateConnecting(in);
    case screenGame: break;
  }
  return std::nullopt;
}

void Game::Draw(engine::Image& screenImg) {
  switch (screen) {
    case screenTitle: drawTitle(screenImg); break;
    case screenOptions: drawOptions(screenImg); break;
    case screenAuth: drawAuth(screenImg); break;
    case screenConnecting: drawConnecting(screenImg); break;
    case screenGame: drawGame(screenImg); break;
  }
}

// Ignores the outer size, so the canvas stays kCanvasW × kCanvasH at any window size.
std::pair<int, int> Game::Layout(int, int) { return {kCanvasW, kCanvasH}; }

}  // namespace vantrel::client
