// The practice relay's expeditions, stepped directly: the floors made from seeds, the foes and
// what spells and swords do to them, their deaths with gold, experience and items, the way
// down, the boss, the end of a run, downed players, revives, surrender and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fights/arena.h"
#include "game/spells.h"
#include "world/camp.h"
#include "world/floor.h"
#include "world/world.h"

namespace vantrel::relay {
namespace {

// These tests drive the relay at three levels: MakeFloor on its own, an Arena with bare Fighter
// values and no world around it, and a World with two joined players. No time passes unless a test
// steps it, in slices of kDt, a thirtieth of a second, so most effects of an input, a placement or
// a ready vote are read after the next step. Commands such as GateReady, SetInput and Cast return
// something that tests true when the command is refused. The Take calls hand over pending events
// and empty them, so a test must drain old ones before it expects an exact list.
constexpr double kDt = 1.0 / 30;

// Floors.

TEST(RelayFloor, SeedsMakeConnectedFloorsOfSeveralHundredCellsWithEverythingOnTheGround) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    for (int64_t depth = 1; depth <= kLastFloor; ++depth) {
      const FloorPlan f = MakeFloor(seed, depth);
      SCOPED_TRACE("seed " + std::to_string(seed) + " depth " + std::to_string(depth));
      EXPECT_GE(WalkableCells(f.map), 300u);
      EXPECT_TRUE(Connected(f.map));
      ASSERT_GE(f.rooms.size(), 3u);
      std::vector<proto::StructureSnap> props = f.props;
      props.push_back(f.portal);
      for (const proto::StructureSnap& s : props) EXPECT_TRUE(Walkable(f.map, s.X, s.Y)) << s.ID;
      ASSERT_TRUE(FindProp(f.props, kExtractGate));
      EXPECT_FALSE(FindProp(f.props, DownPortalID(depth))) << "the way down shows only once cleared";
      EXPECT_EQ(f.portal.ID, "portal_" + std::to_string(depth + 1)) << "named after the floor it leads to";
      for (const proto::StationInfo& st : f.map.Stations) EXPECT_TRUE(Walkable(f.map, st.X, st.Y));
      for (int i = 0; i < 8; ++i) {
        double x = 0, y = 0;
        FloorSpawnPoint(f, i, x, y);
        EXPECT_TRUE(Walkable(f.map, x, y)) << i;
      }
      const size_t bosses = static_cast<size_t>(
          std::count_if(f.enemies.begin(), f.enemies.end(), [](const EnemySpawn& e) { return e.kind == kBoss; }));
      EXPECT_EQ(bosses, depth == kLastFloor ? 1u : 0u);
      EXPECT_EQ(f.enemies.size() - bosses, static_cast<size_t>(EnemiesOnFloor(depth)));
      for (const EnemySpawn& e : f.enemies) {
        EXPECT_TRUE(Walkable(f.map, e.x, e.y));
        EXPECT_NE(e.room, 0u) << "nothing waits in the arrival room";
        EXPECT_TRUE(f.rooms[e.room].Holds(e.x, e.y, f.map.Cell));
      }
    }
  }
  EXPECT_LT(EnemiesOnFloor(1), EnemiesOnFloor(2));
  EXPECT_LT(EnemiesOnFloor(2), EnemiesOnFloor(3));
}

// Equal seed and depth must give equal maps, props and foes. The third floor differs in its seed
// alone, which proves that the seed is really used.
TEST(RelayFloor, TheSameSeedMakesTheSameFloor) {
  const FloorPlan a = MakeFloor(7, 2), b = MakeFloor(7, 2), c = MakeFloor(8, 2);
  EXPECT_EQ(a.map, b.map);
  EXPECT_EQ(a.props, b.props);
  ASSERT_EQ(a.enemies.size(), b.enemies.size());
  for (size_t i = 0; i < a.enemies.size(); ++i) {
    EXPECT_EQ(a.enemies[i].x, b.enemies[i].x);
    EXPECT_EQ(a.enemies[i].kind, b.enemies[i].kind);
  }
  EXPECT_NE(a.map.Walk, c.map.Walk);
}

