// A thin layer over the SQLite C interface for the relay's store: the connection and prepared
// statements as owning handles, every value bound as a parameter (no SQL text is ever built
// from data), and failures as values that carry SQLite's own message.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/expected.h"

namespace vantrel::relay::sql {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// `what` and the connection's last error message.
inline Error Fail(sqlite3* db, std::string_view what) {
  return Error{std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory")};
}

// Runs SQL text that takes no parameters (the schema, pragmas, BEGIN and COMMIT).
inline Status Exec(sqlite3* db, const char* text) {
  char* msg = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &msg) == SQLITE_OK) return std::nullopt;
  Error e{msg ? msg : sqlite3_errmsg(db)};
  sqlite3_free(msg);
  return e;
}

// A prepared statement, kept for the life of the store and reset after every use. Parameters
// are numbered from 1, columns from 0.
class Statement {
 public:
  static Expected<Statement> Prepare(sqlite3* db, std::string_view text) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, text.data(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                           nullptr) != SQLITE_OK) {
      return Fail(db, "prepare " + std::string(text.substr(0, 40)));
    }
    return Statement(raw);
  }

  Statement& Bind(int i, int64_t v) {
    note(sqlite3_bind_int64(s_.get(), i, v));
    return *this;
  }
  Statement& Bind(int i, std::string_view text) {
    note(sqlite3_bind_text(s_.get(), i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindBlob(int i, std::string_view bytes) {
    note(sqlite3_bind_blob(s_.get(), i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& BindNull(int i) {
    note(sqlite3_bind_null(s_.get(), i));
    return *this;
  }

  // One step: true while a row is there, false when done; an error otherwise (a constraint
  // broken, the disk full, ...). The statement is reset once done or failed.
  Expected<bool> Step() {
    if (bindFailed_) {
      reset();
      return Error{"binding a parameter failed"};
    }
    const int rc = sqlite3_step(s_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) {
      reset();
      return false;
    }
    Error e{sqlite3_errmsg(sqlite3_db_handle(s_.get()))};
    lastCode_ = sqlite3_extended_errcode(sqlite3_db_handle(s_.get()));
    reset();
    return e;
  }
  // Steps to the end, for statements that return no rows.
  Status Run() {
    for (;;) {
      Expected<bool> row = Step();
      if (!row) return row.error();
      if (!*row) return std::nullopt;
    }
  }
  // Resets a statement left on a row.
  void Done() { reset(); }
  // The extended result code of the last failed Step (e.g. SQLITE_CONSTRAINT_UNIQUE).
  int LastCode() const { return lastCode_; }

  int64_t Int(int col) const { return sqlite3_column_int64(s_.get(), col); }
  bool IsNull(int col) const { return sqlite3_column_type(s_.get(), col) == SQLITE_NULL; }
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_.get(), col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_.get(), col))) : std::string();
  }
  std::string Blob(int col) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(s_.get(), col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_.get(), col))) : std::string();
  }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  void note(int rc) { bindFailed_ = bindFailed_ || rc != SQLITE_OK; }
  void reset() {
    sqlite3_reset(s_.get());
    sqlite3_clear_bindings(s_.get());
    bindFailed_ = false;
  }

  std::unique_ptr<sqlite3_stmt, Finalizer> s_;
  bool bindFailed_ = false;
  int lastCode_ = 0;
};

}  // namespace vantrel::relay::sql
