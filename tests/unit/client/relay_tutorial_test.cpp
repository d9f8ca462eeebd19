// The practice relay's tutorial vault and status values: a new account starts in a vault of
// its own, attuning the four frequencies there moves it to the camp with the camp's welcome a
// moment later, players of different places never see each other, and level, experience,
// perks and health follow what the player does; stepped directly and once over the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/session/net.h"
#include "game/spells.h"
#include "test_modes/relay_process.h"
#include "world/camp.h"
#include "world/vault.h"
#include "world/world.h"

namespace vantrel::relay {
namespace {

using namespace std::chrono_literals;

constexpr double kDt = 1.0 / 30;

// The vault's stations in the order a walk from the spawn point meets them: 3, 1, 2, 4.
proto::Bytes circuitOrder() { return {3, 1, 2, 4}; }

proto::StationInfo stationOf(const proto::Welcome& map, uint8_t elem) {
  for (const proto::StationInfo& st : map.Stations) {
    if (st.Elem == elem) return st;
  }
  ADD_FAILURE() << "no station of element " << int(elem);
  return {};
}

class RelayTutorial : public ::testing::Test {
 protected:
  World world{MakeCampWelcome(), MakeVaultWelcome()};

  proto::PlayerSnap player(int num) const {
    const proto::StateMsg st = world.SnapshotFor(0, num);
    for (const proto::PlayerSnap& p : st.Players) {
      if (p.ID == "p" + std::to_string(num)) return p;
    }
    ADD_FAILURE() << "p" << num << " is not in its own snapshot";
    return {};
  }
  std::vector<std::string> seenBy(int num) const {
    std::vector<std::string> ids;
    for (const proto::PlayerSnap& p : world.SnapshotFor(0, num).Players) ids.push_back(p.ID);
    return ids;
  }

