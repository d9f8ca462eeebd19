// The limits of proto/limits.h: every list and map a message carries, the budget of entries
// of a whole snapshot, the text cap, and the memory the worst snapshots decode to (measured by
// counting what operator new hands out in this test executable).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "proto/base64.h"
#include "proto/codec.h"
#include "proto/limits.h"
#include "proto/records.h"

namespace {

// Bytes handed out by operator new and not yet returned, and the most seen at once.
std::atomic<std::size_t> gLive{0};
std::atomic<std::size_t> gPeak{0};
constexpr std::size_t kHeader = 16;  // keeps the block aligned as malloc's

void* countedAlloc(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (!p) return nullptr;
  *reinterpret_cast<std::size_t*>(p) = n;
  const std::size_t now = gLive.fetch_add(n) + n;
  std::size_t peak = gPeak.load();
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return p + kHeader;
}

void countedFree(void* q) {
  if (!q) return;
  auto* p = static_cast<unsigned char*>(q) - kHeader;
  gLive.fetch_sub(*reinterpret_cast<std::size_t*>(p));
  std::free(p);
}

// The peak of live bytes above the level at its start while f runs.
std::size_t peakDuring(const std::function<void()>& f) {
  const std::size_t base = gLive.load();
  gPeak.store(base);
  f();
  return gPeak.load() - base;
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace vantrel::proto {
namespace {

// n items joined with commas, item(i) giving the i-th.
std::string repeat(std::size_t n, const std::function<std::string(std::size_t)>& item) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += item(i);
  }
  return out;
}

std::string tooMany(const ListLimit& l) {
  return "too many " + std::string(l.what) + " (limit " + std::to_string(l.max) + ")";
}

// One list of a record: the text around it and its entries. Entries are distinct, so a map
// of n entries holds n keys.
struct ListCase {
  ListLimit limit;
  std::string before, after;
  std::function<std::string(std::size_t)> item;
  std::function<std::size_t(const StateMsg&)> size;  // of the decoded list
};

std::string object(std::size_t) { return "{}"; }
std::string number(std::size_t i) { return std::to_string(i % 100); }
std::string key(std::size_t i) { return "\"k" + std::to_string(i) + "\":1"; }
std::string text(std::size_t i) { return "\"" + std::to_string(i) + "\""; }

std::vector<ListCase> snapshotLists() {
  using S = const StateMsg&;
  auto top = [](ListLimit l, const char* name, std::function<std::size_t(S)> size) {
    return ListCase{l, std::string("{\"") + name + "\":[", "]}", object, std::move(size)};
  };
  auto inPlayer = [](ListLimit l, const char* name, bool map,
                     std::function<std::string(std::size_t)> item,
                     std::function<std::size_t(const PlayerSnap&)> size) {
    return ListCase{l, std::string("{\"p\":[{\"") + name + "\":" + (map ? "{" : "["),
                    map ? "}}]}" : "]}]}", std::move(item),
                    [size](S s) { return size(s.Players.at(0)); }};
  };
  return {
      top(kMaxPlayers, "p", [](S s) { return s.Players.size(); }),
      top(kMaxEnemies, "e", [](S s) { return s.Enemies.size(); }),
      top(kMaxProjectiles, "pr", [](S s) { return s.Projectiles.size(); }),
      top(kMaxNovas, "nv", [](S s) { return s.Novas.size(); }),
      top(kMaxZones, "zn", [](S s) { return s.Zones.size(); }),
      top(kMaxStructures, "st", [](S s) { return s.Structures.size(); }),
      top(kMaxMinions, "mi", [](S s) { return s.Minions.size(); }),
      top(kMaxOrbiters, "ob", [](S s) { return s.Orbiters.size(); }),
      top(kMaxEnemyProjectiles, "ep", [](S s) { return s.EnemyProjectiles.size(); }),
      top(kMaxSwings, "fx", [](S s) { return s.FX.size(); }),
      top(kMaxCasts, "cf", [](S s) { return s.CastFX.size(); }),
      top(kMaxBeams, "bf", [](S s) { return s.BeamFX.size(); }),
      top(kMaxHits, "hf", [](S s) { return s.Hits.size(); }),
      top(kMaxDodgePickups, "dp", [](S s) { return s.DodgePickups.size(); }),
      top(kMaxGates, "gt", [](S s) { return s.Gates.size(); }),
      top(kMaxItemDrops, "id", [](S s) { return s.ItemDrops.size(); }),
      top(kMaxClearedRooms, "cr", [](S s) { return s.ClearedRooms.size(); }),
      top(kMaxBossDefeats, "bd", [](S s) { return s.BossDefeat.size(); }),
      inPlayer(kMaxPortalsDone, "pd", false, number, [](auto& p) { return p.PortalsDone.size(); }),
      inPlayer(kMaxPerks, "pk", false, text, [](auto& p) { return p.Perks.size(); }),
      inPlayer(kMaxShields, "shl", false, object, [](auto& p) { return p.Shields.size(); }),
      inPlayer(kMaxQueue, "q", false, number, [](auto& p) { return p.Queue.size(); }),
      inPlayer(kMaxElemLevels, "elvl", false, number, [](auto& p) { return p.ElemLevels.size(); }),
      inPlayer(kMaxCooldowns, "cd", false, number, [](auto& p) { return p.Cooldowns.size(); }),
      inPlayer(kMaxComboStability, "cst", true, key,
               [](auto& p) { return p.ComboStability.size(); }),
      inPlayer(kMaxUnlockedFrequencies, "freq", false, number,
               [](auto& p) { return p.UnlockedFrequencies.size(); }),
      inPlayer(kMaxUpgradeLevels, "upl", true, key, [](auto& p) { return p.UpgradeLevels.size(); }),
      inPlayer(kMaxInventory, "inv", false, object, [](auto& p) { return p.Inventory.size(); }),
      inPlayer(kMaxEquippedItems, "eqp", false, object,
               [](auto& p) { return p.EquippedItems.size(); }),
      ListCase{kMaxItemStats, "{\"p\":[{\"inv\":[{\"st\":[", "]}]}]}", object,
               [](S s) { return s.Players.at(0).Inventory.at(0).Stats.size(); }},
      ListCase{kMaxElements, "{\"p\":[{\"shl\":[{\"e\":[", "]}]}]}", number,
               [](S s) { return s.Players.at(0).Shields.at(0).Elems.size(); }},
      ListCase{kMaxElements, "{\"pr\":[{\"el\":[", "]}]}", number,
               [](S s) { return s.Projectiles.at(0).Elements.size(); }},
      ListCase{kMaxElements, "{\"hf\":[{\"el\":[", "]}]}", number,
               [](S s) { return s.Hits.at(0).Elements.size(); }},
  };
}

TEST(SnapshotLimits, EveryListReadsUpToItsLimitAndFailsPastIt) {
  for (const ListCase& c : snapshotLists()) {
    SCOPED_TRACE(std::string(c.limit.what) + " in " + c.before);
    auto full = DecodeSnapshot(c.before + repeat(c.limit.max, c.item) + c.after);
    ASSERT_TRUE(full.ok()) << full.error().message;
    EXPECT_EQ(c.size(*full), c.limit.max);

    const std::string over = c.before + repeat(c.limit.max + 1, c.item) + c.after;
    auto refused = DecodeSnapshot(over);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, tooMany(c.limit));
    // Read leniently, the list past its limit is left empty and the rest is kept.
    EXPECT_TRUE(DecodeLenient<StateMsg>(over) == DecodeLenient<StateMsg>(c.before + c.after));
  }
}

TEST(SnapshotLimits, ByteListsAreBoundedInTheirBase64FormToo) {
  const Bytes full(kMaxQueue.max, 1), over(kMaxQueue.max + 1, 1);
  std::string b64;
  AppendBase64(b64, full.data(), full.size());
  auto ok = DecodeSnapshot("{\"p\":[{\"q\":\"" + b64 + "\"}]}");
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->Players.at(0).Queue, full);
  b64.clear();
  AppendBase64(b64, over.data(), over.size());
  auto refused = DecodeSnapshot("{\"p\":[{\"q\":\"" + b64 + "\"}]}");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, tooMany(kMaxQueue));
}

