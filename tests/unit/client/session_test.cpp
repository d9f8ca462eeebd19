// The session handlers of Game: what each control message records, and what it logs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/welcome_check.h"
#include "client/shell/game.h"
#include "client/shell/music.h"
#include "client/shell/settings.h"
#include "engine/text.h"
#include "proto/codec.h"
#include "headless_game.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;

// A fixed time 438000 hours after the clock's epoch. It differs from the default TimePoint{}, so a
// test can tell a field stamped by a handler from one that was cleared beforehand.
const TimePoint kNow = TimePoint{} + std::chrono::hours(24 * 365 * 50);

// Builds a complete Game without a window for each test and calls its message handlers directly,
// so no server is involved. The music player is replaced by one whose file reads are recorded.
struct SessionHandlers : ::testing::Test {
  HeadlessGame headless;
  // Bound to the pointer rather than to the Game, so it is valid before SetUp has made one and
  // sees the new Game afterwards. The headless member has to be declared first.
  std::unique_ptr<Game>& game = headless.game;
  // The music files the Game's player has read, the four tracks at creation first.
  std::shared_ptr<std::vector<std::string>> musicReads = std::make_shared<std::vector<std::string>>();
  // Guards the list in musicReads. Both are shared because members are destroyed in reverse order:
  // the fixture's own pointers go before headless, while a player inside its Game may still hold
  // the reading function.
  std::shared_ptr<std::mutex> musicReadsMu = std::make_shared<std::mutex>();

