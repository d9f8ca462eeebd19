// The practice relay's world stepped directly: walking on the camp's grid, attunement at the
// stations, casts with their release rings and projectiles; and once over the wire, from a
// client's cast to its ring in a snapshot and the relay's log line.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/session/net.h"
#include "game/elements.h"
#include "game/spells.h"
#include "test_modes/relay_process.h"
#include "world/camp.h"
#include "world/world.h"

namespace vantrel::relay {
namespace {

// A step is a thirtieth of a second, so at the expected 150 units a second a walking body covers 5
// units per step. The 5 in the wall test's upper bound is this distance.
constexpr double kDt = 1.0 / 30;

class RelayWorld : public ::testing::Test {
 protected:
  World world{MakeCampWelcome()};

  // Join returns the connections that the new one pushes out, so an empty list means nobody was
  // displaced. The tests below start with account "ana" on connection 1 under the id "p1".
  void SetUp() override { ASSERT_TRUE(world.Join(1, "p1", "ana").empty()); }

  // Looks the player up by id, not by connection number, so it still works after a rejoin on
  // another connection under "p1". If the id is missing, the test is marked failed and a default
  // snapshot comes back, so the caller carries on.
  proto::PlayerSnap me() const {
    const proto::StateMsg st = world.Snapshot(0);
    for (const proto::PlayerSnap& p : st.Players) {
      if (p.ID == "p1") return p;
    }
    ADD_FAILURE() << "p1 is not in the snapshot";
    return {};
  }

