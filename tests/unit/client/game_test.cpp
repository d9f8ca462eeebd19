/*
 * Runs a whole Game without a window or sound device and checks its start-up state, saved
 * settings, fixed canvas size, menu clock, quitting and the drawing of each screen. The fixture
 * builds a game in a fresh configuration folder per test, then drives it by feeding tracked key
 * input to Update. Fields such as the name, world and credentials are read under the game's mutex.
 */
#include "client/shell/game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "headless_game.h"

namespace vantrel::client {
namespace {

struct GameFixture : ::testing::Test {
  HeadlessGame headless;
  // A reference to the pointer itself, so it sees the game that make() stores later; headless must
  // be declared before it.
  std::unique_ptr<Game>& game = headless.game;
  engine::InputTracker keys;

  void SetUp() override {
    headless.config = freshTestDir(std::string("game-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(headless.make(), "");
  }
  // Returns the status of the key-down update; the key-up update lets the same key be pressed
  // afresh next time.
  Status press(engine::Key k) {
    keys.KeyDown(k);
    Status st = game->Update(keys.Step());
    keys.KeyUp(k);
    game->Update(keys.Step());
    return st;
  }
};

TEST_F(GameFixture, StartsOnTheTitleWithItsDefaults) {
  EXPECT_EQ(game->screen, screenTitle);
  EXPECT_EQ(game->addr, "relay:7777");
  EXPECT_EQ(game->cam.camZoom, 1.8);
  MutexLock lock(game->mu);
  EXPECT_EQ(game->name, "tester");
  EXPECT_EQ(game->world.worldW, 3584);
  EXPECT_EQ(game->world.worldH, 2816);
  EXPECT_EQ(game->world.deviceX, 1050);
  EXPECT_EQ(game->world.deviceY, 380);
}

TEST(NewGame, AppliesSavedSettingsAndCredentials) {
  HeadlessGame headless;
  headless.config = freshTestDir("game-saved");
  const EnvLookup env = configEnv(headless.config);
  // The saves must come before make(), and through the same folder, because NewGame loads them.
  saveSettings(/*muted=*/true, /*fullscreen=*/true, /*vsync=*/false, /*showFPS=*/false, 0.3, env);
  saveAuth("tok-123", "ada", env);
  ASSERT_EQ(headless.make(), "");
  Game& g = *headless.game;
  EXPECT_TRUE(headless.window.IsFullscreen());
  EXPECT_FALSE(headless.window.IsVsync());
  EXPECT_TRUE(g.settings.Muted);
  EXPECT_DOUBLE_EQ(g.settings.Volume, 0.3);
  MutexLock lock(g.mu);
  EXPECT_EQ(g.auth.authToken, "tok-123");
  EXPECT_EQ(g.auth.authUser, "ada");
  EXPECT_EQ(g.name, "tester") << "the saved user name does not replace the player name";
}

TEST_F(GameFixture, LayoutIsAlwaysTheFixedCanvas) {
  for (auto [w, h] : {std::pair{1280, 720}, {640, 360}, {1920, 1200}, {1, 1}, {0, 0}}) {
    EXPECT_EQ(game->Layout(w, h), (std::pair{1280, 720}));
  }
}

TEST_F(GameFixture, MenuClockAdvancesOnlyOffTheGameScreen) {
  // Each update adds 1/60 s, so 60 of them make one second.
  for (int i = 0; i < 60; ++i) game->Update(keys.Step());
  EXPECT_NEAR(game->menu.menuT, 1.0, 1e-9);
  EXPECT_NEAR(game->menu.cursorBlink, 1.0, 1e-9);
  game->screen = screenGame;
  for (int i = 0; i < 30; ++i) game->Update(keys.Step());
  EXPECT_NEAR(game->menu.menuT, 1.0, 1e-9);
}

TEST_F(GameFixture, QuitEndsTheLoopWithRegularTermination) {
  press(engine::Key::ArrowUp);  // from START GAME up to QUIT
  const Status st = press(engine::Key::Enter);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->termination);
}

TEST_F(GameFixture, EveryScreenDraws) {
  engine::Image canvas(1280, 720);
  for (screenID s : {screenTitle, screenOptions, screenAuth, screenConnecting, screenGame}) {
    game->screen = s;
    // Clearing first ensures that the opaque pixel comes from this screen and not the previous
    // one.
    canvas.Clear();
    game->Draw(canvas);
    EXPECT_EQ(canvas.At(5, 5).a, 255) << "screen " << s << " covers the canvas";
  }
}

}  // namespace
}  // namespace vantrel::client
