// The pieces of SQL the store and its recovery share: a prepared statement that finalises itself,
// the quoting of model names, a column read as an attribute's value, and the failure that says why.
#pragma once

#include "Platform/store/EntityDescription.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement that finalises itself.
class StoreStatement {
public:
  StoreStatement(sqlite3 *db, const std::string &sql);
  ~StoreStatement();
  StoreStatement(const StoreStatement &) = delete;
  StoreStatement &operator=(const StoreStatement &) = delete;

  bool ok() const;
  sqlite3_stmt *get() const { return st_; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  std::string errorText() const;

private:
  sqlite3 *db_;
  sqlite3_stmt *st_ = nullptr;
  int rc_ = 0;
};

// Names reaching SQL are model names, checked identifiers; quoting keeps keywords usable
// ("repeat", "time").
inline std::string quotedName(const std::string &name) { return "\"" + name + "\""; }

// The value of a column read in the attribute's kind (a NULL column is nil).
Value columnValue(sqlite3_stmt *st, int col, const AttributeDescription &attr);

// Every store file is opened as sqlite3_open_v2 would, under the one reader's rules: no link is
// followed (SQLITE_OPEN_NOFOLLOW), and every file SQLite opens itself (the store, its journals,
// their folder) is opened through FileManager::openForLibrary, so that a link, a pipe or a
// device in the place of one is refused on the open file, without waiting.
int openStoreFile(const std::string &name, sqlite3 **db, int flags);

// Sets *error (when asked for) and says false.
inline bool failStore(std::string *error, const std::string &text) {
  if (error)
    *error = text;
  return false;
}