TEST(RelayFloor, StartUpOptionsSetTheFoesAndPutSomeInTheArrivalRoom) {
  for (uint64_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    // The first option is the total number of foes and the second is how many of them stand in
    // room 0. With {60, 3} there are 60 foes, 3 of them in the arrival room, not 63.
    const FloorPlan busy = MakeFloor(seed, 1, FloorOptions{60, 3});
    ASSERT_EQ(busy.enemies.size(), 60u);
    const auto inArrival = std::count_if(busy.enemies.begin(), busy.enemies.end(), [](const EnemySpawn& e) { return e.room == 0; });
    EXPECT_EQ(inArrival, 3);
    double px = 0, py = 0;
    FloorSpawnPoint(busy, 0, px, py);
    for (const EnemySpawn& e : busy.enemies) {
      EXPECT_TRUE(Walkable(busy.map, e.x, e.y));
      EXPECT_TRUE(busy.rooms[e.room].Holds(e.x, e.y, busy.map.Cell));
      if (e.room == 0) {
        // Foes in the arrival room must keep at least 60 units from the first arrival slot. Only
        // slot 0 is measured.
        EXPECT_GE(std::hypot(e.x - px, e.y - py), 60) << "a foe on top of the arrival";
      }
    }
    // Only the first floor has foes in its arrival room; the boss floor keeps its boss.
    const FloorPlan deeper = MakeFloor(seed, kLastFloor, FloorOptions{5, 3});
    // The option sets the ordinary foes only: 5 of them plus the boss make 6. The 3 asked for in
    // the arrival room are ignored at this depth.
    EXPECT_EQ(deeper.enemies.size(), 6u);
    EXPECT_TRUE(std::none_of(deeper.enemies.begin(), deeper.enemies.end(), [](const EnemySpawn& e) { return e.room == 0; }));
  }
}

// A single row of five cells with a hole in the middle leaves two pairs that cannot reach each
// other. Filling cell 2 joins them into one stretch of 5.
TEST(RelayFloor, ConnectedSeesASplitGrid) {
  proto::Welcome w;
  w.Cols = 5;
  w.Rows = 1;
  w.Walk = {true, true, false, true, true};
  EXPECT_FALSE(Connected(w));
  w.Walk[2] = true;
  EXPECT_TRUE(Connected(w));
  EXPECT_EQ(WalkableCells(w), 5u);
}

// Foes in an arena without walls.

class RelayFoes : public ::testing::Test {
 protected:
  proto::Welcome open;  // no grid: nothing blocks
  Arena arena;
  uint64_t ids = 0;

  // Returns a copy, so the result stays usable after later steps. A missing foe is recorded as a
  // failure and yields an empty snapshot, which lets the test go on without reading through a null
  // pointer.
  proto::EnemySnap foe(const std::string& id) {
    const proto::EnemySnap* e = arena.Foe(id);
    if (!e) {
      ADD_FAILURE() << id << " is not alive";
      return {};
    }
    return *e;
  }
  // Runs at least one slice for any positive time. Passing kDt gives exactly one step, since t
  // then equals the limit and the loop ends; tests use that to watch step by step.
  void step(std::vector<Fighter>& fighters, double seconds) {
    for (double t = 0; t < seconds; t += kDt) arena.Step(open, kDt, fighters, ids);
  }
  // Sums the damage over all fighters, so a loop can stop at the first blow no matter who took it.
  static double hurt(const std::vector<Fighter>& fs) {
    double sum = 0;
    for (const Fighter& f : fs) sum += f.hurt;
    return sum;
  }
};

TEST_F(RelayFoes, SpellsHurtFoesWithTheirDamageAndStatuses) {
  struct Case {
    proto::Bytes elements;
    uint8_t form;
  };
  // Water (wet, slow), fire (burn), earth (stun), ice (frozen), steam (burn and wet).
  const std::vector<Case> cases = {{{1}, 0}, {{2}, 0}, {{3}, 0}, {{1, 3}, 0}, {{1, 2}, 0}};
  for (const Case& c : cases) {
    const game::SpellLookup found = game::LookupSpellForm(c.elements, c.form);
    ASSERT_TRUE(found.found);
    const game::Spell& s = found.spell;
    SCOPED_TRACE(s.Name);
    // Each spell gets a new arena, so statuses and hits from one case cannot leak into the next.
    Arena a;
    uint64_t n = 0;
    // 400 health is there so that the foe outlives the hit and its statuses can still be read from
    // the snapshot.
    const std::string id = a.AddFoe(kBrute, 200, 0, 400, n);
    std::vector<Fighter> nobody;
    a.Release(s, "p1", 0, 0, 1, 0, n);
    proto::StateMsg st;
    // Stops at the first step that reports a hit, within 60 steps or two seconds. The state is
    // emptied before each Fill, so the hits counted below come from that one fill.
    for (int i = 0; i < 60 && st.Hits.empty(); ++i) {
      a.Step(open, kDt, nobody, n);
      st = {};
      a.Fill(st);
    }
    ASSERT_EQ(st.Hits.size(), 1u);
    EXPECT_EQ(st.Hits[0].Victim, id);
    EXPECT_EQ(st.Hits[0].Owner, "p1");
    EXPECT_EQ(st.Hits[0].Amt, s.BaseDmg);
    EXPECT_EQ(st.Hits[0].Elements, s.Elements);
    const proto::EnemySnap& e = st.Enemies.at(0);
    EXPECT_EQ(e.HP, 400 - s.BaseDmg);
    // One step of each status has already run when the hit is first seen, hence the kDt taken off.
    // A burn of 2.5 seconds would read about 2.467. A status the spell lacks must stay at 0.
    EXPECT_NEAR(e.BurnSec, s.BurnSec > 0 ? s.BurnSec - kDt : 0, 1e-9);
    EXPECT_NEAR(e.WetSec, s.WetSec > 0 ? s.WetSec - kDt : 0, 1e-9);
    EXPECT_NEAR(e.SlowSec, s.SlowSec > 0 ? s.SlowSec - kDt : 0, 1e-9);
    EXPECT_NEAR(e.StunSec, s.StunSec > 0 ? s.StunSec - kDt : 0, 1e-9);
    EXPECT_NEAR(e.Frozen, s.FreezeSec > 0 ? s.FreezeSec - kDt : 0, 1e-9);
  }
}

