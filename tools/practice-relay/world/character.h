// What an account keeps between its connections, and between runs of the relay: its character.
// The world plays with it in memory; the relay's store saves it whenever it changes and gives it
// back when the account comes again.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "items/items.h"
#include "proto/fields.h"

namespace vantrel::relay {

inline constexpr size_t kElementSlots = 9;  // per-element lists are indexed 0..8
inline constexpr int64_t kStartGold = 250;

struct Character {
  int64_t gold = kStartGold;
  std::map<std::string, int64_t> levels;  // upgrade id -> level bought
  uint8_t color = 0;
  proto::Bytes frequencies;  // attuned elements, in order of attunement
  std::vector<int64_t> elemLevels = std::vector<int64_t>(kElementSlots, 0);
  bool tutorialDone = false;
  int64_t level = 1;
  int64_t xp = 0;
  std::vector<std::string> perks;
  Loadout gear = StarterLoadout();
  std::vector<int64_t> portalsDone;  // dungeon numbers of the floors this character cleared

  bool operator==(const Character& o) const {
    return gold == o.gold && levels == o.levels && color == o.color && frequencies == o.frequencies &&
           elemLevels == o.elemLevels && tutorialDone == o.tutorialDone && level == o.level && xp == o.xp &&
           perks == o.perks && gear.inventory == o.gear.inventory && gear.equipped == o.gear.equipped &&
           portalsDone == o.portalsDone;
  }
};

}  // namespace vantrel::relay
