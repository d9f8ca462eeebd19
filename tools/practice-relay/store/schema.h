// The store's schema as an ordered list of migrations: migration N takes a database of schema
// N - 1 to schema N (an empty file is schema 0). A new version appends its migration here and
// raises kStoreSchemaVersion; what is already written here never changes.
#pragma once

#include <array>

namespace vantrel::relay {

inline constexpr std::array<const char*, 1> kMigrations = {
    // 1: accounts, their session tokens and their characters.
    R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password TEXT NOT NULL,  -- an Argon2id hash string, salt and settings included
  created INTEGER NOT NULL -- Unix time
) STRICT;

CREATE TABLE tokens (
  digest BLOB PRIMARY KEY, -- BLAKE2b-256 of the session token; the token itself is never kept
  account INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  issued INTEGER NOT NULL,
  used INTEGER NOT NULL
) STRICT, WITHOUT ROWID;
CREATE INDEX tokens_of_account ON tokens(account, used);

CREATE TABLE characters (
  account INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  level INTEGER NOT NULL,
  xp INTEGER NOT NULL,
  gold INTEGER NOT NULL,
  color INTEGER NOT NULL,
  tutorial_done INTEGER NOT NULL,
  frequencies BLOB NOT NULL, -- attuned elements in order, one byte each
  saved INTEGER NOT NULL
) STRICT;

CREATE TABLE character_elements (
  account INTEGER NOT NULL REFERENCES characters(account) ON DELETE CASCADE,
  element INTEGER NOT NULL,
  level INTEGER NOT NULL,
  PRIMARY KEY (account, element)
) STRICT, WITHOUT ROWID;

CREATE TABLE character_upgrades (
  account INTEGER NOT NULL REFERENCES characters(account) ON DELETE CASCADE,
  upgrade TEXT NOT NULL,
  level INTEGER NOT NULL,
  PRIMARY KEY (account, upgrade)
) STRICT, WITHOUT ROWID;

CREATE TABLE character_perks (
  account INTEGER NOT NULL REFERENCES characters(account) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY (account, position)
) STRICT, WITHOUT ROWID;

CREATE TABLE character_portals (
  account INTEGER NOT NULL REFERENCES characters(account) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  dungeon INTEGER NOT NULL,
  PRIMARY KEY (account, position)
) STRICT, WITHOUT ROWID;

-- Carried items (worn NULL) in order, then the equipment slots they are worn in.
CREATE TABLE character_items (
  account INTEGER NOT NULL REFERENCES characters(account) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  worn INTEGER,
  item TEXT NOT NULL, -- the item as the wire writes it (JSON)
  PRIMARY KEY (account, position)
) STRICT, WITHOUT ROWID;

-- Numbers the relay hands out across its starts.
CREATE TABLE counters (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL
) STRICT, WITHOUT ROWID;
)sql",
};

}  // namespace vantrel::relay
