/*
 * Wraps SQLite's connection and statement handles so that each is released exactly once. A
 * statement that fails to prepare stays harmless: bind calls skip it and step returns the saved
 * error, so callers can chain everything and check one code.
 */
#include "store/sqlite_db.h"

#include <string>

namespace tpx::sqlite {

Stmt::Stmt(sqlite3* db, std::string_view sql) {
  prepareRc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
}

Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::bind(int index, int64_t value) {
  if (stmt_) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::bindBlob(int index, std::span<const uint8_t> data) {
  // A zero-length blob must still be a blob, not NULL.
  static const uint8_t empty = 0;
  if (stmt_)
    sqlite3_bind_blob(stmt_, index, data.empty() ? &empty : data.data(), static_cast<int>(data.size()),
                      SQLITE_TRANSIENT);
  return *this;
}

// Columns may be read only after this has returned SQLITE_ROW.
int Stmt::step() { return stmt_ ? sqlite3_step(stmt_) : prepareRc_; }

int64_t Stmt::columnInt(int index) const { return sqlite3_column_int64(stmt_, index); }

std::string Stmt::columnText(int index) const {
  const auto* text = sqlite3_column_text(stmt_, index);
  // Asked for after the text, because fetching text may convert the value and change its length.
  const int size = sqlite3_column_bytes(stmt_, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
}

// The span points into SQLite's memory and ends with the next step or the statement; copy what
// must last.
std::span<const uint8_t> Stmt::columnBlob(int index) const {
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  return data ? std::span<const uint8_t>(data, static_cast<size_t>(size)) : std::span<const uint8_t>();
}

Db::~Db() { close(); }

int Db::open(const std::string& path, int flags) {
  close();
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails, and it must be closed.
  if (rc != SQLITE_OK) close();
  return rc;
}

void Db::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int Db::exec(std::string_view sql) { return sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr); }

}  // namespace tpx::sqlite
