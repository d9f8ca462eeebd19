// A Game on the game screen with a local player, a clock the test moves, and a session whose
// control lines are recorded instead of sent.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "client/shell/game.h"
#include "client/session/net.h"
#include "proto/codec.h"
#include "headless_game.h"

namespace vantrel::client {

struct PlayFixture : ::testing::Test {
  HeadlessGame headless;
  std::unique_ptr<Game>& game = headless.game;
  engine::InputTracker keys;
  TimePoint& t = headless.now;
  static constexpr double rnd = 0.25;  // every random draw
  Mutex linesMu;
  std::vector<std::string> lines GUARDED_BY(linesMu);
  std::string& config = headless.config;

  void SetUp() override {
    t = TimePoint{} + std::chrono::hours(1000);
    headless.rnd = rnd;
    config = freshTestDir(std::string("play-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(headless.make(), "");
    game->screen = screenGame;
    auto n = std::make_shared<Net>([this](const std::string& line) -> Status {
      MutexLock lock(linesMu);
      lines.push_back(line);
      return std::nullopt;
    });
    MutexLock lock(game->mu);
    game->net = n;
    game->myID = "me";
  }

  // Lists the local player in a snapshot (with the given fields changed by `edit`).
  template <class F>
  void snapshot(F edit) {
    proto::StateMsg s;
    proto::PlayerSnap me;
    me.ID = "me";
    me.X = 500;
    me.Y = 400;
    me.FaceX = 1;
    me.UnlockedFrequencies = {1, 2, 3, 4};
    edit(me);
    s.Players.push_back(me);
    game->handleState(s);
  }
  void snapshot() {
    snapshot([](proto::PlayerSnap&) {});
  }

  // One update, 1/60 s after the last.
  void step() {
    t += std::chrono::microseconds(16667);
    game->Update(keys.Step());
  }
  void down(engine::Key k) { keys.KeyDown(k); }
  void up(engine::Key k) { keys.KeyUp(k); }
  void tap(engine::Key k) {
    keys.KeyDown(k);
    step();
    keys.KeyUp(k);
  }

  // The recorded lines of one type, decoded; the record clears.
  template <proto::Record R>
  std::vector<R> sent(std::string_view type) {
    std::vector<R> out;
    MutexLock lock(linesMu);
    for (const std::string& line : lines) {
      auto env = proto::DecodeEnvelopeLine(line);
      if (env && env->Type == type) out.push_back(proto::DecodeData<R>(*env));
    }
    lines.clear();
    return out;
  }
  std::vector<std::string> rawLines() {
    MutexLock lock(linesMu);
    return std::exchange(lines, {});
  }
};

}  // namespace vantrel::client
