#include "client/shell/game.h"

#include <random>

#include "client/draw/assets.h"
#include "client/shell/debug_server.h"
#include "client/shell/settings_writer.h"
#include "client/session/net.h"

namespace vantrel::client {

Game::Game(std::string addr_, std::string name_, GameDeps deps, std::shared_ptr<engine::Font> font_)
    : addr(std::move(addr_)),
      font(std::move(font_)),
      window(*deps.window),
      clock(std::move(deps.clock)),
      env(std::move(deps.env)),
      dial_(std::move(deps.dial)),
      settingsWriter_(std::make_unique<SettingsWriter>(env)) {
  if (!dial_) dial_ = [](const std::string& a) { return Net::Dial(a); };
  MutexLock lock(mu);
  name = std::move(name_);
}

Game::~Game() {
  debugServer_.reset();  // its request tasks use the Game: they end first
  settingsWriter_.reset();  // writes the last settings saved, before anything that may wait
  closeNet();
  stopSession();
  reapDialTasks(true);
}

Expected<std::unique_ptr<Game>> NewGame(std::string addr, std::string name, GameDeps deps) {
  if (!deps.window) return Error{"new game: no window"};
  if (!deps.clock.now) deps.clock = Clock::System(std::random_device{}());
  if (!deps.env) deps.env = processEnv;

  auto assets = LoadAssets(deps.env);
  if (!assets) return assets.error();

  const clientSettings settings = loadSettings(deps.env);
  const authStore saved = loadAuth(deps.env);

  auto music = deps.newMusic ? deps.newMusic(settings.Muted, settings.Volume)
                             : NewMusic(settings.Muted, settings.Volume);
  if (!music) return music.error();

  deps.window->SetFullscreen(settings.Fullscreen);
  deps.window->SetVsync(settings.VSync);

  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  if (!font) return Error{"load font: " + font.error().message};

  const int debugPort = deps.debugPort;
  auto g = std::make_unique<Game>(std::move(addr), std::move(name), std::move(deps), std::move(font.value()));
  g->assets = std::move(assets.value());
  g->settings = settings;
  g->music = std::move(music.value());
  g->noLight = !g->env("VANTREL_NOLIGHT").empty();
  {
    MutexLock lock(g->mu);
    g->auth.authToken = saved.Token;
    g->auth.authUser = saved.Username;
  }
  if (debugPort >= 0) g->startDebugServer(debugPort);
  return g;
}

Status Game::Update(const engine::Input& in) {
  std::optional<bool> debugSubmit;
  {
    MutexLock lock(mu);
    debugSubmit = std::exchange(auth.debugSubmit, std::nullopt);
  }
  if (debugSubmit) submitAuth(*debugSubmit);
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
  fulfillScreenshot(screenImg);
}

std::pair<int, int> Game::Layout(int, int) { return {kCanvasW, kCanvasH}; }

void Game::saveSettingsLater() {
  if (settingsWriter_) settingsWriter_->Save(settings);
}

void Game::flushSettings() {
  if (settingsWriter_) settingsWriter_->Flush();
}

}  // namespace vantrel::client
