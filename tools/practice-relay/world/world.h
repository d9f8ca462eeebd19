// The practice relay's world: the players in the camp and in the tutorial vault, what their
// accounts keep between connections, their spell projectiles and the events of the next
// snapshot. No networking and no locking: the relay holds its mutex around every call, and
// tests step it directly.
//
// Places. Every player stands in one place: the camp, shared by everyone in it, the tutorial
// vault, of which every account has its own instance, so a player in the vault sees nobody else
// and nobody sees it, or a dungeon floor, one instance per party that went down. A snapshot lists
// only the players, props, gates, spell effects, dummies and events of its recipient's place.
//
// The town (world_town.cpp). The camp's vendors sell the upgrades of the catalogue to a player
// within kVendorReach of the upgrade's vendor; the wardrobe sets the colour of a player within
// kWardrobeReach; a player within kGateReach of a gate or portal of its place can declare itself
// ready there. When every player of the camp is ready at the same gate, the party goes down to a
// new floor of the gate's dungeon (each is due the floor's welcome, see TakeMoves); on a floor,
// the same at the extraction gate brings the party back to the camp. Readiness ends with the
// move, with the player's leaving and with another gate's readiness. Every account carries a
// few items and three equipment slots (items.h); equipped items add their stats.
//
// Stations (world_stations.cpp), in the camp, the vault and on the floors alike. A body within
// kStationReach of a station attunes its element. A player holding the meditation key of a
// station's element (the input's meditation element) while standing there meditates, shown in
// its snapshot; after game::ElementCooldown seconds of its level in that element, the level
// rises by one, up to kMaxElemLevel, once for every hold of the key (stepping off starts it over).
//
// The tutorial. In a world with a vault, a new account starts there; the vault's stations
// attune like the camp's. Attuning all of elements 1 to 4 finishes the tutorial: the account
// remembers it at once, and kVaultExitDelay later the player is moved to the camp's spawn
// point and its connection is due the camp's welcome (TakeMoves). The delay lets the client
// show what it tells about the fourth frequency while still in the vault. An account that
// finished comes back into the camp (also when it left during the delay); one that left before
// finishing comes back into its vault.
//
// Status values (kept by the account): every player starts at level 1 with 0 experience; the
// first attunement of an element gives kAttuneXP, every accepted cast kCastXP. Level L needs
// XPToNext(L) = 100·L experience to reach L + 1; the rest carries over, and each level gained
// adds the next name of kPerkNames to the account's perks while the list lasts (the perks are
// names only). Each level gained, and each item picked up, sends the player a toast ("Level 3 —
// Deep Reserves", "Picked up Rare Scale Coat"; see TakeToasts). Maximum health is kBaseMaxHP
// plus the "maxhp" upgrades of the camp's catalogue (each level adds its per-level amount) and
// the "maxHP" of the equipped items; the walking speed is kWalkSpeed raised by the "speed"
// upgrades and the items' "moveMul" (fractions of it); the regeneration after a hit is
// kRegenRate plus the "regen" upgrades and the items' "regenPerSec"; the sword's damage is
// raised by the "damage" upgrades and the items' "dmgMul". The other stats are kept, not yet
// applied.
//
// Expeditions (world_floor.cpp). A party that goes down through a camp gate starts a run on
// floor 1 (or the floor a dungeon portal names, at most kLastFloor): a floor made from a fresh
// seed (floor.h) with its foes (arena.h). A floor is cleared, phase 1, when its foes are all
// dead; each room counts as cleared as soon as no foe that started in it lives. On a cleared
// floor above the last, the portal down (DownPortalID) appears in the deepest room, and the
// party ready at it goes to the next floor of the same run; the extraction gate stays open too.
// The last floor has the boss. A foe's death gives its killer's account gold, every player of
// the floor experience, and now and then leaves an item on the ground that the first player
// walking over it picks up. The run ends, sending every player of the floor a run summary and
// bringing them to the camp: kRunEndDelay after the last floor is cleared ("cleared"), or
// ("failed") as soon as every player of a party on the floor is downed or dead, and for a
// player alone on its floor once it is dead. Extracting through the gate ends the run without
// a summary.
//
// Downed and dead (world_health.cpp). On a floor a player whose health runs out is downed: it
// crawls, foes leave it alone, and after kDownedTime it is dead. A standing teammate within
// kReviveReach for kReviveTime brings it back with kReviveHealth of its health; the downed
// player holding surrender for kSurrenderHold gives up and is dead at once. A player alone on
// its floor has a second chance instead of a teammate: its own healing spell (a downed cast)
// gets it back on its feet with the health it heals. The dead lie where they fell and respawn at
// the camp's spawn point kRespawnDelay later, with full health.
//
// Combat (world_combat.cpp). A player who wears an item in its weapon slot has its sword in
// hand (the snapshot's Equipped) on a floor that still has foes, unless downed or dead; in the
// camp, in the vault and on a cleared floor it is put away, since the client takes Enter for the
// sword while it is in hand, and Enter is what readies at a gate and opens a shop. With it the
// input's attack swings it (kSwordReach, kSwordDamage raised by the "damage" upgrades and the
// items' "dmgMul", once every kSwordCooldown), throw hurls it kThrowRange ahead and back as a
// returning blade that cuts whatever it passes, with a longer rest, and the input's dodge does
// nothing, since the client sends it with every press of Space, which then is the attack.
// Without it, attack and throw do nothing and dodge spends one of kDodgeCharges to dash
// kDodgeDistance along the facing, unhurt for kDodgeTime; charges come back one every
// kDodgeRecharge seconds. Parry opens a kParryWindow in which foes' blows and shots do nothing.
//
// Silence. A player whose inputs stop arriving for kInputTimeout (its connection lost its way,
// or the client stalled) lets go of every key: it stands still, stops meditating and
// surrendering, until the next input.
//
// Spells and health. A cast is looked up in the spell catalog: a queue that names no spell shows
// a failed release ring and does nothing else; any other shows its release ring and becomes the
// spell's effects in the caster's place (see arena.h), or, for a spell on oneself, the caster's
// shields, haste, regeneration, reflection and healing, each for the spell's time. The camp's
// training dummies shoot at players near them: a hit there takes health, never below 1 (on a
// floor see "Downed and dead"); kRegenDelay seconds after the last hit health comes back at kRegenRate a second.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "fights/arena.h"
#include "items/items.h"
#include "proto/records.h"
#include "world/camp.h"
#include "world/character.h"
#include "world/floor.h"

