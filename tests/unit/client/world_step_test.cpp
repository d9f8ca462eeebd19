/*
 * Checks the per-update side of the world view: ageEffects runs down shakes and flashes,
 * updateHitParticles and updateFloatNums move and expire sparks and numbers, and moveWorld moves
 * entities and the camera and drops old effects. Time comes in as arguments or through a fixed
 * clock, and effects are born at kT0 minus an age, so the expiry limits can be tested to the
 * millisecond. The Move fixture keeps the view and camera between steps, which the follow and
 * trail tests rely on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/world/predict.h"
#include "client/world/world_view.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;

constexpr double kDt = 1.0 / 60;
const TimePoint kT0 = TimePoint{} + 1000s;

// The timer loses 2.2 / 60 per update, faster than real time: 0.12 goes to about 0.083, 0.047 and
// 0.01. The fourth update would pass zero, so it ends the shake and clears intensity and offsets.
TEST(AgeEffects, ShakeOfATwelfthSecondLastsThreeUpdates) {
  WorldView w;
  Clock clock = Clock::Fixed(kT0, 7);
  w.shakeTime = 0.12;
  w.shakeIntensity = 10;
  double expectTime = 0.12;
  for (int i = 0; i < 3; ++i) {
    ageEffects(w, clock, kDt);
    expectTime -= 0.03666666666666667;
    EXPECT_NEAR(w.shakeTime, expectTime, 1e-12) << "update " << i;
    // A draw moved to the range -0.5 to 0.5 and doubled is at most 1 in size, so the offset cannot
    // exceed intensity times the time left after this update.
    const double bound = 10 * w.shakeTime;
    EXPECT_TRUE(w.shakeOffX != 0 || w.shakeOffY != 0) << "update " << i;
    EXPECT_LE(std::abs(w.shakeOffX), bound);
    EXPECT_LE(std::abs(w.shakeOffY), bound);
  }
  ageEffects(w, clock, kDt);
  EXPECT_EQ(w.shakeTime, 0);
  EXPECT_EQ(w.shakeIntensity, 0);
  EXPECT_EQ(w.shakeOffX, 0);
  EXPECT_EQ(w.shakeOffY, 0);
}

TEST(AgeEffects, ShakeOffsetsUseTwoDrawsScaledByIntensityAndTime) {
  WorldView w;
  Clock clock = Clock::Fixed(kT0);
  const double seq[] = {0.9, 0.2};
  int k = 0;
  clock.random = [&] { return seq[k++ % 2]; };
  w.shakeTime = 0.5;
  w.shakeIntensity = 4;
  ageEffects(w, clock, kDt);
  const double t = 0.5 - 0.03666666666666667;
  // Draws of 0.9 and 0.2 become 0.4 and -0.3 around the middle. The time used is the one already
  // reduced by this update.
  EXPECT_DOUBLE_EQ(w.shakeOffX, 0.4 * 2 * 4 * t);
  EXPECT_DOUBLE_EQ(w.shakeOffY, -0.3 * 2 * 4 * t);

  // No shake running: stale offsets are cleared and nothing is drawn.
  w.shakeTime = 0;
  w.shakeOffX = w.shakeOffY = 3;
  ageEffects(w, clock, kDt);
  EXPECT_EQ(w.shakeOffX, 0);
  EXPECT_EQ(w.shakeOffY, 0);
  EXPECT_EQ(k, 2);
}

// The failure flash runs at 1.8 times real time, losing 0.03 per update, while the fanfare loses
// plain kDt. The second update would take both below zero, so they stop at 0.
TEST(AgeEffects, FlashTimersRunDownToZero) {
  WorldView w;
  Clock clock = Clock::Fixed(kT0);
  w.failureFlashTime = 0.05;
  w.bossFanfareTime = 0.02;
  ageEffects(w, clock, kDt);
  EXPECT_NEAR(w.failureFlashTime, 0.02, 1e-12);
  EXPECT_NEAR(w.bossFanfareTime, 0.02 - kDt, 1e-12);
  ageEffects(w, clock, kDt);
  EXPECT_EQ(w.failureFlashTime, 0);
  EXPECT_EQ(w.bossFanfareTime, 0);
}

TEST(AgeEffects, SparksAndNumbersMoveThenExpire) {
  WorldView w;
  w.hitParticles = {
      hitParticle{0, 0, 60, -120, 1, 2, 3, kT0 - 300ms, 0.4},
      hitParticle{5, 5, 1, 1, 0, 0, 0, kT0 - 400ms, 0.4},  // just expired
  };
  w.floatNums = {
      floatNum{0, 0, 50, -60, 12, 0, 0, 0, false, kT0 - 849ms, 0.85},
      floatNum{0, 0, 50, -60, 12, 0, 0, 0, false, kT0 - 850ms, 0.85},
      floatNum{9, 9, 0, 0, 90, 0, 0, 0, true, kT0 - 1s, 1.1},
  };
  // An age equal to the life counts as expired, so the 400 ms spark goes. The other moves 60 * 0.5
  // = 30 and then its velocity is scaled by 0.02 to the power of the step, here the square root.
  updateHitParticles(w, kT0, 0.5);
  ASSERT_EQ(w.hitParticles.size(), 1u);
  const auto& p = w.hitParticles[0];
  EXPECT_DOUBLE_EQ(p.x, 30);  // the velocity before damping
  EXPECT_DOUBLE_EQ(p.y, -60);
  EXPECT_NEAR(p.vx, 60 * std::sqrt(0.02), 1e-9);
  EXPECT_NEAR(p.vy, -120 * std::sqrt(0.02), 1e-9);

  updateFloatNums(w, kT0, 0.5);
  ASSERT_EQ(w.floatNums.size(), 2u);
  // Numbers drift at a fiftieth of vx, which gives 0.5 here. The two velocities are damped at
  // different rates, 0.08 sideways and 0.15 upwards per second.
  EXPECT_DOUBLE_EQ(w.floatNums[0].x, 50 * 0.5 * 0.02);
  EXPECT_DOUBLE_EQ(w.floatNums[0].y, 0) << "the rise is worked out when drawing";
  EXPECT_NEAR(w.floatNums[0].vx, 50 * std::sqrt(0.08), 1e-9);
  EXPECT_NEAR(w.floatNums[0].vy, -60 * std::sqrt(0.15), 1e-9);
  EXPECT_TRUE(w.floatNums[1].crit) << "the survivors keep their order";
}

struct Move : ::testing::Test {
  WorldView w;
  WalkGrid grid;
  double camX = 0, camY = 0;

  // The two zeros are the movement keys, none held, so the local player is only pulled towards its
  // target.
  void step(TimePoint now = kT0) { moveWorld(w, "me", grid, 0, 0, camX, camY, now, kDt); }

  // x and y are the drawn position, tx and ty the target. Tests keep the returned reference while
  // adding further players, so the container must not move its records when it grows.
  viewPlayer& addPlayer(const std::string& id, double x, double y, double tx, double ty) {
    viewPlayer& v = w.players[id];
    v.x = x;
    v.y = y;
    v.tx = tx;
    v.ty = ty;
    return v;
  }
};

TEST_F(Move, PlayersAndEnemiesCloseAQuarterOfTheGap) {
  viewPlayer& other = addPlayer("other", 0, 0, 100, -40);
  other.animTime = 1;
  viewPlayer& me = addPlayer("me", 0, 0, 10, 0);
  viewEnemy& e = w.enemies["e"];
  e.tx = 8;
  step();
  EXPECT_DOUBLE_EQ(other.x, 25);
  EXPECT_DOUBLE_EQ(other.y, -10);
  EXPECT_DOUBLE_EQ(other.animTime, 1 + kDt);
  EXPECT_DOUBLE_EQ(me.x, 1.2) << "the local player is predicted: 12 % of the gap";
  EXPECT_DOUBLE_EQ(me.animTime, kDt);
  EXPECT_DOUBLE_EQ(e.x, 2);
  EXPECT_DOUBLE_EQ(e.animTime, kDt);
}

TEST_F(Move, LocalPlayerWalksWhereTheKeysPoint) {
  viewPlayer& me = addPlayer("me", 50, 50, 50, 50);
  moveWorld(w, "me", grid, 0, 1, camX, camY, kT0, kDt);
  EXPECT_DOUBLE_EQ(me.x, 50);
  // The walk comes first, 2.5 down to 52.5, and then 12 % of the gap back to the target at 50 is
  // closed, leaving 52.2.
  EXPECT_NEAR(me.y, 52.5 - 2.5 * 0.12, 1e-9);
}

// The step without a local player must not use up the one jump. After the jump the camera closes
// 22 % of the gap per step: 300 to 322.
TEST_F(Move, CameraJumpsToTheLocalPlayerOnceThenFollows) {
  step();
  EXPECT_EQ(camX, 0) << "no local player yet: the camera stays";
  viewPlayer& me = addPlayer("me", 300, 200, 300, 200);
  step();
  EXPECT_DOUBLE_EQ(camX, 300);
  EXPECT_DOUBLE_EQ(camY, 200);
  // Position and target are moved together, so prediction leaves the player still and only the
  // camera has a gap to close.
  me.x = me.tx = 400;
  step();
  EXPECT_DOUBLE_EQ(camX, 300 + 100 * 0.22);
  EXPECT_DOUBLE_EQ(camY, 200);
}

TEST_F(Move, ProjectilesFlyAndKeepTwelveTrailPoints) {
  viewProjectile& p = w.projectiles["p"];
  p.snap.VX = 600;
  p.tx = 40;
  step();
  // Ten units of flight, then 18 % of the way to the target flown on as far.
  EXPECT_DOUBLE_EQ(p.x, 10 + (50 - 10) * 0.18);
  ASSERT_EQ(p.trail.size(), 1u);
  EXPECT_EQ(p.trail[0], (TrailPoint{p.x, 0}));
  // Makes 21 steps in all, more than the trail holds, so the oldest points have to go.
  for (int i = 0; i < 20; ++i) step();
  ASSERT_EQ(p.trail.size(), 12u);
  EXPECT_EQ(p.trail.back().x, p.x);
  EXPECT_LT(p.trail.front().x, p.trail.back().x);
}

// Each record's x is its age, so the lists show who survived. Swings last below 250 ms and casts
// below 600 ms; beams outlive 250 ms but not 599. The young entry at the end must stay last, which
// shows that removal keeps the order.
TEST_F(Move, ExpiredSwingsCastsAndBeamsAreDroppedInOrder) {
  for (int ms : {100, 249, 250, 599, 600, 10}) {
    w.fx.push_back(viewFX{static_cast<double>(ms), 0, 0, 0, 0, "", kT0 - std::chrono::milliseconds(ms)});
    w.castFX.push_back(viewCastFX{static_cast<double>(ms), 0, 0, 0, {}, kT0 - std::chrono::milliseconds(ms)});
    w.beamFX.push_back(viewBeamFX{static_cast<double>(ms), 0, 0, 0, 0, 0, {}, kT0 - std::chrono::milliseconds(ms)});
  }
  step();
  auto xs = [](const auto& list) {
    std::vector<double> out;
    for (const auto& r : list) out.push_back(r.x);
    return out;
  };
  EXPECT_EQ(xs(w.fx), (std::vector<double>{100, 249, 10}));
  EXPECT_EQ(xs(w.castFX), (std::vector<double>{100, 249, 250, 599, 10}));
  EXPECT_EQ(xs(w.beamFX), (std::vector<double>{100, 249, 250, 10}));
}

}  // namespace
}  // namespace vantrel::client