  void SetUp() override {
    headless.config = freshTestDir(std::string("session-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    headless.now = kNow;
    // Captures copies of the shared pointers instead of the fixture, so the function stays usable
    // for as long as the player keeps it.
    auto newMusic = [reads = musicReads, mu = musicReadsMu](bool muted, double volume) {
      MusicDeps md;
      md.ctx = engine::AudioContext::Manual();
      md.readFile = [reads, mu](std::string_view name) -> Expected<std::vector<uint8_t>> {
        {
          // The name is noted before the lookup, so a request for a file that doesn't exist is
          // recorded too. The inner scope frees the mutex before the bytes are fetched.
          std::lock_guard<std::mutex> l(*mu);
          reads->emplace_back(name);
        }
        auto bytes = EmbeddedMusicFile(name);
        if (!bytes) return Error{"no such file"};
        return std::vector<uint8_t>(bytes->begin(), bytes->end());
      };
      return Music::Create(muted, volume, std::move(md));
    };
    // make returns an error text, empty on success. A fatal failure in SetUp keeps the test body
    // from running with a null game.
    ASSERT_EQ(headless.make("relay:7777", "tester", [&](GameDeps& d) { d.newMusic = newMusic; }), "");
  }

  // Builds a message from JSON as the server would send it, so the tests also cover the short wire
  // names and what an absent member turns into: a welcome without "cell" arrives with a cell size
  // of 0.
  template <class R>
  static R fromWire(const char* json) {
    return proto::DecodeLenient<R>(json);
  }
  // Picks the two stingers out of all recorded reads and keeps the order in which they were read.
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
    // Planted so that the empty authErr expected below proves the handler clears it, not merely
    // that it was never set.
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
  // Nothing here moved the game off its first screen, and the refusal must not do so either.
  EXPECT_EQ(game->screen, screenTitle);
  EXPECT_NE(log.find("auth error: wrong password\n"), std::string::npos) << log;
}

TEST_F(SessionHandlers, ARefusalsLongTextIsKeptOnlyAsFarAsItIsShown) {
  // Two-byte characters, so the cut must fall between them, not inside one.
  std::string text;
  for (int i = 0; i < 400'000; ++i) text += "\xC3\xA9";
  ::testing::internal::CaptureStderr();
  game->handleAuthErr(proto::AuthErr{text});
  const std::string log = ::testing::internal::GetCapturedStderr();
  MutexLock lock(game->mu);
  EXPECT_EQ(game->auth.authErr, engine::ShownText(text));
  EXPECT_EQ(game->auth.authErr.size(), engine::kMaxTextBytes);
  EXPECT_LT(log.size(), 2 * engine::kMaxTextBytes) << "the log line holds only the shown part";
}

TEST_F(SessionHandlers, RefusalWithoutATextEndsTheWaitWithAGenericOne) {
  // Set by hand, since the point is how a game that is waiting for an answer gets out of that
  // state.
  game->screen = screenConnecting;
  ::testing::internal::CaptureStderr();
  game->handleAuthErr(proto::AuthErr{""});
  const std::string log = ::testing::internal::GetCapturedStderr();
  {
    MutexLock lock(game->mu);
    EXPECT_EQ(game->auth.authErr, kAuthRefusedText);
  }
  EXPECT_NE(log.find("auth error: login refused by the server\n"), std::string::npos) << log;
  // One frame without any input is enough: Update itself notices the error and leaves the
  // connecting screen.
  ASSERT_FALSE(game->Update(engine::Input{}));
  EXPECT_EQ(game->screen, screenAuth) << "the connecting screen gives up at once";
}

TEST_F(SessionHandlers, WelcomeWithUnusableGeometryIsRefusedWhole) {
  // The field why holds only the beginning of the expected reason, searched for after "welcome
  // refused: ", so the rest of the message may change freely. In the last case the product is
  // 1.6e19, beyond a signed 64-bit integer, so the limit has to hold without relying on that
  // product.
  struct Case {
    const char* name;
    const char* json;
    const char* why;
  } cases[] = {
      {"walk list shorter than the grid", R"({"id":"x","cols":3,"rows":2,"cell":64,"walk":[true,true]})",
       "walk list has 2 entries for a grid of 3 × 2"},
      {"walk list without sizes", R"({"id":"x","cell":64,"walk":[true]})", "walk list has 1 entries"},
      {"cell too small", R"({"id":"x","cols":1,"rows":1,"cell":0.5,"walk":[true]})", "cell size 0.5 is outside"},
      {"cell missing", R"({"id":"x","cols":1,"rows":1,"walk":[true]})", "cell size 0 is outside"},
      {"negative size", R"({"id":"x","cols":-1,"rows":-1,"cell":64,"walk":[true]})", "negative grid size"},
      {"grid over the cell limit", R"({"id":"x","cols":4000000000,"rows":4000000000,"cell":64,"walk":[true]})",
       "grid of 4000000000 × 4000000000 cells is over the limit of 1048576"},
  };
  // All cases use the same Game, so anything a refused welcome left behind would also show up in
  // the cases after it.
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    game->handleWelcome(fromWire<proto::Welcome>(c.json));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(std::string("welcome refused: ") + c.why), std::string::npos) << c.name << ": " << log;
    // Lives until the end of the iteration, so the mutex is free again when the next case calls
    // the handler.
    MutexLock lock(game->mu);
    EXPECT_EQ(game->myID, "") << c.name;
    EXPECT_FALSE(game->auth.enterGame) << c.name;
    EXPECT_TRUE(game->world.dgWalk.empty()) << c.name;
  }
  // The largest grid allowed is taken.
  proto::Welcome big;
  big.ID = "big";
  // 1024 × 1024 is 1048576, exactly the limit, and the cell is the smallest allowed. This shows
  // that both bounds are inclusive.
  big.Cols = 1024;
  big.Rows = 1024;
  big.Cell = kMinCellSize;
  big.Walk.assign(1024 * 1024, true);
  game->handleWelcome(big);
  MutexLock lock(game->mu);
  EXPECT_EQ(game->myID, "big");
  EXPECT_EQ(game->world.dgWalk.size(), 1024u * 1024u);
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

// A position counts as given when at least one coordinate is not zero. An absent coordinate reads
// as 0, so {"rx":12.5} gives (12.5, 0), while an explicit (0, 0) looks the same as no position and
// leaves the device in place.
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
      // Put back before each case, because the Game is shared: after the third case the device
      // stands at (12.5, 0), and the fourth could not show that it stays at the camp.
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
    // Cleared so that the second result would be caught if it stamped the time again without
    // changing the text.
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
  // The capital letter is deliberate: "Cleared" is not the outcome of a won run, so this summary
  // plays the failure stinger.
  game->handleRunSummary(fromWire<proto::RunSummaryMsg>(R"({"o":"Cleared","fl":2,"g":5,"k":1,"it":0,"sec":30})"));
  EXPECT_EQ(game->music->State().lastStinger, kStingerFailure);
  game->handleRunSummary(fromWire<proto::RunSummaryMsg>(R"({"o":"cleared","fl":3,"g":247,"k":18,"it":2,"rw":"Sigil","sec":184})"));
  EXPECT_EQ(game->music->State().lastStinger, kStingerTriumph);
  EXPECT_EQ(game->music->State().stingers, 2u);
  // The reads come triumph first although failure was played first. The order therefore follows
  // the player's creation, not the two summaries.
  EXPECT_EQ(stingersRead(), (std::vector<std::string>{std::string(kStingerTriumph), std::string(kStingerFailure)}))
      << "each stinger is read once, when the player is made";
  MutexLock lock(game->mu);
  // Fatal, because the lines below dereference the summary.
  ASSERT_TRUE(game->notices.runSummary);
  EXPECT_EQ(game->notices.runSummary->Outcome, "cleared");
  EXPECT_EQ(game->notices.runSummary->Reward, "Sigil");
  EXPECT_EQ(game->notices.runSummary->Floor, 3);
  EXPECT_EQ(game->notices.runSummaryAt, kNow);
}

// The outcome is compared exactly: a different case, a trailing space or an empty text all count
// as a failed run.
TEST(RunSummaryStinger, OnlyAnExactClearTriumphs) {
  EXPECT_EQ(runSummaryStinger("cleared"), "music/tuned-reaction.ogg");
  for (const char* other : {"Cleared", "cleared ", "", "wiped", "CLEARED"}) {
    EXPECT_EQ(runSummaryStinger(other), "music/fallo-de-fase.ogg") << '"' << other << '"';
  }
}

}  // namespace
}  // namespace vantrel::client