// Traces 30 health through two swings of 20: the first leaves 10, the second kills. The kill goes
// to p2, who struck last, although p1 did more of the damage. It is recorded during the swing
// itself, before any step.
TEST_F(RelayFoes, AFoeDiesAtZeroAndTheKillNamesItsKiller) {
  const std::string id = arena.AddFoe(kGrunt, 40, 0, 30, ids);
  EXPECT_EQ(arena.Swing("p1", 0, 0, -1, 0, 60, 20), 0) << "behind the swing";
  EXPECT_EQ(arena.Swing("p1", 0, 0, 1, 0, 60, 20), 1);
  EXPECT_EQ(foe(id).HP, 10);
  EXPECT_TRUE(arena.TakeKills().empty());
  arena.Swing("p2", 0, 0, 1, 0, 60, 20);
  const std::vector<Kill> kills = arena.TakeKills();
  ASSERT_EQ(kills.size(), 1u);
  EXPECT_EQ(kills[0].id, id);
  EXPECT_EQ(kills[0].owner, "p2");
  EXPECT_EQ(kills[0].kind, kGrunt);
  EXPECT_EQ(arena.FoesAlive(), 0u);
  EXPECT_EQ(arena.Swing("p1", 0, 0, 1, 0, 60, 20), 0) << "the dead take no more hits";
  EXPECT_TRUE(arena.TakeKills().empty());
  std::vector<Fighter> nobody;
  step(nobody, kDt);
  proto::StateMsg st;
  arena.Fill(st);
  EXPECT_TRUE(st.Enemies.empty());
  // Four swings were made: the miss behind, the two hits and the one at the dead foe. Those that
  // struck nothing are shown too.
  ASSERT_EQ(st.FX.size(), 4u) << "every swing is shown";
  EXPECT_EQ(st.FX[0].From, "p1");
}

TEST_F(RelayFoes, AGruntChasesWindsUpAndSwingsAtTheNearestStandingPlayer) {
  const std::string id = arena.AddFoe(kGrunt, 0, 0, 60, ids);
  // The downed player is the closer one, 200 away against 300. If it still counted as a target the
  // foe would walk towards negative X and the check below would fail.
  std::vector<Fighter> fs = {Fighter{"far", 300, 0}, Fighter{"near", -200, 0}};
  fs[1].down = true;  // a downed player is left alone
  step(fs, 0.5);
  EXPECT_GT(foe(id).X, 20) << "it goes for the standing player";
  EXPECT_EQ(foe(id).Anim, 1);
  // Next to the player it winds up (shown), then strikes.
  bool woundUp = false;
  // Goes one step at a time, for at most 200 steps, so the short wind-up pose cannot slip by
  // between two looks. It stops with the first damage, so exactly one blow is compared below.
  for (int i = 0; i < 200 && hurt(fs) == 0; ++i) {
    step(fs, kDt);
    woundUp = woundUp || foe(id).Anim == 2;
  }
  EXPECT_TRUE(woundUp);
  EXPECT_EQ(fs[0].hurt, RulesOf(kGrunt).damage);
  EXPECT_EQ(fs[1].hurt, 0);
  proto::StateMsg st;
  arena.Fill(st);
  ASSERT_FALSE(st.FX.empty());
  EXPECT_EQ(st.FX.back().From, "e");
  ASSERT_FALSE(st.Hits.empty());
  EXPECT_TRUE(st.Hits.back().OnPlayer);
  EXPECT_EQ(st.Hits.back().Victim, "far");
}

TEST_F(RelayFoes, StatusesAndGuardsChangeWhatFoesDo) {
  // A stunned foe stands; a burning one loses health every second.
  const std::string id = arena.AddFoe(kGrunt, 0, 0, 60, ids);
  std::vector<Fighter> fs = {Fighter{"p1", 200, 0}};
  game::Spell stun;
  stun.Kind = game::SpellKind::Beam;
  stun.BaseDmg = 1;
  stun.BeamLength = 100;
  stun.BeamWidth = 40;
  stun.StunSec = 1;
  stun.BurnSec = 2.5;
  // The beam starts at -50 and is 100 long, so it reaches 50 and covers the foe at 0.
  arena.Release(stun, "p1", -50, 0, 1, 0, ids);
  // 0.9 seconds is still inside the stun and before the first burn tick, so only the beam's own 1
  // damage shows: 60 becomes 59.
  step(fs, 0.9);
  EXPECT_EQ(foe(id).X, 0);
  EXPECT_EQ(foe(id).HP, 59);
  step(fs, 2);
  EXPECT_GT(foe(id).X, 0);
  // About 2.9 seconds have passed by now. A burn of 2.5 seconds has ticked at one and at two
  // seconds; the half second left over adds nothing, so two ticks are taken from 59.
  EXPECT_EQ(foe(id).HP, 59 - 2 * static_cast<int64_t>(kBurnDps)) << "a burn a second while it lasts";
  // A guarded player (parrying or dodging) takes nothing from a blow or a shot.
  fs[0].guarded = true;
  step(fs, 3);
  EXPECT_EQ(fs[0].hurt, 0);
}

