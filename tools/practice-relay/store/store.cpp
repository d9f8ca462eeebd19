// Opening the store (the checks that keep a foreign, damaged or newer file untouched, the
// migrations), and the accounts and session tokens. The characters are in characters.cpp.
#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "store/schema.h"
#include "store/statements.h"

namespace vantrel::relay {

static_assert(kMigrations.size() == kStoreSchemaVersion, "one migration per schema version");

namespace {

constexpr size_t kHeaderBytes = 100;
constexpr char kMagic[] = "SQLite format 3";  // and its terminating zero: 16 bytes
constexpr int kBusyMillis = 250;  // a file another relay holds is refused at once

uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// What the header of an existing file says, read before SQLite opens it so that a file that is
// not ours is never handed to it for writing.
Status checkHeader(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return Error{path + ": cannot read: " + std::strerror(errno)};
  }
  unsigned char h[kHeaderBytes];
  size_t got = 0;
  while (got < sizeof h) {
    const ssize_t n = ::read(fd, h + got, sizeof h - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got == 0) return std::nullopt;  // an empty file: a new database
  if (got < sizeof h || std::memcmp(h, kMagic, sizeof kMagic) != 0) {
    return Error{path + ": not an SQLite database (damaged, or some other file); left untouched"};
  }
  const uint32_t app = bigEndian32(h + 68);
  if (app != 0 && app != static_cast<uint32_t>(kStoreApplicationId)) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08x", app);
    return Error{path + ": the database of another program (application id " + std::string(id) +
                 "), not the relay's; left untouched"};
  }
  return std::nullopt;
}

// A missing database file is made readable by its owner only, in a folder of its own.
Status prepareFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  if (!dir.empty() && !std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return Error{"cannot make the folder " + dir.string() + ": " + ec.message()};
    ::chmod(dir.c_str(), 0700);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return Error{"cannot make " + path + ": " + std::strerror(errno)};
  }
  return std::nullopt;
}

Expected<int64_t> pragmaInt(sqlite3* db, const char* text) {
  Expected<sql::Statement> st = sql::Statement::Prepare(db, text);
  if (!st) return st.error();
  Expected<bool> row = st->Step();
  if (!row) return row.error();
  if (!*row) return Error{std::string(text) + " gave nothing"};
  const int64_t v = st->Int(0);
  st->Done();
  return v;
}

Expected<std::string> pragmaText(sqlite3* db, const char* text) {
  Expected<sql::Statement> st = sql::Statement::Prepare(db, text);
  if (!st) return st.error();
  Expected<bool> row = st->Step();
  if (!row) return row.error();
  if (!*row) return Error{std::string(text) + " gave nothing"};
  std::string v = st->Text(0);
  st->Done();
  return v;
}

bool busy(const Error& e) { return e.message.find("locked") != std::string::npos; }

}  // namespace

std::string DefaultDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/vantrel";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/share/vantrel";
  return {};
}

Store::Store(std::string path, sql::Db db, std::unique_ptr<Statements> st)
    : path_(std::move(path)), db_(std::move(db)), st_(std::move(st)) {}

Store::~Store() {
  MutexLock lock(mu_);
  st_.reset();  // statements go before their connection
}

