// Every limit on what a message may decode to, in one place. The server is trusted for the
// game's rules, never for our memory: a list, map or byte list of any record is bounded here,
// and a snapshot as a whole is bounded by its text length and by a budget of decoded entries,
// because nested lists multiply (4,096 players carrying 256 items of 64 stats each would be
// 67 million records).
//
// Past a limit:
//  - a snapshot (strict) fails to decode like any bad snapshot, with the error text
//    "too many <what> (limit <max>)", the same text for every snapshot with that fault, so a
//    caller can log each kind once. The text cap reads "snapshot text too long (limit
//    4194304 bytes)", or "text too long once made valid UTF-8 (limit 4194304 bytes)";
//  - a control message (lenient) leaves that list or map empty, as it leaves any member that
//    does not fit at zero, and the rest of the record is used. (An empty walk grid is one the
//    client already handles; a truncated one would not match its column and row counts.)
//
// Worst case of one snapshot: its text is at most kMaxSnapshotBytes (also once bytes that are
// not UTF-8 are replaced), and it decodes to at most kMaxSnapshotEntries list and map entries.
// The largest entries are players (656 bytes each, at most 4,096), then structures (176, at
// most 4,096), then inventory items (160); records holding small lists pay an allocation per
// list but take an entry for it too, so they come out smaller. Strings take at most the text's
// length. So a snapshot decodes to at most 4,096 × 656 + 4,096 × 176 + 57,344 × 160 bytes of
// records (12.6 MB) plus 4 MB of strings: kWorstCaseDecodedBytes (24 MB) holds it with room.
// Parsing needs about 15 bytes of buffers per byte of text (61 MB at the cap), so the peak of
// one decode stays below kWorstCaseDecodeBytes (96 MB). The decoder keeps the parser's buffers
// between snapshots only up to kKeptParserCapacity. limits_test measures every figure on the
// worst shapes. Real snapshots are far inside every limit: a busy floor is a few dozen
// kilobytes listing a few hundred entries.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantrel::proto {

// The limit of one list, map or byte list, and the plural noun that names its entries in
// the error "too many <what> (limit <max>)".
struct ListLimit {
  std::size_t max = 0;  // 0: no limit given (not allowed for a list member)
  std::string_view what;
};

// ---- Whole documents ----

// Text of one snapshot stream, in bytes. The transport stops reading a stream past it and
// the snapshot decoder refuses longer text.
inline constexpr std::size_t kMaxSnapshotBytes = std::size_t{4} << 20;

// List elements (of every list, byte lists included) and map entries a snapshot may decode
// to, at every depth together. A record decoded on its own has the same budget, except a
// welcome, whose walk grid alone may hold kMaxWalkCells entries.
inline constexpr ListLimit kMaxSnapshotEntries{65536, "entries in all"};

// What one snapshot of the worst shape decodes to, and what its decode allocates at its
// peak, the parser's buffers included.
inline constexpr std::size_t kWorstCaseDecodedBytes = std::size_t{24} << 20;
inline constexpr std::size_t kWorstCaseDecodeBytes = std::size_t{96} << 20;

// The parser's buffers (about 15 bytes per byte of text) are kept between snapshots up to
// the size a text of this length needs; one larger snapshot's are freed after it.
inline constexpr std::size_t kKeptParserCapacity = std::size_t{512} << 10;

// ---- The snapshot's own lists: generous, far above any real floor ----

inline constexpr std::size_t kMaxEntities = 4096;
inline constexpr ListLimit kMaxPlayers{kMaxEntities, "players"};
inline constexpr ListLimit kMaxEnemies{kMaxEntities, "enemies"};
inline constexpr ListLimit kMaxProjectiles{kMaxEntities, "projectiles"};
inline constexpr ListLimit kMaxNovas{kMaxEntities, "novas"};
inline constexpr ListLimit kMaxZones{kMaxEntities, "zones"};
inline constexpr ListLimit kMaxStructures{kMaxEntities, "structures"};
inline constexpr ListLimit kMaxMinions{kMaxEntities, "minions"};
inline constexpr ListLimit kMaxOrbiters{kMaxEntities, "orbiters"};
inline constexpr ListLimit kMaxEnemyProjectiles{kMaxEntities, "enemy projectiles"};
inline constexpr ListLimit kMaxSwings{kMaxEntities, "melee swings"};
inline constexpr ListLimit kMaxCasts{kMaxEntities, "spell releases"};
inline constexpr ListLimit kMaxBeams{kMaxEntities, "beams"};
inline constexpr ListLimit kMaxHits{kMaxEntities, "hits"};
inline constexpr ListLimit kMaxDodgePickups{kMaxEntities, "dodge pickups"};
inline constexpr ListLimit kMaxGates{kMaxEntities, "gates"};
inline constexpr ListLimit kMaxItemDrops{kMaxEntities, "item drops"};
inline constexpr ListLimit kMaxClearedRooms{kMaxEntities, "cleared rooms"};
inline constexpr ListLimit kMaxBossDefeats{kMaxEntities, "boss defeats"};

// ---- Lists inside records: a player carries a handful of each ----

inline constexpr ListLimit kMaxPortalsDone{256, "completed portals"};
inline constexpr ListLimit kMaxPerks{256, "perks"};
inline constexpr ListLimit kMaxShields{64, "shields"};
inline constexpr ListLimit kMaxQueue{64, "queued elements"};
inline constexpr ListLimit kMaxElemLevels{64, "element levels"};  // 9 are used
inline constexpr ListLimit kMaxCooldowns{64, "cooldowns"};        // 9 are used
inline constexpr ListLimit kMaxComboStability{256, "combo stability entries"};
inline constexpr ListLimit kMaxUnlockedFrequencies{64, "unlocked frequencies"};
inline constexpr ListLimit kMaxUpgradeLevels{256, "upgrade levels"};
inline constexpr ListLimit kMaxInventory{256, "inventory items"};
inline constexpr ListLimit kMaxEquippedItems{64, "equipped items"};
inline constexpr ListLimit kMaxItemStats{64, "item stats"};
// Every element list (of a shield, projectile, nova, zone, structure, minion, orbiter,
// effect, hit or cast): a spell mixes two elements.
inline constexpr ListLimit kMaxElements{64, "elements"};

// ---- Control messages (read leniently: a list past its limit is left empty) ----

inline constexpr ListLimit kMaxWalkCells{std::size_t{1} << 20, "walk cells"};
inline constexpr ListLimit kMaxStations{4096, "stations"};
inline constexpr ListLimit kMaxVendors{4096, "vendors"};
inline constexpr ListLimit kMaxUpgrades{4096, "upgrades"};
// The welcome's budget: its walk grid and its three catalogue lists, full.
inline constexpr ListLimit kMaxWelcomeEntries{
    kMaxWalkCells.max + kMaxStations.max + kMaxVendors.max + kMaxUpgrades.max, "entries in all"};

}  // namespace vantrel::proto