TEST_F(RelayFoes, ArchersShootAndWallsHideThePlayer) {
  const std::string id = arena.AddFoe(kArcher, 0, 0, 45, ids);
  std::vector<Fighter> fs = {Fighter{"p1", 250, 0}};
  bool shot = false;
  // Looks after every step, for up to three seconds, so the shot is caught while it is still
  // flying.
  for (int i = 0; i < 90 && !shot; ++i) {
    step(fs, kDt);
    proto::StateMsg st;
    arena.Fill(st);
    shot = !st.EnemyProjectiles.empty();
  }
  EXPECT_TRUE(shot);
  step(fs, 2);
  // Equality holds only if one shot has landed in this time; none landing, or a second one, would
  // fail.
  EXPECT_EQ(fs[0].hurt, RulesOf(kArcher).damage);

  // Behind a wall it sees nobody and stays near where it stood.
  proto::Welcome walled;
  walled.Cols = 10;
  walled.Rows = 3;
  walled.Cell = 64;
  walled.Walk.assign(30, true);
  // Blocks column 5 in all three rows (cells 5, 15 and 25), a wall from x 320 to 384. The foe at
  // 96 is in column 1 and the player at 500 in column 7, so no line between them is open.
  for (int r = 0; r < 3; ++r) walled.Walk[static_cast<size_t>(r * 10 + 5)] = false;
  Arena a;
  uint64_t n = 0;
  const std::string g = a.AddFoe(kGrunt, 96, 96, 60, n);
  std::vector<Fighter> hidden = {Fighter{"p1", 500, 96}};
  for (int i = 0; i < 120; ++i) a.Step(walled, kDt, hidden, n);
  // Some wandering is allowed: up to 196, still well short of the wall at 320.
  EXPECT_LT(a.Foe(g)->X, 96 + 100);
  EXPECT_EQ(hidden[0].hurt, 0);
}

// A party in the world.

class RelayExpedition : public ::testing::Test {
 protected:
  // Each test gets its own world, which starts in the camp with players 1 and 2 joined by SetUp.
  World world{MakeCampWelcome()};

  void SetUp() override {
    world.Join(1, "p1", "ana");
    world.Join(2, "p2", "bo");
  }

  proto::PlayerSnap player(int num) const {
    for (const proto::PlayerSnap& p : world.SnapshotFor(0, num).Players) {
      if (p.ID == "p" + std::to_string(num)) return p;
    }
    ADD_FAILURE() << "p" << num << " is not in its own snapshot";
    return {};
  }
  // Everyone of the camp (players `nums`) ready at the expedition gate: down to floor 1.
  void goDown(const std::vector<int>& nums = {1, 2}) {
    const proto::StructureSnap gate = *FindProp(MakeCampProps(world.Camp()), kMainGate);
    for (int num : nums) {
      world.Place(num, gate.X, gate.Y + 100);
      ASSERT_FALSE(world.GateReady(num, std::string(kMainGate)));
    }
    world.Step(kDt);
    ASSERT_EQ(world.TakeMoves(), nums);
  }
  // What the relay would send as toasts since the last call, their texts only.
  std::vector<std::string> toasts() {
    std::vector<std::string> out;
    for (const auto& [num, res] : world.TakeToasts()) out.push_back("p" + std::to_string(num) + ": " + res.Toast);
    return out;
  }
  void killAll(int num) {
    for (const proto::EnemySnap& e : world.FoesOf(num)) world.StrikeFoe(num, e.ID, 1e6);
  }
  void steps(double seconds) {
    for (double t = 0; t < seconds; t += kDt) world.Step(kDt);
  }
  // Player `num` sends `in` before every step for `seconds`, as a client sends its input.
  void hold(int num, const proto::Input& in, double seconds) {
    for (double t = 0; t < seconds; t += kDt) {
      ASSERT_FALSE(world.SetInput(num, in));
      world.Step(kDt);
    }
  }
};