namespace vantrel::relay {

inline constexpr double kStationReach = 40;          // a station attunes a body this close
inline constexpr double kCastRingRadius = 60;        // radius of the release ring of a cast
inline constexpr double kRegenDelay = 3;             // seconds after a hit before health comes back
inline constexpr double kRegenRate = 1.5;            // health per second
inline constexpr size_t kMaxShields = 4;             // shields one player holds; the oldest goes first
inline constexpr double kVaultExitDelay = 1.5;       // seconds from the fourth attunement to the camp

inline constexpr double kVendorReach = 180;          // a vendor sells to a body this close
inline constexpr double kWardrobeReach = 190;        // the wardrobe dresses a body this close
inline constexpr double kGateReach = 190;            // a gate takes the readiness of a body this close

inline constexpr double kRunEndDelay = 4;      // seconds from the last floor's clearing to the summary
inline constexpr double kDownedTime = 20;      // seconds a downed player waits before it dies
inline constexpr double kReviveReach = 70;     // a teammate this close revives
inline constexpr double kReviveTime = 3;       // seconds of a teammate's presence to revive
inline constexpr double kReviveHealth = 0.3;   // fraction of the health a revived player gets back
inline constexpr double kSurrenderHold = 2.5;  // seconds of surrender held before giving up (the client's bar)
inline constexpr double kRespawnDelay = 5;     // seconds from death to the camp
inline constexpr double kCrawlFactor = 0.3;    // a downed player crawls at this part of its speed
inline constexpr double kSwordReach = 64;
inline constexpr double kSwordDamage = 14;
inline constexpr double kSwordCooldown = 0.4;
inline constexpr double kThrowCooldown = 1.6;
inline constexpr double kThrowRange = 260;
inline constexpr double kParryWindow = 0.3;
inline constexpr double kParryCooldown = 1;
inline constexpr int64_t kDodgeCharges = 2;
inline constexpr double kDodgeDistance = 120;
inline constexpr double kDodgeTime = 0.3;
inline constexpr double kDodgeRecharge = 3;
inline constexpr double kDropChance = 0.3;     // share of the foes that leave an item (the boss always does)
inline constexpr double kPickupReach = 36;
inline constexpr double kInputTimeout = 0.25;  // seconds without an input before a player lets go of its keys
inline constexpr int64_t kMaxElemLevel = 5;    // the last level game::ElementCooldown has a time for
inline constexpr size_t kMaxToasts = 64;       // toasts waiting for TakeToasts; the oldest go first

inline constexpr int64_t kBaseMaxHP = 100;
inline constexpr int64_t kAttuneXP = 30;  // the first attunement of an element
inline constexpr int64_t kCastXP = 5;     // an accepted cast
inline constexpr std::array<const char*, 5> kPerkNames = {
    "Quick Study", "Steady Channel", "Deep Reserves", "Light Step", "Echoing Cast"};

// Experience a player at `level` needs to reach the next level.
inline int64_t XPToNext(int64_t level) { return 100 * level; }

// "cast from NAME: elements [1, 4] form 1", the log line of an accepted cast.
std::string DescribeCast(const std::string& user, const proto::CastMsg& cast);

class World {
 public:
  // Without a vault there is no tutorial: every player joins in the camp.
  explicit World(proto::Welcome camp, std::optional<proto::Welcome> vault = std::nullopt);

