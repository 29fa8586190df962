#include "Platform/store/StoreSQL.h"

#include <sqlite3.h>

StoreStatement::StoreStatement(sqlite3 *db, const std::string &sql) : db_(db) {
  rc_ = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st_, nullptr);
}

StoreStatement::~StoreStatement() { sqlite3_finalize(st_); }

bool StoreStatement::ok() const { return rc_ == SQLITE_OK && st_; }

int StoreStatement::step() { return rc_ = sqlite3_step(st_); }

std::string StoreStatement::errorText() const {
  return std::string(sqlite3_errmsg(db_)) + " (" + std::to_string(sqlite3_extended_errcode(db_)) + ")";
}

Value columnValue(sqlite3_stmt *st, int col, const AttributeDescription &attr) {
  if (sqlite3_column_type(st, col) == SQLITE_NULL)
    return Value();
  switch (attr.type) {
  case AttributeType::String: {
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