  // Holds `h` until `done` holds (at most `limit` steps); returns the steps taken.
  int walk(Heading h, const std::function<bool(const proto::PlayerSnap&)>& done, int limit = 2000) {
    world.SetHeading(1, h);
    int n = 0;
    // The condition is checked before the first step, so a walk that is already done takes none.
    // Reaching the limit merely ends the loop; a walk that never arrived shows up in the caller's
    // own expectations.
    while (!done(me()) && n < limit) {
      world.Step(kDt);
      ++n;
    }
    // The extra step lets the cleared heading take effect, leaving the player standing. It is not
    // part of the returned count.
    world.SetHeading(1, {});
    world.Step(kDt);
    return n;
  }
};

TEST_F(RelayWorld, WalkingReportsSpeedFacingAndAnimation) {
  struct Case {
    Heading h;
    uint8_t dir;
    double fx, fy;
  };
  // Each component of a diagonal unit vector, about 0.707. A diagonal walk therefore still covers
  // 5 units a step, not 7.07.
  const double d = std::sqrt(0.5);
  const Case cases[] = {
      {{.right = true}, 3, 1, 0},
      {{.left = true}, 2, -1, 0},
      {{.down = true}, 0, 0, 1},
      {{.up = true}, 1, 0, -1},
      {{.up = true, .right = true}, 1, d, -d},  // a tie between the axes faces vertically
      {{.down = true, .left = true}, 0, -d, d},
  };
  // The cases share one world and come in opposite pairs, so each pair brings the player back to
  // where it started.
  for (const Case& c : cases) {
    const proto::PlayerSnap before = me();
    world.SetHeading(1, c.h);
    world.Step(kDt);
    const proto::PlayerSnap p = me();
    SCOPED_TRACE(int(c.dir));
    EXPECT_EQ(p.Anim, 1);
    EXPECT_EQ(p.Dir, c.dir);
    EXPECT_NEAR(p.FaceX, c.fx, 1e-12);
    EXPECT_NEAR(p.FaceY, c.fy, 1e-12);
    EXPECT_EQ(p.Speed, 150);
    // The distance is measured along the path, so the same 5 units hold for straight and diagonal
    // headings.
    EXPECT_NEAR(std::hypot(p.X - before.X, p.Y - before.Y), 150 * kDt, 1e-9);

    world.SetHeading(1, {});
    world.Step(kDt);
    const proto::PlayerSnap still = me();
    EXPECT_EQ(still.Anim, 0);
    EXPECT_EQ(still.Dir, c.dir) << "standing keeps the facing";
    EXPECT_EQ(still.X, p.X);
    EXPECT_EQ(still.Y, p.Y);
  }
}

TEST_F(RelayWorld, WallsStopTheBodyAtItsHalfSizeAndDiagonalsSlide) {
  // The yard's left wall is column 0: a body stops 14 units short of x = 64.
  world.SetHeading(1, {.left = true});
  // Ten seconds of walking, enough for up to 1500 units.
  for (int i = 0; i < 300; ++i) world.Step(kDt);
  const proto::PlayerSnap stopped = me();
  // Together with the next check this puts X between 78 and 83. The gap to the wall may be
  // anything shorter than one 5-unit step, since the body need not end flush against it.
  EXPECT_GE(stopped.X - 14, 64);
  EXPECT_LT(stopped.X - 14 - 5, 64) << "stopped a whole step early";
  EXPECT_EQ(stopped.Anim, 0) << "pushing against a wall is not walking";
  EXPECT_EQ(stopped.Dir, 2);
  EXPECT_TRUE(Walkable(world.Camp(), stopped.X, stopped.Y));

  world.SetHeading(1, {.up = true, .left = true});
  world.Step(kDt);
  const proto::PlayerSnap slid = me();
  // Only the blocked axis stops. The free axis keeps its diagonal share, 5 * 0.707 or about 3.54
  // units, and is not sped up to the full 5.
  EXPECT_EQ(slid.X, stopped.X);
  EXPECT_NEAR(stopped.Y - slid.Y, 150 * kDt * std::sqrt(0.5), 1e-9);
  EXPECT_EQ(slid.Anim, 1);
}

TEST_F(RelayWorld, StandingAtAStationAttunesItsElement) {
  const proto::PlayerSnap fresh = me();
  EXPECT_TRUE(fresh.UnlockedFrequencies.empty());
  // Levels are indexed by element number. Elements run from 1 to 8 and 0 means none, which makes
  // nine slots with the first unused.
  EXPECT_EQ(fresh.ElemLevels, std::vector<int64_t>(9, 0));
  EXPECT_EQ(fresh.Cooldowns.size(), 9u);

  // The water station (element 1) stands at (704, 576).
  walk({.up = true}, [](const proto::PlayerSnap& p) { return p.Y <= 578; });
  EXPECT_TRUE(me().UnlockedFrequencies.empty()) << "attuned from afar";
  // The last position before stopping was beyond 706 and a step is 5 units, so the walk ends
  // between 701 and 706, within 3 units of the station in x.
  walk({.left = true}, [](const proto::PlayerSnap& p) { return p.X <= 706; });
  proto::PlayerSnap p = me();
  EXPECT_EQ(p.UnlockedFrequencies, proto::Bytes{1});
  EXPECT_EQ(p.ElemLevels, (std::vector<int64_t>{0, 1, 0, 0, 0, 0, 0, 0, 0}));

  // Lingering does not repeat it; the fire station (element 2, at x 1088) adds its own.
  for (int i = 0; i < 10; ++i) world.Step(kDt);
  walk({.right = true}, [](const proto::PlayerSnap& p) { return p.X >= 1086; });
  p = me();
  EXPECT_EQ(p.UnlockedFrequencies, (proto::Bytes{1, 2}));
  EXPECT_EQ(p.ElemLevels, (std::vector<int64_t>{0, 1, 1, 0, 0, 0, 0, 0, 0}));

  // The account keeps what it attuned when it comes back on another connection.
  world.Leave(1);
  // The connection number is new but the id is again "p1", which is what me() searches for. The
  // frequencies come back through the account name.
  world.Join(2, "p1", "ana");
  EXPECT_EQ(me().UnlockedFrequencies, (proto::Bytes{1, 2}));
  EXPECT_EQ(me().ElemLevels.size(), 9u);
}

TEST_F(RelayWorld, APlayerWhoseInputsStopStandsStillUntilTheNextOne) {
  proto::Input in;
  in.Right = true;
  ASSERT_FALSE(world.SetInput(1, in));
  const proto::PlayerSnap start = me();
  // Seven steps (233 ms) on the last input's keys; with nothing more arriving, the eighth
  // (past 250 ms) stops it.
  for (int i = 0; i < 7; ++i) world.Step(kDt);
  const proto::PlayerSnap walked = me();
  EXPECT_NEAR(walked.X - start.X, 7 * 150 * kDt, 1e-9);
  EXPECT_EQ(walked.Anim, 1);
  for (int i = 0; i < 60; ++i) world.Step(kDt);
  const proto::PlayerSnap stood = me();
  EXPECT_EQ(stood.X, walked.X);
  EXPECT_EQ(stood.Anim, 0);
  // The next input walks it again.
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  EXPECT_NEAR(me().X - stood.X, 150 * kDt, 1e-9);
  // Inputs that keep coming keep it walking.
  const proto::PlayerSnap before = me();
  for (int i = 0; i < 30; ++i) {
    ASSERT_FALSE(world.SetInput(1, in));
    world.Step(kDt);
  }
  EXPECT_NEAR(me().X - before.X, 30 * 150 * kDt, 1e-9);

  // A world that runs faster than real time waits as many times longer.
  world.SetInputTimeout(8 * kInputTimeout);
  ASSERT_FALSE(world.SetInput(1, in));
  const proto::PlayerSnap fast = me();
  for (int i = 0; i < 30; ++i) world.Step(kDt);
  EXPECT_NEAR(me().X - fast.X, 30 * 150 * kDt, 1e-9);
}

TEST_F(RelayWorld, MeditatingAtAStationRaisesItsElementOnceAHold) {
  // At the water station (element 1, at (704, 576)), attuned at level 1.
  world.Place(1, 704, 576);
  world.Step(kDt);
  ASSERT_EQ(me().ElemLevels.at(1), 1);
  proto::Input in;
  auto hold = [&](uint8_t elem, double seconds) {
    in.MeditateElement = elem;
    for (double t = 0; t < seconds; t += kDt) {
      ASSERT_FALSE(world.SetInput(1, in));
      world.Step(kDt);
    }
  };
  // The fire key at the water station is no meditation.
  hold(2, 3);
  EXPECT_FALSE(me().Meditating);
  EXPECT_EQ(me().ElemLevels.at(2), 0);
  // The water key: shown at once, level 2 after level 1's time, and no more in the same hold.
  hold(1, 0.1);
  EXPECT_TRUE(me().Meditating);
  EXPECT_EQ(me().MeditateElem, 1);
  hold(1, game::ElementCooldown(1) - 0.2);
  EXPECT_EQ(me().ElemLevels.at(1), 1);
  hold(1, 0.2);
  EXPECT_EQ(me().ElemLevels.at(1), 2);
  hold(1, 4);
  EXPECT_EQ(me().ElemLevels.at(1), 2) << "one level a hold";
  // Letting go ends it; the next hold takes level 2's time.
  hold(0, kDt);
  EXPECT_FALSE(me().Meditating);
  hold(1, game::ElementCooldown(2) + kDt);
  EXPECT_EQ(me().ElemLevels.at(1), 3);
  // Away from the station nothing is shown and nothing rises; up to the last level at it.
  hold(0, kDt);
  world.Place(1, 704, 700);
  hold(1, 3);
  EXPECT_FALSE(me().Meditating);
  EXPECT_EQ(me().ElemLevels.at(1), 3);
  world.Place(1, 704, 576);
  for (int i = 0; i < 6; ++i) {
    hold(1, 2.7);
    hold(0, kDt);
  }
  EXPECT_EQ(me().ElemLevels.at(1), kMaxElemLevel);
  // A silent player stops meditating.
  hold(1, 0.1);
  ASSERT_TRUE(me().Meditating);
  for (int i = 0; i < 10; ++i) world.Step(kDt);
  EXPECT_FALSE(me().Meditating);
}

TEST_F(RelayWorld, LevelsGainedAndItemsPickedUpAreToastedWithTheGold) {
  // Attuning the four stations (30 experience each) and casting reach level 2 with its perk.
  for (const proto::StationInfo& st : world.Camp().Stations) {
    world.Place(1, st.X, st.Y);
    world.Step(kDt);
  }
  EXPECT_EQ(me().Level, 2);
  auto toasts = world.TakeToasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].first, 1);
  EXPECT_EQ(toasts[0].second.Toast, "Level 2 \xe2\x80\x94 Quick Study");
  EXPECT_EQ(toasts[0].second.Gold, me().Gold);
  EXPECT_TRUE(toasts[0].second.UpgradeID.empty());
  EXPECT_TRUE(world.TakeToasts().empty()) << "each toast is sent once";
  // Once the perks run out a level is toasted alone; an account without a player gets none.
  for (int i = 0; i < 2000 && me().Perks.size() < kPerkNames.size(); ++i) ASSERT_FALSE(world.Cast(1, proto::CastMsg{{2}, 0, 1, 0}));
  (void)world.TakeToasts();
  const int64_t level = me().Level;
  for (int i = 0; i < 2000 && me().Level == level; ++i) ASSERT_FALSE(world.Cast(1, proto::CastMsg{{2}, 0, 1, 0}));
  toasts = world.TakeToasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].second.Toast, "Level " + std::to_string(level + 1));
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{2}, 0, 1, 0}));
  world.Leave(1);
  EXPECT_TRUE(world.TakeToasts().empty());
}

