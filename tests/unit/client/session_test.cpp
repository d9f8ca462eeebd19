// The session handlers of Game: what each control message records, and what it logs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/shell/game.h"
#include "client/shell/music.h"
#include "client/shell/settings.h"
#include "proto/codec.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;

const TimePoint kNow = TimePoint{} + std::chrono::hours(24 * 365 * 50);

struct SessionHandlers : ::testing::Test {
  engine::HeadlessWindow window;
  std::unique_ptr<Game> game;
  // The music files the Game's player has read, the four tracks at creation first.
  std::shared_ptr<std::vector<std::string>> musicReads = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> musicReadsMu = std::make_shared<std::mutex>();

  void SetUp() override {
    const std::string dir = std::string(VT_TEST_TMP) + "/session-" +
                            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    GameDeps deps;
    deps.window = &window;
    deps.clock = Clock::Fixed(kNow);
    deps.env = [dir](const char* k) { return std::string(k) == "XDG_CONFIG_HOME" ? dir : std::string(); };
    deps.newMusic = [reads = musicReads, mu = musicReadsMu](bool muted, double volume) {
      MusicDeps md;
      md.ctx = engine::AudioContext::Manual();
      md.readFile = [reads, mu](std::string_view name) -> Expected<std::vector<uint8_t>> {
        {
          std::lock_guard<std::mutex> l(*mu);
          reads->emplace_back(name);
        }
        auto bytes = EmbeddedMusicFile(name);
        if (!bytes) return Error{"no such file"};
        return std::vector<uint8_t>(bytes->begin(), bytes->end());
      };
      return Music::Create(muted, volume, std::move(md));
    };
    auto g = NewGame("relay:7777", "tester", std::move(deps));
    ASSERT_TRUE(g.ok()) << g.error().message;
    game = std::move(g.value());
  }

  template <class R>
  static R fromWire(const char* json) {
    return proto::DecodeLenient<R>(json);
  }
  std::vector<std::string> stingersRead() {
    std::lock_guard<std::mutex> l(*musicReadsMu);
    std::vector<std::string> out;
    for (const std::string& f : *musicReads) {
      if (f == kStingerTriumph || f == kStingerFailure) out.push_back(f);
    }
    return out;
  }
};

TEST_F(SessionHandlers, AcceptedAuthenticationIsRecordedAndSaved) {
  {
    MutexLock lock(game->mu);
    game->auth.authErr = "an earlier refusal";
  }
  ::testing::internal::CaptureStderr();
  game->handleAuthOK(proto::AuthOK{"tok-9", "p4", "ada"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->auth.authToken, "tok-9");
    EXPECT_EQ(game->auth.authUser, "ada");
    EXPECT_EQ(game->name, "ada");
    EXPECT_EQ(game->auth.authErr, "");
    EXPECT_FALSE(game->auth.enterGame) << "only the welcome enters the game";
    EXPECT_EQ(game->myID, "") << "the id of auth_ok is not used";
  }
  // Saved at once, whether or not a welcome follows.
  EXPECT_EQ(loadAuth(game->env), (authStore{"tok-9", "ada"}));
  EXPECT_NE(log.find("authenticated as ada\n"), std::string::npos) << log;
}

TEST_F(SessionHandlers, RefusedAuthenticationOnlySetsTheError) {
  ::testing::internal::CaptureStderr();
  game->handleAuthErr(proto::AuthErr{"wrong password"});
  const std::string log = ::testing::internal::GetCapturedStderr();
  MutexLock lock(game->mu);
  EXPECT_EQ(game->auth.authErr, "wrong password");
  EXPECT_EQ(game->auth.authToken, "");
  EXPECT_EQ(game->screen, screenTitle);
  EXPECT_NE(log.find("auth error: wrong password\n"), std::string::npos) << log;
}

