// The title, options and login screens driven with hand-built input, and pictures of each
// menu screen (written under the build's test-tmp folder for a person to look at) with probes.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/shell/game.h"
#include "client/screens/menu_colors.h"
#include "client/session/net.h"
#include "engine/png.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using engine::Key;

struct Menus : ::testing::Test {
  // Read by the dial tasks, which the game joins when it ends: declared before it.
  std::atomic<int> dials{0};
  // The dial lambda returns this from a dial task without taking a lock, so a test has to set it
  // before it submits anything.
  Expected<std::shared_ptr<Net>> dialResult = Error{"no route to host"};
  HeadlessGame headless;
  // These are references into headless, so they still name the current game, window and config
  // after build() has put a new game in place.
  std::unique_ptr<Game>& game = headless.game;
  engine::HeadlessWindow& window = headless.window;
  std::string& config = headless.config;

  void SetUp() override {
    // The folder carries the test's name, so settings and tokens saved by one test are not seen by
    // another. It has to be set before build().
    config = freshTestDir(std::string("menus-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    build();
  }
  // Ends the game while the whole fixture still exists, because the dial lambda it holds captures
  // this.
  void TearDown() override { game.reset(); }
  void build() {
    // An empty string from make means success. A test may call build() again: the config folder
    // stays the same, so the new game behaves like a restarted client.
    ASSERT_EQ(headless.make("relay.test:7777", "tester",
                            [this](GameDeps& d) {
                              d.dial = [this](const std::string&) {
                                ++dials;
                                return dialResult;
                              };
                            }),
              "");
  }
  // Looks up the same folder the game uses, so loadSettings and loadAuth read what the game really
  // wrote.
  EnvLookup env() const { return configEnv(config); }

  // One update with the given keys pressed (and held for that update only), the pointer
  // resting at (cx, cy).
  Status tap(std::initializer_list<Key> keys, int cx = 0, int cy = 0, bool click = false) {
    engine::Input in;
    for (Key k : keys) in.Press(k);
    in.cursorX = cx;
    in.cursorY = cy;
    in.leftPressed = in.leftHeld = click;
    return game->Update(in);
  }
  // One update in which the pointer moved from (fx, fy) to (tx, ty).
  Status point(int fx, int fy, int tx, int ty) {
    engine::Input in;
    in.cursorX = tx;
    in.cursorY = ty;
    in.cursorDX = tx - fx;
    in.cursorDY = ty - fy;
    return game->Update(in);
  }
  Status type(std::u32string_view text) {
    engine::Input in;
    in.Type(text);
    return game->Update(in);
  }
  std::string user() {
    MutexLock lock(game->mu);
    return game->auth.authUser;
  }
  std::string pass() {
    MutexLock lock(game->mu);
    return game->auth.authPass;
  }
  std::string err() {
    MutexLock lock(game->mu);
    return game->auth.authErr;
  }
  // Waits for the dial task's result to reach the connecting screen.
  void settleConnect() {
    for (int i = 0; i < 500 && game->screen == screenConnecting; ++i) {
      tap({});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::string writeShot(const std::string& name) {
    engine::Image canvas(1280, 720);
    game->Draw(canvas);
    const std::string path = std::string(VT_TEST_TMP) + "/" + name;
    EXPECT_FALSE(engine::WritePNGFile(path, canvas).has_value());
    shot = canvas;
    return path;
  }
  engine::Image shot;
};

TEST(MenuChrome, KeyRepeatAndHover) {
  engine::Input in;
  auto held = [&](int d) {
    in.heldUpdates[static_cast<int>(Key::Backspace)] = d;
    return keyRepeat(in, Key::Backspace);
  };
  // A key fires on its first held update, pauses, then fires at 18 and every third update after
  // that: 21 is 18 + 3 and 24 is 18 + 6, while 19, 20 and 25 fall in between.
  for (auto [d, want] : {std::pair{0, false}, {1, true}, {2, false}, {17, false}, {18, true}, {19, false},
                         {20, false}, {21, true}, {24, true}, {25, false}}) {
    EXPECT_EQ(held(d), want) << "held " << d;
  }
  auto hover = [&](int x, int y) {
    in.cursorX = x;
    in.cursorY = y;
    return menuHover(in, 3, 400);
  };
  // Rows are 56 apart from the given top: row 1 starts at 400 + 56 = 456 and row 2 at 512. The
  // edges count as inside: x 460 and 820, and 46 below the top, as with 446 and 558.
  EXPECT_EQ(hover(460, 400), 0);
  EXPECT_EQ(hover(820, 446), 0);
  EXPECT_EQ(hover(640, 450), -1) << "the gap between rows";
  EXPECT_EQ(hover(640, 456), 1);
  EXPECT_EQ(hover(640, 558), 2);
  EXPECT_EQ(hover(640, 570), -1) << "past the last row";
  EXPECT_EQ(hover(459, 420), -1);
  EXPECT_EQ(hover(821, 420), -1);
  // The first two probes are opposite corners of the left button. The last one is a single pixel
  // below its bottom row, 404, and hits neither button.
  EXPECT_EQ(authButtonHover(428, 360), 0);
  EXPECT_EQ(authButtonHover(628, 404), 0);
  EXPECT_EQ(authButtonHover(640, 380), -1);
  EXPECT_EQ(authButtonHover(652, 380), 1);
  EXPECT_EQ(authButtonHover(852, 405), -1);
}

TEST_F(Menus, TitleNavigation) {
  tap({Key::ArrowDown});
  EXPECT_EQ(game->menu.menuIdx, 1);
  tap({Key::ArrowUp});
  tap({Key::ArrowUp});
  EXPECT_EQ(game->menu.menuIdx, 2) << "up wraps";
  // Space activates like Enter: OPTIONS opens with its first row selected.
  game->menu.menuIdx = 1;
  game->menu.optIdx = 4;
  tap({Key::Space});
  EXPECT_EQ(game->screen, screenOptions);
  EXPECT_EQ(game->menu.optIdx, 0);
  EXPECT_FALSE(game->menu.optFromGame);
  tap({Key::Escape});
  EXPECT_EQ(game->screen, screenTitle);
  // A click on QUIT ends the loop.
  const Status st = tap({}, 640, 520, true);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->termination);
}

// The pointer takes the selection when it moves onto a row or clicks one; resting on a row,
// it leaves the arrows free.
TEST_F(Menus, ARestingPointerLeavesTheArrowsFree) {
  constexpr int kQuitY = 400 + 2 * 56 + 20;
  point(100, 100, 640, kQuitY);
  EXPECT_EQ(game->menu.menuIdx, 2) << "moved onto QUIT";
  tap({Key::ArrowUp}, 640, kQuitY);
  EXPECT_EQ(game->menu.menuIdx, 1) << "resting on QUIT, ArrowUp moves the selection";
  tap({}, 640, kQuitY);
  EXPECT_EQ(game->menu.menuIdx, 1) << "and it stays";
  point(640, kQuitY, 700, kQuitY + 4);
  EXPECT_EQ(game->menu.menuIdx, 1) << "moving within the row it already was on takes nothing";
  point(640, kQuitY, 640, kQuitY - 56);
  EXPECT_EQ(game->menu.menuIdx, 1) << "onto OPTIONS, already selected";
  point(640, 400 + 20, 300, 400 + 20);
  EXPECT_EQ(game->menu.menuIdx, 1) << "moving off the rows takes nothing";
  point(300, 420, 640, 420);
  EXPECT_EQ(game->menu.menuIdx, 0) << "back onto START GAME";

  // The options open on their first row, wherever the pointer rests (it rested on FULLSCREEN
  // and took the selection every update).
  constexpr int kFullscreenY = 240 + 2 * 56 + 20;
  game->menu.menuIdx = 1;
  tap({Key::Enter}, 640, kFullscreenY);
  ASSERT_EQ(game->screen, screenOptions);
  tap({}, 640, kFullscreenY);
  EXPECT_EQ(game->menu.optIdx, 0);
  tap({Key::ArrowDown}, 640, kFullscreenY);
  tap({Key::ArrowDown}, 640, kFullscreenY);
  tap({Key::ArrowDown}, 640, kFullscreenY);
  EXPECT_EQ(game->menu.optIdx, 3) << "the arrows pass the row under the pointer";
  tap({Key::Enter}, 640, kFullscreenY);
  EXPECT_FALSE(game->settings.VSync) << "Enter acts on the row the arrows chose";
  EXPECT_FALSE(game->settings.Fullscreen);
  tap({}, 640, kFullscreenY, true);
  EXPECT_EQ(game->menu.optIdx, 2) << "a click takes the row";
  EXPECT_TRUE(game->settings.Fullscreen);
}

TEST_F(Menus, OptionsVolumeLevels) {
  game->menu.optFromGame = false;
  game->screen = screenOptions;
  game->menu.optIdx = 1;
  EXPECT_EQ(game->optionEntries()[1].value, "60%");
  // Each press lowers the level by ten points, so five presses take 60 % to 10 %. Of the two
  // presses after that, one reaches 0 % and the other must stay there.
  for (int i = 0; i < 5; ++i) tap({Key::ArrowLeft});
  EXPECT_EQ(game->optionEntries()[1].value, "10%");
  tap({Key::ArrowLeft});
  tap({Key::ArrowLeft});
  EXPECT_EQ(game->optionEntries()[1].value, "0%");
  // Compared exactly, so a tiny remainder left by repeated steps of 0.1 would fail here.
  EXPECT_EQ(game->settings.Volume, 0.0);
  EXPECT_DOUBLE_EQ(game->music->Volume(), 0.0);
  game->flushSettings();
  EXPECT_EQ(loadSettings(env()).Volume, 0.0) << "saved at once";

  game->settings.Volume = 0.65;
  EXPECT_EQ(game->optionEntries()[1].value, "70%") << "halves round away from zero";
  // The step starts from the rounded level: 0.65 counts as 0.7 and goes to 0.8, not to 0.75.
  tap({Key::ArrowRight});
  EXPECT_DOUBLE_EQ(game->settings.Volume, 0.8);

  // Clicking the left half lowers, the right half raises.
  tap({}, 600, 240 + 56 + 20, true);
  EXPECT_DOUBLE_EQ(game->settings.Volume, 0.7);
  // The y is 240 for the first row, 56 for one row down and 20 to land inside it, which gives 316
  // in the volume row.
  tap({}, 700, 240 + 56 + 20, true);
  EXPECT_DOUBLE_EQ(game->settings.Volume, 0.8);
  EXPECT_EQ(game->menu.optIdx, 1);
}

TEST_F(Menus, OptionsTogglesAndLeaving) {
  game->screen = screenOptions;
  game->menu.optIdx = 2;
  tap({Key::Enter});
  EXPECT_TRUE(game->settings.Fullscreen);
  EXPECT_TRUE(window.IsFullscreen());
  tap({Key::Space});
  EXPECT_FALSE(window.IsFullscreen());
  game->menu.optIdx = 3;
  tap({Key::ArrowLeft});
  EXPECT_FALSE(window.IsVsync());
  game->menu.optIdx = 4;
  // ArrowRight switches this row off just as ArrowLeft left vsync off above, so the direction of
  // the arrow does not choose between on and off.
  tap({Key::ArrowRight});
  EXPECT_FALSE(game->settings.ShowFPS);
  game->menu.optIdx = 0;
  tap({Key::Enter});
  EXPECT_TRUE(game->settings.Muted);
  EXPECT_TRUE(game->music->Muted());
  // Pending settings are flushed before the file is read back, so the checks below see this test's
  // changes.
  game->flushSettings();
  const clientSettings saved = loadSettings(env());
  EXPECT_TRUE(saved.Muted);
  EXPECT_FALSE(saved.VSync);
  EXPECT_FALSE(saved.ShowFPS);
  EXPECT_EQ(game->screen, screenOptions);

  game->menu.optIdx = 5;
  tap({Key::Enter});
  EXPECT_EQ(game->screen, screenTitle) << "Enter on BACK leaves to the title";

  // This flag alone decides where leaving the options goes, so the test sets it by hand instead of
  // starting a session.
  game->menu.optFromGame = true;
  game->screen = screenOptions;
  tap({Key::Escape});
  EXPECT_EQ(game->screen, screenGame) << "opened from the game, it returns there";
  // The debug flag opens the options from the game screen on the next update, with no key pressed,
  // and that path must set optFromGame too.
  game->debug.debugOpts = true;
  tap({});
  EXPECT_EQ(game->screen, screenOptions);
  EXPECT_TRUE(game->menu.optFromGame);
  // A click on BACK leaves too.
  tap({}, 640, 240 + 56 * 5 + 10, true);
  EXPECT_EQ(game->screen, screenGame);
}

TEST_F(Menus, LoginFormFields) {
  tap({Key::Enter});  // START GAME without a token
  ASSERT_EQ(game->screen, screenAuth);
  type(U"abcdefghijklmnopqrstuvwxy");
  EXPECT_EQ(user(), "abcdefghijklmnopqrs" "t") << "the first 20 bytes";
  {
    MutexLock lock(game->mu);
    game->auth.authUser = std::string(19, 'a');
  }
  type(U"\u00e9\u00e9");
  EXPECT_EQ(user(), std::string(19, 'a') + "\u00e9") << "the test is made before the append";
  type(U"\x01\t");
  EXPECT_EQ(user().size(), 21u) << "control characters are skipped";

  // Backspace removes whole characters, repeating from the 18th held update every 3.
  int removed = 0;
  for (int d = 1; d <= 24; ++d) {
    engine::Input in;
    if (d == 1) in.Press(Key::Backspace);
    in.heldUpdates[static_cast<int>(Key::Backspace)] = d;
    in.held[static_cast<int>(Key::Backspace)] = true;
    const size_t before = user().size();
    game->Update(in);
    removed += user().size() < before;
  }
  EXPECT_EQ(removed, 4) << "updates 1, 18, 21, 24";
  EXPECT_EQ(user(), std::string(16, 'a')) << "the two-byte character went first, whole";

  tap({Key::Tab});
  EXPECT_EQ(game->login.authField, 1);
  type(U"p\u00e9");
  EXPECT_EQ(pass(), "p\u00e9");
  tap({Key::Tab, Key::ArrowUp});
  EXPECT_EQ(game->login.authField, 1) << "Tab and ArrowUp in one update switch twice";
  tap({}, 500, 220, true);
  EXPECT_EQ(game->login.authField, 0);
  tap({Key::ArrowRight});
  EXPECT_EQ(game->login.authBtn, 1);
  tap({Key::Escape});
  EXPECT_EQ(game->screen, screenTitle);
}

// Text and the keys that edit it arrive in one update as they were typed: the letters after
// a Tab go to the next field, a Backspace takes the letter typed before it.
TEST_F(Menus, TypedTextAndTabKeepTheirOrder) {
  tap({Key::Enter});
  ASSERT_EQ(game->screen, screenAuth);
  {
    MutexLock lock(game->mu);
    game->auth.authUser.clear();
  }
  engine::Input in;
  in.Type(U"ann_play");
  in.Press(Key::Tab);
  in.Type(U"hx");
  in.Press(Key::Backspace);
  in.Type(U"unt2");
  game->Update(in);
  EXPECT_EQ(user(), "ann_play");
  EXPECT_EQ(pass(), "hunt2");
  EXPECT_EQ(game->login.authField, 1);

  // Tab twice between two updates, with a letter after each: the strokes of the real key
  // tracker carry both presses in their places.
  engine::InputTracker tracker;
  tracker.KeyDown(Key::Tab);
  tracker.KeyUp(Key::Tab);
  tracker.TypeUTF8("!");
  tracker.KeyDown(Key::Tab);
  tracker.KeyUp(Key::Tab);
  tracker.TypeUTF8("?");
  game->Update(tracker.Step());
  EXPECT_EQ(user(), "ann_play!");
  EXPECT_EQ(pass(), "hunt2?");
  EXPECT_EQ(game->login.authField, 1);
}

TEST_F(Menus, SubmitValidatesAndDials) {
  tap({Key::Enter});
  ASSERT_EQ(game->screen, screenAuth);
  // A name made only of spaces counts as empty, because it is trimmed before the check.
  type(U"   ");
  tap({Key::Enter});
  EXPECT_EQ(err(), "enter a username");
  EXPECT_EQ(game->screen, screenAuth);
  type(U"ada ");
  tap({Key::Enter});
  EXPECT_EQ(err(), "enter a password");
  EXPECT_EQ(dials, 0) << "nothing is sent for an incomplete form";
  tap({Key::Tab});
  type(U"pw");
  // A click on CREATE ACCOUNT registers at once, whatever button was selected.
  tap({}, 700, 380, true);
  EXPECT_EQ(game->screen, screenConnecting);
  EXPECT_EQ(game->login.authBtn, 1);
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthRegister);
  EXPECT_EQ(game->login.pendingAuth.username, "ada") << "trimmed";
  EXPECT_EQ(game->login.pendingAuth.password, "pw");
  // The dial runs in its own task, so the count is read only after its result has reached the
  // screen.
  settleConnect();
  EXPECT_EQ(dials, 1);
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_EQ(err(), "cannot reach server: no route to host");
}

TEST_F(Menus, SavedTokenResumesAndSurvivesADialFailure) {
  // The token is saved before build(), so that the new game starts with it already on disk.
  saveAuth("tok-1", "ada", env());
  build();
  game->debug.debugStart = true;
  tap({});
  EXPECT_EQ(game->screen, screenConnecting) << "the form is not shown";
  EXPECT_EQ(game->login.pendingAuth.kind, kAuthResume);
  EXPECT_EQ(game->login.pendingAuth.token, "tok-1");
  settleConnect();
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_EQ(loadAuth(env()).Token, "tok-1") << "a dial failure keeps the token";
  // The form opened later shows the saved user name.
  game->screen = screenTitle;
  {
    // The name is cleared in memory so that "ada" can only come back from what was saved.
    MutexLock lock(game->mu);
    game->auth.authUser.clear();
    game->auth.authToken.clear();
  }
  tap({Key::Enter});
  EXPECT_EQ(user(), "ada");
}

TEST_F(Menus, EscapeOnTheConnectingScreenLeadsToTheForm) {
  dialResult = Error{"slow"};
  tap({Key::Enter});
  type(U"ada");
  tap({Key::Tab});
  type(U"pw");
  tap({Key::Enter});
  ASSERT_EQ(game->screen, screenConnecting);
  // No update runs between the submit and this one, so the dial's result cannot have been handled
  // yet, even if the task has already finished.
  tap({Key::Escape});
  EXPECT_EQ(game->screen, screenAuth);
  EXPECT_FALSE(game->login.connectCh) << "the attempt is abandoned";
}

// F1 shows the controls card over any screen and hides it again; the screen below still runs.
TEST_F(Menus, F1ShowsAndHidesTheControlsCard) {
  const auto titleRowColour = [&] { return shot.At(469, 420); };
  writeShot("menu_title_plain.png");
  const engine::Color plain = titleRowColour();
  ASSERT_EQ(plain, kAmber) << "the selection marker of START GAME";
  const engine::Color edge = shot.At(120, 600);

  tap({Key::F1});
  EXPECT_TRUE(game->controlsCardOpen);
  writeShot("controls_card.png");
  EXPECT_NE(titleRowColour(), plain) << "the card covers the title";
  const engine::Color dimmed = shot.At(120, 600);
  EXPECT_LT(dimmed.r + dimmed.g + dimmed.b, edge.r + edge.g + edge.b) << "the screen beside the card is dimmed";
  EXPECT_GT(dimmed.r + dimmed.g + dimmed.b, 0) << "not hidden";
  bool heading = false;
  for (int x = 560; x < 720 && !heading; ++x) {
    for (int y = 52; y < 80 && !heading; ++y) heading = shot.At(x, y) == kAmber;
  }
  EXPECT_TRUE(heading) << "CONTROLS";
  tap({Key::ArrowDown});
  EXPECT_EQ(game->menu.menuIdx, 1) << "the keys still reach the screen below";

  game->screen = screenAuth;
  writeShot("controls_card_auth.png");
  EXPECT_TRUE(game->controlsCardOpen) << "the card stays over every screen";
  tap({Key::F1});
  EXPECT_FALSE(game->controlsCardOpen);
  game->screen = screenTitle;
  game->menu.menuIdx = 0;
  writeShot("menu_title_again.png");
  EXPECT_EQ(titleRowColour(), plain) << "hidden again";
}

// Pictures of the four menu screens, with probes of the facts that matter.
TEST_F(Menus, Screens) {
  // The animation time is fixed, so animated parts are drawn the same on each run.
  game->menu.menuT = 0.5;
  writeShot("menu_title.png");
  EXPECT_EQ(shot.At(469, 420), kAmber) << "selection marker of START GAME";
  EXPECT_EQ(shot.At(2, 2).a, 255);

  game->screen = screenOptions;
  game->menu.optIdx = 1;
  writeShot("menu_options.png");
  // The volume bar: 60 % of 110 px filled in amber, the rest in the track colour.
  EXPECT_EQ(shot.At(690, 240 + 56 + 22), kAmber);
  EXPECT_EQ(shot.At(790, 240 + 56 + 22), (engine::Color{42, 36, 52, 255}));

  game->screen = screenAuth;
  {
    MutexLock lock(game->mu);
    game->auth.authUser = "ada";
    game->auth.authPass = "secret";
    game->auth.authErr = "wrong password";
  }
  writeShot("menu_auth.png");
  bool errorRed = false;
  // The scan covers the area of the message and accepts one pixel in the exact colour, so it does
  // not depend on where each glyph falls.
  for (int x = 560; x < 720 && !errorRed; ++x) {
    for (int y = 430; y < 446 && !errorRed; ++y) errorRed = shot.At(x, y) == kErrorText;
  }
  EXPECT_TRUE(errorRed) << "the error line in its colour";

  game->screen = screenConnecting;
  game->menu.menuT = 0.2;
  writeShot("menu_connecting.png");
  // The block starts at 490 + 58.8 = 548.8, so x = 600 is inside it and not on its edge.
  EXPECT_EQ(shot.At(600, 397), kAmber) << "the sliding block at 490 + 210 * 0.28";
}

}  // namespace
}  // namespace vantrel::client