TEST_F(RelayWorld, CastShowsOneReleaseRingInTheNextSnapshot) {
  const proto::PlayerSnap at = me();
  // Cast returns a value that tests true when the cast is refused, so ASSERT_FALSE means it was
  // accepted.
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{1, 4}, 1, 0, 1}));
  world.Step(kDt);
  proto::StateMsg st = world.Snapshot(1);
  ASSERT_EQ(st.CastFX.size(), 1u);
  EXPECT_EQ(st.CastFX[0], (proto::CastFX{at.X, at.Y, kCastRingRadius, 1, {1, 4}}));
  EXPECT_TRUE(st.Projectiles.empty()) << "only the shooting form makes a projectile";
  // The step before the snapshot did not remove the ring. It is gone once ClearEvents has run, so
  // events have to be cleared after the snapshot that carries them.
  world.ClearEvents();
  world.Step(kDt);
  EXPECT_TRUE(world.Snapshot(2).CastFX.empty());
}

TEST_F(RelayWorld, ShotFliesAlongTheAimAndExpires) {
  const proto::PlayerSnap at = me();
  const game::Spell bolt = game::LookupSpellForm(proto::Bytes{2}, 0).spell;
  // The aim has length 0.5 and is scaled to the unit vector (0.6, -0.8), so its length does not
  // change the shot's speed.
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{2}, 0, 0.3, -0.4}));
  ASSERT_EQ(world.Snapshot(0).Projectiles.size(), 1u);
  // One half-second step moves the shot by 0.5 * 0.6 = 0.3 of its speed in x and 0.5 * -0.8 = -0.4
  // of it in y.
  world.Step(0.5);
  proto::StateMsg st = world.Snapshot(1);
  ASSERT_EQ(st.Projectiles.size(), 1u);
  const proto::ProjectileSnap pr = st.Projectiles[0];
  EXPECT_NEAR(pr.VX, 0.6 * bolt.Speed, 1e-9);
  EXPECT_NEAR(pr.VY, -0.8 * bolt.Speed, 1e-9);
  EXPECT_NEAR(pr.X, at.X + 0.3 * bolt.Speed, 1e-9);
  EXPECT_NEAR(pr.Y, at.Y - 0.4 * bolt.Speed, 1e-9);
  EXPECT_EQ(pr.Age, 0.5);
  EXPECT_EQ(pr.Radius, bolt.Radius);
  EXPECT_EQ(pr.Elements, (proto::Bytes{2}));
  EXPECT_EQ(pr.Owner, "p1");
  const double life = bolt.Range / bolt.Speed;
  // Brings the age to 0.1 s short of the full life, where the shot must still fly. The 0.15 s step
  // after it ends 0.05 s past that life.
  world.Step(life - 0.6);
  EXPECT_EQ(world.Snapshot(2).Projectiles.size(), 1u);
  world.Step(0.15);
  EXPECT_TRUE(world.Snapshot(3).Projectiles.empty()) << "outlived its range";

  // Without an aim the shot follows the caster's facing.
  world.SetHeading(1, {.left = true});
  // A step of no duration applies the heading to the facing without moving the player.
  world.Step(0);
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{4}, 0, 0, 0}));
  st = world.Snapshot(4);
  ASSERT_EQ(st.Projectiles.size(), 1u);
  EXPECT_EQ(st.Projectiles[0].VX, -game::LookupSpellForm(proto::Bytes{4}, 0).spell.Speed);
  EXPECT_EQ(st.Projectiles[0].VY, 0);
  EXPECT_NE(st.Projectiles[0].ID, pr.ID);
}