TEST_F(RelayExpedition, ClearingAFloorPaysTheKillsOpensTheWayDownAndLeadsToTheNextFloor) {
  goDown();
  proto::StateMsg st = world.SnapshotFor(1, 1);
  EXPECT_EQ(st.Dungeon, 1);
  EXPECT_EQ(st.Phase, 0);
  EXPECT_FALSE(st.BossOnFloor);
  const size_t foes = st.Enemies.size();
  EXPECT_EQ(foes, static_cast<size_t>(EnemiesOnFloor(1)));
  EXPECT_LT(st.ClearedRooms.size(), 7u);
  EXPECT_TRUE(world.GateReady(1, DownPortalID(1))) << "no way down yet";
  const int64_t gold = player(1).Gold, xp = player(2).XP, level = player(2).Level;

  killAll(1);
  world.Step(kDt);
  st = world.SnapshotFor(2, 1);
  EXPECT_TRUE(st.Enemies.empty());
  EXPECT_EQ(st.Phase, 1);
  EXPECT_EQ(st.ClearedRooms.size(), 7u);
  EXPECT_GT(player(1).Gold, gold);
  EXPECT_EQ(player(1).Gold, player(2).Gold) << "the party shares the gold";
  EXPECT_TRUE(player(2).Level > level || player(2).XP > xp) << "every player of the floor learns";
  const proto::StructureSnap* portal = FindProp(st.Structures, DownPortalID(1));
  ASSERT_TRUE(portal);
  EXPECT_EQ(portal->ID, "portal_2");
  // Both ways are open: the portal down and the extraction gate.
  for (const std::string& gate : {DownPortalID(1), std::string(kExtractGate)}) {
    EXPECT_TRUE(std::any_of(st.Gates.begin(), st.Gates.end(), [&](const proto::GateState& g) { return g.ID == gate; })) << gate;
  }

  // A drop lies where a foe fell; walking over it carries it.
  ASSERT_FALSE(st.ItemDrops.empty()) << "some of " << foes << " foes leave an item";
  const proto::ItemDropSnap drop = st.ItemDrops[0];
  const size_t carried = player(1).Inventory.size();
  world.Place(1, drop.X, drop.Y);
  world.Step(kDt);
  ASSERT_EQ(player(1).Inventory.size(), carried + 1);
  EXPECT_EQ(player(1).Inventory.back().ID, drop.ID);
  EXPECT_EQ(player(1).Inventory.back().Slot, drop.Slot);
  EXPECT_EQ(player(1).Inventory.back().Rarity, drop.Rarity);
  const std::vector<std::string> told = toasts();
  EXPECT_NE(std::find(told.begin(), told.end(), "p1: Picked up " + player(1).Inventory.back().Name), told.end());
  EXPECT_EQ(world.SnapshotFor(3, 1).ItemDrops.size(), st.ItemDrops.size() - 1);

  // All ready at the portal: floor 2, with more foes.
  for (int num : {1, 2}) {
    world.Place(num, portal->X, portal->Y + 60);
    EXPECT_FALSE(world.GateReady(num, DownPortalID(1)));
  }
  world.Step(kDt);
  EXPECT_EQ(world.TakeMoves(), (std::vector<int>{1, 2}));
  st = world.SnapshotFor(4, 1);
  EXPECT_EQ(st.Dungeon, 2);
  EXPECT_EQ(st.Phase, 0);
  EXPECT_EQ(st.Enemies.size(), static_cast<size_t>(EnemiesOnFloor(2)));
  EXPECT_TRUE(st.ItemDrops.empty());
  EXPECT_TRUE(world.TakeSummaries().empty());
}

TEST_F(RelayExpedition, TheBossFloorEndsTheRunWithASummaryAndTheCamp) {
  goDown();
  for (int64_t depth = 1; depth < kLastFloor; ++depth) {
    killAll(1);
    world.Step(kDt);
    const proto::StructureSnap portal = *FindProp(world.SnapshotFor(0, 1).Structures, DownPortalID(depth));
    for (int num : {1, 2}) {
      world.Place(num, portal.X, portal.Y + 60);
      ASSERT_FALSE(world.GateReady(num, DownPortalID(depth)));
    }
    world.Step(kDt);
    world.TakeMoves();
  }
  proto::StateMsg st = world.SnapshotFor(1, 1);
  EXPECT_EQ(st.Dungeon, kLastFloor);
  EXPECT_TRUE(st.BossOnFloor);
  EXPECT_TRUE(st.BossAlive);
  const auto found = std::find_if(st.Enemies.begin(), st.Enemies.end(), [](const proto::EnemySnap& e) { return e.Kind == kBoss; });
  ASSERT_NE(found, st.Enemies.end());
  const proto::EnemySnap boss = *found;  // a copy: st is replaced below
  EXPECT_EQ(st.BossX, boss.X);
  EXPECT_EQ(st.BossY, boss.Y);

  world.StrikeFoe(1, boss.ID, 1e6);
  world.Step(kDt);
  st = world.SnapshotFor(2, 1);
  EXPECT_FALSE(st.BossAlive);
  ASSERT_EQ(st.BossDefeat.size(), 1u);
  EXPECT_EQ(st.BossDefeat[0].X, boss.X);
  EXPECT_EQ(st.Phase, 0) << "its guards still stand";
  world.ClearEvents();
  EXPECT_TRUE(world.SnapshotFor(3, 1).BossDefeat.empty()) << "the defeat is shown once";

  killAll(1);
  world.Step(kDt);
  EXPECT_EQ(world.SnapshotFor(4, 1).Phase, 1);
  EXPECT_FALSE(FindProp(world.SnapshotFor(4, 1).Structures, DownPortalID(kLastFloor))) << "nothing below the last floor";
  const int64_t gold = player(1).Gold;
  steps(kRunEndDelay - 0.5);
  EXPECT_TRUE(world.TakeSummaries().empty());
  steps(1);
  const auto sums = world.TakeSummaries();
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[0].first, 1);
  EXPECT_EQ(sums[1].first, 2);
  const proto::RunSummaryMsg& s = sums[0].second;
  EXPECT_EQ(s.Outcome, "cleared");
  EXPECT_EQ(s.Floor, kLastFloor);
  EXPECT_EQ(s.Kills, EnemiesOnFloor(1) + EnemiesOnFloor(2) + EnemiesOnFloor(3) + 1);
  EXPECT_GT(s.Gold, 0);
  EXPECT_GT(s.Seconds, kRunEndDelay);
  EXPECT_FALSE(s.Reward.empty());
  EXPECT_GT(player(1).Gold, gold) << "the reward is paid";
  EXPECT_EQ(world.TakeMoves(), (std::vector<int>{1, 2}));
  EXPECT_EQ(world.SnapshotFor(5, 1).Dungeon, 0);
}

