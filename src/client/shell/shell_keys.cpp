// The keys that work on every screen and never reach the game: F3 shows or hides the network
// panel, F9 saves the last minute of the session, F11 and Alt+Enter switch fullscreen, F12
// saves a screenshot. The files are written on the disk worker; a toast says where they went
// or why they did not.
#include <filesystem>
#include <string>
#include <utility>

#include "client/session/recording.h"
#include "client/shell/game.h"
#include "client/shell/log.h"
#include "client/shell/screenshot.h"

namespace vantrel::client {

using engine::Key;

namespace {

// Saved minutes are plain recordings: JSON lines in zstd frames.
constexpr std::string_view kRecordingExtension = "jsonl.zst";

}  // namespace

bool Game::handleShellKeys(const engine::Input& in) {
  if (in.IsPressed(Key::F3)) {
    settings.NetPanel = !settings.NetPanel;
    saveSettingsLater();
  }
  if (in.IsPressed(Key::F1)) controlsCardOpen = !controlsCardOpen;
  if (in.IsPressed(Key::F9)) saveLastMinute();
  const bool altEnter = (in.IsHeld(Key::AltLeft) || in.IsHeld(Key::AltRight)) &&
                        (in.IsPressed(Key::Enter) || in.IsPressed(Key::NumpadEnter));
  if (in.IsPressed(Key::F11) || altEnter) toggleFullscreen();
  if (in.IsPressed(Key::F12)) screenshotWanted = true;
  return altEnter;
}

void Game::toggleFullscreen() {
  settings.Fullscreen = !settings.Fullscreen;
  window.SetFullscreen(settings.Fullscreen);
  saveSettingsLater();
}

void Game::announce(std::string_view text) {
  {
    MutexLock lock(mu);
    setToast(text);
  }
  Log(text);
}

void Game::recordLocal(std::string_view event) {
  if (recorder) recorder->Add(RecordKind::Local, std::make_shared<const std::string>(event));
}

void Game::saveLastMinute() {
  if (!recorder) {
    announce("nothing to save: this is a replay");
    return;
  }
  // Next to the file recording when there is one, else in the recordings folder.
  std::string dir;
  if (!recordPath_.empty()) {
    dir = std::filesystem::absolute(std::filesystem::path(recordPath_)).parent_path().string();
  }
  auto job = [this, rec = recorder, dir, e = env, now = clock.now()]() mutable {
    auto bytes = rec->LastMinute();
    if (!bytes) {
      announce("last minute not saved: " + bytes.error().message);
      return;
    }
    if (dir.empty()) {
      auto where = RecordingsDir(e);
      if (!where) {
        announce("last minute not saved: " + where.error().message);
        return;
      }
      dir = std::move(where).value();
    }
    auto path = WriteNewFile(dir, TimestampedName("vantrel", now, ""), kRecordingExtension, *bytes);
    announce(path ? "last minute saved: " + *path : "last minute not saved: " + path.error().message);
  };
  if (!diskJobs->Post(std::move(job))) announce("last minute not saved: the disk is still busy with earlier files");
}

void Game::takeWantedScreenshot(const engine::Image& canvas) {
  if (!std::exchange(screenshotWanted, false)) return;
  SaveScreenshot(*diskJobs, canvas, env, clock.now(), [this](std::string message) { announce(message); });
}

Game::ReplayState Game::saveReplayState() const {
  ReplayState s;
  {
    MutexLock lock(mu);
    s.world = world;
    s.myID = myID;
    s.tutorialActive = tutorialActive;
    s.shop = shop;
    s.notices = notices;
    s.view = view;
    s.cast = cast;
  }
  s.play = play;
  s.cam = cam;
  s.narration = narration;
  return s;
}

void Game::restoreReplayState(const ReplayState& s) {
  {
    MutexLock lock(mu);
    world = s.world;
    myID = s.myID;
    tutorialActive = s.tutorialActive;
    shop = s.shop;
    notices = s.notices;
    view = s.view;
    cast = s.cast;
  }
  play = s.play;
  cam = s.cam;
  narration = s.narration;
}

}  // namespace vantrel::client