  // Walks the player of `num` to (x, y), first along x, then along y.
  void walkTo(int num, double x, double y) {
    for (int axis = 0; axis < 2; ++axis) {
      for (int n = 0; n < 1000; ++n) {
        const proto::PlayerSnap p = player(num);
        const double d = axis == 0 ? x - p.X : y - p.Y;
        if (std::abs(d) <= 2.5) break;
        Heading h;
        if (axis == 0) {
          (d > 0 ? h.right : h.left) = true;
        } else {
          (d > 0 ? h.down : h.up) = true;
        }
        world.SetHeading(num, h);
        world.Step(kDt);
      }
    }
    world.SetHeading(num, {});
    const proto::PlayerSnap p = player(num);
    EXPECT_NEAR(p.X, x, 2.5) << "blocked on the way";
    EXPECT_NEAR(p.Y, y, 2.5) << "blocked on the way";
  }
  // Walks the player of `num` to the vault's stations, in circuit order, until `count` are attuned.
  void attuneInVault(int num, size_t count) {
    const proto::Welcome vault = MakeVaultWelcome();
    for (size_t i = 0; i < count; ++i) {
      const proto::StationInfo st = stationOf(vault, circuitOrder()[i]);
      walkTo(num, st.X, st.Y);
    }
  }
  // Steps for `seconds`; returns the moves the world reported on the way.
  std::vector<int> stepFor(double seconds) {
    std::vector<int> moves;
    for (double t = 0; t < seconds - 1e-9; t += kDt) {
      world.Step(kDt);
      for (int m : world.TakeMoves()) moves.push_back(m);
    }
    return moves;
  }
  // Joins "p<num>" of `user`, walks it through the vault and waits for its move to the camp.
  void finishTutorial(int num, const std::string& user) {
    world.Join(num, "p" + std::to_string(num), user);
    attuneInVault(num, 4);
    EXPECT_EQ(stepFor(kVaultExitDelay + 0.1), std::vector<int>{num});
    EXPECT_FALSE(world.InVault(num));
  }
};

TEST_F(RelayTutorial, NewAccountStartsInItsVault) {
  ASSERT_TRUE(world.Join(1, "p1", "ana").empty());
  EXPECT_TRUE(world.InVault(1));
  const proto::Welcome w = world.WelcomeFor(1);
  EXPECT_EQ(w.ID, "p1");
  EXPECT_TRUE(w.Tutorial);
  EXPECT_EQ(w.Walk.size(), static_cast<size_t>(w.Cols * w.Rows));
  EXPECT_NE(w.Walk, world.Camp().Walk) << "the vault is a map of its own";
  EXPECT_TRUE(w.Vendors.empty());
  EXPECT_EQ(w.Upgrades, world.Camp().Upgrades) << "the catalogue is the same everywhere";
  ASSERT_EQ(w.Stations.size(), 4u);
  for (uint8_t e = 1; e <= 4; ++e) EXPECT_TRUE(Walkable(w, stationOf(w, e).X, stationOf(w, e).Y)) << int(e);

  // The spawn point is open floor, out of every station's reach, with room to walk either way.
  const proto::PlayerSnap p = player(1);
  EXPECT_EQ(p.X, kVaultSpawnX);
  EXPECT_EQ(p.Y, kVaultSpawnY);
  for (const proto::StationInfo& st : w.Stations) EXPECT_GT(std::hypot(p.X - st.X, p.Y - st.Y), kStationReach);
  for (double dx : {-200.0, 200.0}) EXPECT_TRUE(Walkable(w, p.X + dx, p.Y)) << dx;
  world.Step(kDt);
  EXPECT_TRUE(player(1).UnlockedFrequencies.empty());
  EXPECT_TRUE(world.TakeMoves().empty());
}

TEST_F(RelayTutorial, AttuningTheFourMovesThePlayerToTheCampAfterTheDelay) {
  world.Join(1, "p1", "ana");
  attuneInVault(1, 3);
  EXPECT_EQ(player(1).UnlockedFrequencies, (proto::Bytes{3, 1, 2}));
  EXPECT_TRUE(stepFor(2).empty()) << "three frequencies do not end the tutorial";

  // From the third station straight down to the fourth, stopping on the step that attunes it.
  world.SetHeading(1, {.down = true});
  for (int n = 0; n < 100 && player(1).UnlockedFrequencies.size() < 4; ++n) world.Step(kDt);
  world.SetHeading(1, {});
  EXPECT_EQ(player(1).UnlockedFrequencies, (proto::Bytes{3, 1, 2, 4}));
  // Still in the vault for the delay, so the fourth frequency shows there first.
  EXPECT_TRUE(stepFor(kVaultExitDelay - 0.1).empty());
  EXPECT_TRUE(world.InVault(1));
  EXPECT_EQ(stepFor(0.2), std::vector<int>{1});
  EXPECT_FALSE(world.InVault(1));

  proto::Welcome camp = world.Camp();
  camp.ID = "p1";
  EXPECT_EQ(world.WelcomeFor(1), camp) << "the camp's welcome, without the tutorial flag";
  EXPECT_FALSE(camp.Tutorial);
  const proto::PlayerSnap p = player(1);
  double sx = 0, sy = 0;
  SpawnPoint(0, sx, sy);
  EXPECT_EQ(p.X, sx);
  EXPECT_EQ(p.Y, sy);
  EXPECT_EQ(p.UnlockedFrequencies, (proto::Bytes{3, 1, 2, 4}));
  ASSERT_EQ(world.Snapshot(0).Players.size(), 1u) << "the camp's snapshot lists the player";
  EXPECT_TRUE(stepFor(3).empty()) << "moved once";

  // The player walks on the camp's grid now: the camp's left wall stops it, not the vault's.
  world.SetHeading(1, {.left = true});
  stepFor(8);
  EXPECT_NEAR(player(1).X, 64 + kBodyHalfSize, 5);
}

TEST_F(RelayTutorial, ComingBackFollowsWhetherTheTutorialWasFinished) {
  // ana leaves after two stations: back in her vault, at its spawn point, with both kept.
  world.Join(1, "p1", "ana");
  attuneInVault(1, 2);
  world.Leave(1);
  world.Join(2, "p2", "ana");
  EXPECT_TRUE(world.InVault(2));
  EXPECT_TRUE(world.WelcomeFor(2).Tutorial);
  EXPECT_EQ(player(2).X, kVaultSpawnX);
  EXPECT_EQ(player(2).UnlockedFrequencies, (proto::Bytes{3, 1}));

  // bo leaves during the delay after the fourth station: the tutorial counts as finished.
  world.Join(3, "p3", "bo");
  attuneInVault(3, 4);
  world.Step(kDt);
  world.Leave(3);
  EXPECT_TRUE(stepFor(kVaultExitDelay + 0.1).empty()) << "a connection that left gets no welcome";
  world.Join(4, "p4", "bo");
  EXPECT_FALSE(world.InVault(4));
  EXPECT_FALSE(world.WelcomeFor(4).Tutorial);

  // So does one that finished and logs in again later, here on a newer connection that takes over.
  world.Join(5, "p5", "bo");
  EXPECT_FALSE(world.InVault(5));
  EXPECT_TRUE(stepFor(1).empty());
}

TEST_F(RelayTutorial, PlayersSeeOnlyTheirOwnPlace) {
  finishTutorial(1, "ana");  // in the camp
  finishTutorial(2, "bo");   // in the camp
  world.Join(3, "p3", "cy");  // in cy's vault
  world.Join(4, "p4", "dee");  // in dee's vault, at the same spot as cy in hers

  EXPECT_EQ(seenBy(1), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(seenBy(2), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(seenBy(3), std::vector<std::string>{"p3"});
  EXPECT_EQ(seenBy(4), std::vector<std::string>{"p4"});
  EXPECT_NE(world.PlaceOf(3), world.PlaceOf(4));
  EXPECT_EQ(world.PlaceOf(1), world.PlaceOf(2));

  // Casts show only in the caster's place.
  ASSERT_FALSE(world.Cast(3, proto::CastMsg{{1}, 0, 1, 0}));
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{2}, 3, 0, 0}));  // a burst around the caster, no projectile
  world.Step(kDt);
  const proto::StateMsg cy = world.SnapshotFor(1, 3), dee = world.SnapshotFor(1, 4), camp = world.SnapshotFor(1, 1);
  ASSERT_EQ(cy.Projectiles.size(), 1u);
  EXPECT_EQ(cy.Projectiles[0].Owner, "p3");
  ASSERT_EQ(cy.CastFX.size(), 1u);
  EXPECT_EQ(cy.CastFX[0].Elements, proto::Bytes{1});
  EXPECT_TRUE(dee.Projectiles.empty());
  EXPECT_TRUE(dee.CastFX.empty());
  EXPECT_TRUE(camp.Projectiles.empty());
  ASSERT_EQ(camp.CastFX.size(), 1u);
  EXPECT_EQ(camp.CastFX[0].Elements, proto::Bytes{2});

