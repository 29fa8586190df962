/*
 * Routes SQLite's own file opens through the program's checked open, and wraps prepared statements
 * and typed column reads. Callers open a connection, prepare a StoreStatement on it, test ok()
 * before the first step(), then read columns. The connection must outlive its statements.
 */
#include "Platform/store/StoreSQL.h"

#include "Platform/base/FileManager.h"

#include <sqlite3.h>

#include <mutex>

namespace {
int checkedOpen(const char *path, int flags, int mode) {
  return FileManager::openForLibrary(path, flags, mode);
}
} // namespace

int openStoreFile(const std::string &name, sqlite3 **db, int flags) {
  // The operating-system layer's open is one for all its files (the other locking variants of the
  // same layer share it).
  static std::once_flag once;
  // Concurrent first opens wait here until the replacement is installed.
  std::call_once(once, [] {
    sqlite3_initialize();
    if (sqlite3_vfs *vfs = sqlite3_vfs_find("unix"); vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
      vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&checkedOpen));
  });
  // A failed open usually still leaves a handle in *db for the caller to close.
  return sqlite3_open_v2(name.c_str(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
}

StoreStatement::StoreStatement(sqlite3 *db, const std::string &sql) : db_(db) {
  rc_ = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st_, nullptr);
}

StoreStatement::~StoreStatement() { sqlite3_finalize(st_); }

// Empty SQL prepares with SQLITE_OK but no statement, hence both tests; after a row rc_ is 100, so
// this turns false.
bool StoreStatement::ok() const { return rc_ == SQLITE_OK && st_; }

int StoreStatement::step() { return rc_ = sqlite3_step(st_); }

std::string StoreStatement::errorText() const {
  return std::string(sqlite3_errmsg(db_)) + " (" + std::to_string(sqlite3_extended_errcode(db_)) + ")";
}

Value columnValue(sqlite3_stmt *st, int col, const AttributeDescription &attr) {
  // Tested first, since SQLite reads NULL as 0 through the numeric calls.
  if (sqlite3_column_type(st, col) == SQLITE_NULL)
    return Value();
  switch (attr.type) {
  case AttributeType::String: {
    // Text comes before the byte count: it may convert the value to UTF-8, changing its length.
    const unsigned char *t = sqlite3_column_text(st, col);
    int n = sqlite3_column_bytes(st, col);
    return Value(std::string(reinterpret_cast<const char *>(t), size_t(n)));
  }
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64:
    return Value(static_cast<long long>(sqlite3_column_int64(st, col)));
  case AttributeType::Boolean:
    return Value(sqlite3_column_int64(st, col) != 0);
  case AttributeType::Double:
  case AttributeType::Float:
    return Value(sqlite3_column_double(st, col));
  case AttributeType::Date:
    return Value::date(sqlite3_column_double(st, col));
  }
  return Value();
}