Expected<std::unique_ptr<Store>> Store::Open(const std::string& path) {
  const bool memory = path == kInMemory;
  if (path.empty()) return Error{"no database path"};
  if (!memory) {
    if (Status bad = checkHeader(path)) return *bad;
    if (Status bad = prepareFile(path)) return *bad;
  }
  auto refused = [&](const std::string& why) { return Error{path + ": " + why}; };

  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  sql::Db db(raw);
  if (rc != SQLITE_OK) return refused(std::string("cannot open: ") + (raw ? sqlite3_errmsg(raw) : "out of memory"));
  sqlite3_busy_timeout(db.get(), kBusyMillis);
  // One relay at a time: the connection keeps its lock on the file until it closes, so a second
  // relay on the same file is refused instead of overwriting the first one's characters.
  if (!memory) {
    if (Status e = sql::Exec(db.get(), "PRAGMA locking_mode = EXCLUSIVE")) return refused(e->message);
  }

  // Read what the file is before anything is written to it.
  Expected<int64_t> app = pragmaInt(db.get(), "PRAGMA application_id");
  if (!app) {
    return refused(busy(app.error()) ? "in use by another relay (or another program); left untouched"
                                     : "damaged (" + app.error().message + "); left untouched");
  }
  Expected<int64_t> version = pragmaInt(db.get(), "PRAGMA user_version");
  Expected<int64_t> tables = pragmaInt(db.get(), "SELECT count(*) FROM sqlite_schema");
  if (!version || !tables) {
    return refused("damaged (" + (!version ? version.error() : tables.error()).message + "); left untouched");
  }
  if (*app == 0 && (*tables > 0 || *version != 0)) {
    return refused("a database of another program (it has tables but not the relay's application id); "
                   "left untouched");
  }
  if (*version > kStoreSchemaVersion) {
    return refused("made by a newer relay (schema " + std::to_string(*version) + ", this relay knows up to " +
                   std::to_string(kStoreSchemaVersion) + "); left untouched, use that relay or another --db");
  }
  if (*tables > 0) {
    Expected<std::string> check = pragmaText(db.get(), "PRAGMA quick_check");
    if (!check || *check != "ok") {
      return refused("damaged (" + (check ? *check : check.error().message) + "); left untouched");
    }
  }

  // Ours: write-ahead logging, each commit safe against the process being killed.
  if (!memory) {
    Expected<std::string> mode = pragmaText(db.get(), "PRAGMA journal_mode = WAL");
    if (!mode || *mode != "wal") return refused("cannot use write-ahead logging: " + (mode ? *mode : mode.error().message));
  }
  for (const char* p : {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON", "PRAGMA secure_delete = ON"}) {
    if (Status e = sql::Exec(db.get(), p)) return refused(e->message);
  }

  // Bring the schema up to date in one transaction: all the migrations, or none.
  if (Status e = sql::Exec(db.get(), "BEGIN EXCLUSIVE")) {
    return refused(busy(*e) ? "in use by another relay; left untouched" : e->message);
  }
  Status failed;
  for (int64_t v = *version; v < kStoreSchemaVersion && !failed; ++v) {
    if (Status e = sql::Exec(db.get(), kMigrations[static_cast<size_t>(v)])) {
      failed = Error{"migration to schema " + std::to_string(v + 1) + ": " + e->message};
    }
  }
  if (!failed && *version < kStoreSchemaVersion) {
    // Pragmas take no parameters; both numbers are our own constants.
    const std::string stamp = "PRAGMA application_id = " + std::to_string(kStoreApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(kStoreSchemaVersion);
    failed = sql::Exec(db.get(), stamp.c_str());
  }
  if (!failed) failed = sql::Exec(db.get(), "COMMIT");
  if (failed) {
    (void)sql::Exec(db.get(), "ROLLBACK");
    return refused(failed->message);
  }

  Expected<std::unique_ptr<Statements>> st = Statements::Prepare(db.get());
  if (!st) return refused(st.error().message);
  return std::unique_ptr<Store>(new Store(path, std::move(db), std::move(st).value()));
}

Expected<StoredAccount> Store::CreateAccount(std::string_view name, std::string_view passwordHash, int64_t now) {
  MutexLock lock(mu_);
  sql::Statement& ins = st_->insertAccount;
  Expected<bool> row = ins.Bind(1, name).Bind(2, passwordHash).Bind(3, now).Step();
  if (!row) {
    if (ins.LastCode() == SQLITE_CONSTRAINT_UNIQUE) return Error{"name taken"};
    return Error{"saving the account: " + row.error().message};
  }
  if (!*row) return Error{"saving the account: no id"};
  StoredAccount a{ins.Int(0), std::string(name), std::string(passwordHash)};
  ins.Done();
  return a;
}

Expected<std::optional<StoredAccount>> Store::FindAccount(std::string_view name) {
  MutexLock lock(mu_);
  sql::Statement& q = st_->findAccount;
  Expected<bool> row = q.Bind(1, name).Step();
  if (!row) return Error{"reading the account: " + row.error().message};
  if (!*row) return std::optional<StoredAccount>();
  StoredAccount a{q.Int(0), q.Text(1), q.Text(2)};
  q.Done();
  return std::optional(std::move(a));
}

Status Store::SetPasswordHash(int64_t account, std::string_view passwordHash) {
  MutexLock lock(mu_);
  if (Status e = st_->setPassword.Bind(1, account).Bind(2, passwordHash).Run()) {
    return Error{"saving the password hash: " + e->message};
  }
  return std::nullopt;
}

Status Store::AddToken(int64_t account, std::string_view digest, int64_t now) {
  MutexLock lock(mu_);
  if (Status e = st_->begin.Run()) return Error{"saving the token: " + e->message};
  Status e = st_->insertToken.BindBlob(1, digest).Bind(2, account).Bind(3, now).Run();
  if (!e) e = st_->pruneTokens.Bind(1, account).Bind(2, kTokensPerAccount).Run();
  if (!e) e = st_->commit.Run();
  if (e) {
    (void)st_->rollback.Run();
    return Error{"saving the token: " + e->message};
  }
  return std::nullopt;
}

Expected<std::optional<StoredAccount>> Store::UseToken(std::string_view digest, int64_t now) {
  MutexLock lock(mu_);
  sql::Statement& q = st_->findToken;
  Expected<bool> row = q.BindBlob(1, digest).Step();
  if (!row) return Error{"reading the token: " + row.error().message};
  if (!*row) return std::optional<StoredAccount>();
  const int64_t used = q.Int(1);
  StoredAccount a{q.Int(0), q.Text(2), q.Text(3)};
  q.Done();
  if (now - used > kTokenIdleSeconds) {
    if (Status e = st_->dropToken.BindBlob(1, digest).Run()) return Error{"forgetting the token: " + e->message};
    return std::optional<StoredAccount>();
  }
  if (Status e = st_->touchToken.BindBlob(1, digest).Bind(2, now).Run()) {
    return Error{"saving the token: " + e->message};
  }
  return std::optional(std::move(a));
}

Expected<uint64_t> Store::NextNumber() {
  MutexLock lock(mu_);
  sql::Statement& q = st_->getCounter;
  Expected<bool> row = q.Bind(1, kNextNumberCounter).Step();
  if (!row) return Error{"reading the item numbers: " + row.error().message};
  if (!*row) return uint64_t{1};
  const int64_t v = q.Int(0);
  q.Done();
  return static_cast<uint64_t>(std::max<int64_t>(1, v));
}

}  // namespace vantrel::relay
