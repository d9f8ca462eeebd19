// Merging a world snapshot into the client's view records.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "client/world/world_view.h"
#include "engine/text_utf8.h"

namespace vantrel::client {

namespace {

// Folds one snapshot message into the shared WorldView, with mergeSnapshot setting the order of
// the steps. Entities are matched by id: a record is created when first listed, updated in place
// and removed once unlisted. Several steps compare the message with what the view still holds from
// the previous one, so they must run before those old values are overwritten. One-off events
// become timed effects, screen shake and stinger requests instead of records. Players are merged
// before enemies are dropped, because a vanished enemy shakes the screen according to its distance
// from the local player.
constexpr double kTau = 2 * std::numbers::pi;

// Calls gone(record) for, then removes, every record whose id the list does not hold.
template <class V, class Snap, class Gone>
void dropUnlisted(WorldView& w, ViewMap<V>& m, const std::vector<Snap>& list, Gone&& gone) {
  if (m.empty()) return;
  auto& seen = w.seenIDs;
  seen.clear();
  for (const auto& s : list) seen.emplace_back(s.ID);
  // Sorting once makes each record cost a binary search instead of a walk through the list. An id
  // listed twice still simply matches.
  std::sort(seen.begin(), seen.end());
  for (auto it = m.begin(); it != m.end();) {
    if (std::binary_search(seen.begin(), seen.end(), std::string_view(it->first))) {
      ++it;
    } else {
      // The callback runs while the record is still in the map, so it can read the last drawn
      // position. erase then returns the next iterator, as the old one is no longer valid.
      gone(it->second);
      it = m.erase(it);
    }
  }
  seen.clear();  // the views point into the snapshot
}

template <class V, class Snap>
void dropUnlisted(WorldView& w, ViewMap<V>& m, const std::vector<Snap>& list) {
  dropUnlisted(w, m, list, [](V&) {});
}

// The record for a listed id, created when new; created reports which.
template <class V>
V& lookUp(ViewMap<V>& m, const std::string& id, bool& created) {
  // try_emplace builds a default record only for a new id, so an existing one keeps its drawn
  // position, trail and timers. The returned reference stays valid while further ids are inserted.
  auto [it, inserted] = m.try_emplace(id);
  created = inserted;
  return it->second;
}

// The record for a listed entity; a new one is placed at the entity's position (x, y).
template <class V, class Snap>
V& lookUpOrPlace(ViewMap<V>& m, const Snap& e, bool& created) {
  V& v = lookUp(m, e.ID, created);
  if (created) {
    // Without this a new entity would start at (0, 0) and glide across the map to its real place.
    v.x = e.X;
    v.y = e.Y;
  }
  return v;
}

// Entities drawn a fraction of the way from where they were to where the snapshot puts them
// (created at the snapshot's position); unlisted ones go.
template <class V, class Snap>
void mergePulled(WorldView& w, ViewMap<V>& m, const std::vector<Snap>& list, double fraction) {
  bool created = false;
  for (const Snap& e : list) {
    V& v = lookUpOrPlace(m, e, created);
    v.snap = e;
    // With fraction 0.35, a record drawn at 100 and listed at 200 moves to 135, and to 157.75 on
    // the next snapshot if the entity stands still. A new record is already at e.X and does not
    // move.
    v.x += (e.X - v.x) * fraction;
    v.y += (e.Y - v.y) * fraction;
  }
  dropUnlisted(w, m, list);
}

void dungeonToasts(WorldView& w, const proto::StateMsg& s, const Clock& clock) {
  if (s.Dungeon == w.dungeon) {
    // Only the change to phase 1 counts, so later snapshots of the same cleared floor do not raise
    // the toast again.
    if (s.Phase != w.phase && s.Phase == 1) setToast(w, clock.now(), "Dungeon cleared! Extract to town");
  } else if (s.Dungeon != 0 || w.dungeon < 1) {
    // Tested before the plain entry, so going from 2 to 3 announces the boss. It looks at the new
    // number alone: 4 to 3 also raises it, while 4 to 2 raises nothing.
    if (s.Dungeon > 0 && s.Dungeon % 3 == 0) {
      setToast(w, clock.now(), fmt::format("BOSS DUNGEON {} — beware", s.Dungeon));
    } else if (s.Dungeon > w.dungeon) {
      setToast(w, clock.now(), fmt::format("Entering Dungeon {}", s.Dungeon));
    }
  } else {
    // Reached only when the number goes from 1 or more to 0.
    setToast(w, clock.now(), "Extracted — loot secured");
  }
}

// Toasts for what the local player gained since its previous snapshot.
void progressToasts(WorldView& w, const viewPlayer& v, const proto::PlayerSnap& p,
                    const Clock& clock) {
  // Compared unsigned so that no pair of values can overflow.
  if (p.Gold > w.gold) {
    // The unsigned difference is exact across the sign too: from -3 to 4 gives 7.
    const uint64_t gain = static_cast<uint64_t>(p.Gold) - static_cast<uint64_t>(w.gold);
    // Small gains are not added up, because the caller stores the new gold after each snapshot:
    // 100 to 104 to 108 stays silent.
    if (gain >= 5) setToast(w, clock.now(), fmt::format("+{} gold", gain));
  }
  // The loop indexes nine fixed slots, so a list of another length is ignored.
  if (p.ElemLevels.size() == 9) {
    for (std::size_t i = 0; i < 9; ++i) {
      if (v.elemLevel[i] < p.ElemLevels[i]) {
        // There is one toast slot, and a later call replaces the earlier text. If elements 2 and 5
        // both rise in one snapshot, the text for 5 is what remains, unless a newly attuned
        // frequency follows.
        setToast(w, clock.now(),
                   fmt::format("{} frequency → Lv {}",
                               game::ElementName(static_cast<game::Element>(i)), p.ElemLevels[i]));
      }
    }
  }
  for (game::Element e : p.UnlockedFrequencies) {
    if (!v.unlockedFrequencies.contains(e)) {
      setToast(w, clock.now(), fmt::format("Frequency attuned: {}", game::ElementName(e)));
    }
  }
}

// Returns the local player's view, or null when the snapshot does not list it.
const viewPlayer* mergePlayers(WorldView& w, const proto::StateMsg& s, std::string_view myID,
                               const Clock& clock) {
  const viewPlayer* mine = nullptr;
  for (const auto& p : s.Players) {
    bool created = false;
    viewPlayer& v = lookUpOrPlace(w.players, p, created);
    // Must come before v.snap is replaced, or the old and new Anim would be equal and the
    // animation would never restart.
    if (v.snap.Anim != p.Anim) v.animTime = 0;
    if (p.ID == myID) {
      mine = &v;
      // A new record holds zero levels and no frequencies, so comparing against it would announce
      // everything the player already has. The same holds for a player who was unlisted for a
      // while. The call has to precede the writes to w.gold and v, which it reads as the old
      // state.
      if (!created) progressToasts(w, v, p, clock);
      w.gold = p.Gold;
      w.upgradeLevels = p.UpgradeLevels;
    }
    v.snap = p;
    v.tx = p.X;
    v.ty = p.Y;
    // A list that does not have nine entries leaves the previous values standing; the same goes
    // for the cooldowns.
    if (p.ElemLevels.size() == 9) std::copy(p.ElemLevels.begin(), p.ElemLevels.end(), v.elemLevel.begin());
    if (p.Cooldowns.size() == 9) std::copy(p.Cooldowns.begin(), p.Cooldowns.end(), v.cooldowns.begin());
    v.Equipped = p.Equipped;
    v.ComboStability = p.ComboStability;
    // Emptied first so that a frequency no longer listed disappears from the set.
    v.unlockedFrequencies.clear();
    for (game::Element e : p.UnlockedFrequencies) v.unlockedFrequencies.insert(e);
  }
  dropUnlisted(w, w.players, s.Players);
  return mine;  // listed, so not dropped; map nodes never move
}

// Updates and creates enemies but drops none: mergeSnapshot does that itself, since the removal
// needs the local player's view for the burst effects.
void mergeEnemies(WorldView& w, const proto::StateMsg& s) {
  for (const auto& e : s.Enemies) {
    bool created = false;
    viewEnemy& v = lookUpOrPlace(w.enemies, e, created);
    if (v.snap.Anim != e.Anim) v.animTime = 0;
    v.snap = e;
    v.tx = e.X;
    v.ty = e.Y;
  }
}

// An enemy gone from the snapshot (killed, or left behind on another floor) bursts apart.
void enemyVanished(WorldView& w, const viewEnemy& e, const viewPlayer* me, const Clock& clock,
                   TimePoint now) {
  for (int i = 0; i < 14; ++i) {
    // Each draw is its own statement, which fixes the sequence per spark: angle, speed, life.
    const double r1 = clock.random();
    const double r2 = clock.random();
    const double r3 = clock.random();
    const double angle = kTau * r1;
    const double speed = 140 * r2 + 70;
    w.hitParticles.push_back(hitParticle{e.x, e.y, std::cos(angle) * speed,
                                         std::sin(angle) * speed, 255, 144, 80, now,
                                         0.2 * r3 + 0.28});
  }
  w.bursts.push_back(viewBurst{e.x, e.y, 255, 176, 96, now});
  if (me != nullptr) {
    const double dx = me->x - e.x, dy = me->y - e.y;
    // 48400 is 220 squared, which avoids a square root. Offsets of 150 and 150 give 45000 and
    // shake; 160 and 160 give 51200 and do not. A shake with 0.12 seconds or more left is not
    // touched.
    if (dx * dx + dy * dy < 48400 && w.shakeTime < 0.12) {
      w.shakeTime = 0.12;
      w.shakeIntensity = 4.5;
    }
  }
}

// The stingers one snapshot's events ask for; each plays at most once however many events
// ask for it.
struct stingerRequests {
  bool failure = false;
  bool triumph = false;
};

void castEvents(WorldView& w, const proto::StateMsg& s, const Clock& clock, TimePoint now,
                stingerRequests& stingers) {
  for (const auto& c : s.CastFX) {
    w.castFX.push_back(viewCastFX{c.X, c.Y, c.Radius, c.Form, c.Elements, now});
    if (c.Form == game::kCastFailed) {
      // A failed cast sets the shake outright, whatever is running, while a successful one below
      // only lifts a shake that has less than 0.12 left.
      w.shakeTime = 0.65;
      w.shakeIntensity = 26;
      w.failureFlashTime = 0.48;
      stingers.failure = true;
      for (int i = 0; i < 34; ++i) {
        const double r1 = clock.random();
        const double r2 = clock.random();
        // The shards are spread evenly, about 10.6 degrees apart, and only their speed and range
        // value are random.
        const double angle = kTau * i / 34;
        const double speed = 130 * r1 + 160;
        w.fx.push_back(viewFX{c.X, c.Y, std::cos(angle) * speed, std::sin(angle) * speed,
                              4 * r2 + 5, "f", now});
      }
    } else if (w.shakeTime < 0.12) {
      w.shakeTime = 0.12;
      w.shakeIntensity = 5;
    }
  }
}

void hitEvents(WorldView& w, const proto::StateMsg& s, std::string_view myID, const Clock& clock,
               TimePoint now) {
  for (const auto& h : s.Hits) {
    const Rgb col = hitColor(h.Elements, h.OnPlayer);
    // A quarter of the amount plus five sparks, at most 16; computed in floating point so
    // that no amount can overflow the count.
    const double count = std::min(std::trunc(0.25 * h.Amt) + 5, 16.0);
    const int n = count > 0 ? static_cast<int>(count) : 0;
    for (int i = 0; i < n; ++i) {
      const double r1 = clock.random();
      const double r2 = clock.random();
      const double r3 = clock.random();
      const double angle = kTau * r1;
      const double speed = 130 * r2 + 60;
      w.hitParticles.push_back(hitParticle{h.X, h.Y, std::cos(angle) * speed,
                                           std::sin(angle) * speed, col.r, col.g, col.b, now,
                                           0.18 * r3 + 0.22});
    }
    spawnFloatNum(w, clock, col.r, col.g, col.b, h.OnPlayer, h.X, h.Y - 8, h.Amt);
    if (h.Victim == myID) {
      ++w.localHits;
      const double m = std::min(0.2 * h.Amt, 9.0);
      if (w.shakeTime < 0.18) {
        w.shakeTime = 0.18;
        w.shakeIntensity = m + 6;
      }
    } else if (h.Owner == myID) {
      const double m = std::min(0.15 * h.Amt, 5.0);
      if (w.shakeTime < 0.1) {
        w.shakeTime = 0.1;
        w.shakeIntensity = m + 3;
      }
    }
  }
}

void bossDefeats(WorldView& w, const proto::StateMsg& s, const Clock& clock, TimePoint now,
                 stingerRequests& stingers) {
  for (const auto& b : s.BossDefeat) {
    w.bossFanfareTime = 2.4;
    // Set without a threshold, and this runs after the cast and hit events, so a boss defeat's
    // shake replaces theirs.
    w.shakeTime = 0.6;
    w.shakeIntensity = 16;
    stingers.triumph = true;
    for (int i = 0; i < 40; ++i) {
      const double r1 = clock.random();
      const double r2 = clock.random();
      const double r3 = clock.random();
      const double angle = kTau * r1;
      const double speed = 200 * r2 + 120;
      w.fx.push_back(viewFX{b.X, b.Y, std::cos(angle) * speed, std::sin(angle) * speed,
                            4 * r3 + 6, "f", now});
    }
  }
}

void mergeEntities(WorldView& w, const proto::StateMsg& s, const Clock& clock) {
  bool created = false;

  for (const auto& p : s.Projectiles) {
    viewProjectile& v = lookUpOrPlace(w.projectiles, p, created);
    v.snap = p;
    v.tx = p.X;
    v.ty = p.Y;
  }
  dropUnlisted(w, w.projectiles, s.Projectiles);

  // Novas and structures have no drawn position of their own, so copying the record is the whole
  // update.
  for (const auto& n : s.Novas) lookUp(w.novas, n.ID, created).snap = n;
  dropUnlisted(w, w.novas, s.Novas);

  for (const auto& z : s.Zones) {
    viewZone& v = lookUp(w.zones, z.ID, created);
    // Set only on creation; doing it on each snapshot would keep the zone's age near zero.
    if (created) v.born = clock.now();
    v.snap = z;
  }
  dropUnlisted(w, w.zones, s.Zones);

  for (const auto& st : s.Structures) lookUp(w.structures, st.ID, created).snap = st;
  dropUnlisted(w, w.structures, s.Structures);

  mergePulled(w, w.minions, s.Minions, 0.35);

  for (const auto& o : s.Orbiters) {
    viewOrbiter& v = lookUp(w.orbiters, o.ID, created);
    v.snap = o;
    // Orbiters jump straight to the listed position without smoothing, and the trail collects
    // those same positions.
    v.x = o.X;
    v.y = o.Y;
    appendTrail(v.trail, TrailPoint{o.X, o.Y}, 8);
  }
  dropUnlisted(w, w.orbiters, s.Orbiters);

  mergePulled(w, w.enemyProjectiles, s.EnemyProjectiles, 0.32);
}

}  // namespace

void setToast(WorldView& w, TimePoint now, std::string_view text) {
  w.toast.assign(engine::Utf8Prefix(text, kMaxToastBytes));
  // Raising the same text again still restarts its time.
  w.toastAt = now;
}

Rgb hitColor(const proto::Bytes& elements, bool onPlayer) {
  if (elements.empty()) return onPlayer ? Rgb{255, 85, 85} : Rgb{255, 230, 130};
  const game::RGBA c = game::ElementRGBA(elements.back());
  return Rgb{c.r, c.g, c.b};
}

void spawnFloatNum(WorldView& w, const Clock& clock, uint8_t r, uint8_t g, uint8_t b, bool onPlayer,
                   double x, double y, double amount) {
  // Written as a negation so that NaN is dropped too, before any random number is drawn.
  if (!(amount >= 0.5)) return;
  const bool crit = amount >= 40;
  const double u1 = clock.random();
  const double u2 = clock.random();
  floatNum n;
  n.x = x;
  n.y = y;
  n.vx = 36 * (u1 - 0.5);
  // With a draw of 0.5, an amount of 40 gives -48 - 14 - 18 = -80, while a smaller one gives -62.
  n.vy = -48 - 28 * u2 - (crit ? 18 : 0);
  n.amt = amount;
  if (onPlayer) {
    n.r = 255, n.g = 85, n.b = 85;
  } else {
    n.r = r, n.g = g, n.b = b;
  }
  n.crit = crit;
  n.born = clock.now();
  n.life = crit ? 1.1 : 0.85;
  w.floatNums.push_back(n);
}

void mergeSnapshot(WorldView& w, const proto::StateMsg& s, std::string_view myID,
                   const Clock& clock, const std::function<void(std::string_view)>& playStinger) {
  // Needs the previous dungeon and phase, which the next lines overwrite.
  dungeonToasts(w, s, clock);

  w.dungeon = s.Dungeon;
  w.phase = s.Phase;
  w.phaseT = s.PhaseT;
  w.gates = s.Gates;
  w.clearedRooms = s.ClearedRooms;
  w.bossOnFloor = s.BossOnFloor;
  w.bossX = s.BossX;
  w.bossY = s.BossY;
  w.bossAlive = s.BossAlive;

  const viewPlayer* mine = mergePlayers(w, s, myID, clock);
  mergeEnemies(w, s);

  // One instant is shared by the effects of this snapshot's events, so those with equal lifetimes
  // expire together.
  const TimePoint now = clock.now();
  dropUnlisted(w, w.enemies, s.Enemies,
               [&](const viewEnemy& e) { enemyVanished(w, e, mine, clock, now); });

  for (const auto& a : s.FX) {
    w.fx.push_back(viewFX{a.X, a.Y, a.FaceX, a.FaceY, a.Range, a.From, now});
  }
  stingerRequests stingers;
  castEvents(w, s, clock, now, stingers);
  hitEvents(w, s, myID, clock, now);
  bossDefeats(w, s, clock, now, stingers);
  // The function may be empty, and calling an empty std::function throws. The flags are read only
  // after the event passes have finished collecting them.
  if (playStinger) {
    if (stingers.failure) playStinger("music/fallo-de-fase.ogg");
    if (stingers.triumph) playStinger("music/tuned-reaction.ogg");
  }

  w.dodgePickups = s.DodgePickups;
  w.itemDrops = s.ItemDrops;

  mergeEntities(w, s, clock);

  for (const auto& b : s.BeamFX) {
    w.beamFX.push_back(
        viewBeamFX{b.X, b.Y, b.FaceX, b.FaceY, b.Length, b.Width, b.Elements, now});
  }
  capEffects(w);
}

void capEffects(WorldView& w) {
  auto cap = [](auto& list) {
    // New records are appended at the back, so the front holds the oldest: with 8200 records the
    // first 8 go.
    if (list.size() > kMaxEffects) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxEffects));
  };
  cap(w.fx);
  cap(w.castFX);
  cap(w.beamFX);
  cap(w.bursts);
  cap(w.hitParticles);
  cap(w.floatNums);
}

}  // namespace vantrel::client