TEST_F(RelayWorld, ShotEndsWhereWalkableGroundEnds) {
  // Straight down from the spawn point the yard's bottom wall starts at y = 1344.
  const proto::PlayerSnap at = me();
  const game::Spell jet = game::LookupSpellForm(proto::Bytes{1}, 0).spell;
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{1}, 0, 0, 2}));
  const double wallIn = (1344 - at.Y) / jet.Speed;
  // The wall must come before the end of the shot's range; otherwise its disappearance would not
  // show that the wall stopped it.
  ASSERT_LT(wallIn + 0.02, jet.Range / jet.Speed);
  double t = 0;
  // Stops at the last hundredth before the wall. With a wall at 0.335 s the loop ends at 0.33, and
  // the 0.02 s step below then carries the shot past it to 0.35.
  while (t + 0.01 < wallIn) {
    world.Step(0.01);
    t += 0.01;
    ASSERT_EQ(world.Snapshot(0).Projectiles.size(), 1u) << "at " << t << " s";
  }
  EXPECT_EQ(world.Snapshot(0).Projectiles[0].VX, 0);
  world.Step(0.02);
  EXPECT_TRUE(world.Snapshot(0).Projectiles.empty());
}

TEST_F(RelayWorld, MalformedCastsChangeNothing) {
  struct Case {
    int num;
    proto::CastMsg cast;
  };
  const Case cases[] = {
      {1, {{}, 0, 1, 0}},      // no elements
      {1, {{1}, 4, 1, 0}},     // no such form
      {1, {{1}, 99, 1, 0}},    // the failed-cast marker is not a form to ask for
      {1, {{0}, 0, 1, 0}},     // element "none"
      {1, {{2, 9}, 0, 1, 0}},  // past the last element
      {7, {{1}, 0, 1, 0}},     // no player on that connection
  };
  for (const Case& c : cases) EXPECT_TRUE(world.Cast(c.num, c.cast)) << DescribeCast("x", c.cast);
  // Gives anything a refused cast might have left behind the chance to appear in the snapshot.
  world.Step(kDt);
  const proto::StateMsg st = world.Snapshot(1);
  EXPECT_TRUE(st.CastFX.empty());
  EXPECT_TRUE(st.Projectiles.empty());
}

