#include "client/shell/game.h"

#include <chrono>
#include <random>

#include "client/draw/assets.h"
#include "client/hud/net_panel.h"
#include "client/screens/controls.h"
#include "client/session/net.h"
#include "client/session/recording.h"
#include "client/shell/debug_server.h"
#include "client/shell/log.h"
#include "client/shell/replay.h"
#include "client/shell/screenshot.h"
#include "client/shell/settings_writer.h"

namespace vantrel::client {

Game::Game(std::string addr_, std::string name_, GameDeps deps, std::shared_ptr<engine::Font> font_)
    : addr(std::move(addr_)),
      font(std::move(font_)),
      window(*deps.window),
      clock(std::move(deps.clock)),
      env(std::move(deps.env)),
      dial_(std::move(deps.dial)),
      settingsWriter_(std::make_unique<SettingsWriter>(env)) {
  monotonic_ = std::move(deps.monotonic);
  recordPath_ = std::move(deps.recordPath);
  virtualPad = std::move(deps.virtualPad);
  if (!dial_) dial_ = [](const std::string& a) { return Net::Dial(a); };
  if (!monotonic_) {
    monotonic_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
  }
  netMeter = std::make_shared<NetMeter>(monotonic_);
  netPanelCache = std::make_unique<NetPanelCache>();
  diskJobs = std::make_unique<DiskJobs>();
  MutexLock lock(mu);
  name = std::move(name_);
}

Game::~Game() {
  debugServer_.reset();  // its request tasks use the Game: they end first
  diskJobs.reset();      // its jobs raise toasts on the Game: the ones posted finish now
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

  // Settings are read before the music and window steps because both start from the saved values.
  const clientSettings settings = loadSettings(deps.env);
  const authStore saved = loadAuth(deps.env);

  auto music = deps.newMusic ? deps.newMusic(settings.Muted, settings.Volume)
                             : NewMusic(settings.Muted, settings.Volume);
  if (!music) return music.error();

  deps.window->SetFullscreen(settings.Fullscreen);
  deps.window->SetVsync(settings.VSync);

  auto font = engine::Font::FromMemory(engine::EmbeddedFontData());
  if (!font) return Error{"load font: " + font.error().message};

  // Copied now because deps is moved into the Game before the port is needed.
  const int debugPort = deps.debugPort;
  std::unique_ptr<SessionRecorder> recorder;
  if (deps.recordSessions) {
    SessionRecorder::Options ro;
    ro.header.addr = addr;
    ro.header.player = name;
    ro.now = deps.monotonic;
    if (!deps.recordPath.empty()) {
      auto sink = OpenRecordFile(deps.recordPath);
      // A recording file that cannot be opened fails the whole start instead of running
      // unrecorded.
      if (!sink) return Error{"record " + deps.recordPath + ": " + sink.error().message};
      ro.sink = std::move(sink).value();
      Logf("recording the session to {}", deps.recordPath);
    }
    recorder = std::make_unique<SessionRecorder>(std::move(ro));
  }
  auto g = std::make_unique<Game>(std::move(addr), std::move(name), std::move(deps), std::move(font.value()));
  g->assets = std::move(assets.value());
  g->settings = settings;
  g->music = std::move(music.value());
  // Any non-empty value counts, so "0" also switches the lighting off.
  g->noLight = !g->env("VANTREL_NOLIGHT").empty();
  g->recorder = std::move(recorder);
  {
    MutexLock lock(g->mu);
    g->auth.authToken = saved.Token;
    g->auth.authUser = saved.Username;
  }
  // Comes last because request threads can reach the Game as soon as the server listens. Port 0
  // still starts it; only a negative port skips it.
  if (debugPort >= 0) g->startDebugServer(debugPort);
  return g;
}

Status Game::Update(const engine::Input& raw) {
  const double start = monotonic_();
  std::optional<engine::Input> withoutEnter;
  if (handleShellKeys(raw)) {
    withoutEnter = raw;
    for (engine::Key k : {engine::Key::Enter, engine::Key::NumpadEnter}) {
      withoutEnter->pressed[static_cast<size_t>(k)] = false;
    }
  }
  const engine::Input& in = withoutEnter ? *withoutEnter : raw;
  Status result = replay ? replay->Update(*this, in) : updateScreen(withPad(in));
  if (!replay) padFeedback();
  {
    MutexLock lock(mu);
    link.dialing = login.connectCh != nullptr;  // for /session, which cannot see the screens
  }
  updateSeconds_ += monotonic_() - start;
  return result;
}

Status Game::updateScreen(const engine::Input& in) {
  std::optional<ScriptedLogin> scripted;
  {
    MutexLock lock(mu);
    scripted = std::exchange(auth.debugSubmit, std::nullopt);
  }
  if (scripted) carryOutScriptedLogin(std::move(*scripted));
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
  const double start = monotonic_();
  if (replay) {
    replay->BeforeDraw();
    drawGame(screenImg);
    replay->DrawBar(*this, screenImg);
  } else {
    switch (screen) {
      case screenTitle: drawTitle(screenImg); break;
      case screenOptions: drawOptions(screenImg); break;
      case screenAuth: drawAuth(screenImg); break;
      case screenConnecting: drawConnecting(screenImg); break;
      case screenGame: drawGame(screenImg); break;
    }
  }
  if (controlsCardOpen) drawControlsCard(screenImg, *font);
  const double drawn = monotonic_();
  fulfillScreenshot(screenImg);
  takeWantedScreenshot(screenImg);
  netMeter->FrameTimes(std::exchange(updateSeconds_, 0.0), drawn - start);
  sampleTransport(drawn);
}

void Game::sampleTransport(double now) {
  std::shared_ptr<Net> n;
  {
    MutexLock lock(mu);
    n = net;
  }
  if (!n) return;
  const bool sameSession = transportSampledNet_.lock() == n;
  // A clock that went back (a test's, or one replaced) samples at once rather than never.
  const double since = now - transportSampledAt_;
  if (sameSession && since >= 0 && since < kTransportSamplePeriod) return;
  netMeter->Transport(n->TransportStats());
  transportSampledNet_ = n;
  transportSampledAt_ = now;
}

// The canvas size ignores the window: a 1920x1080 window still gets 1280x720.
std::pair<int, int> Game::Layout(int, int) { return {kCanvasW, kCanvasH}; }

// The writer is null once the destructor has reset it; a save during the rest of the teardown does
// nothing.
void Game::saveSettingsLater() {
  if (settingsWriter_) settingsWriter_->Save(settings);
}

void Game::flushSettings() {
  if (settingsWriter_) settingsWriter_->Flush();
}

}  // namespace vantrel::client