TEST_F(RelayExpedition, DownedPlayersAreRevivedGiveUpDieAndRespawn) {
  goDown();
  world.Hurt(1, 1e6);
  world.Step(kDt);
  proto::PlayerSnap p = player(1);
  EXPECT_TRUE(p.Downed);
  EXPECT_EQ(p.HP, 0);
  const proto::StructureSnap gate = *FindProp(world.SnapshotFor(0, 1).Structures, kExtractGate);
  world.Place(1, gate.X, gate.Y + 40);  // within reach of the gate
  EXPECT_TRUE(world.GateReady(1, std::string(kExtractGate))) << "the downed go nowhere";
  p = player(1);
  EXPECT_TRUE(world.TakeSummaries().empty()) << "a teammate still stands";

  // A teammate close by brings it back.
  const proto::PlayerSnap other = player(2);
  world.Place(2, p.X + 3 * kReviveReach, p.Y);
  steps(1);
  EXPECT_EQ(player(1).ReviveFrac, 0) << "too far to help";
  world.Place(2, p.X + kReviveReach / 2, p.Y);
  steps(kReviveTime / 2);
  EXPECT_NEAR(player(1).ReviveFrac, 0.5, 0.05);
  steps(kReviveTime / 2 + 0.1);
  p = player(1);
  EXPECT_FALSE(p.Downed);
  EXPECT_NEAR(static_cast<double>(p.HP), kReviveHealth * static_cast<double>(p.MaxHP), 2);

  // Downed again and holding surrender: dead, then back at the camp.
  world.Hurt(1, 1e6);
  world.Place(2, other.X + 400, other.Y);
  proto::Input in;
  in.Surrender = true;
  hold(1, in, kSurrenderHold + 0.1);
  p = player(1);
  EXPECT_TRUE(p.Dead);
  EXPECT_FALSE(p.Downed);
  EXPECT_GT(p.RespawnIn, 0);
  EXPECT_TRUE(world.Cast(1, proto::CastMsg{{2}, 0, 1, 0})) << "the dead cast nothing";
  world.TakeMoves();
  steps(kRespawnDelay + 0.1);
  EXPECT_EQ(world.TakeMoves(), std::vector<int>{1});
  p = player(1);
  EXPECT_FALSE(p.Dead);
  EXPECT_EQ(p.HP, p.MaxHP);
  EXPECT_EQ(world.SnapshotFor(0, 1).Dungeon, 0);
  EXPECT_TRUE(world.TakeSummaries().empty()) << "the run goes on below";

  // Alone on the floor now, player 2 is downed and the run goes on until its downed time runs
  // out: a solo run fails only then.
  world.Hurt(2, 1e6);
  world.Step(kDt);
  EXPECT_TRUE(player(2).Downed);
  steps(kDownedTime - 1);
  EXPECT_TRUE(world.TakeSummaries().empty()) << "downed, not beaten";
  EXPECT_TRUE(player(2).Downed);
  steps(1.1);
  const auto sums = world.TakeSummaries();
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].first, 2);
  EXPECT_EQ(sums[0].second.Outcome, "failed");
  EXPECT_EQ(sums[0].second.Floor, 1);
  EXPECT_TRUE(sums[0].second.Reward.empty());
  EXPECT_EQ(world.TakeMoves(), std::vector<int>{2});
  EXPECT_FALSE(player(2).Downed);
}

