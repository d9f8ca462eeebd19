// Renders one game-screen frame headless from a welcome record and snapshots, through the real
// session handlers and the real frame drawing. Shared by the render-frame tool and the tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "client/draw/assets.h"
#include "client/hud/narration.h"
#include "client/shell/game.h"
#include "client/shell/music.h"
#include "client/shell/replay.h"
#include "core/expected.h"
#include "engine/audio.h"
#include "engine/image.h"
#include "engine/window.h"
#include "proto/codec.h"

#include <simdjson.h>

namespace vantrel::renderframe {

// What the player did locally that no server message carries (local.json of a scene):
// {"q": [elements loaded, oldest first, at most two], "cast": whether a spell was cast yet,
// "after": seconds from the last snapshot to the frame (when the command line gives none),
// "openShop": the vendor whose shop panel is open, "invOpen": whether the equipment panel is
// open, "invSel": its selected row, "noLight": whether the frame is drawn with the no-light
// switch on, as with VANTREL_NOLIGHT set}.
struct SceneLocal {
  std::vector<uint8_t> queue;
  bool hasCast = false;
  double after = 0.1;
  std::string openShop;
  bool invOpen = false;
  int invSel = 0;
  bool noLight = false;
};

inline Expected<SceneLocal> ParseSceneLocal(std::string_view json) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(json.data(), json.size()).get(doc) || !doc.is_object()) {
    return Error{"local: not a JSON object"};
  }
  SceneLocal local;
  if (simdjson::dom::array q; !doc["q"].get(q)) {
    for (simdjson::dom::element e : q) {
      uint64_t v = 0;
      if (e.get(v) || v < 1 || v > 8 || local.queue.size() == 2) {
        return Error{"local: \"q\" holds at most two elements 1..8"};
      }
      local.queue.push_back(static_cast<uint8_t>(v));
    }
  }
  if (bool cast = false; !doc["cast"].get(cast)) local.hasCast = cast;
  if (double after = 0; !doc["after"].get(after)) {
    if (!(after >= 0 && after < 1e6)) return Error{"local: \"after\" wants seconds >= 0"};
    local.after = after;
  }
  if (std::string_view shop; !doc["openShop"].get(shop)) local.openShop = shop;
  if (bool open = false; !doc["invOpen"].get(open)) local.invOpen = open;
  if (int64_t sel = 0; !doc["invSel"].get(sel)) {
    if (sel < 0 || sel > 1 << 20) return Error{"local: \"invSel\" wants a row >= 0"};
    local.invSel = static_cast<int>(sel);
  }
  if (bool off = false; !doc["noLight"].get(off)) local.noLight = off;
  return local;
}

struct SceneInput {
  std::string welcomeJson;                // the welcome record's JSON
  std::vector<std::string> snapshotJsons;  // merged in order
  std::string summaryJson;  // a run summary arriving with the last snapshot; empty: none
  std::string localJson;    // a SceneLocal record; empty: none
  // World point at the canvas centre; the local player's position when absent (the world's
  // centre without one).
  std::optional<std::pair<double, double>> cam;
  double time = 1.0e6;  // wall-clock seconds since the epoch while the snapshots arrive
  // Seconds from the last snapshot to the drawn frame; the scene's own (local.json) or 0.1
  // when absent.
  std::optional<double> after;
  // The no-light switch (no lightmap, motes or vignette); the scene's own when absent.
  std::optional<bool> noLight;
  std::string assetsDir;  // the assets directory; required
};

inline Expected<std::string> ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"read " + path + ": cannot open"};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error{"read " + path + ": read error"};
  return text.str();
}

// The scene directory's welcome.json and its snapshot files (every other *.json, in name order).
inline Expected<SceneInput> LoadSceneDir(const std::string& dir) {
  SceneInput in;
  auto welcome = ReadTextFile((std::filesystem::path(dir) / "welcome.json").string());
  if (!welcome) return welcome.error();
  in.welcomeJson = std::move(welcome).value();
  std::vector<std::filesystem::path> snaps;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string file = e.path().filename().string();
    if (file == "summary.json" || file == "local.json") {
      auto text = ReadTextFile(e.path().string());
      if (!text) return text.error();
      (file == "summary.json" ? in.summaryJson : in.localJson) = std::move(text).value();
    } else if (e.path().extension() == ".json" && file != "welcome.json") {
      snaps.push_back(e.path());
    }
  }
  if (ec) return Error{"read " + dir + ": " + ec.message()};
  std::sort(snaps.begin(), snaps.end());
  if (snaps.empty()) return Error{"scene " + dir + ": no snapshot files"};
  for (const auto& p : snaps) {
    auto text = ReadTextFile(p.string());
    if (!text) return text.error();
    in.snapshotJsons.push_back(std::move(text).value());
  }
  return in;
}

