// A Game for tests that opens neither a window nor a sound device: a window that is never
// shown, a clock the test moves, a configuration folder of its own (or none), and the built-in
// music on a silent context that only advances when a test asks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "client/shell/game.h"
#include "client/shell/music.h"
#include "engine/audio.h"
#include "engine/window.h"
#include "test_files.h"

namespace vantrel::client {

// An environment holding only XDG_CONFIG_HOME = dir (nothing at all when dir is empty).
inline EnvLookup configEnv(std::string dir) {
  return [dir = std::move(dir)](const char* k) {
    return std::string(k) == "XDG_CONFIG_HOME" ? dir : std::string();
  };
}

// The built-in music player on a context that never opens a device.
inline Expected<std::unique_ptr<Music>> silentMusic(bool muted, double volume) {
  MusicDeps md;
  md.ctx = engine::AudioContext::Manual();
  return Music::Create(muted, volume, std::move(md));
}

struct HeadlessGame {
  engine::HeadlessWindow window;
  TimePoint now{};            // what the game's clock reads
  std::optional<double> rnd;  // every random draw when set; otherwise a fixed sequence
  std::string config;         // the configuration folder; empty: none
  std::unique_ptr<Game> game;  // last, so it goes before what it borrows

  // What NewGame gets: this window, clock and configuration folder and the silent music.
  GameDeps deps() {
    GameDeps d;
    d.window = &window;
    d.clock = Clock{[this] { return now; },
                    [this, seq = Clock::Fixed(TimePoint{}).random] { return rnd ? *rnd : seq(); }};
    d.env = configEnv(config);
    d.newMusic = silentMusic;
    return d;
  }

  // Builds `game` from deps() as `tweak` leaves them. Returns NewGame's error text, empty on
  // success (ASSERT_EQ(headless.make(), "") shows why it failed).
  std::string make(const std::string& addr = "relay:7777", const std::string& name = "tester",
                   const std::function<void(GameDeps&)>& tweak = {}) {
    game.reset();
    GameDeps d = deps();
    if (tweak) tweak(d);
    auto g = NewGame(addr, name, std::move(d));
    if (!g) return g.error().message.empty() ? "failed" : g.error().message;
    game = std::move(g).value();
    return {};
  }
};

}  // namespace vantrel::client
