// The practice relay's store: one SQLite database with the accounts, their session tokens and
// their characters, so the relay remembers its players from one start to the next.
//
// The file is the relay's own: its header carries our application id and the schema version
// (PRAGMA application_id and user_version). Opening refuses, without writing a byte, a file that
// is not an SQLite database, one of another program, one whose schema is newer than this relay
// knows, one that fails SQLite's integrity check, and one another relay has open; an older
// schema is migrated forward in one transaction. It runs in WAL mode, and every change is one
// transaction committed as it is made, so a relay killed at any moment finds on its next start
// every change it committed and never half a character.
//
// Nothing secret is kept in the clear: a password only as the Argon2id hash string the caller
// made, a session token only as a digest. Every value reaches SQL as a bound parameter.
// Thread-safe: calls are serialised on one connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/thread_annotations.h"
#include "store/sqlite.h"
#include "world/character.h"

namespace vantrel::relay {

// "VtRl": the application id in the header of the relay's database files.
inline constexpr int32_t kStoreApplicationId = 0x5674526c;
// The schema this relay writes; files of an older one are migrated on open.
inline constexpr int kStoreSchemaVersion = 1;
// The database name SQLite keeps in memory only, for tests.
inline constexpr std::string_view kInMemory = ":memory:";

struct StoredAccount {
  int64_t id = 0;  // from 1, in order of registration
  std::string name;
  std::string passwordHash;
};

class Store {
 public:
  // Opens (creating when missing) the database at `path`, or one in memory for kInMemory.
  // Errors name the file and say why it was refused.
  static Expected<std::unique_ptr<Store>> Open(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A new account. Refused with "name taken" when `name` is someone's already.
  Expected<StoredAccount> CreateAccount(std::string_view name, std::string_view passwordHash, int64_t now)
      EXCLUDES(mu_);
  // The account of that exact name, if any.
  Expected<std::optional<StoredAccount>> FindAccount(std::string_view name) EXCLUDES(mu_);
  // Replaces the password hash (a login with a hash of older settings).
  Status SetPasswordHash(int64_t account, std::string_view passwordHash) EXCLUDES(mu_);

  // Keeps a session token's digest for `account`. An account keeps its kTokensPerAccount most
  // recently used tokens; older ones stop working.
  Status AddToken(int64_t account, std::string_view digest, int64_t now) EXCLUDES(mu_);
  // The account of a token's digest, when the token was used within kTokenIdleSeconds (which it
  // then is again, at `now`); an expired token is forgotten.
  Expected<std::optional<StoredAccount>> UseToken(std::string_view digest, int64_t now) EXCLUDES(mu_);

  // The stored character of `account`, or none when it has not been saved yet. A stored
  // character that breaks the world's rules (a negative purse, an item worn in another slot's
  // place, two items of one id, ...) is refused as damaged rather than played.
  Expected<std::optional<Character>> LoadCharacter(int64_t account) EXCLUDES(mu_);
  // Saves the character of `account`, whole, in one transaction, together with the world's
  // next free item number (see NextNumber).
  Status SaveCharacter(int64_t account, const Character& c, uint64_t nextNumber, int64_t now) EXCLUDES(mu_);
  // The first number the world may give a new item: past every stored item's.
  Expected<uint64_t> NextNumber() EXCLUDES(mu_);

  const std::string& Path() const { return path_; }

 private:
  struct Statements;
  Store(std::string path, sql::Db db, std::unique_ptr<Statements> st);
  Status saveCharacter(int64_t account, const Character& c, uint64_t nextNumber, int64_t now) REQUIRES(mu_);
  Expected<std::optional<Character>> loadCharacter(int64_t account) REQUIRES(mu_);

  const std::string path_;
  Mutex mu_;
  sql::Db db_ GUARDED_BY(mu_);
  std::unique_ptr<Statements> st_ GUARDED_BY(mu_);
};

inline constexpr int64_t kTokensPerAccount = 16;
inline constexpr int64_t kTokenIdleSeconds = 180LL * 24 * 3600;  // half a year unused

// Where the relay keeps its data by default: $XDG_DATA_HOME/vantrel, or ~/.local/share/vantrel
// when XDG_DATA_HOME is unset or not an absolute path. Empty when neither it nor HOME is known.
std::string DefaultDataFolder();

}  // namespace vantrel::relay