// Nothing of the user's configuration is read and no audio device is opened: a Game made for
// one frame.
inline Expected<std::unique_ptr<client::Game>> NewFrameGame(engine::HeadlessWindow& window, client::Clock clock,
                                                            const std::string& assetsDir, bool noLight) {
  client::GameDeps deps;
  deps.window = &window;
  deps.clock = std::move(clock);
  deps.env = [assetsDir, noLight](const char* k) {
    const std::string key = k;
    if (key == "VANTREL_NOLIGHT") return std::string(noLight ? "1" : "");
    return key == "VANTREL_ASSETS" ? assetsDir : std::string();
  };
  deps.newMusic = [](bool muted, double volume) {
    client::MusicDeps md;
    md.ctx = engine::AudioContext::Manual();
    return client::Music::Create(muted, volume, std::move(md));
  };
  auto assets = client::loadAssetsFrom(assetsDir);
  if (!assets) return assets.error();
  auto made = client::NewGame("render-frame", "render-frame", std::move(deps));
  if (!made) return made.error();
  (*made)->assets = std::move(assets).value();
  return made;
}

// The frame a replay of the recording at `path` shows when paused `at` seconds into the
// recording (its own time; before the first welcome is the first welcome), as the client's
// replay draws it (its bar included).
inline Expected<engine::Image> RenderReplay(const std::string& path, double at, const std::string& assetsDir,
                                            bool noLight) {
  auto open = client::OpenReplay(path);
  if (!open) return open.error();
  engine::HeadlessWindow window;
  auto made = NewFrameGame(window, client::MakeReplayClock(open->clock), assetsDir, noLight);
  if (!made) return made.error();
  client::Game& game = **made;
  game.replay = std::make_unique<client::Replay>(open->recording, open->clock);
  game.replay->Start(game);
  // No sound is made: the stingers of what is played through on the way are not started.
  std::unique_ptr<client::Music> music = std::move(game.music);
  game.replay->SeekTo(game, game.replay->StepAt(at));
  game.music = std::move(music);
  game.replay->SetPaused(true);
  engine::Image canvas(client::kCanvasW, client::kCanvasH);
  game.Draw(canvas);
  return canvas;
}

inline Expected<engine::Image> RenderScene(const SceneInput& in) {
  auto welcome = proto::DecodeStrict<proto::Welcome>(in.welcomeJson);
  if (!welcome) return Error{"welcome: " + welcome.error().message};
  std::vector<proto::StateMsg> snaps;
  for (std::size_t i = 0; i < in.snapshotJsons.size(); ++i) {
    auto s = proto::DecodeSnapshot(in.snapshotJsons[i]);
    if (!s) return Error{"snapshot " + std::to_string(i + 1) + ": " + s.error().message};
    snaps.push_back(std::move(s).value());
  }
  std::optional<proto::RunSummaryMsg> summary;
  if (!in.summaryJson.empty()) {
    auto m = proto::DecodeStrict<proto::RunSummaryMsg>(in.summaryJson);
    if (!m) return Error{"summary: " + m.error().message};
    summary = std::move(m).value();
  }
  SceneLocal local;
  if (!in.localJson.empty()) {
    auto l = ParseSceneLocal(in.localJson);
    if (!l) return l.error();
    local = std::move(l).value();
  }
  auto now = std::make_shared<client::TimePoint>(
      std::chrono::time_point_cast<client::TimePoint::duration>(
          client::TimePoint{} + std::chrono::duration<double>(in.time)));
  engine::HeadlessWindow window;
  // A fixed pseudo-random sequence, so sparks spread the same way on every run.
  auto seed = std::make_shared<uint64_t>(0x9E3779B97F4A7C15ull);
  client::Clock clock{[now] { return *now; }, [seed] {
                        *seed = *seed * 6364136223846793005ull + 1442695040888963407ull;
                        return static_cast<double>(*seed >> 11) * 0x1.0p-53;
                      }};
  auto made = NewFrameGame(window, std::move(clock), in.assetsDir, in.noLight.value_or(local.noLight));
  if (!made) return made.error();
  client::Game& game = *made.value();

  game.handleWelcome(*welcome);
  for (const proto::StateMsg& s : snaps) game.handleState(s);
  if (summary) game.handleRunSummary(*summary);
  game.screen = client::screenGame;
  game.play.openShop = local.openShop;
  game.play.invOpen = local.invOpen;
  game.play.invSel = local.invSel;
  // The story beats the welcome calls for start now, as on the first update of the game screen.
  client::updateNarration(game);
  {
    MutexLock lock(game.mu);
    game.cast.elementQueue.assign(local.queue.begin(), local.queue.end());
    game.cast.hasCast = local.hasCast;
    if (in.cam) {
      game.cam.camX = in.cam->first;
      game.cam.camY = in.cam->second;
    } else if (const client::viewPlayer* me = game.localPlayer()) {
      game.cam.camX = me->x;
      game.cam.camY = me->y;
    } else {
      game.cam.camX = game.world.worldW / 2;
      game.cam.camY = game.world.worldH / 2;
    }
  }
  const double after = in.after.value_or(local.after);
  *now += std::chrono::duration_cast<client::TimePoint::duration>(
      std::chrono::duration<double>(after));
  {
    // The sparks fly for the time between the last snapshot and the frame.
    MutexLock lock(game.mu);
    client::updateHitParticles(game.view, *now, after);
  }

  engine::Image canvas(client::kCanvasW, client::kCanvasH);
  game.Draw(canvas);
  return canvas;
}

}  // namespace vantrel::renderframe
