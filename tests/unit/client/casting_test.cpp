// Casting input: the queue rules, one cast per update, the sword's attack and throw timing, and
// the downed cast with its 121st and 181st updates and its misfire.
#include "play_fixture.h"

namespace vantrel::client {
namespace {

using engine::Key;

// Starts each test with one snapshot applied. queue() locks the game's mutex itself and returns a
// copy, so the tests call it before they take that lock for their own checks.
struct Casting : PlayFixture {
  void SetUp() override {
    PlayFixture::SetUp();
    snapshot();
    rawLines();
  }
  game::ElementList queue() {
    MutexLock lock(game->mu);
    return game->cast.elementQueue;
  }
};

TEST_F(Casting, LoadingRules) {
  tap(Key::Q);
  tap(Key::W);
  EXPECT_EQ(queue(), (game::ElementList{1, 4})) << "Q loads Water, W Lightning";
  tap(Key::E);
  EXPECT_EQ(queue(), (game::ElementList{1, 4})) << "a third element is ignored";
  tap(Key::Backspace);
  EXPECT_TRUE(queue().empty());
  tap(Key::Q);
  tap(Key::Q);
  EXPECT_EQ(queue(), (game::ElementList{1})) << "no element twice";
  tap(Key::Backspace);
  // Only element 2 is unlocked now, so Q, which loads 1, is refused and R is accepted.
  snapshot([](proto::PlayerSnap& p) { p.UnlockedFrequencies = {2}; });
  tap(Key::Q);
  tap(Key::R);
  EXPECT_EQ(queue(), (game::ElementList{2})) << "a locked element is ignored";
}

TEST_F(Casting, CastSendsTheQueueWithTheFacing) {
  snapshot([](proto::PlayerSnap& p) {
    p.FaceX = 0;
    p.FaceY = -1;
  });
  tap(Key::Q);
  tap(Key::W);
  rawLines();
  // Both cast keys go down before one update. The first one handled takes the whole queue, so only
  // one message may leave.
  down(Key::A);
  down(Key::S);
  step();
  auto casts = sent<proto::CastMsg>("cast");
  ASSERT_EQ(casts.size(), 1u) << "the second cast key finds the queue empty";
  EXPECT_EQ(casts[0].Elements, (proto::Bytes{1, 4}));
  EXPECT_EQ(casts[0].Form, 0);
  EXPECT_EQ(casts[0].AimX, 0);
  // The aim is the facing from the snapshot, (0, -1).
  EXPECT_EQ(casts[0].AimY, -1);
  EXPECT_TRUE(queue().empty());
  MutexLock lock(game->mu);
  EXPECT_TRUE(game->cast.hasCast);
}

TEST_F(Casting, EmptyQueueSendsNothing) {
  tap(Key::D);
  EXPECT_TRUE(sent<proto::CastMsg>("cast").empty());
  MutexLock lock(game->mu);
  EXPECT_FALSE(game->cast.hasCast);
}

TEST_F(Casting, SwordAttackAndThrow) {
  // Without the sword Space only dodges.
  tap(Key::Q);
  tap(Key::Space);
  step();
  EXPECT_EQ(queue(), (game::ElementList{1}));
  for (const auto& in : sent<proto::Input>("input")) EXPECT_FALSE(in.Attack);

  snapshot([](proto::PlayerSnap& p) { p.Equipped = 1; });
  // A 0.3 s press attacks (in the next update's input) and empties the queue.
  down(Key::Space);
  step();
  EXPECT_TRUE(queue().empty());
  for (int i = 0; i < 17; ++i) step();
  up(Key::Space);
  step();
  step();
  auto in = sent<proto::Input>("input");
  // The press update, 17 more and the two after the release make 20 inputs. The key was held for
  // 18 updates of 1/60 s, which is 0.3 s.
  ASSERT_EQ(in.size(), 20u);
  EXPECT_TRUE(in[0].Dodge && !in[0].Attack);
  EXPECT_TRUE(in[1].Attack);
  for (const auto& i : in) EXPECT_FALSE(i.Throw);

  // A 0.5 s press throws on release.
  down(Key::Space);
  step();
  // With the press update this makes 31 updates, just over 0.5 s. The release is noticed in the
  // next update, and the throw goes out with the input of the one after it, the last.
  for (int i = 0; i < 30; ++i) step();
  up(Key::Space);
  step();
  step();
  in = sent<proto::Input>("input");
  EXPECT_TRUE(in.back().Throw);
  EXPECT_FALSE(in[in.size() - 2].Throw);
}

struct DownedCasting : Casting {
  void SetUp() override {
    Casting::SetUp();
    snapshot([](proto::PlayerSnap& p) { p.Downed = true; });
  }
  // Returns a copy of the whole cast state, taken under the lock, so a test can read it without
  // holding the mutex.
  CastState state() {
    MutexLock lock(game->mu);
    return game->cast;
  }
};

TEST_F(DownedCasting, ElementOnThe121stUpdateCastOnThe181st) {
  down(Key::R);
  step();  // starts the hold
  for (int i = 0; i < 120; ++i) step();
  EXPECT_TRUE(queue().empty()) << "120 sums of 1/60 stay just below 2";
  step();
  EXPECT_EQ(queue(), (game::ElementList{2})) << "Fire on the 121st update";
  // The hold ends by itself once the element is loaded, although R is still down.
  EXPECT_EQ(state().dcKind, 0);
  up(Key::R);
  down(Key::F);
  step();  // starts the cast hold
  EXPECT_EQ(state().dcKind, 2);
  // The update that starts the hold adds no time, and 180 sums of 1/60 do not yet reach 3, so
  // nothing is sent until one more update.
  for (int i = 0; i < 180; ++i) step();
  EXPECT_TRUE(sent<proto::CastMsg>("cast").empty());
  step();  // the 181st
  auto casts = sent<proto::CastMsg>("cast");
  ASSERT_EQ(casts.size(), 1u);
  EXPECT_EQ(casts[0].Elements, (proto::Bytes{2}));
  // A downed cast is sent with form 3, a standing one with form 0.
  EXPECT_EQ(casts[0].Form, 3);
  EXPECT_TRUE(queue().empty());
  MutexLock lock(game->mu);
  EXPECT_FALSE(game->cast.hasCast) << "a downed cast does not count";
}

TEST_F(DownedCasting, EarlyReleaseMisfires) {
  {
    MutexLock lock(game->mu);
    game->cast.elementQueue = {2};
  }
  down(Key::F);
  // The first update only starts the hold, so 174 of them count: 174 / 60 = 2.9, short of the 3
  // seconds a cast needs.
  for (int i = 0; i < 175; ++i) step();  // 2.9 s
  up(Key::F);
  step();
  EXPECT_TRUE(sent<proto::CastMsg>("cast").empty());
  EXPECT_EQ(state().dcKind, 0);
  EXPECT_EQ(queue(), (game::ElementList{2})) << "the misfire keeps the queue";
  MutexLock lock(game->mu);
  ASSERT_EQ(game->view.fx.size(), 12u);
  EXPECT_EQ(game->view.fx[0].from, "f");
  // For a rnd of 0.5 the two expected values would be 135 and 5.5.
  EXPECT_NEAR(game->view.fx[0].faceX, 90 * rnd + 90, 1e-9);
  EXPECT_NEAR(game->view.fx[0].rng, 3 * rnd + 4, 1e-9);
  EXPECT_GT(game->view.shakeTime, 0);
}

TEST_F(DownedCasting, EmptyQueueCastKeyDoesNothingAndStandingUpEndsTheHold) {
  // With nothing queued the cast key starts no hold, so dcKind stays 0. An element key starts a
  // hold of kind 1.
  down(Key::A);
  step();
  EXPECT_EQ(state().dcKind, 0);
  up(Key::A);
  down(Key::Q);
  step();
  EXPECT_EQ(state().dcKind, 1);
  // Q is still down here, so it is the snapshot and not a release that ends the hold.
  snapshot([](proto::PlayerSnap& p) { p.Downed = false; });
  step();
  EXPECT_EQ(state().dcKind, 0);
  MutexLock lock(game->mu);
  EXPECT_TRUE(game->view.fx.empty()) << "no misfire when the player is up again";
}

}  // namespace
}  // namespace vantrel::client