  // A shot in the vault ends at the vault's walls: straight down from the spawn point the
  // bottom wall starts at y = 832, where the camp's ground would go on.
  world.ClearEvents();
  const game::Spell jet = game::LookupSpellForm(proto::Bytes{1}, 0).spell;
  stepFor(jet.Range / jet.Speed);
  ASSERT_TRUE(world.SnapshotFor(2, 3).Projectiles.empty());
  ASSERT_FALSE(world.Cast(3, proto::CastMsg{{1}, 0, 0, 1}));
  stepFor(0.25);
  ASSERT_EQ(world.SnapshotFor(3, 3).Projectiles.size(), 1u);
  EXPECT_TRUE(OnGround(world.Camp(), kVaultSpawnX, 832 + 40));
  stepFor(0.15);
  EXPECT_TRUE(world.SnapshotFor(4, 3).Projectiles.empty()) << "flew through the vault's wall";
}

TEST_F(RelayTutorial, StatusValuesFollowAttunementsCastsAndUpgrades) {
  world.Join(1, "p1", "ana");
  proto::PlayerSnap p = player(1);
  EXPECT_EQ(p.Level, 1);
  EXPECT_EQ(p.XP, 0);
  EXPECT_EQ(p.XPNext, 100);
  EXPECT_EQ(p.HP, 100);
  EXPECT_EQ(p.MaxHP, 100);
  EXPECT_TRUE(p.Perks.empty());

  // A first attunement gives experience; lingering at the station gives no more.
  attuneInVault(1, 1);
  stepFor(1);
  EXPECT_EQ(player(1).XP, kAttuneXP);
  // An accepted cast gives experience, a refused one none.
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{3}, 1, 0, 0}));
  ASSERT_TRUE(world.Cast(1, proto::CastMsg{{3}, 9, 0, 0}));
  EXPECT_EQ(player(1).XP, kAttuneXP + kCastXP);

  // The four frequencies reach level 2; the surplus carries over; the first perk comes with it.
  attuneInVault(1, 4);
  p = player(1);
  EXPECT_EQ(p.Level, 2);
  EXPECT_EQ(p.XP, 4 * kAttuneXP + kCastXP - 100);
  EXPECT_EQ(p.XPNext, 200);
  EXPECT_EQ(p.Perks, std::vector<std::string>{kPerkNames[0]});

  // Nothing is sold in the vault, however much gold there is.
  const proto::ShopResultMsg refused = world.Buy(1, "plating");
  EXPECT_FALSE(refused.OK);
  EXPECT_EQ(refused.Toast, "Nobody sells that here");
  EXPECT_EQ(refused.Gold, kStartGold);

  // In the camp, plating raises health by the catalogue's 10 a level; the player stays at full.
  EXPECT_EQ(stepFor(kVaultExitDelay + 0.1), std::vector<int>{1});
  const proto::VendorInfo& forge = world.Camp().Vendors[0];
  walkTo(1, 896, player(1).Y);  // through the gap in the low wall
  walkTo(1, 896, forge.Y);
  walkTo(1, forge.X + 60, forge.Y);
  ASSERT_TRUE(world.Buy(1, "plating").OK);
  ASSERT_TRUE(world.Buy(1, "plating").OK);
  p = player(1);
  EXPECT_EQ(p.MaxHP, 120);
  EXPECT_EQ(p.HP, 120);

  // Casting on: 2100 experience in all reaches level 7; the five perks run out at level 6.
  const int64_t soFar = 100 + p.XP;
  for (int64_t xp = soFar; xp < 2100; xp += kCastXP) ASSERT_FALSE(world.Cast(1, proto::CastMsg{{1}, 1, 0, 0}));
  p = player(1);
  EXPECT_EQ(p.Level, 7);
  EXPECT_EQ(p.XP, 0);
  EXPECT_EQ(p.XPNext, 700);
  EXPECT_EQ(p.Perks, std::vector<std::string>(kPerkNames.begin(), kPerkNames.end()));

  // The account keeps all of it on its next connection.
  world.Leave(1);
  world.Join(2, "p2", "ana");
  const proto::PlayerSnap back = player(2);
  EXPECT_EQ(back.Level, 7);
  EXPECT_EQ(back.Perks.size(), kPerkNames.size());
  EXPECT_EQ(back.MaxHP, 120);
}

