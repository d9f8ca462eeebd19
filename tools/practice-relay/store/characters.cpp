// The store's characters: each saved whole in one transaction, and checked against the world's
// rules when read back, so that a character the relay plays is always one it could have made.
#include <algorithm>
#include <set>

#include "proto/codec.h"
#include "proto/encode.h"
#include "store/statements.h"
#include "store/store.h"

namespace vantrel::relay {

namespace {

constexpr int64_t kMaxColor = 4;
constexpr size_t kMaxListed = 256;  // perks, upgrades and cleared dungeons a character lists at most

// Why a character read back cannot be played, or nothing.
Status checkCharacter(const Character& c) {
  if (c.level < 1 || c.xp < 0 || c.gold < 0) return Error{"level, experience or gold out of range"};
  if (c.color > kMaxColor) return Error{"colour out of range"};
  std::set<uint8_t> seen;
  for (uint8_t e : c.frequencies) {
    if (e < 1 || e >= kElementSlots || !seen.insert(e).second) return Error{"bad attuned frequencies"};
  }
  if (c.elemLevels.size() != kElementSlots) return Error{"bad element levels"};
  for (int64_t l : c.elemLevels) {
    if (l < 0) return Error{"bad element levels"};
  }
  for (const auto& [id, level] : c.levels) {
    if (id.empty() || level < 1) return Error{"bad upgrade levels"};
  }
  if (c.levels.size() > kMaxListed || c.perks.size() > kMaxListed || c.portalsDone.size() > kMaxListed) {
    return Error{"too many upgrades, perks or dungeons"};
  }
  for (int64_t d : c.portalsDone) {
    if (d < 1) return Error{"bad cleared dungeons"};
  }
  if (c.gear.inventory.size() > kMaxCarried) return Error{"more items carried than a character can"};
  if (c.gear.equipped.size() != kEquipSlots) return Error{"bad equipment slots"};
  std::set<std::string> ids;
  for (const proto::ItemSnap& it : c.gear.inventory) {
    if (it.ID.empty() || !ids.insert(it.ID).second) return Error{"an item without an id, or two of one id"};
  }
  for (size_t slot = 0; slot < kEquipSlots; ++slot) {
    const proto::ItemSnap& it = c.gear.equipped[slot];
    if (it.ID.empty()) continue;
    if (it.Slot % kEquipSlots != slot) return Error{"an item worn in another slot's place"};
    if (!ids.insert(it.ID).second) return Error{"two items of one id"};
  }
  return std::nullopt;
}

}  // namespace

Expected<std::optional<Character>> Store::LoadCharacter(int64_t account) {
  MutexLock lock(mu_);
  // One read transaction, so the rows are those of one save.
  if (Status e = st_->begin.Run()) return Error{"reading the character: " + e->message};
  Expected<std::optional<Character>> c = loadCharacter(account);
  (void)st_->commit.Run();
  return c;
}

Expected<std::optional<Character>> Store::loadCharacter(int64_t account) {
  auto failed = [](const Error& e) { return Error{"reading the character: " + e.message}; };
  Character c;
  c.levels.clear();
  c.gear.inventory.clear();
  c.gear.equipped.assign(kEquipSlots, proto::ItemSnap{});
  {
    sql::Statement& q = st_->getCharacter;
    Expected<bool> row = q.Bind(1, account).Step();
    if (!row) return failed(row.error());
    if (!*row) return std::optional<Character>();
    c.level = q.Int(0);
    c.xp = q.Int(1);
    c.gold = q.Int(2);
    const int64_t color = q.Int(3), done = q.Int(4);
    const std::string freq = q.Blob(5);
    q.Done();
    if (color < 0 || color > kMaxColor || done < 0 || done > 1 || freq.size() >= kElementSlots) {
      return Error{"the stored character is damaged (colour, tutorial or frequencies out of range)"};
    }
    c.color = static_cast<uint8_t>(color);
    c.tutorialDone = done == 1;
    c.frequencies.assign(freq.begin(), freq.end());
  }
  // Reads every row of `q` for the account through `each`, which says whether a row is sound.
  auto rows = [&](sql::Statement& q, auto each) -> Status {
    q.Bind(1, account);
    for (size_t n = 0;; ++n) {
      Expected<bool> row = q.Step();
      if (!row) return failed(row.error());
      if (!*row) return std::nullopt;
      if (n >= kMaxListed || !each(q)) {
        q.Done();
        return Error{"the stored character is damaged (a row out of range)"};
      }
    }
  };
  Status bad = rows(st_->getElements, [&](sql::Statement& q) {
    const int64_t e = q.Int(0);
    if (e < 0 || e >= static_cast<int64_t>(kElementSlots)) return false;
    c.elemLevels[static_cast<size_t>(e)] = q.Int(1);
    return true;
  });
  if (!bad) {
    bad = rows(st_->getUpgrades, [&](sql::Statement& q) {
      c.levels[q.Text(0)] = q.Int(1);
      return true;
    });
  }
  if (!bad) {
    bad = rows(st_->getPerks, [&](sql::Statement& q) {
      c.perks.push_back(q.Text(0));
      return true;
    });
  }
  if (!bad) {
    bad = rows(st_->getPortals, [&](sql::Statement& q) {
      c.portalsDone.push_back(q.Int(0));
      return true;
    });
  }
  if (!bad) {
    bad = rows(st_->getItems, [&](sql::Statement& q) {
      Expected<proto::ItemSnap> item = proto::DecodeStrict<proto::ItemSnap>(q.Text(1));
      if (!item) return false;
      if (q.IsNull(0)) {
        c.gear.inventory.push_back(std::move(item).value());
        return c.gear.inventory.size() <= kMaxCarried;
      }
      const int64_t slot = q.Int(0);
      if (slot < 0 || slot >= static_cast<int64_t>(kEquipSlots) || !c.gear.equipped[static_cast<size_t>(slot)].ID.empty()) {
        return false;
      }
      c.gear.equipped[static_cast<size_t>(slot)] = std::move(item).value();
      return true;
    });
  }
  if (bad) return *bad;
  if (Status wrong = checkCharacter(c)) return Error{"the stored character is damaged (" + wrong->message + ")"};
  return std::optional(std::move(c));
}

Status Store::SaveCharacter(int64_t account, const Character& c, uint64_t nextNumber, int64_t now) {
  MutexLock lock(mu_);
  if (Status e = st_->begin.Run()) return Error{"saving the character: " + e->message};
  Status e = saveCharacter(account, c, nextNumber, now);
  if (!e) e = st_->commit.Run();
  if (e) {
    (void)st_->rollback.Run();
    return Error{"saving the character: " + e->message};
  }
  return std::nullopt;
}

Status Store::saveCharacter(int64_t account, const Character& c, uint64_t nextNumber, int64_t now) {
  Statements& s = *st_;
  const std::string freq(c.frequencies.begin(), c.frequencies.end());
  Status e = s.putCharacter.Bind(1, account)
                 .Bind(2, c.level)
                 .Bind(3, c.xp)
                 .Bind(4, c.gold)
                 .Bind(5, int64_t{c.color})
                 .Bind(6, int64_t{c.tutorialDone})
                 .BindBlob(7, freq)
                 .Bind(8, now)
                 .Run();
  for (sql::Statement* clear : {&s.clearElements, &s.clearUpgrades, &s.clearPerks, &s.clearPortals, &s.clearItems}) {
    if (!e) e = clear->Bind(1, account).Run();
  }
  for (size_t i = 0; i < c.elemLevels.size() && !e; ++i) {
    if (c.elemLevels[i] != 0) e = s.putElement.Bind(1, account).Bind(2, static_cast<int64_t>(i)).Bind(3, c.elemLevels[i]).Run();
  }
  for (auto it = c.levels.begin(); it != c.levels.end() && !e; ++it) {
    e = s.putUpgrade.Bind(1, account).Bind(2, it->first).Bind(3, it->second).Run();
  }
  for (size_t i = 0; i < c.perks.size() && !e; ++i) {
    e = s.putPerk.Bind(1, account).Bind(2, static_cast<int64_t>(i)).Bind(3, c.perks[i]).Run();
  }
  for (size_t i = 0; i < c.portalsDone.size() && !e; ++i) {
    e = s.putPortal.Bind(1, account).Bind(2, static_cast<int64_t>(i)).Bind(3, c.portalsDone[i]).Run();
  }
  int64_t position = 0;
  for (size_t i = 0; i < c.gear.inventory.size() && !e; ++i) {
    e = s.putItem.Bind(1, account).Bind(2, position++).BindNull(3).Bind(4, proto::EncodeJson(c.gear.inventory[i])).Run();
  }
  for (size_t slot = 0; slot < c.gear.equipped.size() && !e; ++slot) {
    if (c.gear.equipped[slot].ID.empty()) continue;
    e = s.putItem.Bind(1, account)
            .Bind(2, position++)
            .Bind(3, static_cast<int64_t>(slot))
            .Bind(4, proto::EncodeJson(c.gear.equipped[slot]))
            .Run();
  }
  if (!e) e = s.raiseCounter.Bind(1, kNextNumberCounter).Bind(2, static_cast<int64_t>(nextNumber)).Run();
  return e;
}

}  // namespace vantrel::relay