  const proto::Welcome& Camp() const { return camp_; }
  // Tests and benchmarks: how the floors made from now on differ from the usual (floor.h).
  void SetFloorOptions(const FloorOptions& o) { floorOptions_ = o; }
  // Seconds of world time without an input after which a player lets go of its keys
  // (kInputTimeout unless a relay runs its world faster than real time).
  void SetInputTimeout(double seconds) { inputTimeout_ = seconds; }

  // Admits the player `id` of account `user` on connection `num`: into the account's vault while
  // it has not finished the tutorial (a new account has not), else at the camp's next spawn point.
  // An account plays on one connection at a time: returns the connections whose players of
  // the same account were removed.
  std::vector<int> Join(int num, const std::string& id, const std::string& user);
  // Removes the player of connection `num`, if any; its account's profile stays.
  void Leave(int num);
  bool Has(int num) const { return players_.count(num) != 0; }
  // Whether the player of connection `num` is in its tutorial vault.
  bool InVault(int num) const;

  // The welcome of the place of connection `num`'s player, with the player's id; the camp's
  // without an id when `num` has no player.
  proto::Welcome WelcomeFor(int num) const;
  // The connections whose players moved to another place since the last call, in order; each
  // is due the welcome of its new place. Players that left since are not listed.
  std::vector<int> TakeMoves();

  // Tests: the movement keys the player of connection `num` holds from now on, however long no
  // input comes.
  void SetHeading(int num, Heading h);
  // The whole input of connection `num`'s player: the movement keys, the meditation key, and
  // the attack, throw, parry, dodge and surrender it asks for (combat happens with the next
  // Step); held until the next input or kInputTimeout. Refused, changing nothing: no player, a
  // meditation element past the last.
  Status SetInput(int num, const proto::Input& in);
  // Releases a spell: a cast ring in the next snapshot and the effects of the catalog's spell
  // for the elements and form, aimed along the aim (the player's facing when the aim is zero);
  // a failed ring when the catalog has no such spell. Refused, changing nothing: no player on
  // `num`, no elements, an element outside 1..8, a form outside 0..3.
  Status Cast(int num, const proto::CastMsg& cast);
  // Buys the next level of an upgrade for the player of connection `num`: the answer carries
  // the gold after it and a toast, the reason when refused (no player, not in the camp, an
  // unknown upgrade, its vendor out of reach, already at its highest level, not enough gold).
  proto::ShopResultMsg Buy(int num, const std::string& upgradeID);
  // The colour variant of the player of connection `num` from the next snapshot on. Refused,
  // changing nothing: no player, a colour past 4, no wardrobe within reach.
  Status SetColor(int num, uint8_t color);
  // Marks the player of connection `num` ready at gate `gate` of its place; the party moves
  // with the next Step once all of its place are ready there. Refused, changing nothing: no
  // player, a downed or dead player, no such gate in its place, the gate out of reach.
  Status GateReady(int num, const std::string& gate);
  // Equips a carried item, or puts the item of a slot back into the inventory (items.h).
  // Refused, changing nothing, when there is no player or items.h refuses.
  Status Equip(int num, const std::string& itemID);
  Status Unequip(int num, uint8_t slot);