// Everything one Net delivered.
struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<proto::Welcome> welcomes;
  std::vector<proto::StateMsg> states;

  void Wire(client::Net& n) {
    n.OnWelcome = [this](const proto::Welcome& w) {
      std::lock_guard<std::mutex> l(m);
      welcomes.push_back(w);
      cv.notify_all();
    };
    n.OnState = [this](const proto::StateMsg& st) {
      std::lock_guard<std::mutex> l(m);
      states.push_back(st);
      cv.notify_all();
    };
  }
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, timeout, done);
  }
};

// A session with both loops running; closes and joins them when dropped.
struct Client {
  std::shared_ptr<client::Net> net;
  Received got;
  std::thread reader, snapshots;

  explicit Client(const RelayProcess& relay) {
    net::DialOptions o = client::SessionDialOptions();
    o.caFile = relay.CaFile();
    Expected<std::shared_ptr<client::Net>> dialed = client::Net::Dial(relay.Address(), o);
    if (!dialed) {
      ADD_FAILURE() << dialed.error().message;
      return;
    }
    net = *dialed;
    got.Wire(*net);
    reader = std::thread([n = net] { (void)n->ReadLoop(); });
    snapshots = std::thread([n = net] { (void)n->StateLoop(); });
  }
  ~Client() {
    if (net) net->Close();
    if (reader.joinable()) reader.join();
    if (snapshots.joinable()) snapshots.join();
  }
};