TEST(SnapshotLimits, EntriesOfAllListsTogetherAreBudgeted) {
  // Sixteen full top-level lists are exactly the budget; one entry more is past it.
  static_assert(16 * kMaxEntities == kMaxSnapshotEntries.max);
  const char* names[] = {"p", "e", "pr", "nv", "zn", "st", "mi", "ob",
                         "ep", "fx", "cf", "bf", "hf", "dp", "gt", "id"};
  std::string json = "{";
  for (const char* n : names) {
    json += std::string("\"") + n + "\":[" + repeat(kMaxEntities, object) + "],";
  }
  auto full = DecodeSnapshot(json + "\"cr\":[]}");
  ASSERT_TRUE(full.ok()) << full.error().message;
  EXPECT_EQ(full->Gates.size(), kMaxEntities);
  auto over = DecodeSnapshot(json + "\"cr\":[{}]}");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, tooMany(kMaxSnapshotEntries));

  // Nested lists count too: 256 players with 256 items each.
  const std::string player = "{\"inv\":[" + repeat(256, object) + "]}";
  auto nested =
      DecodeSnapshot("{\"p\":[" + repeat(256, [&](std::size_t) { return player; }) + "]}");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().message, tooMany(kMaxSnapshotEntries));
  // A repeated member is counted each time it is read.
  const std::string half = "[" + repeat(kMaxEntities, object) + "]";
  std::string repeated = "{";
  for (int i = 0; i < 16; ++i) repeated += "\"p\":" + half + ",";
  EXPECT_FALSE(DecodeSnapshot(repeated + "\"p\":[{}]}").ok());
}