  // Advances everything by `dt` seconds: walks the players, attunes those standing at a
  // station of their place, ends the tutorial of those who attuned the four, moves the parties
  // ready at a gate, steps the spell effects and dummies of every place, hurts and heals the
  // players, and runs down their statuses.
  void Step(double dt);
  // The camp as a snapshot stamped `tick`, with the events since the last ClearEvents.
  proto::StateMsg Snapshot(uint64_t tick) const;
  // The place of connection `num`'s player as that player sees it (the camp when `num` has no
  // player).
  proto::StateMsg SnapshotFor(uint64_t tick, int num) const;
  // A name of the place of connection `num`'s player ("camp" when it has none): players with
  // the same place name get the same snapshot.
  std::string PlaceOf(int num) const;
  // Forgets the events once the snapshots carried them.
  void ClearEvents();
  // The run summaries due since the last call, each with its connection, in order. Each is
  // due before the welcome of the camp that the same Step made due.
  std::vector<std::pair<int, proto::RunSummaryMsg>> TakeSummaries();
  // The toasts due since the last call, each with its connection, in order: shop results that
  // name no upgrade and carry the text and the player's gold now (the client shows the toast of
  // a shop result and takes its gold). Toasts of accounts with no player are dropped.
  std::vector<std::pair<int, proto::ShopResultMsg>> TakeToasts();

  // The store's side. The character of account `user` as the world has it, or null when the
  // world has none yet (the account has not played since the relay started).
  const Character* CharacterOf(const std::string& user) const;
  // Gives account `user` its stored character, unless the world already has one (which is
  // then the newer). Call before the account's Join.
  void Restore(const std::string& user, Character c);
  // Ids the world makes (items, effects) carry numbers from `n` on at least, so the items of
  // stored characters keep ids no new item takes. NextNumber is the first number not yet used.
  void ReserveNumbers(uint64_t n) { nextID_ = std::max(nextID_, n > 0 ? n - 1 : 0); }
  uint64_t NextNumber() const { return nextID_ + 1; }

  // Test hooks: the living foes of the floor of connection `num`'s player (none elsewhere);
  // damage to the player as a foe's hit would do it; a hit of the player on foe `id` as a
  // spell's would land; the player put at (x, y) of its place.
  std::vector<proto::EnemySnap> FoesOf(int num) const;
  void Hurt(int num, double amt);
  void StrikeFoe(int num, const std::string& id, double dmg);
  void Place(int num, double x, double y);

 private:
  struct Player {
    std::string id;
    std::string user;
    Body body;
    Heading heading;
    bool inVault = false;
    std::string floor;    // the place name of its floor; empty when not on one
    std::string readyAt;  // the gate it is ready at; empty when none
    double leaveVaultIn = -1;  // seconds until the move to the camp; negative while not leaving
    double sinceInput = 0;     // seconds since the last input; -infinity while SetHeading holds the keys
    // Meditation: the element of the key held, how long it has been held at its station, whether
    // this hold raised the level already, and whether the player meditates now.
    uint8_t meditateElem = 0;
    double meditatedFor = 0;
    bool meditationDone = false, meditating = false;
    double missing = 0;        // health lost
    double sinceHurt = 1e9;    // seconds since the last hit
    std::vector<proto::ShieldSnap> shields;
    double speedSec = 0, regenSec = 0, regenAmt = 0, reflectSec = 0;
    // Downed and dead.
    bool downed = false, dead = false;
    double downedFor = 0, reviveFrac = 0, surrenderFor = 0, respawnIn = 0;
    bool surrender = false;  // held in the last input
    // Combat: what the last input asked for, and the timers.
    bool wantAttack = false, wantThrow = false, wantParry = false, wantDodge = false;
    double swordIn = 0, parrySec = 0, parryIn = 0, dodgeT = 0, rechargeIn = 0;
    int64_t dodges = kDodgeCharges;
  };
  using Profile = Character;  // what an account keeps (character.h)
  // What a party gathered in one expedition.
  struct Run {
    int64_t gold = 0, kills = 0, items = 0;
    double seconds = 0;
  };
  // A dungeon floor a party went down to.
  struct Floor {
    FloorPlan plan;
    int64_t dungeon = 0;  // the floor's depth
    std::vector<proto::StructureSnap> props;  // with the portal down once cleared
    std::map<std::string, size_t> foeRoom;    // the room each living foe started in
    std::string bossID;
    bool cleared = false, bossAlive = false;
    double phaseT = 0;  // seconds on the floor, then since it was cleared
    double bossX = 0, bossY = 0;
    double endIn = -1;  // seconds to the end of a cleared last floor's run; negative otherwise
    std::vector<proto::BossDefeatFX> bossDefeats;  // since the last ClearEvents
    std::vector<proto::ItemDropSnap> drops;
    std::map<std::string, proto::ItemSnap> dropItems;  // by drop id
    Run run;
  };
  // Something that happens in one place.
  template <typename T>
  struct Placed {
    std::string place;
    T what;
  };

