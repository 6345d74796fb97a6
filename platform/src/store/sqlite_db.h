// A thin RAII layer over the SQLite C interface: one connection, prepared statements with
// bound parameters. Nothing is ever spliced into SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tpx::sqlite {

class Stmt {
 public:
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  int prepareCode() const { return prepareRc_; }
  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, std::string_view text);
  Stmt& bindBlob(int index, std::span<const uint8_t> data);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  int64_t columnInt(int index) const;
  std::string columnText(int index) const;
  std::span<const uint8_t> columnBlob(int index) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepareRc_ = SQLITE_OK;
};

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Opens path with SQLITE_OPEN_* flags; returns the SQLite result code.
  int open(const std::string& path, int flags);
  bool isOpen() const { return db_ != nullptr; }
  void close();
  // Runs statements without parameters; returns the SQLite result code.
  int exec(std::string_view sql);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace tpx::sqlite
