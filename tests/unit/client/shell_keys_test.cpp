// The keys beyond the game: F3 shows the network panel and remembers it, F12 saves the canvas
// to the pictures folder and F9 the last minute to the recordings folder, each with a toast.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "client/session/recording.h"
#include "client/session/recording_stream.h"
#include "client/shell/replay.h"
#include "client/shell/settings.h"
#include "engine/png.h"
#include "headless_game.h"
#include "proto/control.h"
#include "proto/encode.h"

namespace vantrel::client {
namespace {

using engine::Key;
using namespace std::chrono_literals;

// Runs a Game with session recording on and all its folders inside one test directory, then drives
// it with single key presses. The saves report their result through a toast, so the tests wait for
// that text and take the file's path from it.
struct ShellKeysTest : ::testing::Test {
  // A folder of this test's own: ctest runs tests side by side.
  std::string dir =
      freshTestDir(std::string("shell-keys-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  HeadlessGame headless;

  void SetUp() override {
    ASSERT_EQ(headless.make("relay:7777", "tester",
                            [&](GameDeps& d) {
                              d.recordSessions = true;
                              // Each variable leads to a different folder, so a file saved under
                              // the wrong one is noticed. The directory is copied into the
                              // function, which therefore doesn't depend on the fixture.
                              d.env = [home = dir](const char* k) {
                                const std::string key = k;
                                if (key == "HOME") return home + "/home";
                                if (key == "XDG_CONFIG_HOME") return home + "/config";
                                if (key == "XDG_DATA_HOME") return home + "/data";
                                return std::string();
                              };
                            }),
              "");
  }
  Game& game() { return *headless.game; }
  // Runs one frame with the key newly pressed. Each call starts from an empty Input, so two calls
  // in a row count as two separate presses.
  void press(Key k) {
    engine::Input in;
    in.pressed[static_cast<int>(k)] = in.held[static_cast<int>(k)] = true;
    game().Update(in);
  }
  // Waits for a toast starting with `prefix` and returns the rest of it.
  std::string toastAfter(const std::string& prefix) {
    Game& g = game();
    // Up to 500 looks 10 ms apart, about five seconds. The lock is dropped before each sleep so
    // that whoever sets the toast can get in.
    for (int i = 0; i < 500; ++i) {
      {
        MutexLock lock(g.mu);
        if (g.view.toast.rfind(prefix, 0) == 0) return g.view.toast.substr(prefix.size());
      }
      std::this_thread::sleep_for(10ms);
    }
    MutexLock lock(g.mu);
    ADD_FAILURE() << "no toast \"" << prefix << "...\"; the toast is \"" << g.view.toast << "\"";
    // The failure above is not fatal, so the caller goes on with an empty path and fails at its
    // own checks.
    return {};
  }
};

TEST_F(ShellKeysTest, F3ShowsTheNetworkPanelAndRemembersIt) {
  press(Key::F3);
  EXPECT_TRUE(game().settings.NetPanel);
  // The options are written off the game's loop, so the file can't be relied on before this
  // returns.
  game().flushSettings();
  std::ifstream in(dir + "/config/vantrel/settings.json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\"netPanel\":true"), std::string::npos) << text.str();
  press(Key::F3);
  EXPECT_FALSE(game().settings.NetPanel);
}

TEST_F(ShellKeysTest, F11AndAltEnterFlipFullscreenOnEveryScreenAndSaveIt) {
  auto saved = [&] {
    game().flushSettings();
    return loadSettings(game().env).Fullscreen;
  };
  auto altEnter = [&](Key alt, Key enter) {
    engine::Input in;
    in.held[static_cast<int>(alt)] = true;
    in.pressed[static_cast<int>(enter)] = in.held[static_cast<int>(enter)] = true;
    game().Update(in);
  };
  press(Key::F11);
  EXPECT_TRUE(game().settings.Fullscreen);
  EXPECT_TRUE(headless.window.IsFullscreen());
  EXPECT_TRUE(saved());
  // Alt+Enter on the title: the window flips back and the title does not take the Enter as
  // choosing Play.
  altEnter(Key::AltLeft, Key::Enter);
  EXPECT_FALSE(game().settings.Fullscreen);
  EXPECT_FALSE(headless.window.IsFullscreen());
  EXPECT_FALSE(saved());
  EXPECT_EQ(game().screen, screenTitle);
  // On the login form, with the right Alt and the keypad's Enter: nothing is submitted.
  press(Key::Enter);
  ASSERT_EQ(game().screen, screenAuth) << "a plain Enter chooses Play";
  altEnter(Key::AltRight, Key::NumpadEnter);
  EXPECT_TRUE(game().settings.Fullscreen);
  EXPECT_EQ(game().screen, screenAuth);
  {
    MutexLock lock(game().mu);
    EXPECT_EQ(game().auth.authErr, "") << "the form was submitted";
  }
  press(Key::F11);
  EXPECT_FALSE(saved());
}

TEST_F(ShellKeysTest, F12SavesTheNextCanvasToThePicturesFolder) {
  press(Key::F12);
  engine::Image canvas(kCanvasW, kCanvasH);
  // The key only asks for a picture. The canvas is taken from the next Draw, so this call is
  // needed before any toast can appear.
  game().Draw(canvas);
  const std::string path = toastAfter("screenshot saved: ");
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir + "/home/Pictures/vantrel");
  auto png = engine::ReadPNGFile(path);
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(png->ReadPixels(), canvas.ReadPixels());
}

TEST_F(ShellKeysTest, F9SavesTheLastMinuteAsARecording) {
  proto::Welcome w;
  w.ID = "me";
  // Fed straight to the recorder, a welcome first and then a snapshot, so the saved file must hold
  // exactly these two entries in this order.
  game().recorder->Add(RecordKind::Control,
                       std::make_shared<const std::string>(proto::EncodeEnvelope(proto::kMsgWelcome, w)));
  game().recorder->Add(RecordKind::Snapshot, std::make_shared<const std::string>("{\"t\":7,\"dn\":0}"));
  press(Key::F9);
  const std::string path = toastAfter("last minute saved: ");
  EXPECT_EQ(std::filesystem::path(path).parent_path(), dir + "/data/vantrel/recordings");
  Expected<Recording> rec = ReadRecording(path);
  ASSERT_TRUE(rec) << rec.error().message;
  EXPECT_TRUE(rec->damage.empty()) << rec->damage;
  ASSERT_EQ(rec->entries.size(), 2u);
  EXPECT_EQ(rec->entries[0].kind, RecordKind::Control);
  EXPECT_EQ(*rec->entries[1].text, "{\"t\":7,\"dn\":0}");
}

TEST(ShellKeys, AReplayHasNoLastMinuteToSave) {
  HeadlessGame headless;
  auto clock = std::make_shared<ReplayClock>();
  ASSERT_EQ(headless.make("replay", "replay", [&](GameDeps& d) { d.clock = MakeReplayClock(clock); }), "");
  Game& g = *headless.game;
  Recording rec;
  rec.entries.push_back({0, RecordKind::Snapshot, std::make_shared<const std::string>("{\"t\":1}")});
  auto opened = OpenRecording(RecordingMemoryBytes(RecordingFileOf(rec)));
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  g.replay = std::make_unique<Replay>(*opened, clock);
  g.replay->Start(g);
  engine::Input in;
  in.pressed[static_cast<int>(Key::F9)] = true;
  g.Update(in);
  MutexLock lock(g.mu);
  EXPECT_EQ(g.view.toast, "nothing to save: this is a replay");
}

}  // namespace
}  // namespace vantrel::client