  static constexpr const char* kCampPlace = "camp";  // the camp's place name

  const proto::Welcome& mapOf(const Player& p) const { return mapOfPlace(placeOf(p)); }
  std::string placeOf(const Player& p) const;
  int campPlayers() const;
  // Stations (world_stations.cpp).
  void attune(const std::string& user, const proto::Welcome& map, const Body& body);
  void meditate(Player& p, const proto::Welcome& map, double dt);
  // Experience for account `user`, with a toast for every level it gains.
  void gainXP(const std::string& user, int64_t xp);
  void toast(const std::string& user, std::string text);
  void moveToCamp(int num, Player& p);
  proto::StateMsg snapshotOf(uint64_t tick, const std::string& place) const;
  int64_t maxHP(const std::string& user) const;
  double walkSpeed(const std::string& user) const;
  double regenBonus(const std::string& user) const;
  // The sum of a profile's upgrade levels of catalogue stat `upgradeStat`, each times its
  // per-level amount, and of the equipped items' `itemStat`.
  double bonus(const Profile& prof, std::string_view upgradeStat, std::string_view itemStat) const;
  // The town (world_town.cpp).
  std::span<const proto::StructureSnap> propsOf(const std::string& place) const;
  std::vector<proto::GateState> gatesOf(const std::string& place) const;
  void moveParties();
  void moveParty(const std::string& from, const std::string& gate);
  const proto::Welcome& mapOfPlace(const std::string& place) const;
  void castOnSelf(Player& p, const game::Spell& spell);
  void stepArenas(double dt);
  // Expeditions (world_floor.cpp).
  void enterFloor(const std::string& from, int64_t depth, Run run);
  void stepFloors(double dt);
  void stepFloor(const std::string& place, Floor& f, double dt);
  void onKill(const std::string& place, Floor& f, const Kill& k);
  void endRun(const std::string& place, const std::string& outcome);
  void fillFloor(proto::StateMsg& st, const Floor& f) const;
  // Downed and dead (world_health.cpp).
  void takeDamage(Player& p, double amt);
  void stepHealth(double dt);
  // Whether `p` is the only player of its place.
  bool alone(const Player& p) const;
  // `p`'s own healing spell: health back, and for a downed player alone on its floor, its feet.
  void healSelf(Player& p, double amt);
  // Combat (world_combat.cpp).
  void stepCombat(double dt);
  bool swordInHand(const Player& p) const;
  std::vector<std::pair<int, Player*>> playersIn(const std::string& place);

  const proto::Welcome camp_;
  const std::optional<proto::Welcome> vault_;
  std::map<int, Player> players_;  // by connection number
  std::map<std::string, Profile> profiles_;
  std::map<std::string, Arena> arenas_;  // by place; the camp's always, a vault's while played
  const std::vector<proto::StructureSnap> campProps_;
  std::map<std::string, Floor> floors_;  // by place name, while a party is on it
  std::vector<std::pair<int, proto::RunSummaryMsg>> summaries_;
  std::vector<std::pair<std::string, std::string>> toasts_;  // account, text
  uint64_t runs_ = 0;                    // floors made so far
  std::vector<Placed<proto::CastFX>> castFX_;
  std::vector<int> moves_;  // connections due the welcome of a new place
  uint64_t nextID_ = 0;     // ids of the spell effects of every place
  FloorOptions floorOptions_;
  double inputTimeout_ = kInputTimeout;
};

}  // namespace vantrel::relay
