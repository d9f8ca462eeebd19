// The practice relay's spells and training dummies, stepped directly: every spell of the catalog
// becomes the records its kind calls for and they all run out; the dummies take damage and
// refill; their shots hurt a player, never below 1 health.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fights/arena.h"
#include "game/spells.h"
#include "world/camp.h"
#include "world/world.h"

namespace vantrel::relay {
namespace {

using game::SpellKind;

constexpr double kDt = 1.0 / 30;

proto::PlayerSnap playerIn(const proto::StateMsg& st, const std::string& id) {
  for (const proto::PlayerSnap& p : st.Players) {
    if (p.ID == id) return p;
  }
  ADD_FAILURE() << id << " is not in the snapshot";
  return {};
}

const proto::EnemySnap* dummyIn(const proto::StateMsg& st, const std::string& id) {
  for (const proto::EnemySnap& e : st.Enemies) {
    if (e.ID == id) return &e;
  }
  return nullptr;
}

// The structures of a snapshot that spells made: all but the place's permanent props.
std::vector<proto::StructureSnap> spellStructures(const proto::StateMsg& st) {
  std::vector<proto::StructureSnap> out;
  for (const proto::StructureSnap& s : st.Structures) {
    if (!s.Permanent) out.push_back(s);
  }
  return out;
}

// The lists that hold a spell's lasting effects, by name, with their sizes.
std::vector<std::pair<std::string, size_t>> effectSizes(const proto::StateMsg& st) {
  return {{"projectiles", st.Projectiles.size()}, {"novas", st.Novas.size()},
          {"zones", st.Zones.size()},             {"structures", spellStructures(st).size()},
          {"minions", st.Minions.size()},         {"orbiters", st.Orbiters.size()},
          {"beams", st.BeamFX.size()}};
}

// The list a spell of kind `k` shows up in; "" for a spell on oneself.
std::string listOf(SpellKind k) {
  switch (k) {
    case SpellKind::Projectile:
    case SpellKind::Homing:
    case SpellKind::Spray:
    case SpellKind::Chain:
    case SpellKind::MortarStrike: return "projectiles";
    case SpellKind::Beam:
    case SpellKind::StormStrike: return "beams";
    case SpellKind::Area:
    case SpellKind::Nova:
    case SpellKind::AllyHeal: return "novas";
    case SpellKind::Zone:
    case SpellKind::SeismicSpikes:
    case SpellKind::IceRink: return "zones";
    case SpellKind::Structure: return "structures";
    case SpellKind::Minion: return "minions";
    case SpellKind::Orbit: return "orbiters";
    case SpellKind::Self: return "";
  }
  return "?";
}

bool hasStatus(const proto::PlayerSnap& p) {
  return !p.Shields.empty() || p.SpeedSec > 0 || p.RegenSec > 0 || p.ReflectSec > 0;
}

TEST(RelaySpells, EverySpellBecomesTheRecordsOfItsKindAndRunsOut) {
  for (const auto& [key, spell] : game::Catalog()) {
    const auto form = static_cast<uint8_t>(key[0]);
    const proto::Bytes elems(key.begin() + 1, key.end());
    SCOPED_TRACE(spell.Name);
    World world{MakeCampWelcome()};
    world.Join(1, "p1", "ana");
    // Up, away from the dummies: nothing here is hit, so only the spell's own records show.
    ASSERT_FALSE(world.Cast(1, proto::CastMsg{elems, form, 0, -1}));
    world.Step(kDt);
    const proto::StateMsg st = world.Snapshot(1);
    ASSERT_EQ(st.CastFX.size(), 1u);
    EXPECT_EQ(st.CastFX[0].Form, form);

    const std::string want = listOf(spell.Kind);
    for (const auto& [name, size] : effectSizes(st)) {
      if (name == want) {
        EXPECT_GT(size, 0u) << name;
      } else {
        EXPECT_EQ(size, 0u) << name;
      }
    }
    EXPECT_EQ(hasStatus(playerIn(st, "p1")), want.empty());
    switch (spell.Kind) {
      case SpellKind::Spray: EXPECT_EQ(st.Projectiles.size(), static_cast<size_t>(spell.SprayCount)); break;
      case SpellKind::MortarStrike: EXPECT_EQ(st.Projectiles[0].Shape, 1); break;
      case SpellKind::Orbit: EXPECT_EQ(st.Orbiters.size(), static_cast<size_t>(spell.OrbitCount)); break;
      case SpellKind::StormStrike: EXPECT_EQ(st.BeamFX.size(), static_cast<size_t>(spell.SmiteCount)); break;
      case SpellKind::Zone:
      case SpellKind::SeismicSpikes:
      case SpellKind::IceRink:
        EXPECT_EQ(st.Zones[0].Spikes, spell.Kind == SpellKind::SeismicSpikes);
        EXPECT_EQ(st.Zones[0].Slip, spell.Kind == SpellKind::IceRink);
        EXPECT_EQ(st.Zones[0].Radius, spell.ZoneRadius);
        EXPECT_NEAR(st.Zones[0].Remaining, spell.ZoneDuration - kDt, 1e-9);
        break;
      case SpellKind::Structure:
        EXPECT_EQ(spellStructures(st)[0].IsWall, spell.Wall);
        if (spell.Wall) {
          const proto::StructureSnap w = spellStructures(st)[0];
          EXPECT_NEAR(std::hypot(w.WallX2 - w.WallX1, w.WallY2 - w.WallY1), spell.WallLength, 1e-9);
        }
        break;
      default: break;
    }
    // Every record carries the spell's elements, for its colour.
    for (const auto& p : st.Projectiles) EXPECT_EQ(p.Elements, elems);
    for (const auto& n : st.Novas) EXPECT_EQ(n.Elements, elems);
    for (const auto& z : st.Zones) EXPECT_EQ(z.Elements, elems);
    for (const auto& s : spellStructures(st)) EXPECT_EQ(s.Elements, elems);
    for (const auto& o : st.Orbiters) EXPECT_EQ(o.Owner, "p1");

    // The longest spell lasts 12 s; after 20 nothing of it is left.
    for (int i = 0; i < 20 * 30; ++i) {
      world.ClearEvents();
      world.Step(kDt);
    }
    const proto::StateMsg after = world.Snapshot(2);
    for (const auto& [name, size] : effectSizes(after)) EXPECT_EQ(size, 0u) << name << " outlived the spell";
    EXPECT_TRUE(after.CastFX.empty());
    EXPECT_FALSE(hasStatus(playerIn(after, "p1")));
  }
}

TEST(RelaySpells, ACastNoSpellNamesShowsAFailedRingOnly) {
  World world{MakeCampWelcome()};
  world.Join(1, "p1", "ana");
  // Steam and Ice are three base elements together: no spell has them.
  ASSERT_FALSE(world.Cast(1, proto::CastMsg{{5, 6}, 0, 1, 0}));
  world.Step(kDt);
  const proto::StateMsg st = world.Snapshot(1);
  ASSERT_EQ(st.CastFX.size(), 1u);
  EXPECT_EQ(st.CastFX[0].Form, game::kCastFailed);
  for (const auto& [name, size] : effectSizes(st)) EXPECT_EQ(size, 0u) << name;
}

class RelayDummies : public ::testing::Test {
 protected:
  World world{MakeCampWelcome()};
  std::vector<proto::StateMsg> seen;  // the snapshots since the last record()
  uint64_t tick = 0;

