// The frequency stations of the practice relay's world, in the camp, the vault and on the
// floors alike: standing at one attunes its element, and meditating at one raises its level.
#include <algorithm>
#include <cmath>

#include "game/elements.h"
#include "world/world.h"

namespace vantrel::relay {

namespace {

bool atStation(const proto::StationInfo& st, const Body& b) { return std::hypot(b.x - st.X, b.y - st.Y) <= kStationReach; }

}  // namespace

void World::attune(const std::string& user, const proto::Welcome& map, const Body& body) {
  Profile& prof = profiles_[user];
  for (const proto::StationInfo& st : map.Stations) {
    if (st.Elem < 1 || st.Elem >= kElementSlots || !atStation(st, body)) continue;
    if (std::find(prof.frequencies.begin(), prof.frequencies.end(), st.Elem) == prof.frequencies.end()) {
      prof.frequencies.push_back(st.Elem);
      gainXP(user, kAttuneXP);
    }
    int64_t& level = prof.elemLevels[st.Elem];
    level = std::max<int64_t>(level, 1);
  }
}

void World::meditate(Player& p, const proto::Welcome& map, double dt) {
  p.meditating = false;
  const uint8_t e = p.meditateElem;
  if (e == 0 || p.downed || p.dead) return;
  const bool here = std::any_of(map.Stations.begin(), map.Stations.end(),
                                [&](const proto::StationInfo& st) { return st.Elem == e && atStation(st, p.body); });
  if (!here) {
    p.meditatedFor = 0;  // stepping off starts the meditation over
    return;
  }
  p.meditating = true;
  p.meditatedFor += dt;
  int64_t& level = profiles_[p.user].elemLevels[e];
  if (p.meditationDone || level < 1 || level >= kMaxElemLevel) return;
  if (p.meditatedFor >= game::ElementCooldown(static_cast<int>(level))) {
    ++level;
    p.meditationDone = true;  // one level a hold of the key
  }
}

}  // namespace vantrel::relay
