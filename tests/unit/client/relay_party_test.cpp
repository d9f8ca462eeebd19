// A party of two scripted players (party_bot.h) on the practice relay, over loopback QUIC
// through the client's own session object: swords in hand, from the camp through the expedition
// gate, floor by floor down to the boss, to the run summary, with the toasts of their pickups and
// levels; then one of them alone, downed on floor 1 and giving up. The relay runs its world eight
// times faster than real time, without the tutorial and with foes of 30 % of the usual health, so
// the whole run fits in a unit test and two bots that never dodge live through it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../../../tools/practice-relay/test_modes/party_bot.h"
#include "world/world.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;
using relay::PartyBot;
using relay::RelayProcess;

TEST(RelayParty, TwoBotsPlayARunFromTheCampToItsSummary) {
  const std::string dir = std::string(VT_TEST_TMP) + "/relay-party";
  std::filesystem::create_directories(dir);
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir, {"--tutorial", "off", "--world-speed", "8", "--foe-health", "30"});
  ASSERT_TRUE(relay) << relay.error().message;
  PartyBot a("ash", **relay);
  auto b = std::make_unique<PartyBot>("birch", **relay);
  ASSERT_EQ(a.Error(), "");
  ASSERT_EQ(b->Error(), "");
  // About half a minute on an ordinary build; the sanitizer builds run the relay several times
  // slower, so the wait for the summaries is generous.
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 180s && !(a.Summary() && b->Summary())) {
    a.Act();
    b->Act();
    std::this_thread::sleep_for(33ms);
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = (*relay)->Log();
  bool pickedUp = false;
  for (const PartyBot* bot : {&a, b.get()}) {
    const PartyBot::Seen seen = bot->Saw();
    EXPECT_TRUE(seen.sword) << "its blade was never in hand";
    EXPECT_GT(seen.foesOnFirst, 0) << log;
    EXPECT_TRUE(seen.clearedFirst);
    EXPECT_TRUE(seen.hit) << "no foe ever hurt it";
    EXPECT_GE(seen.level, 2) << "the kills should have raised its level";
    EXPECT_GE(seen.deepest, 2) << "it never went down from floor 1";
    const std::optional<proto::RunSummaryMsg> sum = bot->Summary();
    ASSERT_TRUE(sum) << "no summary after " << took << " s\n" << log;
    // The bots never dodge and now and then fall to the boss: a lost run ends with its summary too.
    EXPECT_TRUE(sum->Outcome == "cleared" || sum->Outcome == "failed") << sum->Outcome;
    EXPECT_EQ(sum->Floor, seen.deepest);
    if (sum->Outcome == "cleared") {
      EXPECT_EQ(sum->Floor, 3) << "a run is cleared on its last floor";
    }
    EXPECT_GT(sum->Kills, seen.foesOnFirst) << "the bots fight with their swords alone";
    EXPECT_GE(sum->Items, 1);
    EXPECT_GT(sum->Gold, 0);
    // Every level is toasted with its perk, and so is every item picked up.
    const std::vector<std::string> toasts = bot->Toasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Level 2 \xe2\x80\x94 Quick Study"), toasts.end());
    pickedUp = pickedUp || std::any_of(toasts.begin(), toasts.end(), [](const std::string& t) { return t.starts_with("Picked up "); });
  }
  EXPECT_TRUE(pickedUp) << "the run found items, and nobody was told of one";
  std::printf("the run took %.1f s\n", took);

  // Alone: downed on floor 1, the run goes on; it ends, failed, when the bot gives up.
  b.reset();
  a.NextRun();
  a.Lose();
  const auto alone = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - alone < 120s && !a.Summary()) {
    a.Act();
    std::this_thread::sleep_for(33ms);
  }
  const std::optional<proto::RunSummaryMsg> sum = a.Summary();
  ASSERT_TRUE(sum) << "no summary of the solo run\n" << (*relay)->Log();
  const PartyBot::Seen seen = a.Saw();
  EXPECT_TRUE(seen.downed) << "the run should have gone on while it lay downed";
  EXPECT_TRUE(seen.surrendered);
  EXPECT_EQ(sum->Outcome, "failed");
  EXPECT_EQ(sum->Floor, 1);
  // It lay downed about as long as surrender takes, well short of the downed time running out.
  const double lay = sum->Seconds - seen.downedAt;
  EXPECT_GE(lay, relay::kSurrenderHold - 0.5);
  EXPECT_LT(lay, relay::kDownedTime / 2);
}

}  // namespace
}  // namespace vantrel::client