TEST_F(SessionHandlers, WelcomeReplacesTheWorldAndEntersTheGame) {
  ::testing::internal::CaptureStderr();
  game->handleWelcome(fromWire<proto::Welcome>(
      R"({"id":"p7","w":2000,"h":1000,"tick":30,"cols":2,"rows":2,"cell":64,"walk":[true,false,true,true],)"
      R"("sta":[{"x":1,"y":2,"e":3}],"vnd":[{"id":"forge","n":"Smith","t":"ffb060","f":"hi","x":5,"y":6}],)"
      R"("upg":[{"id":"edge","npc":"forge","n":"Edge","d":"","s":"damage","pl":0.05,"ps":1.5,"bp":30,"ml":5}],"tut":true})"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->myID, "p7");
    EXPECT_EQ(game->world.worldW, 2000);
    EXPECT_EQ(game->world.worldH, 1000);
    EXPECT_EQ(game->world.dgCols, 2);
    EXPECT_EQ(game->world.dgRows, 2);
    EXPECT_EQ(game->world.dgCell, 64);
    EXPECT_EQ(game->world.dgWalk, (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(game->world.deviceX, 1050) << "no device position: the camp's stays";
    EXPECT_EQ(game->world.deviceY, 380);
    ASSERT_EQ(game->world.stations.size(), 1u);
    EXPECT_EQ(game->world.stations[0].Elem, 3);
    ASSERT_EQ(game->shop.vendors.size(), 1u);
    EXPECT_EQ(game->shop.vendors[0].Name, "Smith");
    ASSERT_EQ(game->shop.catalog.size(), 1u);
    EXPECT_EQ(game->shop.catalog[0].BasePrice, 30);
    EXPECT_TRUE(game->tutorialActive);
    EXPECT_TRUE(game->auth.enterGame);
  }
  EXPECT_NE(log.find("welcome: id=p7\n"), std::string::npos) << log;

  // A later welcome replaces everything the same way; without a grid nothing blocks.
  game->handleWelcome(fromWire<proto::Welcome>(R"({"id":"p8","w":10,"h":20,"tick":30,"rx":0,"ry":500})"));
  MutexLock lock(game->mu);
  EXPECT_EQ(game->myID, "p8");
  EXPECT_EQ(game->world.dgCols, 0);
  EXPECT_EQ(game->world.dgCell, 0);
  EXPECT_TRUE(game->world.dgWalk.empty());
  EXPECT_TRUE(game->world.stations.empty());
  EXPECT_TRUE(game->shop.catalog.empty());
  EXPECT_FALSE(game->tutorialActive);
  EXPECT_EQ(game->world.deviceX, 0);
  EXPECT_EQ(game->world.deviceY, 500);
}

TEST_F(SessionHandlers, DeviceMovesOnlyWhenTheWelcomePlacesIt) {
  struct Case {
    const char* json;
    double x, y;
  } cases[] = {
      {R"({"id":"a"})", 1050, 380},
      {R"({"id":"a","rx":0,"ry":500})", 0, 500},
      {R"({"id":"a","rx":12.5})", 12.5, 0},
      {R"({"id":"a","rx":0,"ry":0})", 1050, 380},
  };
  for (const Case& c : cases) {
    {
      MutexLock lock(game->mu);
      game->world.deviceX = 1050;
      game->world.deviceY = 380;
    }
    game->handleWelcome(fromWire<proto::Welcome>(c.json));
    MutexLock lock(game->mu);
    EXPECT_EQ(game->world.deviceX, c.x) << c.json;
    EXPECT_EQ(game->world.deviceY, c.y) << c.json;
  }
}

TEST_F(SessionHandlers, ShopResultSetsGoldAndToastsOnlyWithText) {
  game->handleShopResult(fromWire<proto::ShopResultMsg>(R"({"id":"edge","ok":true,"nl":2,"g":140,"ts":"Edge level 2"})"));
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->view.gold, 140);
    EXPECT_EQ(game->view.toast, "Edge level 2");
    EXPECT_EQ(game->view.toastAt, kNow);
    game->view.toastAt = TimePoint{};
  }
  // A refused purchase still reports the gold; an empty toast leaves the last one alone.
  game->handleShopResult(fromWire<proto::ShopResultMsg>(R"({"id":"edge","ok":false,"nl":2,"g":90,"ts":""})"));
  MutexLock lock(game->mu);
  EXPECT_EQ(game->view.gold, 90);
  EXPECT_EQ(game->view.toast, "Edge level 2");
  EXPECT_EQ(game->view.toastAt, TimePoint{});
}

TEST_F(SessionHandlers, RunSummaryReplacesTheShownOneAndPlaysItsStinger) {
  game->handleRunSummary(fromWire<proto::RunSummaryMsg>(R"({"o":"Cleared","fl":2,"g":5,"k":1,"it":0,"sec":30})"));
  game->handleRunSummary(fromWire<proto::RunSummaryMsg>(R"({"o":"cleared","fl":3,"g":247,"k":18,"it":2,"rw":"Sigil","sec":184})"));
  EXPECT_EQ(stingersRead(), (std::vector<std::string>{std::string(kStingerFailure), std::string(kStingerTriumph)}));
  EXPECT_EQ(game->music->State().stingers, 2u);
  MutexLock lock(game->mu);
  ASSERT_TRUE(game->notices.runSummary);
  EXPECT_EQ(game->notices.runSummary->Outcome, "cleared");
  EXPECT_EQ(game->notices.runSummary->Reward, "Sigil");
  EXPECT_EQ(game->notices.runSummary->Floor, 3);
  EXPECT_EQ(game->notices.runSummaryAt, kNow);
}

TEST(RunSummaryStinger, OnlyAnExactClearTriumphs) {
  EXPECT_EQ(runSummaryStinger("cleared"), "music/tuned-reaction.ogg");
  for (const char* other : {"Cleared", "cleared ", "", "wiped", "CLEARED"}) {
    EXPECT_EQ(runSummaryStinger(other), "music/fallo-de-fase.ogg") << '"' << other << '"';
  }
}

}  // namespace
}  // namespace vantrel::client