TEST(SnapshotLimits, TextLongerThanTheCapIsRefused) {
  auto atCap = [](std::size_t size, char fill) {
    std::string json = "{\"p\":[{\"n\":\"";
    json.append(size - json.size() - 4, fill);
    return json + "\"}]}";
  };
  const std::string longest = atCap(kMaxSnapshotBytes, 'a');
  ASSERT_EQ(longest.size(), kMaxSnapshotBytes);
  auto ok = DecodeSnapshot(longest);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(ok->Players.at(0).Name.size(), kMaxSnapshotBytes - 16);

  SnapshotDecoder decoder;
  for (const std::string& json : {atCap(kMaxSnapshotBytes + 1, 'a'), longest + " "}) {
    for (auto result : {DecodeSnapshot(json), decoder.Decode(json)}) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message, "snapshot text too long (limit 4194304 bytes)");
    }
  }
  EXPECT_TRUE(decoder.Decode(longest).ok()) << "the decoder goes on after a refused snapshot";

  // Bytes that are not UTF-8 become three-byte replacement characters: the text that would
  // be parsed is held to the same cap.
  auto grown = DecodeSnapshot(atCap(kMaxSnapshotBytes / 2, '\xFF'));
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message, "text too long once made valid UTF-8 (limit 4194304 bytes)");
  auto fits = DecodeSnapshot(atCap(kMaxSnapshotBytes / 4, '\xFF'));
  ASSERT_TRUE(fits.ok()) << fits.error().message;
}

