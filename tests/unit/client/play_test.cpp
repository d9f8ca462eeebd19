// The game screen's update with hand-built input: the input message, meditation timing,
// surrender, the run-summary gate, the ways out to the options, mute and scripted movement.
#include "play_fixture.h"

namespace vantrel::client {
namespace {

using engine::Key;

using Play = PlayFixture;

TEST_F(Play, OneInputPerUpdateWithItsFlags) {
  down(Key::ArrowLeft);
  down(Key::ArrowRight);
  down(Key::ArrowUp);
  step();
  auto lines = rawLines();
  ASSERT_EQ(lines.size(), 1u);
  // The whole line is compared, so this also pins that flags which are not set are left out of the
  // JSON, that the first update is numbered 1 and that the line ends in a newline.
  EXPECT_EQ(lines[0], "{\"t\":\"input\",\"d\":{\"u\":true,\"s\":1}}\n") << "left and right cancel";
  EXPECT_EQ(game->play.locVX, 0);
  EXPECT_EQ(game->play.locVY, -1);

  // Right and up stay held, so the direction becomes a diagonal of length 1: each axis is 1/√2 =
  // 0.7071.
  up(Key::ArrowLeft);
  step();
  auto in = sent<proto::Input>("input");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_TRUE(in[0].Up && in[0].Right && !in[0].Left && !in[0].Down);
  EXPECT_EQ(in[0].Seq, 2u);
  EXPECT_NEAR(game->play.locVX, 0.70710678, 1e-8);
  EXPECT_NEAR(game->play.locVY, -0.70710678, 1e-8);

  // The sequence number wraps.
  game->play.inputSeq = UINT32_MAX;
  // The counter goes up before it is sent, so UINT32_MAX + 1 wraps and this update carries 0.
  step();
  EXPECT_EQ(sent<proto::Input>("input").at(0).Seq, 0u);
}

TEST_F(Play, DodgeFromSpaceOrTheDebugRequest) {
  // Space and the control server's dodge in the same update are one dodge.
  game->debug.debugDodge = true;
  tap(Key::Space);
  EXPECT_TRUE(sent<proto::Input>("input").at(0).Dodge);
  EXPECT_FALSE(game->debug.debugDodge.load()) << "consumed together with Space";
  step();
  EXPECT_FALSE(sent<proto::Input>("input").at(0).Dodge) << "no second dodge";

  game->debug.debugDodge = true;
  step();
  EXPECT_TRUE(sent<proto::Input>("input").at(0).Dodge) << "the request alone dodges";
  step();
  EXPECT_FALSE(sent<proto::Input>("input").at(0).Dodge);
}

TEST_F(Play, MeditationStartsAfterHolding038Seconds) {
  // step() moves the clock by 16667 µs before it updates, so this is the time the first update
  // will see.
  const TimePoint start = t + std::chrono::microseconds(16667);
  down(Key::W);
  down(Key::Q);
  step();  // the hold starts
  ASSERT_EQ(game->play.meditateHoldStart[1], start);
  // One step is taken off because step() adds it back: the update runs at exactly start + 370 ms.
  // The 380 ms case below is set up the same way.
  t = start + std::chrono::milliseconds(370) - std::chrono::microseconds(16667);
  step();
  EXPECT_EQ(sent<proto::Input>("input").back().MeditateElement, 0) << "0.37 s is not enough";
  t = start + std::chrono::milliseconds(380) - std::chrono::microseconds(16667);
  step();
  EXPECT_EQ(sent<proto::Input>("input").back().MeditateElement, 1) << "Q wins over W";
  EXPECT_EQ(game->play.meditationVisualElem, 1);
  EXPECT_EQ(game->play.meditationVisualStart, t);

  // Another key keeps the first hold's entry; releasing all of them resets everything.
  up(Key::Q);
  step();
  EXPECT_EQ(sent<proto::Input>("input").back().MeditateElement, 0) << "W's hold just started";
  EXPECT_EQ(game->play.meditateHoldStart[1], start);
  up(Key::W);
  step();
  for (const TimePoint& p : game->play.meditateHoldStart) EXPECT_EQ(p, TimePoint{});
  EXPECT_EQ(game->play.meditationVisualElem, 0);
}

TEST_F(Play, SurrenderOnlyWhileDownedAndHoldingG) {
  snapshot();
  down(Key::G);
  step();
  EXPECT_FALSE(sent<proto::Input>("input").at(0).Surrender);
  EXPECT_EQ(game->play.surrenderT, 0);
  snapshot([](proto::PlayerSnap& p) { p.Downed = true; });
  step();
  step();
  EXPECT_TRUE(sent<proto::Input>("input").at(1).Surrender);
  // The timer grows by a fixed 1/60 s per update, not by the test clock: two clock steps are
  // 0.033334 s, which would miss 2/60 by far more than the tolerance.
  EXPECT_NEAR(game->play.surrenderT, 2.0 / 60, 1e-12);
  up(Key::G);
  step();
  EXPECT_EQ(game->play.surrenderT, 0);
}

TEST_F(Play, RunSummaryHoldsEverythingAndIsGated) {
  {
    MutexLock lock(game->mu);
    game->notices.runSummary = std::make_shared<proto::RunSummaryMsg>();
    game->notices.runSummaryAt = t;
  }
  // The arrow is held as well as Enter, so an update that still read movement would record a line.
  down(Key::ArrowUp);
  tap(Key::Enter);
  EXPECT_TRUE(rawLines().empty()) << "no input while a summary is shown";
  {
    MutexLock lock(game->mu);
    EXPECT_TRUE(game->notices.runSummary) << "not dismissed in its first 0.8 s";
  }
  // With the step inside each tap, Escape arrives about 833 ms after the summary appeared, past
  // the 0.8 s gate.
  t += std::chrono::milliseconds(800);
  tap(Key::Escape);
  MutexLock lock(game->mu);
  EXPECT_FALSE(game->notices.runSummary);
  EXPECT_EQ(game->screen, screenGame) << "Escape closed the summary, not the game";
}

TEST_F(Play, WaysToTheOptions) {
  game->play.openShop = "smith";
  tap(Key::Escape);
  EXPECT_EQ(game->screen, screenGame) << "Escape belongs to the open shop";
  game->play.openShop.clear();
  // Without an update between the two taps the tracker would not see the key released, and the
  // second Escape would not count as a new press.
  step();  // Escape goes up
  tap(Key::Escape);
  EXPECT_EQ(game->screen, screenOptions);
  EXPECT_TRUE(game->menu.optFromGame);
  game->screen = screenGame;
  game->debug.debugOpts = true;
  step();
  EXPECT_EQ(game->screen, screenOptions);
  // Four updates ran. The two lines come from the Escape over the open shop and from the plain
  // step after it.
  EXPECT_EQ(rawLines().size(), 2u) << "the updates that opened the options sent nothing";
}

TEST_F(Play, InventoryOpenSendsOnlyTheSequence) {
  game->play.invOpen = true;
  // The held arrow gives the update something to suppress: neither its flag nor a predicted
  // velocity may appear while the inventory is open.
  down(Key::ArrowRight);
  step();
  auto lines = rawLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "{\"t\":\"input\",\"d\":{\"s\":1}}\n");
  EXPECT_EQ(game->play.locVX, 0);
}

TEST_F(Play, MuteByKeyAndByTheSoundIcon) {
  tap(Key::M);
  EXPECT_TRUE(game->settings.Muted);
  game->flushSettings();
  // The lookup answers only XDG_CONFIG_HOME, so the settings are read back from this test's own
  // folder and must have been written there by the flush.
  EXPECT_TRUE(loadSettings([this](const char* k) { return std::string(k) == "XDG_CONFIG_HOME" ? config : ""; }).Muted);
  engine::InputTracker click;
  click.Cursor(1210, 10);
  click.LeftButton(true);
  t += std::chrono::microseconds(16667);
  game->Update(click.Step());
  EXPECT_FALSE(game->settings.Muted);
}

TEST_F(Play, ScriptedMovementActsAsHeldKeysUntilItEnds) {
  snapshot();
  step();  // the camera jumps to the player
  {
    MutexLock lock(game->mu);
    game->debugMove = DebugMove{1, -1, t + std::chrono::milliseconds(50)};
  }
  // Drops the line of the camera step, so that at(0) below is the first scripted update.
  rawLines();
  step();
  auto in = sent<proto::Input>("input").at(0);
  EXPECT_TRUE(in.Right && in.Up);
  double x0;
  {
    MutexLock lock(game->mu);
    x0 = game->view.players.at("me").x;
  }
  EXPECT_GT(x0, 500) << "predicted at once";
  // Counting the step above, these updates run about 33, 50, 67 and 83 ms after the window was
  // set, so the last is well past its 50 ms.
  for (int i = 0; i < 4; ++i) step();
  in = sent<proto::Input>("input").back();
  EXPECT_FALSE(in.Right || in.Up) << "the window has ended";
}

}  // namespace
}  // namespace vantrel::client

namespace vantrel::client {
namespace {

TEST_F(Play, MusicFollowsTheFloorAndItsEnemies) {
  proto::StateMsg s;
  s.Dungeon = 3;
  s.Enemies.resize(2);
  s.Enemies[1].ID = "e2";
  game->handleState(s);
  step();
  EXPECT_EQ(game->music->State().cur, kTrackCombat);
  // The floor number stays 3, so the emptied enemy list alone has to change the track.
  s.Enemies.clear();
  game->handleState(s);
  step();
  EXPECT_EQ(game->music->State().cur, kTrackCamp);
}

}  // namespace
}  // namespace vantrel::client
