// The store's statements, prepared once when the database opens (store.cpp, characters.cpp).
#pragma once

#include <memory>

#include "store/sqlite.h"
#include "store/store.h"

namespace vantrel::relay {

inline constexpr std::string_view kNextNumberCounter = "next_item_number";

struct Store::Statements {
  sql::Statement insertAccount, findAccount, setPassword;
  sql::Statement insertToken, pruneTokens, findToken, touchToken, dropToken;
  sql::Statement getCounter, raiseCounter;
  sql::Statement getCharacter, getElements, getUpgrades, getPerks, getPortals, getItems;
  sql::Statement putCharacter, clearElements, clearUpgrades, clearPerks, clearPortals, clearItems;
  sql::Statement putElement, putUpgrade, putPerk, putPortal, putItem;
  sql::Statement begin, commit, rollback;

  static Expected<std::unique_ptr<Statements>> Prepare(sqlite3* db) {
    Status failed;
    auto p = [&](const char* text) {
      Expected<sql::Statement> s = sql::Statement::Prepare(db, text);
      if (!s) {
        if (!failed) failed = s.error();
        return Expected<sql::Statement>(Error{""});
      }
      return s;
    };
    // Prepared in the order of the members; the first failure is reported.
    Expected<sql::Statement> all[] = {
        p("INSERT INTO accounts (name, password, created) VALUES (?1, ?2, ?3) RETURNING id"),
        p("SELECT id, name, password FROM accounts WHERE name = ?1"),
        p("UPDATE accounts SET password = ?2 WHERE id = ?1"),
        p("INSERT INTO tokens (digest, account, issued, used) VALUES (?1, ?2, ?3, ?3)"),
        p("DELETE FROM tokens WHERE account = ?1 AND digest NOT IN "
          "(SELECT digest FROM tokens WHERE account = ?1 ORDER BY used DESC, issued DESC LIMIT ?2)"),
        p("SELECT t.account, t.used, a.name, a.password FROM tokens t JOIN accounts a ON a.id = t.account "
          "WHERE t.digest = ?1"),
        p("UPDATE tokens SET used = ?2 WHERE digest = ?1"),
        p("DELETE FROM tokens WHERE digest = ?1"),
        p("SELECT value FROM counters WHERE name = ?1"),
        p("INSERT INTO counters (name, value) VALUES (?1, ?2) "
          "ON CONFLICT (name) DO UPDATE SET value = max(value, excluded.value)"),
        p("SELECT level, xp, gold, color, tutorial_done, frequencies FROM characters WHERE account = ?1"),
        p("SELECT element, level FROM character_elements WHERE account = ?1 ORDER BY element"),
        p("SELECT upgrade, level FROM character_upgrades WHERE account = ?1 ORDER BY upgrade"),
        p("SELECT name FROM character_perks WHERE account = ?1 ORDER BY position"),
        p("SELECT dungeon FROM character_portals WHERE account = ?1 ORDER BY position"),
        p("SELECT worn, item FROM character_items WHERE account = ?1 ORDER BY position"),
        p("INSERT INTO characters (account, level, xp, gold, color, tutorial_done, frequencies, saved) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (account) DO UPDATE SET level = excluded.level, "
          "xp = excluded.xp, gold = excluded.gold, color = excluded.color, tutorial_done = excluded.tutorial_done, "
          "frequencies = excluded.frequencies, saved = excluded.saved"),
        p("DELETE FROM character_elements WHERE account = ?1"),
        p("DELETE FROM character_upgrades WHERE account = ?1"),
        p("DELETE FROM character_perks WHERE account = ?1"),
        p("DELETE FROM character_portals WHERE account = ?1"),
        p("DELETE FROM character_items WHERE account = ?1"),
        p("INSERT INTO character_elements (account, element, level) VALUES (?1, ?2, ?3)"),
        p("INSERT INTO character_upgrades (account, upgrade, level) VALUES (?1, ?2, ?3)"),
        p("INSERT INTO character_perks (account, position, name) VALUES (?1, ?2, ?3)"),
        p("INSERT INTO character_portals (account, position, dungeon) VALUES (?1, ?2, ?3)"),
        p("INSERT INTO character_items (account, position, worn, item) VALUES (?1, ?2, ?3, ?4)"),
        p("BEGIN IMMEDIATE"),
        p("COMMIT"),
        p("ROLLBACK"),
    };
    if (failed) return *failed;
    size_t i = 0;
    auto next = [&]() { return std::move(all[i++]).value(); };
    return std::unique_ptr<Statements>(new Statements{
        next(), next(), next(), next(), next(), next(), next(), next(), next(), next(), next(),
        next(), next(), next(), next(), next(), next(), next(), next(), next(), next(), next(),
        next(), next(), next(), next(), next(), next(), next(), next(),
    });
  }
};

}  // namespace vantrel::relay