  void SetUp() override { world.Join(1, "p1", "ana"); }

  proto::StateMsg now() const { return world.Snapshot(tick); }
  proto::PlayerSnap me() const { return playerIn(now(), "p1"); }

  // Steps `seconds`, keeping every snapshot.
  void run(double seconds) {
    for (double t = 0; t < seconds; t += kDt) {
      world.Step(kDt);
      seen.push_back(world.Snapshot(++tick));
      world.ClearEvents();
    }
  }
  // Walks east along the spawn row until x reaches `x`.
  void walkEastTo(double x) {
    world.SetHeading(1, {.right = true});
    for (int n = 0; me().X < x && n < 2000; ++n) world.Step(kDt);
    world.SetHeading(1, {});
    world.Step(0);
  }
  // Casts at the dummy `id` from where the player stands.
  void castAt(const proto::Bytes& elems, uint8_t form, const std::string& id) {
    const proto::StateMsg st = now();  // the dummy's record lives in it
    const proto::EnemySnap* d = dummyIn(st, id);
    ASSERT_NE(d, nullptr);
    const proto::PlayerSnap p = me();
    ASSERT_FALSE(world.Cast(1, proto::CastMsg{elems, form, d->X - p.X, d->Y - p.Y}));
  }
  std::vector<proto::HitFX> hits(const std::function<bool(const proto::HitFX&)>& keep) const {
    std::vector<proto::HitFX> out;
    for (const proto::StateMsg& st : seen) {
      for (const proto::HitFX& h : st.Hits) {
        if (keep(h)) out.push_back(h);
      }
    }
    return out;
  }
};

TEST_F(RelayDummies, StandStillTakeDamageAndRefill) {
  const proto::StateMsg first = now();
  ASSERT_EQ(first.Enemies.size(), kDummySpots.size());
  for (const proto::EnemySnap& e : first.Enemies) EXPECT_EQ(e.HP, e.MaxHP);

  walkEastTo(1150);
  const game::Spell bolt = game::LookupSpellForm(proto::Bytes{2}, 0).spell;
  castAt({2}, 0, "d3");
  run(1.5);
  const auto onD3 = hits([](const proto::HitFX& h) { return h.Victim == "d3"; });
  ASSERT_EQ(onD3.size(), 1u) << "one bolt, one hit";
  EXPECT_EQ(onD3[0].Amt, bolt.BaseDmg);
  EXPECT_EQ(onD3[0].Owner, "p1");
  EXPECT_EQ(onD3[0].Elements, proto::Bytes{2});
  EXPECT_FALSE(onD3[0].OnPlayer);
  const proto::EnemySnap d3 = *dummyIn(now(), "d3");
  EXPECT_EQ(d3.HP, d3.MaxHP - bolt.BaseDmg);
  EXPECT_GT(d3.BurnSec, 0) << "the bolt's burn shows on the dummy";
  EXPECT_EQ(d3.X, kDummySpots[2].first) << "dummies do not move";

  // A beam many times over: the dummy bottoms out at 1, then refills once left alone.
  for (int i = 0; i < 15; ++i) {
    castAt({3, 4}, 0, "d3");
    run(0.1);
  }
  EXPECT_EQ(dummyIn(now(), "d3")->HP, 1);
  run(kDummyRefillDelay - 0.5);
  EXPECT_EQ(dummyIn(now(), "d3")->HP, 1) << "refilled too early";
  run(0.6);
  EXPECT_EQ(dummyIn(now(), "d3")->HP, kDummyMaxHP);
}

TEST_F(RelayDummies, ChainLightningJumpsBetweenDummies) {
  walkEastTo(1150);
  castAt({4}, 0, "d3");
  run(1.0);
  std::vector<std::string> victims;
  for (const proto::HitFX& h : hits([](const proto::HitFX& h) { return !h.OnPlayer; })) victims.push_back(h.Victim);
  std::sort(victims.begin(), victims.end());
  victims.erase(std::unique(victims.begin(), victims.end()), victims.end());
  EXPECT_EQ(victims, (std::vector<std::string>{"d1", "d2", "d3"}));
  size_t beams = 0;
  for (const proto::StateMsg& st : seen) beams += st.BeamFX.size();
  EXPECT_EQ(beams, 2u) << "one arc per jump";
}

TEST_F(RelayDummies, ShotsHurtThePlayerNeverBelowOneAndHealthComesBack) {
  EXPECT_TRUE(now().EnemyProjectiles.empty());
  run(10);
  EXPECT_EQ(me().HP, me().MaxHP) << "out of the dummies' reach at the spawn point";

  walkEastTo(1250);
  int64_t lowest = me().HP;
  bool shotSeen = false, flashed = false;
  for (int i = 0; i < 60 * 30; ++i) {
    run(kDt);
    const proto::StateMsg& st = seen.back();
    const proto::PlayerSnap p = playerIn(st, "p1");
    lowest = std::min(lowest, p.HP);
    shotSeen = shotSeen || !st.EnemyProjectiles.empty();
    flashed = flashed || p.HurtT > 0;
    ASSERT_GE(p.HP, 1);
  }
  EXPECT_TRUE(shotSeen);
  EXPECT_TRUE(flashed);
  EXPECT_EQ(lowest, 1) << "hit down to the floor and no further";
  const auto onMe = hits([](const proto::HitFX& h) { return h.OnPlayer; });
  ASSERT_FALSE(onMe.empty());
  EXPECT_EQ(onMe[0].Victim, "p1");
  EXPECT_EQ(onMe[0].Amt, kDummyShotDamage);

  // Out of reach again, health comes back slowly.
  world.SetHeading(1, {.left = true});
  run(3);
  world.SetHeading(1, {});
  run(4);  // shots still in the air land or run out
  const int64_t before = me().HP;
  run(10);
  EXPECT_GT(me().HP, before);
  EXPECT_LE(me().HP - before, static_cast<int64_t>(std::ceil(10 * kRegenRate)) + 1);
}

TEST(RelayArena, ListsKeepTheNewestWithinTheirBounds) {
  Arena arena;
  uint64_t ids = 0;
  const game::Spell spray = game::LookupSpellForm(proto::Bytes{2}, 1).spell;
  const game::Spell zone = game::LookupSpellForm(proto::Bytes{1}, 1).spell;
  for (int i = 0; i < 100; ++i) {
    arena.Release(spray, "p1", 0, 0, 1, 0, ids);
    arena.Release(zone, "p1", 0, 0, 1, 0, ids);
  }
  proto::StateMsg st;
  arena.Fill(st);
  ASSERT_EQ(st.Projectiles.size(), kMaxLiveProjectiles);
  ASSERT_EQ(st.Zones.size(), kMaxLiveZones);
  EXPECT_EQ(st.Zones.back().ID, "z" + std::to_string(ids)) << "the newest is kept";
}

}  // namespace
}  // namespace vantrel::relay