TEST(RelayTutorialOverTheWire, VaultThenCampWelcomeAndEachPlaceAlone) {
  const std::string dir = std::string(VT_TEST_TMP) + "/relay-tutorial";
  std::filesystem::remove_all(dir);
  Expected<std::unique_ptr<RelayProcess>> relay = RelayProcess::Start(dir);
  ASSERT_TRUE(relay) << relay.error().message;

  auto other = std::make_unique<Client>(**relay);
  auto c = std::make_unique<Client>(**relay);
  ASSERT_TRUE(other->net && c->net);
  ASSERT_FALSE(other->net->SendRegister("bystander", "pw"));
  ASSERT_TRUE(other->got.WaitFor([&] { return !other->got.welcomes.empty(); }));
  ASSERT_FALSE(c->net->SendRegister("learner", "pw"));
  ASSERT_TRUE(c->got.WaitFor([&] { return !c->got.welcomes.empty(); }));
  {
    std::lock_guard<std::mutex> l(c->got.m);
    EXPECT_TRUE(c->got.welcomes[0].Tutorial);
    EXPECT_EQ(c->got.welcomes[0].ID, "p2");
    EXPECT_EQ(c->got.welcomes[0].Walk, MakeVaultWelcome().Walk);
  }

  // Walk the learner through the stations, steering by its snapshots: like a client, it sends
  // the keys it holds with every snapshot (the relay lets go of the keys of a silent player).
  const proto::Welcome vault = MakeVaultWelcome();
  uint64_t fourAt = 0;  // the tick of the first snapshot with four frequencies
  proto::PlayerSnap last;
  for (uint8_t e : circuitOrder()) {
    const proto::StationInfo st = stationOf(vault, e);
    for (int axis = 0; axis < 2; ++axis) {
      int sent = 2;  // the direction last sent: -1, 0 or 1; 2 before the first
      for (int n = 0;; ++n) {
        ASSERT_LT(n, 3000) << "never reached station " << int(e);
        size_t seen;
        {
          std::lock_guard<std::mutex> l(c->got.m);
          seen = c->got.states.size();
        }
        ASSERT_TRUE(c->got.WaitFor([&] { return c->got.states.size() > seen; }));
        {
          std::lock_guard<std::mutex> l(c->got.m);
          const proto::StateMsg& st0 = c->got.states.back();
          ASSERT_EQ(st0.Players.size(), 1u) << "someone else is in the learner's vault";
          last = st0.Players[0];
          if (fourAt == 0 && last.UnlockedFrequencies.size() == 4) fourAt = st0.Tick;
        }
        const double d = axis == 0 ? st.X - last.X : st.Y - last.Y;
        const int want = std::abs(d) <= 3 ? 0 : d > 0 ? 1 : -1;
        if (want == 0 && sent != 0) {
          ASSERT_FALSE(c->net->SendInput(false, false, false, false, false, 0, 0, false, false, false, false));
          break;
        }
        {
          const bool x = axis == 0;
          ASSERT_FALSE(c->net->SendInput(!x && want < 0, !x && want > 0, x && want < 0, x && want > 0, false, 0, 0,
                                         false, false, false, false));
          sent = want;
        }
      }
    }
  }

  // The camp's welcome follows, with the same id, and the snapshots then show the camp.
  ASSERT_TRUE(c->got.WaitFor([&] { return c->got.welcomes.size() > 1; }));
  ASSERT_TRUE(c->got.WaitFor([&] {
    const proto::StateMsg& st = c->got.states.back();
    return st.Players.size() == 1 && st.Players[0].Y >= 896;
  }));
  {
    std::lock_guard<std::mutex> l(c->got.m);
    const proto::Welcome& w = c->got.welcomes[1];
    EXPECT_FALSE(w.Tutorial);
    EXPECT_EQ(w.ID, "p2");
    EXPECT_EQ(w.Walk, MakeCampWelcome().Walk);
    EXPECT_FALSE(w.Vendors.empty());
    if (fourAt == 0) {
      for (const proto::StateMsg& st : c->got.states) {
        if (fourAt == 0 && !st.Players.empty() && st.Players[0].UnlockedFrequencies.size() == 4) fourAt = st.Tick;
      }
    }
    ASSERT_NE(fourAt, 0u);
    uint64_t movedAt = 0;
    for (const proto::StateMsg& st : c->got.states) {
      if (movedAt == 0 && !st.Players.empty() && st.Players[0].Y >= 896) movedAt = st.Tick;
    }
    // 1.5 s at 30 ticks a second, give or take a snapshot the client missed.
    EXPECT_GE(movedAt, fourAt + 40);
    EXPECT_LE(movedAt, fourAt + 50);
    const proto::PlayerSnap& me = c->got.states.back().Players[0];
    EXPECT_TRUE(Walkable(MakeCampWelcome(), me.X, me.Y));
    EXPECT_EQ(me.Level, 2) << "four attunements are a level";
  }
  // The bystander, still in its vault, saw only itself all along.
  {
    std::lock_guard<std::mutex> l(other->got.m);
    ASSERT_FALSE(other->got.states.empty());
    for (const proto::StateMsg& st : other->got.states) {
      ASSERT_EQ(st.Players.size(), 1u);
      EXPECT_EQ(st.Players[0].Name, "bystander");
    }
    EXPECT_EQ(other->got.welcomes.size(), 1u);
  }

  // Logging in again reaches the camp straight away.
  c.reset();
  auto again = std::make_unique<Client>(**relay);
  ASSERT_FALSE(again->net->SendLogin("learner", "pw"));
  ASSERT_TRUE(again->got.WaitFor([&] { return !again->got.welcomes.empty(); }));
  {
    std::lock_guard<std::mutex> l(again->got.m);
    EXPECT_FALSE(again->got.welcomes[0].Tutorial);
    EXPECT_EQ(again->got.welcomes[0].Walk, MakeCampWelcome().Walk);
  }
  again.reset();
  other.reset();

  (*relay)->Stop();
  const std::string log = (*relay)->Log();
  EXPECT_NE(log.find(": learner moved to the camp\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("bystander finished"), std::string::npos) << log;
}

}  // namespace
}  // namespace vantrel::relay
