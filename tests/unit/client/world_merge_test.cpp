/*
 * Feeds hand-built server snapshots to mergeSnapshot and checks what it leaves behind in a
 * WorldView: entity records, toasts, shakes, effect lists and the stinger names handed to a
 * callback. Events in a snapshot turn into effects stamped with the clock's time, while entity
 * lists are compared with the records already held, so many tests merge twice: once to set a
 * baseline and once to change it. The fixture's view, random list and stinger log carry over from
 * merge to merge within a test. Table tests build a fresh view for each case so that no shake or
 * toast leaks into the next one. Expected velocities, lives and sizes are worked out from the
 * scripted random numbers, which makes the order and number of draws part of what is tested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "client/world/world_view.h"

namespace vantrel::client {
namespace {

using namespace std::chrono_literals;

// Well away from the default TimePoint{}, so a stamp that was set can be told from one that never
// was; the toastAt check depends on this.
const TimePoint kT0 = TimePoint{} + 1000s;

// A clock standing at kT0 whose random numbers come from a fixed list, round and round; it
// counts the draws.
struct ScriptedRandom {
  // Must not be empty while a draw is made, because the index is taken modulo its size.
  std::vector<double> values;
  std::size_t draws = 0;
};

// The lambda shares ownership of the script, so a test can swap the values or read the draw count
// through its own pointer after the clock is built. Copies of the clock advance the same counter.
Clock scriptedClock(std::shared_ptr<ScriptedRandom> r) {
  return Clock{[] { return kT0; },
               [r] { return r->values[r->draws++ % r->values.size()]; }};
}

proto::PlayerSnap player(std::string id, double x, double y) {
  proto::PlayerSnap p;
  p.ID = std::move(id);
  p.X = x;
  p.Y = y;
  return p;
}

proto::EnemySnap enemy(std::string id, double x, double y) {
  proto::EnemySnap e;
  e.ID = std::move(id);
  e.X = x;
  e.Y = y;
  return e;
}

// GoogleTest builds a new fixture for each test, so the view, the draw counter and the stinger log
// start fresh every time.
struct Merge : ::testing::Test {
  WorldView w;
  // Has to be declared before clock, whose initialiser copies this pointer; members are
  // initialised in declaration order.
  std::shared_ptr<ScriptedRandom> rnd = std::make_shared<ScriptedRandom>(ScriptedRandom{{0.25, 0.5, 0.75}});
  Clock clock = scriptedClock(rnd);
  std::vector<std::string> stingers;

  void merge(const proto::StateMsg& s) {
    // The name arrives as a string_view and is copied into a std::string, so the log does not
    // depend on how long the caller's text lives.
    mergeSnapshot(w, s, "me", clock,
                  [this](std::string_view file) { stingers.emplace_back(file); });
  }
};

// Each case goes from one dungeon and phase to another in a single merge. A climb, or a return to
// 0, is announced; a descent such as 4 to 2 is not. The phase toast appears only when the phase
// goes from 0 to 1, and a new dungeon takes precedence: 4/0 to 6/1 shows the boss toast, not the
// cleared one.
TEST_F(Merge, DungeonAndPhaseChangesToast) {
  struct Case {
    int64_t fromDungeon, fromPhase, toDungeon, toPhase;
    const char* toast;
  };
  const Case cases[] = {
      {2, 0, 3, 0, "BOSS DUNGEON 3 — beware"},
      {3, 0, 4, 0, "Entering Dungeon 4"},
      {4, 0, 0, 0, "Extracted — loot secured"},
      {0, 0, 0, 1, "Dungeon cleared! Extract to town"},
      {5, 0, 5, 1, "Dungeon cleared! Extract to town"},
      {5, 1, 5, 0, ""},
      {5, 1, 5, 1, ""},
      {4, 0, 2, 0, ""},  // going down, not a boss floor
      {4, 0, 6, 1, "BOSS DUNGEON 6 — beware"},
      {0, 0, 1, 0, "Entering Dungeon 1"},
  };
  for (const auto& c : cases) {
    WorldView v;
    v.dungeon = c.fromDungeon;
    v.phase = c.fromPhase;
    proto::StateMsg s;
    s.Dungeon = c.toDungeon;
    s.Phase = c.toPhase;
    mergeSnapshot(v, s, "me", clock, {});
    EXPECT_EQ(v.toast, c.toast) << c.fromDungeon << "/" << c.fromPhase << " -> " << c.toDungeon
                                << "/" << c.toPhase;
    // An empty expected text has a zero first character, so the condition picks the default time:
    // without a toast the stamp must stay untouched.
    EXPECT_EQ(v.toastAt, *c.toast ? kT0 : TimePoint{});
    EXPECT_EQ(v.dungeon, c.toDungeon);
    EXPECT_EQ(v.phase, c.toPhase);
  }
}

// Progress is measured against the previous snapshot. The first one has nothing to compare with,
// so its 500 gold, levels and unlocks are stored silently as the baseline.
TEST_F(Merge, LocalPlayerProgressToastsOnlyAfterItsFirstSnapshot) {
  proto::StateMsg s;
  auto me = player("me", 10, 20);
  me.Gold = 500;
  me.ElemLevels = {0, 4, 4, 4, 4, 0, 0, 0, 0};
  me.UnlockedFrequencies = {1, 2, 7};
  me.UpgradeLevels = {{"hp", 2}};
  s.Players = {me};
  merge(s);
  EXPECT_EQ(w.toast, "");
  EXPECT_EQ(w.gold, 500);
  EXPECT_EQ(w.upgradeLevels, (std::map<std::string, int64_t>{{"hp", 2}}));

  s.Players[0].Gold = 504;
  merge(s);
  EXPECT_EQ(w.toast, "") << "a gain of 4 is not worth a toast";
  EXPECT_EQ(w.gold, 504);

  // The gain is counted from the last snapshot, not from the last toast or the start: 509 - 504 =
  // 5 reaches the threshold, and the text says +5 rather than +9.
  s.Players[0].Gold = 509;
  merge(s);
  EXPECT_EQ(w.toast, "+5 gold");

  // Gold, two levels and a new frequency at once: the last toast wins.
  w.toast.clear();
  s.Players[0].Gold = 600;
  // Entries 1 and 4 both rise from 4 to 5 while gold rises by 91. Later toasts overwrite earlier
  // ones, so the one for entry 4 is left.
  s.Players[0].ElemLevels = {0, 5, 4, 4, 5, 0, 0, 0, 0};
  merge(s);
  EXPECT_EQ(w.toast, "Lightning frequency → Lv 5");
  // Entry 8 goes from 0 to 1 in the same snapshot that brings frequency 5; the attunement toast is
  // the one left standing.
  s.Players[0].ElemLevels = {0, 5, 4, 4, 5, 0, 0, 0, 1};
  s.Players[0].UnlockedFrequencies = {1, 2, 7, 5};
  merge(s);
  EXPECT_EQ(w.toast, "Frequency attuned: Steam");
  s.Players[0].ElemLevels = {0, 5, 4, 4, 5, 0, 0, 0, 2};
  merge(s);
  EXPECT_EQ(w.toast, "Healing frequency → Lv 2");

  // Another player's progress raises nothing.
  w.toast.clear();
  auto other = player("other", 0, 0);
  s.Players.push_back(other);
  // This merge makes the other player a known record. Without it the silence below could come from
  // the first-snapshot rule instead of from the player not being the local one.
  merge(s);
  s.Players[1].Gold = 1000;
  s.Players[1].UnlockedFrequencies = {3};
  merge(s);
  EXPECT_EQ(w.toast, "");
  EXPECT_EQ(w.gold, 600);
}

TEST_F(Merge, PlayerRecordsFollowTheirSnapshots) {
  proto::StateMsg s;
  auto p = player("p", 10, 20);
  p.ElemLevels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  p.Cooldowns = {0.5, 1, 0, 0, 0, 0, 0, 0, 2};
  p.Equipped = 3;
  p.ComboStability = {{"12", 0.5}};
  p.UnlockedFrequencies = {1, 4};
  s.Players = {p};
  merge(s);
  // Held across the later merges to prove that the record is updated in place and not replaced.
  viewPlayer* v = &w.players.at("p");
  EXPECT_EQ(v->x, 10);
  EXPECT_EQ(v->y, 20);
  EXPECT_EQ(v->elemLevel[8], 9);
  EXPECT_EQ(v->cooldowns[8], 2);
  EXPECT_EQ(v->Equipped, 3);
  EXPECT_TRUE(v->unlockedFrequencies.contains(4));
  EXPECT_EQ(v->unlockedFrequencies.size(), 2u);

  // A marker value: it survives as long as the animation stays the same and drops to 0 once Anim
  // changes.
  v->animTime = 3;
  s.Players[0].X = 50;
  s.Players[0].ElemLevels = {1, 1};    // not nine entries: the old levels stay
  // An empty list is ignored just like the short level list, so the old cooldown of 0.5 is still
  // there afterwards.
  s.Players[0].Cooldowns = {};
  s.Players[0].UnlockedFrequencies = {2};
  merge(s);
  EXPECT_EQ(&w.players.at("p"), v) << "the record is reused";
  EXPECT_EQ(v->x, 10) << "the drawn position is left to the update";
  EXPECT_EQ(v->tx, 50);
  EXPECT_EQ(v->snap.X, 50);
  EXPECT_EQ(v->animTime, 3) << "same animation: the clock runs on";
  EXPECT_EQ(v->elemLevel[8], 9);
  EXPECT_EQ(v->cooldowns[0], 0.5);
  EXPECT_FALSE(v->unlockedFrequencies.contains(4)) << "the set is rebuilt";
  EXPECT_TRUE(v->unlockedFrequencies.contains(2));

  s.Players[0].Anim = 1;
  merge(s);
  EXPECT_EQ(v->animTime, 0);

  s.Players.clear();
  merge(s);
  EXPECT_TRUE(w.players.empty());
}

// An enemy that was in the view but is missing from the next snapshot counts as dead and leaves a
// burst and sparks where it was last drawn. Here a and b vanish while c stays and keeps its
// record.
TEST_F(Merge, VanishedEnemiesBurstApart) {
  proto::StateMsg s;
  s.Players = {player("me", 0, 0)};
  s.Enemies = {enemy("a", 100, 0), enemy("b", 1000, 0), enemy("c", 5, 5)};
  merge(s);
  viewEnemy* c = &w.enemies.at("c");
  w.enemies.at("a").x = 219;  // drawn positions count, not the snapshot's

  s.Enemies = {enemy("c", 6, 5)};
  merge(s);
  EXPECT_EQ(&w.enemies.at("c"), c);
  EXPECT_EQ(c->tx, 6);
  ASSERT_EQ(w.enemies.size(), 1u);
  // Fourteen sparks for each of the two vanished enemies.
  ASSERT_EQ(w.hitParticles.size(), 28u);
  ASSERT_EQ(w.bursts.size(), 2u);
  for (const auto& b : w.bursts) {
    EXPECT_TRUE((b.x == 219 || b.x == 1000) && b.y == 0);
    EXPECT_EQ((Rgb{b.r, b.g, b.b}), (Rgb{255, 176, 96}));
    EXPECT_EQ(b.born, kT0);
  }
  // The draws go r1 (angle), r2 (speed), r3 (life) per particle: 0.25, 0.5, 0.75 here.
  for (const auto& p : w.hitParticles) {
    // A first draw of 0.25 is a quarter turn, so the cosine is 0 and the whole speed of 140 * 0.5
    // + 70 = 140 goes into vy. Life comes to 0.2 * 0.75 + 0.28 = 0.43.
    EXPECT_NEAR(p.vx, 0, 1e-9);
    EXPECT_NEAR(p.vy, 140 * 0.5 + 70, 1e-9);
    EXPECT_NEAR(p.life, 0.2 * 0.75 + 0.28, 1e-12);
    EXPECT_EQ((Rgb{p.r, p.g, p.b}), (Rgb{255, 144, 80}));
  }
  // 28 sparks at three draws each, so nothing else in the merge used the random source. As the
  // script also has three numbers, every spark starts again at 0.25.
  EXPECT_EQ(rnd->draws, 84u);
  EXPECT_EQ(w.shakeTime, 0.12) << "one of them died within 220 of the local player";
  EXPECT_EQ(w.shakeIntensity, 4.5);
}

// The distance limit is exclusive: 219.9 shakes and 220 does not. With no local player in the view
// even a death 10 away is ignored. A running shake of 0.11 is raised to 0.12, but one of 0.3 is
// kept.
TEST_F(Merge, EnemyDeathShakesOnlyNearTheLocalPlayerAndNeverShortensAShake) {
  struct Case {
    bool haveMe;
    double distance, shakeBefore, shakeAfter;
  };
  const Case cases[] = {
      {true, 219.9, 0, 0.12}, {true, 220, 0, 0}, {false, 10, 0, 0},
      {true, 10, 0.11, 0.12}, {true, 10, 0.3, 0.3},
  };
  for (const auto& c : cases) {
    WorldView v;
    proto::StateMsg s;
    if (c.haveMe) s.Players = {player("me", 0, 0)};
    s.Enemies = {enemy("e", 0, c.distance)};
    mergeSnapshot(v, s, "me", clock, {});
    // Set between the two merges, so that it is already running when the enemy's absence is
    // noticed.
    v.shakeTime = c.shakeBefore;
    s.Enemies.clear();
    mergeSnapshot(v, s, "me", clock, {});
    EXPECT_EQ(v.shakeTime, c.shakeAfter) << c.haveMe << " " << c.distance << " " << c.shakeBefore;
  }
}

// The spark count grows with the amount, from 5 at 0 through 7 at 10 and 10 at 20, and stops at 16
// for 100 and 200; -100 gives none. Amounts of 0.4 and below show no number. Elements recolour the
// sparks, but the number over a hit player stays red.
TEST_F(Merge, HitsSparkAndShowNumbers) {
  struct Case {
    double amount;
    bool onPlayer;
    proto::Bytes elements;
    std::size_t sparks;
    Rgb spark;
    bool number;
    Rgb numberColour;
  };
  const Rgb red{255, 85, 85}, pale{255, 230, 130}, fire{255, 106, 42};
  const Case cases[] = {
      {100, false, {}, 16, pale, true, pale},
      {200, false, {}, 16, pale, true, pale},
      {0, false, {}, 5, pale, false, {}},
      {0.4, false, {}, 5, pale, false, {}},
      {20, false, {}, 10, pale, true, pale},
      {-100, false, {}, 0, pale, false, {}},
      {10, true, {}, 7, red, true, red},
      {10, true, {1, 2}, 7, fire, true, red},
      {10, false, {1, 2}, 7, fire, true, fire},
  };
  for (const auto& c : cases) {
    WorldView v;
    proto::StateMsg s;
    proto::HitFX h;
    h.X = 40;
    h.Y = 60;
    h.Amt = c.amount;
    h.OnPlayer = c.onPlayer;
    h.Elements = c.elements;
    s.Hits = {h};
    mergeSnapshot(v, s, "me", clock, {});
    SCOPED_TRACE(testing::Message() << "amount " << c.amount << " onPlayer " << c.onPlayer);
    ASSERT_EQ(v.hitParticles.size(), c.sparks);
    for (const auto& p : v.hitParticles) {
      EXPECT_EQ((Rgb{p.r, p.g, p.b}), c.spark);
      EXPECT_EQ(p.x, 40);
      EXPECT_EQ(p.y, 60);
    }
    ASSERT_EQ(v.floatNums.size(), c.number ? 1u : 0u);
    if (c.number) {
      const auto& n = v.floatNums[0];
      EXPECT_EQ((Rgb{n.r, n.g, n.b}), c.numberColour);
      // The number starts 8 above the hit: 60 - 8 = 52.
      EXPECT_EQ(n.y, 52);
      EXPECT_EQ(n.amt, c.amount);
      EXPECT_EQ(n.crit, c.amount >= 40);
      EXPECT_EQ(n.life, c.amount >= 40 ? 1.1 : 0.85);
    }
  }
}

// The first draw sets the sideways drift, centred on zero: 0.0 gives -18 and 0.75 gives 9. The
// second sets the rise: 0.5 gives -48 - 14 = -62. The amounts 39.9 and 40 sit on either side of
// the critical limit.
TEST_F(Merge, FloatingNumberDriftComesFromTwoDraws) {
  rnd->values = {0.0, 0.5};
  spawnFloatNum(w, clock, 1, 2, 3, false, 5, 6, 39.9);
  // Two draws have been made, so the counter is even and the new two-entry list is read from its
  // start. The second value is just under 1, the top of the range.
  rnd->values = {0.75, 1.0 - 1e-16};
  spawnFloatNum(w, clock, 1, 2, 3, false, 5, 6, 40);
  ASSERT_EQ(w.floatNums.size(), 2u);
  EXPECT_DOUBLE_EQ(w.floatNums[0].vx, -18);
  EXPECT_DOUBLE_EQ(w.floatNums[0].vy, -62);
  EXPECT_FALSE(w.floatNums[0].crit);
  EXPECT_DOUBLE_EQ(w.floatNums[1].vx, 9);
  // Almost the full 28 of random rise, plus 18 more because the number is critical.
  EXPECT_NEAR(w.floatNums[1].vy, -48 - 28 - 18, 1e-9);
  EXPECT_TRUE(w.floatNums[1].crit);
  EXPECT_EQ(w.floatNums[1].born, kT0);
  EXPECT_EQ((Rgb{w.floatNums[1].r, w.floatNums[1].g, w.floatNums[1].b}), (Rgb{1, 2, 3}));
}

TEST_F(Merge, HitsOnOrByTheLocalPlayerShake) {
  struct Case {
    const char* victim;
    const char* owner;
    double amount, shakeBefore, shakeAfter, intensityAfter;
  };
  const Case cases[] = {
      {"me", "x", 10, 0, 0.18, 8},       {"me", "x", 100, 0, 0.18, 15},
      {"me", "me", 10, 0.2, 0.2, 0},     {"x", "me", 10, 0, 0.1, 4.5},
      {"x", "me", 100, 0, 0.1, 8},       {"x", "me", 10, 0.1, 0.1, 0},
      {"x", "y", 100, 0, 0, 0},
  };
  for (const auto& c : cases) {
    WorldView v;
    // The intensity is left at its default of 0, so an expected 0 afterwards means the running
    // shake was not touched.
    v.shakeTime = c.shakeBefore;
    proto::StateMsg s;
    proto::HitFX h;
    h.Amt = c.amount;
    h.Victim = c.victim;
    h.Owner = c.owner;
    s.Hits = {h};
    mergeSnapshot(v, s, "me", clock, {});
    EXPECT_EQ(v.shakeTime, c.shakeAfter) << c.victim << " " << c.owner << " " << c.amount;
    EXPECT_DOUBLE_EQ(v.shakeIntensity, c.intensityAfter) << c.victim << " " << c.owner;
  }
}

TEST_F(Merge, FailedCastFlashesShakesAndShatters) {
  proto::StateMsg s;
  proto::CastFX ok;
  ok.X = 1;
  ok.Form = 2;
  ok.Elements = {1, 1};
  proto::CastFX failed;
  failed.X = 30;
  failed.Y = 40;
  failed.Radius = 9;
  // This form is what marks the cast as failed; the other cast, with form 2, is an ordinary one.
  failed.Form = 99;
  s.CastFX = {ok, failed};
  merge(s);
  ASSERT_EQ(w.castFX.size(), 2u);
  EXPECT_EQ(w.castFX[0].elements, (proto::Bytes{1, 1}));
  EXPECT_EQ(w.castFX[1].form, 99);
  EXPECT_EQ(w.castFX[1].radius, 9);
  EXPECT_EQ(w.shakeTime, 0.65);
  EXPECT_EQ(w.shakeIntensity, 26);
  EXPECT_EQ(w.failureFlashTime, 0.48);
  EXPECT_EQ(stingers, (std::vector<std::string>{"music/fallo-de-fase.ogg"}));
  ASSERT_EQ(w.fx.size(), 34u);
  EXPECT_EQ(rnd->draws, 68u);
  // Shards fan out evenly; the draws alternate speed (r1) and size (r2).
  for (std::size_t i = 0; i < 34; ++i) {
    const auto& f = w.fx[i];
    // Two draws per shard run round a list of three, so the pairs shift: shard 0 gets 0.25 and
    // 0.5, shard 1 gets 0.75 and 0.25, shard 2 gets 0.5 and 0.75.
    const double r1 = rnd->values[(2 * i) % 3], r2 = rnd->values[(2 * i + 1) % 3];
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / 34;
    EXPECT_NEAR(f.faceX, std::cos(angle) * (130 * r1 + 160), 1e-9);
    EXPECT_NEAR(f.faceY, std::sin(angle) * (130 * r1 + 160), 1e-9);
    EXPECT_NEAR(f.rng, 4 * r2 + 5, 1e-12);
    // Shards share the fx list with attack swings and are told apart by this mark; for them faceX
    // and faceY hold a velocity.
    EXPECT_EQ(f.from, "f");
    EXPECT_EQ(f.x, 30);
    EXPECT_EQ(f.y, 40);
  }

  // An ordinary cast only starts a light shake.
  WorldView v;
  s.CastFX = {ok};
  mergeSnapshot(v, s, "me", clock, {});
  EXPECT_EQ(v.shakeTime, 0.12);
  EXPECT_EQ(v.shakeIntensity, 5);
  EXPECT_EQ(v.failureFlashTime, 0);
}

TEST_F(Merge, BossDefeatPlaysTheFanfare) {
  proto::StateMsg s;
  proto::AttackFX swing;
  swing.From = "e";
  swing.Range = 33;
  s.FX = {swing};
  s.BossDefeat = {proto::BossDefeatFX{500, 600}};
  merge(s);
  EXPECT_EQ(w.bossFanfareTime, 2.4);
  EXPECT_EQ(w.shakeTime, 0.6);
  EXPECT_EQ(w.shakeIntensity, 16);
  EXPECT_EQ(stingers, (std::vector<std::string>{"music/tuned-reaction.ogg"}));
  // One swing followed by 40 shards, which is why the loop below starts at 1.
  ASSERT_EQ(w.fx.size(), 41u);
  EXPECT_EQ(w.fx[0].from, "e") << "swings come before the shards";
  EXPECT_EQ(w.fx[0].rng, 33);
  // Every shard draws angle, speed, size: 0.25, 0.5, 0.75 → straight down at 220.
  for (std::size_t i = 1; i < 41; ++i) {
    EXPECT_NEAR(w.fx[i].faceX, 0, 1e-9);
    EXPECT_NEAR(w.fx[i].faceY, 220, 1e-9);
    EXPECT_EQ(w.fx[i].rng, 9);
    EXPECT_EQ(w.fx[i].x, 500);
  }
}

// Three failures and two boss defeats in one snapshot give two stingers, the failure first. Only
// the sound is limited: the shards come to 3 * 34 + 2 * 40 = 182.
TEST_F(Merge, EachStingerPlaysOncePerSnapshot) {
  proto::StateMsg s;
  proto::CastFX failed;
  failed.Form = 99;
  s.CastFX = {failed, failed, failed};
  s.BossDefeat = {proto::BossDefeatFX{1, 2}, proto::BossDefeatFX{3, 4}};
  merge(s);
  EXPECT_EQ(stingers, (std::vector<std::string>{"music/fallo-de-fase.ogg", "music/tuned-reaction.ogg"}));
  EXPECT_EQ(w.fx.size(), 3u * 34 + 2 * 40) << "every event still leaves its shards";
}

TEST_F(Merge, EffectListsStayBoundedWhileNothingAgesThem) {
  // A snapshot full of events, merged again and again with no update in between (as while the
  // options screen is shown): every effect list stops at its cap, keeping the newest.
  proto::StateMsg s;
  proto::HitFX hit;
  hit.Amt = 100;  // 16 sparks and a number each
  s.Hits.assign(1000, hit);
  s.FX.assign(1000, proto::AttackFX{});
  s.CastFX.assign(1000, proto::CastFX{});
  s.BeamFX.assign(1000, proto::BeamFX{});
  // Twelve merges add 12000 entries to each list that gets 1000 a time. The first merge has no
  // earlier enemy to lose, so only 11 bursts arise.
  for (int i = 0; i < 12; ++i) {
    s.Enemies = {enemy("e" + std::to_string(i), 0, 0)};  // the previous one vanishes: a burst
    merge(s);
  }
  EXPECT_EQ(w.hitParticles.size(), kMaxEffects);
  EXPECT_EQ(w.floatNums.size(), kMaxEffects);
  EXPECT_EQ(w.fx.size(), kMaxEffects);
  EXPECT_EQ(w.castFX.size(), kMaxEffects);
  EXPECT_EQ(w.beamFX.size(), kMaxEffects);
  EXPECT_EQ(w.bursts.size(), 11u);
  // Merging makes bursts too slowly to reach the cap, so the list is filled by hand and capEffects
  // is called directly.
  for (int i = 0; i < 20000; ++i) w.bursts.push_back(viewBurst{});
  capEffects(w);
  EXPECT_EQ(w.bursts.size(), kMaxEffects);
}

TEST_F(Merge, EntitiesAreUpdatedInPlaceAndDropWhenUnlisted) {
  proto::StateMsg s;
  proto::ProjectileSnap pr;
  pr.ID = "pr";
  pr.X = 10;
  proto::MinionSnap mi;
  mi.ID = "mi";
  mi.X = 100;
  proto::EnemyProjectileSnap ep;
  ep.ID = "ep";
  ep.X = 100;
  proto::OrbiterSnap ob;
  ob.ID = "ob";
  proto::ZoneSnap zn;
  zn.ID = "zn";
  proto::NovaSnap nv;
  nv.ID = "nv";
  proto::StructureSnap st;
  st.ID = "st";
  s.Projectiles = {pr};
  s.Minions = {mi};
  s.EnemyProjectiles = {ep};
  s.Orbiters = {ob};
  s.Zones = {zn};
  s.Novas = {nv};
  s.Structures = {st};
  s.DodgePickups = {proto::DodgePickupSnap{"d", 1, 2, 1}};
  s.Gates = {proto::GateState{"g", 1, 2}};

  Clock at = clock;
  TimePoint when = kT0;
  // Reads the local variable by reference, so the test can move time forward between merges.
  at.now = [&when] { return when; };
  auto mergeAt = [&] { mergeSnapshot(w, s, "me", at, {}); };
  mergeAt();
  const auto* proj = &w.projectiles.at("pr");
  const auto* zone = &w.zones.at("zn");
  EXPECT_EQ(zone->born, kT0);
  EXPECT_EQ(w.minions.at("mi").x, 100);
  EXPECT_EQ(w.dodgePickups.size(), 1u);
  EXPECT_EQ(w.gates[0].Total, 2);

  // A second later, so a zone whose birth time was wrongly renewed would show it.
  when = kT0 + 1s;
  for (int i = 1; i <= 10; ++i) {
    s.Projectiles[0].X = 10 + i;
    s.Minions[0].X = 200;
    s.EnemyProjectiles[0].X = 200;
    s.Orbiters[0].X = i;
    s.Zones[0].Remaining = i;
    mergeAt();
  }
  EXPECT_EQ(&w.projectiles.at("pr"), proj);
  EXPECT_EQ(proj->tx, 20);
  EXPECT_EQ(proj->x, 10) << "projectiles move in the update";
  EXPECT_EQ(zone->born, kT0) << "a zone keeps its birth time";
  EXPECT_EQ(zone->snap.Remaining, 10);
  // Each merge closes 35 % of the gap, so the first goes from 100 to 135 and after ten about 1.35
  // is left. Enemy projectiles close 32 % each time.
  EXPECT_NEAR(w.minions.at("mi").x, 200 - 100 * std::pow(0.65, 10), 1e-9);
  EXPECT_NEAR(w.enemyProjectiles.at("ep").x, 200 - 100 * std::pow(0.68, 10), 1e-9);
  const auto& orb = w.orbiters.at("ob");
  EXPECT_EQ(orb.x, 10);
  // The ten merges put the orbiter at 1 to 10; the trail keeps the newest eight points, oldest in
  // front.
  ASSERT_EQ(orb.trail.size(), 8u);
  EXPECT_EQ(orb.trail.front().x, 3);
  EXPECT_EQ(orb.trail.back().x, 10);

  // An empty snapshot lists no entity, so every record goes. The pointers and the reference taken
  // above must not be used after this merge.
  s = proto::StateMsg{};
  mergeAt();
  EXPECT_TRUE(w.projectiles.empty());
  EXPECT_TRUE(w.minions.empty());
  EXPECT_TRUE(w.enemyProjectiles.empty());
  EXPECT_TRUE(w.orbiters.empty());
  EXPECT_TRUE(w.zones.empty());
  EXPECT_TRUE(w.novas.empty());
  EXPECT_TRUE(w.structures.empty());
  EXPECT_TRUE(w.dodgePickups.empty());
  EXPECT_TRUE(w.gates.empty());
}

// Comparing the number of entries with the number of records is not enough to find what has gone:
// the second snapshot has three entries for three records, but a is listed twice and b is missing.
TEST_F(Merge, OnlyUnlistedIdsAreDroppedEvenWithDuplicatesAndEmptyIds) {
  proto::StateMsg s;
  proto::NovaSnap a, b, empty;
  a.ID = "a";
  b.ID = "b";
  s.Novas = {a, b, empty};
  merge(s);
  ASSERT_EQ(w.novas.size(), 3u);
  s.Novas = {a, a, empty};  // as many entries as records, yet "b" is gone
  merge(s);
  EXPECT_EQ(w.novas.size(), 2u);
  EXPECT_TRUE(w.novas.contains("a"));
  EXPECT_TRUE(w.novas.contains(""));
}

TEST_F(Merge, BeamsAndWorldStateAreCopied) {
  proto::StateMsg s;
  s.PhaseT = 12.5;
  s.BossOnFloor = true;
  s.BossX = 7;
  s.BossY = 8;
  s.BossAlive = true;
  s.ClearedRooms = {proto::RoomRect{1, 2, 3, 4}};
  s.ItemDrops = {proto::ItemDropSnap{"i", 1, 2, 3, 2}};
  proto::BeamFX beam;
  beam.Length = 300;
  beam.Width = 12;
  beam.Elements = {4};
  s.BeamFX = {beam};
  merge(s);
  EXPECT_EQ(w.phaseT, 12.5);
  EXPECT_TRUE(w.bossOnFloor);
  EXPECT_TRUE(w.bossAlive);
  EXPECT_EQ(w.bossX, 7);
  EXPECT_EQ(w.bossY, 8);
  EXPECT_EQ(w.clearedRooms, s.ClearedRooms);
  EXPECT_EQ(w.itemDrops, s.ItemDrops);
  ASSERT_EQ(w.beamFX.size(), 1u);
  EXPECT_EQ(w.beamFX[0].length, 300);
  EXPECT_EQ(w.beamFX[0].elements, (proto::Bytes{4}));
  // The snapshot's beam has no birth time set here; the merge stamps it with the clock's time.
  EXPECT_EQ(w.beamFX[0].born, kT0);
}

}  // namespace
}  // namespace vantrel::client