TEST(RelayCastLog, NamesTheCasterElementsAndForm) {
  EXPECT_EQ(DescribeCast("ana", {{1, 4}, 1, 0, 0}), "cast from ana: elements [1, 4] form 1");
  EXPECT_EQ(DescribeCast("bo", {{8}, 0, 0, 0}), "cast from bo: elements [8] form 0");
}

TEST_F(RelayWorld, AnAccountPlaysOnOneConnection) {
  EXPECT_EQ(world.Join(2, "p2", "bo"), std::vector<int>{});
  // The newer connection wins: Join names connection 1 as displaced, and the player count stays at
  // two.
  EXPECT_EQ(world.Join(3, "p1", "ana"), std::vector<int>{1});
  EXPECT_FALSE(world.Has(1));
  EXPECT_TRUE(world.Has(2));
  EXPECT_EQ(world.Snapshot(0).Players.size(), 2u);
}

TEST(RelayOverTheWire, CastReachesTheSnapshotsAndTheLog) {
  const std::string dir = std::string(VT_TEST_TMP) + "/relay-world-cast";
  std::filesystem::create_directories(dir);
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir);
  ASSERT_TRUE(relay) << relay.error().message;
  net::DialOptions o = client::SessionDialOptions();
  o.caFile = (*relay)->CaFile();
  Expected<std::shared_ptr<client::Net>> dialed = client::Net::Dial((*relay)->Address(), o);
  ASSERT_TRUE(dialed) << dialed.error().message;
  std::shared_ptr<client::Net> n = *dialed;

  // Guards the flag and the snapshots, which the callbacks fill from the loop threads while the
  // test waits on them.
  std::mutex m;
  std::condition_variable cv;
  bool welcomed = false;
  std::vector<proto::StateMsg> states;
  // Both callbacks are set before the loop threads start, so no early message goes unheard. They
  // refer to locals of this test, so the threads must be joined before it returns.
  n->OnWelcome = [&](const proto::Welcome&) {
    std::lock_guard<std::mutex> l(m);
    welcomed = true;
    cv.notify_all();
  };
  n->OnState = [&](const proto::StateMsg& st) {
    std::lock_guard<std::mutex> l(m);
    states.push_back(st);
    cv.notify_all();
  };
  std::thread reader([n] { (void)n->ReadLoop(); });
  std::thread snapshots([n] { (void)n->StateLoop(); });

  ASSERT_FALSE(n->SendRegister("caster", "pw"));
  {
    std::unique_lock<std::mutex> l(m);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] { return welcomed; }));
  }
  ASSERT_FALSE(n->SendCast({5}, 7, 1, 0));  // ignored: no such form
  // Messages of the wrong shape are refused one by one, and what follows them still counts.
  ASSERT_FALSE(n->send(proto::kMsgInput, proto::ItemStatSnap{"north", 1}));      // "s" is a number
  ASSERT_FALSE(n->send(proto::kMsgGateReady, proto::ShopResultMsg{"x", true, 1, 5, ""}));  // "g" is a string
  ASSERT_FALSE(n->send("warp", proto::Empty{}));
  // Sent last on purpose: its ring shows that the connection survived the refused messages, and
  // the log checks below count on the relay having handled those first.
  ASSERT_FALSE(n->SendCast({2, 3}, 0, 1, 0));
  proto::StateMsg withRing;
  {
    std::unique_lock<std::mutex> l(m);
    // Searches all the snapshots so far on each wake-up, because the ring may sit in an earlier
    // one than the newest. The match is copied out for the checks after the threads have ended.
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(10), [&] {
      for (const proto::StateMsg& st : states) {
        if (!st.CastFX.empty()) withRing = st;
      }
      return !withRing.CastFX.empty();
    }));
  }
  // Closing ends both loops, so it has to come before the joins. After them nothing else touches
  // the captured data and no lock is needed.
  n->Close();
  reader.join();
  snapshots.join();

  ASSERT_EQ(withRing.CastFX.size(), 1u);
  EXPECT_EQ(withRing.CastFX[0].Form, 0);
  EXPECT_EQ(withRing.CastFX[0].Elements, (proto::Bytes{2, 3}));
  // Form 0 is the shooting form, so the same cast yields a ring and a projectile, flying right
  // along the aim (1, 0).
  ASSERT_EQ(withRing.Projectiles.size(), 1u);
  EXPECT_GT(withRing.Projectiles[0].VX, 0);
  ASSERT_EQ(withRing.Players.size(), 1u);
  EXPECT_EQ(withRing.Players[0].Speed, 150);
  EXPECT_EQ(withRing.Players[0].ElemLevels.size(), 9u);

  (*relay)->Stop();
  const std::string log = (*relay)->Log();
  EXPECT_NE(log.find("cast from caster: elements [2, 3] form 0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("elements [5]"), std::string::npos) << "an ignored cast logged as accepted";
  EXPECT_NE(log.find("cast from caster ignored: form 7 does not exist"), std::string::npos) << log;
  EXPECT_NE(log.find("input from caster refused: "), std::string::npos) << log;
  EXPECT_NE(log.find("gate_ready from caster refused: "), std::string::npos) << log;
  EXPECT_NE(log.find("warp from caster refused: unknown message type"), std::string::npos) << log;
}

}  // namespace
}  // namespace vantrel::relay
