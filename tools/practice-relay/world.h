// The practice relay's world: the players in the camp, what their accounts keep between
// connections, their spell projectiles and the events of the next snapshot. No networking and
// no locking: the relay holds its mutex around every call, and tests step it directly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "camp.h"
#include "core/expected.h"
#include "proto/records.h"

namespace vantrel::relay {

inline constexpr size_t kElementSlots = 9;           // per-element lists are indexed 0..8
inline constexpr double kStationReach = 40;          // a station attunes a body this close
inline constexpr double kCastRingRadius = 60;        // radius of the release ring of a cast
inline constexpr double kProjectileSpeed = 420;      // world units per second
inline constexpr double kProjectileRadius = 10;
inline constexpr double kProjectileLifetime = 1.2;   // seconds

// "cast from NAME: elements [1, 4] form 1", the log line of an accepted cast.
std::string DescribeCast(const std::string& user, const proto::CastMsg& cast);

class World {
 public:
  explicit World(proto::Welcome camp);

  const proto::Welcome& Camp() const { return camp_; }

  // Admits the player `id` of account `user` on connection `num` at the next spawn point.
  // An account plays on one connection at a time: returns the connections whose players of
  // the same account were removed.
  std::vector<int> Join(int num, const std::string& id, const std::string& user);
  // Removes the player of connection `num`, if any; its account's profile stays.
  void Leave(int num);
  bool Has(int num) const { return players_.count(num) != 0; }

  // The movement keys the player of connection `num` holds from now on.
  void SetHeading(int num, Heading h);
  // Releases a spell: a cast ring in the next snapshot and, for form 0, a projectile along the
  // aim (the player's facing when the aim is zero). Refused, changing nothing: no player on
  // `num`, no elements, an element outside 1..8, a form outside 0..3.
  Status Cast(int num, const proto::CastMsg& cast);
  // Buys the next level of an upgrade for the account `user`.
  proto::ShopResultMsg Buy(const std::string& user, const std::string& upgradeID);
  // The account's colour variant, taken modulo 5.
  void SetColor(const std::string& user, uint8_t color);

  // Advances everything by `dt` seconds: walks the players, attunes those standing at a
  // station, moves projectiles and removes those that expired or left walkable ground.
  void Step(double dt);
  // The world as a snapshot stamped `tick`, with the events since the last ClearEvents.
  proto::StateMsg Snapshot(uint64_t tick) const;
  // Forgets the events once a snapshot carried them.
  void ClearEvents() { castFX_.clear(); }

 private:
  struct Player {
    std::string id;
    std::string user;
    Body body;
    Heading heading;
  };
  // What an account keeps between its connections.
  struct Profile {
    int64_t gold = 60;
    std::map<std::string, int64_t> levels;
    uint8_t color = 0;
    proto::Bytes frequencies;  // attuned elements, in order of attunement
    std::vector<int64_t> elemLevels = std::vector<int64_t>(kElementSlots, 0);
  };
  void attune(Profile& prof, const Body& body) const;

  const proto::Welcome camp_;
  std::map<int, Player> players_;  // by connection number
  std::map<std::string, Profile> profiles_;
  std::vector<proto::ProjectileSnap> projectiles_;
  std::vector<proto::CastFX> castFX_;
  uint64_t nextProjectile_ = 0;
};

}  // namespace vantrel::relay