TEST(WelcomeLimits, AListPastItsLimitIsLeftEmptyAndTheRestIsUsed) {
  struct Case {
    ListLimit limit;
    const char* member;
    std::function<std::string(std::size_t)> item;
    std::function<std::size_t(const Welcome&)> size;
  };
  const Case cases[] = {
      {kMaxWalkCells, "walk", [](std::size_t i) { return i % 3 ? "true" : "false"; },
       [](const Welcome& w) { return w.Walk.size(); }},
      {kMaxStations, "sta", object, [](const Welcome& w) { return w.Stations.size(); }},
      {kMaxVendors, "vnd", object, [](const Welcome& w) { return w.Vendors.size(); }},
      {kMaxUpgrades, "upg", object, [](const Welcome& w) { return w.Upgrades.size(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto line = [&](std::size_t n) {
      return "{\"t\":\"welcome\",\"d\":{\"id\":\"me\",\"cols\":1024,\"rows\":1024,\"" +
             std::string(c.member) + "\":[" + repeat(n, c.item) + "],\"tut\":true}}";
    };
    auto full = DecodeEnvelopeLine(line(c.limit.max));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(c.size(DecodeData<Welcome>(*full)), c.limit.max);

    auto over = DecodeEnvelopeLine(line(c.limit.max + 1));
    ASSERT_TRUE(over.has_value());
    const Welcome w = DecodeData<Welcome>(*over);
    EXPECT_EQ(c.size(w), 0u);
    EXPECT_EQ(w.ID, "me");
    EXPECT_EQ(w.Cols, 1024);
    EXPECT_TRUE(w.Tutorial);
    auto strict = DecodeStrict<Welcome>(over->Data.Text);
    ASSERT_FALSE(strict.ok());
    EXPECT_EQ(strict.error().message, tooMany(c.limit));
  }
  // All four lists full at once fit the welcome's budget.
  std::string all = "{\"walk\":[" + repeat(kMaxWalkCells.max, [](std::size_t) { return "true"; });
  for (const char* m : {"sta", "vnd", "upg"}) {
    all += std::string("],\"") + m + "\":[" + repeat(4096, object);
  }
  auto w = DecodeStrict<Welcome>(all + "]}");
  ASSERT_TRUE(w.ok()) << w.error().message;
  EXPECT_EQ(w->Walk.size() + w->Stations.size() + w->Vendors.size() + w->Upgrades.size(),
            kMaxWelcomeEntries.max);
}

// Snapshots of the shapes that decode to the most memory, each within every limit or just
// past one. What they decode to, and the peak of the decode with the parser's buffers, stay
// below the bounds stated in proto/limits.h.
TEST(SnapshotLimits, WorstSnapshotsStayWithinTheStatedMemory) {
  // Full lists of the two largest records, the rest of the budget in the next largest (items
  // in the players' inventories).
  const std::size_t items = kMaxSnapshotEntries.max - 2 * kMaxEntities;
  const std::string itemList = "{\"inv\":[" + repeat(items / kMaxPlayers.max, object) + "]}";
  const std::string largest = "\"p\":[" + repeat(kMaxPlayers.max, [&](std::size_t) {
    return itemList;
  }) + "],\"st\":[" + repeat(kMaxStructures.max, object) + "]";
  // The same with the last structure's id taking the rest of the text.
  std::string named = "{" + largest.substr(0, largest.size() - 3) + "{\"id\":\"";
  named.append(kMaxSnapshotBytes - named.size() - 4, 'x');
  named += "\"}]}";
  // Records each with a one-byte list: an allocation per two entries.
  const std::string byteLists = "{\"p\":[" + repeat(kMaxPlayers.max, [](std::size_t) {
    return "{\"q\":\"AQ==\",\"freq\":[1],\"pd\":[1],\"pk\":[\"\"],\"cd\":[1],\"elvl\":[1],"
           "\"inv\":[{\"st\":[{}]}],\"shl\":[{\"e\":\"AQ==\"}]}";
  }) + "]}";
  const std::string maps = "{\"p\":[" + repeat(kMaxPlayers.max, [](std::size_t) {
    return "{\"cst\":{" + repeat(7, key) + "},\"upl\":{" + repeat(7, key) + "}}";
  }) + "]}";
  const std::string numbers =
      "{\"zz\":[" + repeat(kMaxSnapshotBytes / 2 - 8, [](std::size_t) { return "0"; }) + "]}";
  struct Shape {
    const char* name;
    const std::string& json;
    bool decodes;
  };
  const std::string pastBudget = "{" + largest + ",\"e\":[{}]}";
  const Shape shapes[] = {
      {"the largest records", "{" + largest + "}", true},
      {"the largest records and the longest name", named, true},
      {"records with one-byte lists", byteLists, true},
      {"map entries", maps, true},
      {"the most numbers the text holds", numbers, true},
      {"one entry past the budget", pastBudget, false},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    ASSERT_LE(s.json.size(), kMaxSnapshotBytes);
    std::size_t decoded = 0;
    const std::size_t peak = peakDuring([&] {
      const std::size_t before = gLive.load();
      auto st = DecodeSnapshot(s.json);
      decoded = gLive.load() - before;
      EXPECT_EQ(st.ok(), s.decodes) << (st.ok() ? "" : st.error().message);
    });
    EXPECT_LE(decoded, kWorstCaseDecodedBytes);
    EXPECT_LE(peak, kWorstCaseDecodeBytes);
  }
}

}  // namespace
}  // namespace vantrel::proto