TEST_F(RelayExpedition, APartyWithNobodyStandingFailsAtOnce) {
  goDown();
  world.Hurt(1, 1e6);
  world.Hurt(2, 1e6);
  world.Step(kDt);
  const auto sums = world.TakeSummaries();
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[0].second.Outcome, "failed");
  EXPECT_EQ(world.TakeMoves(), (std::vector<int>{1, 2}));
}

TEST_F(RelayExpedition, APlayerAloneIsDownedCrawlsAndHealsItselfOrGivesUp) {
  world.Leave(2);
  goDown({1});
  world.Hurt(1, 1e6);
  world.Step(kDt);
  EXPECT_TRUE(player(1).Downed);
  EXPECT_TRUE(world.TakeSummaries().empty()) << "a second chance, not the end";
  // It crawls.
  const proto::PlayerSnap lying = player(1);
  proto::Input in;
  in.Right = true;
  hold(1, in, 1 - kDt / 2);  // 30 steps
  const double crawled = player(1).X - lying.X;
  EXPECT_GT(crawled, 0);
  EXPECT_LT(crawled, kWalkSpeed * kCrawlFactor * 1.1);
  // A spell that heals nothing does not help; its own healing gets it up.
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{2}, 0, 1, 0}));
  world.Step(kDt);
  EXPECT_TRUE(player(1).Downed);
  const game::SpellLookup aid = game::LookupSpellForm(proto::Bytes{1, 4}, 0);
  ASSERT_TRUE(aid.found);
  ASSERT_EQ(aid.spell.Kind, game::SpellKind::Self);
  ASSERT_GT(aid.spell.HealAmt, 0);
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{1, 4}, 0, 1, 0}));
  proto::PlayerSnap p = player(1);
  EXPECT_FALSE(p.Downed);
  EXPECT_EQ(p.HP, static_cast<int64_t>(aid.spell.HealAmt));

  // Down again, it gives up: surrender held for its whole time ends the run at once.
  world.Hurt(1, 1e6);
  in = {};
  in.Surrender = true;
  hold(1, in, kSurrenderHold - 0.2);
  EXPECT_TRUE(world.TakeSummaries().empty()) << "not yet held long enough";
  hold(1, in, 0.4);
  const auto sums = world.TakeSummaries();
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].second.Outcome, "failed");
  EXPECT_EQ(world.TakeMoves(), std::vector<int>{1});
  EXPECT_EQ(world.SnapshotFor(0, 1).Dungeon, 0);
}

TEST_F(RelayExpedition, InAPartyOnlyATeammateRevives) {
  goDown();
  const proto::PlayerSnap mate = player(2);
  world.Place(2, mate.X + 4 * kReviveReach, mate.Y);
  world.Hurt(1, 1e6);
  world.Step(kDt);
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{1, 4}, 0, 1, 0}));  // its own healing
  world.Step(kDt);
  EXPECT_TRUE(player(1).Downed);
}

// In the camp damage stops at 1 health, however large it is, so nobody there needs a revive.
TEST_F(RelayExpedition, NobodyFallsInTheCamp) {
  world.Hurt(1, 1e6);
  world.Step(kDt);
  EXPECT_FALSE(player(1).Downed);
  EXPECT_EQ(player(1).HP, 1);
}

TEST_F(RelayExpedition, SwordsParriesAndDodgesFollowTheInput) {
  goDown();
  proto::Input in;
  // A dodge dashes along the facing and spends a charge that comes back later.
  const proto::PlayerSnap before = player(1);
  EXPECT_EQ(before.DodgeCharges, kDodgeCharges);
  in.Dodge = true;
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  proto::PlayerSnap p = player(1);
  EXPECT_EQ(p.DodgeCharges, kDodgeCharges - 1);
  EXPECT_GT(p.DodgeT, 0);
  EXPECT_GT(std::hypot(p.X - before.X, p.Y - before.Y), kDodgeDistance / 2);
  // Unhurt while dodging, hurt after.
  in = {};
  in.Parry = true;
  ASSERT_FALSE(world.SetInput(2, in));
  world.Step(kDt);
  EXPECT_GT(player(2).ParrySec, 0);
  steps(kDodgeRecharge);
  EXPECT_EQ(player(1).DodgeCharges, kDodgeCharges);
  // Without a sword in hand an attack swings nothing.
  EXPECT_EQ(player(1).Equipped, 0);
  in = {};
  in.Attack = true;
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  EXPECT_TRUE(world.SnapshotFor(0, 1).FX.empty());

  // A blade worn is the sword in hand on the floor.
  ASSERT_FALSE(world.Equip(1, "it1"));
  world.Step(kDt);
  EXPECT_EQ(player(1).Equipped, 1);
  // Space with it in hand: the dodge of the press does not dash, the attack swings.
  const proto::PlayerSnap armed = player(1);
  in = {};
  in.Dodge = true;
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  in = {};
  in.Attack = true;
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  p = player(1);
  EXPECT_EQ(p.DodgeCharges, kDodgeCharges);
  EXPECT_EQ(p.X, armed.X);
  EXPECT_EQ(p.Y, armed.Y);
  const proto::StateMsg st = world.SnapshotFor(0, 1);
  ASSERT_FALSE(st.FX.empty());
  EXPECT_EQ(st.FX.back().From, "p1");
  EXPECT_EQ(st.FX.back().Range, kSwordReach);

  // A throw sends the sword out as a returning blade, once the sword is back in hand.
  in = {};
  in.Throw = true;
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  EXPECT_TRUE(world.SnapshotFor(0, 1).Projectiles.empty()) << "still resting from the swing";
  steps(kSwordCooldown);
  ASSERT_FALSE(world.SetInput(1, in));
  world.Step(kDt);
  const std::vector<proto::ProjectileSnap> shots = world.SnapshotFor(0, 1).Projectiles;
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].Owner, "p1");
  EXPECT_EQ(shots[0].Shape, 2);
}

TEST_F(RelayExpedition, TheSwordIsPutAwayWhereEnterIsNeededAndHitsHarderWithUpgrades) {
  ASSERT_FALSE(world.Equip(1, "it1"));
  const proto::VendorInfo& forge = world.Camp().Vendors.at(0);
  ASSERT_EQ(forge.ID, "forge");
  world.Place(1, forge.X, forge.Y - 60);
  ASSERT_TRUE(world.Buy(1, "edge").OK);  // +5 % sword damage
  world.Step(kDt);
  EXPECT_EQ(player(1).Equipped, 0) << "put away in the camp, where Enter shops and readies";
  goDown();
  EXPECT_EQ(player(1).Equipped, 1);
  EXPECT_EQ(player(2).Equipped, 0) << "nothing worn in the weapon slot";

  // A foe in front: the swing's damage is the sword's, raised by the blade and the upgrade.
  auto swingAt = [&](const proto::EnemySnap& foe) {
    world.Place(1, foe.X - 30, foe.Y);
    proto::Input in;
    in.Right = true;  // face it
    ASSERT_FALSE(world.SetInput(1, in));
    world.Step(kDt);
    world.Place(1, foe.X - 30, foe.Y);
    in = {};
    in.Attack = true;
    ASSERT_FALSE(world.SetInput(1, in));
    world.Step(kDt);
  };
  const std::vector<proto::EnemySnap> foes = world.FoesOf(1);
  ASSERT_FALSE(foes.empty());
  swingAt(foes[0]);
  const proto::StateMsg st = world.SnapshotFor(0, 1);
  const auto hit = std::find_if(st.Hits.begin(), st.Hits.end(), [&](const proto::HitFX& h) { return h.Victim == foes[0].ID; });
  ASSERT_NE(hit, st.Hits.end());
  EXPECT_EQ(hit->Owner, "p1");
  // Hits count whole points: 14 · 1.13 is 16, where the blade alone (14 · 1.08) would be 15.
  EXPECT_EQ(hit->Amt, std::round(kSwordDamage * (1 + 0.08 + 0.05))) << "the Rusted Blade's +8 % and the Honed Edge's +5 %";
  EXPECT_NE(hit->Amt, std::round(kSwordDamage * (1 + 0.08)));

  // Downed, the sword is not in hand; on a cleared floor it is put away again.
  world.Hurt(1, 1e6);
  world.Step(kDt);
  EXPECT_EQ(player(1).Equipped, 0);
  killAll(2);
  world.Step(kDt);
  EXPECT_EQ(world.SnapshotFor(0, 2).Phase, 1);
  EXPECT_EQ(player(1).Equipped, 0);
}

// The foe at 100 lies on the blade's path both ways. Each pass cuts once for 20, though the blade
// may touch it over several steps, so 150 becomes 110. With no fighters to chase, it has nobody to
// leave the path for.
TEST_F(RelayFoes, AThrownSwordCutsOnTheWayOutAndBack) {
  const std::string id = arena.AddFoe(kBrute, 100, 0, 150, ids);
  arena.Throw("p1", 0, 0, 1, 0, 200, 20, ids);
  std::vector<Fighter> nobody;
  step(nobody, 1.2);
  EXPECT_EQ(foe(id).HP, 150 - 2 * 20);
  proto::StateMsg st;
  arena.Fill(st);
  EXPECT_TRUE(st.Projectiles.empty()) << "back in hand";
}

TEST_F(RelayExpedition, BadCommandsAreRefusedAndChangeNothing) {
  proto::Input in;
  EXPECT_TRUE(world.SetInput(9, in)) << "no player";
  in.MeditateElement = 9;
  EXPECT_TRUE(world.SetInput(1, in));
  EXPECT_TRUE(world.GateReady(1, DownPortalID(1))) << "not in the camp";
  EXPECT_TRUE(world.GateReady(1, std::string(kExtractGate)));
  world.Step(kDt);
  EXPECT_TRUE(world.TakeMoves().empty());
  EXPECT_TRUE(world.FoesOf(1).empty()) << "no foes in the camp";
}

}  // namespace
}  // namespace vantrel::relay
