#include "Platform/store/PersistentStoreCoordinator.h"
#include "Platform/base/StringUtil.h"

#include "Platform/base/ChildProcess.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// A prepared statement that finalises itself.
class Statement {
public:
  Statement(sqlite3 *db, const std::string &sql) : db_(db) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st_, nullptr);
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  bool ok() const { return rc_ == SQLITE_OK && st_; }
  sqlite3_stmt *get() const { return st_; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return rc_ = sqlite3_step(st_); }
  std::string errorText() const {
    return std::string(sqlite3_errmsg(db_)) + " (" + std::to_string(sqlite3_extended_errcode(db_)) + ")";
  }

private:
  sqlite3 *db_;
  sqlite3_stmt *st_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Names reaching SQL are model names, checked identifiers; quoting keeps keywords usable
// ("repeat", "time").
std::string quotedName(const std::string &name) { return "\"" + name + "\""; }

const char *columnType(AttributeType t) {
  switch (t) {
  case AttributeType::String:
    return "TEXT";
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64:
  case AttributeType::Boolean:
    return "INTEGER";
  case AttributeType::Double:
  case AttributeType::Float:
  case AttributeType::Date:
    return "REAL";
  }
  return "";
}

void bindValue(sqlite3_stmt *st, int index, const AttributeDescription &attr, const Value &v) {
  if (v.isNil()) {
    sqlite3_bind_null(st, index);
    return;
  }
  switch (attr.type) {
  case AttributeType::String: {
    const std::string &s = v.stringValue();
    sqlite3_bind_text(st, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
    break;
  }
  case AttributeType::Integer16:
  case AttributeType::Integer32:
  case AttributeType::Integer64:
    sqlite3_bind_int64(st, index, v.intValue());
    break;
  case AttributeType::Boolean:
    sqlite3_bind_int64(st, index, v.boolValue() ? 1 : 0);
    break;
  case AttributeType::Double:
  case AttributeType::Float:
    sqlite3_bind_double(st, index, v.doubleValue());
    break;
  case AttributeType::Date:
    sqlite3_bind_double(st, index, v.dateValue());
    break;
  }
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

bool failStore(std::string *error, const std::string &text) {
  if (error)
    *error = text;
  return false;
}

} // namespace

PersistentStoreCoordinator::~PersistentStoreCoordinator() { close(); }

void PersistentStoreCoordinator::close() {
  for (auto &[sql, st] : writeStatements_)
    sqlite3_finalize(st);
  writeStatements_.clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void PersistentStoreCoordinator::initWithManagedObjectModel(const Ref<ManagedObjectModel> &model) {
  model_ = model;
}

bool PersistentStoreCoordinator::canAddStore(const std::string &path, std::string *error) {
  if (!model_)
    return failStore(error, "The store at \"" + path + "\" has no model to open it with");
  if (db_)
    return failStore(error, "The coordinator already has a store (\"" + path_ + "\")");
  damaged_ = false;
  return true;
}

bool PersistentStoreCoordinator::addSQLiteStoreAtPath(const std::string &path, const Options &options,
                                                      std::string *error) {
  if (!canAddStore(path, error))
    return false;
  auto fail = [&](const std::string &why) {
    // What SQLite says of the file itself: not a database, or a damaged one.
    int code = db_ ? (sqlite3_errcode(db_) & 0xff) : SQLITE_OK;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
      damaged_ = true;
    close();
    return failStore(error, "Cannot open the store at \"" + path + "\": " + why);
  };

  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && !std::filesystem::exists(parent, ec))
    std::filesystem::create_directories(parent, ec);

  // A pipe, a socket or a device in the store's place would hold SQLite in its first open or
  // read: it is no store, and is set aside as a damaged one is.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    damaged_ = true;
    return fail("not a regular file");
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return fail(why);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, options.lockWaitMilliseconds);

  // The first reads of the file: a damaged or foreign file fails here.
  {
    Statement wal(db_, "PRAGMA journal_mode=WAL");
    if (!wal.ok())
      return fail(wal.errorText());
    int r = wal.step();
    if (r != SQLITE_ROW && r != SQLITE_DONE)
      return fail(wal.errorText());
  }
  {
    Statement check(db_, "PRAGMA quick_check");
    if (!check.ok())
      return fail(check.errorText());
    int r = check.step();
    if (r != SQLITE_ROW)
      return fail(check.errorText());
    const unsigned char *t = sqlite3_column_text(check.get(), 0);
    std::string verdict = t ? reinterpret_cast<const char *>(t) : "";
    if (verdict != "ok") {
      damaged_ = true;
      return fail("the file is damaged (" + verdict + ")");
    }
  }
  {
    Statement sync(db_, "PRAGMA synchronous=FULL");
    if (sync.ok())
      sync.step();
  }

  std::string why;
  if (!migrate(options, &why))
    return fail(why);
  sqlite3_busy_timeout(db_, 5000);
  path_ = path;
  return true;
}

namespace {

// The file's address for SQLite, with the given query ("mode=ro").
std::string fileURI(const std::string &path, const std::string &query) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '?' || c == '#' || c == '%') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      uri += buf;
    } else {
      uri += c;
    }
  }
  return uri + "?" + query;
}

// Copies the store file's pages into `into`: whether they came, and why not all of them could
// ("" when they all did). A file that is only readable cannot have its journal's index made: it
// is then read as it was last closed; so is a file that another program holds against reading,
// whose journal (what it holds since the file was last closed) then cannot be read.
bool copyStoreFile(const std::string &path, sqlite3 *into, std::string *why) {
  *why = "the file cannot be read";
  for (const char *query : {"mode=ro", "immutable=1"}) {
    sqlite3 *file = nullptr;
    int rc =
        sqlite3_open_v2(fileURI(path, query).c_str(), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(file, 1000);
      sqlite3_backup *backup = sqlite3_backup_init(into, "main", file, "main");
      rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(into);
      if (backup)
        sqlite3_backup_finish(backup);
      if (rc == SQLITE_DONE) {
        sqlite3_close(file);
        std::error_code ec;
        bool journal = std::filesystem::file_size(path + "-wal", ec) > 0 && !ec;
        bool locked = why->find("locked") != std::string::npos;
        *why =
            std::string(query) == "immutable=1" && journal && locked
                ? "the file is locked against reading: what its journal holds cannot be read (" + *why + ")"
                : "";
        return true;
      }
    }
    // A failed copy says why on the copy, not on the file.
    *why = sqlite3_errstr(rc);
    sqlite3_close(file);
  }
  return false;
}

} // namespace

bool PersistentStoreCoordinator::addReadOnlyCopyOfSQLiteStoreAtPath(const std::string &path,
                                                                    std::string *error) {
  if (!canAddStore(path, error))
    return false;
  // An empty store in memory, or one holding the file's pages.
  auto openMemory = [this] {
    close();
    bool ok =
        sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
    sqlite3_extended_result_codes(db_, 1);
    return ok;
  };
  if (!openMemory()) {
    close();
    return failStore(error, "Cannot make a store in memory");
  }
  std::string unread;
  if (!copyStoreFile(path, db_, &unread))
    openMemory(); // nothing usable came over: the copy starts empty
  std::string why;
  if (!migrate(Options(), &why)) {
    // The file was no store of this model: an empty copy instead.
    unread = why;
    if (!openMemory() || !migrate(Options(), &why)) {
      close();
      return failStore(error, "Cannot make a store in memory: " + why);
    }
  }
  path_ = path;
  readOnly_ = true;
  if (error)
    *error = unread;
  return true;
}

bool PersistentStoreCoordinator::reopenForWriting(std::string *error) {
  if (!readOnly_)
    return true;
  auto file = make<PersistentStoreCoordinator>();
  file->initWithManagedObjectModel(model_);
  Options options;
  options.lockWaitMilliseconds = 0;
  if (!file->addSQLiteStoreAtPath(path_, options, error))
    return false;
  close();
  db_ = file->db_;
  file->db_ = nullptr;
  readOnly_ = false;
  return true;
}

bool PersistentStoreCoordinator::refuseWhenReadOnly(std::string *error) const {
  if (!readOnly_ || seeding_)
    return true;
  return failStore(error, "the alarms' store is read-only for now: changes cannot be saved");
}

bool PersistentStoreCoordinator::migrate(const Options &options, std::string *error) {
  if (!beginTransaction(error))
    return false;
  auto abandon = [&](const std::string &why) {
    rollbackTransaction();
    return failStore(error, why);
  };

  for (const auto &entity : model_->entities()) {
    std::set<std::string> columns;
    {
      Statement info(db_, "SELECT name FROM pragma_table_info(?1)");
      if (!info.ok())
        return abandon(info.errorText());
      sqlite3_bind_text(info.get(), 1, entity->name().c_str(), -1, SQLITE_TRANSIENT);
      int r;
      while ((r = info.step()) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(info.get(), 0);
        if (t)
          columns.insert(strASCIILower(reinterpret_cast<const char *>(t)));
      }
      if (r != SQLITE_DONE)
        return abandon(info.errorText());
    }

    if (columns.empty()) {
      std::string sql =
          "CREATE TABLE " + quotedName(entity->name()) + " (\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT";
      for (const auto &a : entity->attributes())
        sql += ", " + quotedName(a.name) + " " + columnType(a.type);
      sql += ")";
      Statement create(db_, sql);
      if (!create.ok() || create.step() != SQLITE_DONE)
        return abandon("cannot create the table of " + entity->name() + ": " + create.errorText());
      continue;
    }

    if (!columns.count("z_pk")) {
      damaged_ = true;
      return abandon("the table " + entity->name() + " was not made by this store");
    }
    for (const auto &a : entity->attributes()) {
      if (columns.count(strASCIILower(a.name)))
        continue;
      if (!options.migratePersistentStoresAutomatically)
        return abandon("the store was made by another version of the model (" + entity->name() + " lacks " +
                       a.name + ") and migration is off");
      std::string sql = "ALTER TABLE " + quotedName(entity->name()) + " ADD COLUMN " + quotedName(a.name) +
                        " " + columnType(a.type);
      Statement alter(db_, sql);
      if (!alter.ok() || alter.step() != SQLITE_DONE)
        return abandon("migration failed adding " + entity->name() + "." + a.name + ": " + alter.errorText());
    }
  }

  {
    // The version is a number of the model, never outside text.
    Statement version(db_, "PRAGMA user_version = " + std::to_string(model_->version()));
    if (!version.ok() || version.step() != SQLITE_DONE)
      return abandon(version.errorText());
  }
  return commitTransaction(error);
}

namespace {

// A connection to a file that is input (a damaged store, the recovery's SQL of it) runs nothing
// its schema says: no trigger fires, no view is read, the schema cannot be written and no other
// file can be attached.
void runsNoSchemaCode(sqlite3 *db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
}

// "SELECT "Z_PK", <the entity's attributes> FROM <its table>" for a table of another file, with
// NULL for an attribute the table lacks; "" when the table is not one of this store's.
std::string selectAllOf(sqlite3 *db, const EntityDescription &entity) {
  std::set<std::string> columns;
  {
    Statement info(db, "SELECT name FROM pragma_table_info(?1)");
    if (!info.ok())
      return "";
    sqlite3_bind_text(info.get(), 1, entity.name().c_str(), -1, SQLITE_TRANSIENT);
    while (info.step() == SQLITE_ROW)
      if (const unsigned char *t = sqlite3_column_text(info.get(), 0))
        columns.insert(strASCIILower(reinterpret_cast<const char *>(t)));
  }
  if (!columns.count("z_pk"))
    return "";
  std::string sql = "SELECT \"Z_PK\"";
  for (const auto &a : entity.attributes())
    sql += ", " + (columns.count(strASCIILower(a.name)) ? quotedName(a.name) : std::string("NULL"));
  return sql + " FROM " + quotedName(entity.name());
}

// The readable rows of one table of a damaged file: its model attributes that the table has, read
// in row-id order. A range read that fails goes on from the next row id that a single look-up
// can still read, so one damaged page costs only the rows on it.
void salvageTable(sqlite3 *db, const EntityDescription &entity, std::vector<std::vector<Value>> &out) {
  std::string from = selectAllOf(db, entity);
  if (from.empty())
    return;
  const auto &attrs = entity.attributes();
  std::string table = quotedName(entity.name());
  Statement range(db, from + " WHERE \"Z_PK\" > ?1 ORDER BY \"Z_PK\"");
  Statement one(db, from + " WHERE \"Z_PK\" = ?1");
  if (!range.ok() || !one.ok())
    return;
  auto take = [&](Statement &st) {
    std::vector<Value> values;
    values.reserve(attrs.size());
    for (size_t i = 0; i < attrs.size(); ++i)
      values.push_back(columnValue(st.get(), int(i + 1), attrs[i]));
    out.push_back(std::move(values));
    return sqlite3_column_int64(st.get(), 0);
  };
  // The highest row id the table has had: its largest key, or its autoincrement counter.
  int64_t highest = 0;
  for (const std::string &sql : {"SELECT max(\"Z_PK\") FROM " + table,
                                 std::string("SELECT seq FROM sqlite_sequence WHERE name = ?1")}) {
    Statement st(db, sql);
    if (!st.ok())
      continue;
    if (sql.find("?1") != std::string::npos)
      sqlite3_bind_text(st.get(), 1, entity.name().c_str(), -1, SQLITE_TRANSIENT);
    if (st.step() == SQLITE_ROW)
      highest = std::max<int64_t>(highest, sqlite3_column_int64(st.get(), 0));
  }
  constexpr int64_t kMostLookUps = 1 << 20;
  int64_t last = 0;
  for (;;) {
    sqlite3_reset(range.get());
    sqlite3_bind_int64(range.get(), 1, last);
    int r;
    while ((r = range.step()) == SQLITE_ROW)
      last = take(range);
    if (r == SQLITE_DONE)
      return;
    // A page that cannot be read: the next row id past it that can.
    bool found = false;
    for (int64_t id = last + 1, tried = 0; id <= highest && tried < kMostLookUps && !found; ++id, ++tried) {
      sqlite3_reset(one.get());
      sqlite3_bind_int64(one.get(), 1, id);
      if (one.step() == SQLITE_ROW) {
        last = take(one);
        found = true;
      }
    }
    if (!found)
      return;
  }
}

} // namespace

bool PersistentStoreCoordinator::readableRowsOfStoreFile(const std::string &path,
                                                         const Ref<ManagedObjectModel> &model,
                                                         RecoveredRows *rows, std::string *error) {
  // Looked at without waiting first: SQLite's own open of a pipe would wait for a writer.
  std::string notFile;
  int fd = FileManager::openRegularFile(path, FileManager::Links::follow, &notFile);
  if (fd < 0)
    return failStore(error, "cannot read \"" + path + "\": " + notFile);
  ::close(fd);
  sqlite3 *old = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &old, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = old ? sqlite3_errmsg(old) : sqlite3_errstr(rc);
    sqlite3_close_v2(old);
    return failStore(error, "cannot read \"" + path + "\": " + why);
  }
  runsNoSchemaCode(old);
  rows->clear();
  size_t total = 0;
  for (const auto &entity : model->entities()) {
    rows->push_back({entity, {}});
    salvageTable(old, *entity, rows->back().second);
    total += rows->back().second.size();
  }
  sqlite3_close_v2(old);
  if (total == 0)
    return failStore(error, "no row of \"" + path + "\" can be read");
  return true;
}

bool PersistentStoreCoordinator::insertRecoveredRows(const RecoveredRows &rows,
                                                     std::vector<std::pair<std::string, size_t>> *copied,
                                                     std::string *error) {
  if (!db_ || !model_)
    return failStore(error, "no store is open to copy rows into");
  if (copied)
    copied->clear();
  if (!beginTransaction(error))
    return false;
  for (const auto &[found, values] : rows) {
    Ref<EntityDescription> entity = model_->entityNamed(found->name());
    if (!entity)
      continue;
    for (const auto &row : values)
      if (!insertRow(*entity, row, nullptr, error)) {
        rollbackTransaction();
        return false;
      }
    if (copied)
      copied->push_back({entity->name(), values.size()});
  }
  return commitTransaction(error);
}

bool PersistentStoreCoordinator::salvageRowsFromStoreAtPath(
    const std::string &path, std::vector<std::pair<std::string, size_t>> *copied, std::string *error) {
  if (!db_ || !model_)
    return failStore(error, "no store is open to copy rows into");
  if (copied)
    copied->clear();
  RecoveredRows rows;
  return readableRowsOfStoreFile(path, model_, &rows, error) && insertRecoveredRows(rows, copied, error);
}

namespace {

std::string &recoveryProgram() {
  static std::string program = "sqlite3";
  return program;
}

// How long the recovery of one store may take before it is given up, and the replay of what it
// wrote after it.
constexpr double kRecoverySeconds = 120;
// The largest store file a recovery copies (it is read whole).
constexpr size_t kMaxStoreBytes = size_t(1) << 30;
// The replay takes no statement longer than this, and no value longer than a row can hold.
constexpr size_t kMaxStatementBytes = 4u << 20;
constexpr int kMaxValueBytes = 1 << 20;

uint32_t readBigEndian32(const unsigned char *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = (v << 8) | p[i];
  return v;
}

void writeBigEndian32(unsigned char *p, int bytes, uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8)
    p[i] = static_cast<unsigned char>(v & 0xff);
}

// Whether the bytes at `at` begin a page of a table or an index of that size: its kind, and a
// cell count and content start that fit the page.
bool looksLikePage(const Data &bytes, size_t at, uint32_t size) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + at;
  unsigned char kind = p[0];
  if (kind != 0x02 && kind != 0x05 && kind != 0x0a && kind != 0x0d)
    return false;
  uint32_t header = kind == 0x02 || kind == 0x05 ? 12 : 8;
  uint32_t cells = readBigEndian32(p + 3, 2), content = readBigEndian32(p + 5, 2);
  if (content == 0)
    content = 65536;
  return header + 2 * cells <= content && content <= size;
}

// The page size of a file whose header is damaged: the smallest size at which the largest share
// of pages look like pages of a table or an index (every multiple of the true size looks as good).
uint32_t guessedPageSize(const Data &bytes) {
  uint32_t best = 4096;
  double bestShare = 0;
  for (uint32_t size = 512; size <= 65536; size *= 2) {
    if (bytes.size() < 2 * size || bytes.size() % size != 0)
      continue;
    size_t count = 0, pages = 0;
    for (size_t at = size; at < bytes.size(); at += size, ++pages)
      count += looksLikePage(bytes, at, size);
    double share = double(count) / double(pages);
    if (share > bestShare + 1e-9) {
      best = size;
      bestShare = share;
    }
  }
  return best;
}

// A copy of the store file for the recovery to open: a damaged header is written anew (the
// recovery cannot open a file without one; the schema and the rows are not in it), and the copy
// is a file of its own, without a journal.
bool writeRecoveryCopy(const std::string &from, const std::string &to, std::string *error) {
  std::optional<Data> data = FileManager::readData(from, kMaxStoreBytes);
  if (!data)
    return failStore(error, "cannot read \"" + from + "\" (not a file, or larger than " +
                                std::to_string(kMaxStoreBytes >> 20) + " MB)");
  Data &bytes = *data;
  if (bytes.size() < 512)
    return failStore(error, "\"" + from + "\" holds no page");
  auto *h = reinterpret_cast<unsigned char *>(bytes.data());
  static const char kMagic[] = "SQLite format 3";
  uint32_t size = readBigEndian32(h + 16, 2);
  if (size == 1)
    size = 65536;
  bool intact = std::memcmp(h, kMagic, sizeof kMagic) == 0 && size >= 512 && size <= 65536 &&
                (size & (size - 1)) == 0 && h[21] == 64 && h[22] == 32 && h[23] == 32;
  if (!intact) {
    size = guessedPageSize(bytes);
    std::memset(h, 0, 100);
    std::memcpy(h, kMagic, sizeof kMagic);
    writeBigEndian32(h + 16, 2, size == 65536 ? 1 : size);
    h[21] = 64;
    h[22] = 32;
    h[23] = 32;
    writeBigEndian32(h + 24, 4, 1);                             // change counter
    writeBigEndian32(h + 28, 4, uint32_t(bytes.size() / size)); // pages
    writeBigEndian32(h + 40, 4, 1);                             // schema cookie
    writeBigEndian32(h + 44, 4, 4);                             // schema format
    writeBigEndian32(h + 56, 4, 1);                             // UTF-8
    writeBigEndian32(h + 92, 4, 1);                             // valid for change 1
    writeBigEndian32(h + 96, 4, uint32_t(SQLITE_VERSION_NUMBER));
  }
  h[18] = h[19] = 1; // no write-ahead journal
  // A file of its own: made here, never one that was there (or a link).
  if (!FileManager::writeDataAtomically(to, bytes))
    return failStore(error, "cannot write \"" + to + "\"");
  return true;
}

// The table of pages that the recovery reads, for a library built without it: the one installed
// with this program (its folder's ../lib/larkwave, wherever the install put it), else the build's.
std::string pagesExtension() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::string installed =
      ec ? "" : (self.parent_path().parent_path() / LARKWAVE_STORE_PAGES_INSTALLED).string();
  for (const std::string &candidate : {installed, std::string(LARKWAVE_STORE_PAGES_BUILT)})
    if (!candidate.empty() && std::filesystem::exists(candidate, ec))
      return candidate;
  return "";
}

// What the recovery wrote is SQL made from a damaged file, whose schema text is copied into it
// as it was: it runs in memory, where it may make the tables the rows are read from (the
// entities' and the recovery's "lost_and_found") and insert rows into them, and nothing else:
// no other table, no index, trigger or view, no pragma, no change of the schema's own table
// beyond the making of those tables, and only the functions the recovery writes values with.
struct ReplayGuard {
  std::set<std::string> tables; // lower case
  bool makingTable = false;     // the statement being prepared begins "CREATE TABLE"
  std::chrono::steady_clock::time_point deadline;
};

int replayAuthorizer(void *user, int action, const char *arg1, const char *arg2, const char *db,
                     const char *) {
  const auto *guard = static_cast<const ReplayGuard *>(user);
  bool inMain = db && std::strcmp(db, "main") == 0;
  bool own = inMain && arg1 && guard->tables.count(strASCIILower(arg1));
  // The making of a table writes its row of the schema's own table (and, for a table that counts
  // its keys, makes the table of the counts).
  bool schema = inMain && arg1 &&
                (sqlite3_stricmp(arg1, "sqlite_master") == 0 || sqlite3_stricmp(arg1, "sqlite_schema") == 0);
  bool counts = inMain && arg1 && sqlite3_stricmp(arg1, "sqlite_sequence") == 0;
  switch (action) {
  case SQLITE_CREATE_TABLE:
    return guard->makingTable && (own || counts) ? SQLITE_OK : SQLITE_DENY;
  case SQLITE_INSERT:
    return guard->makingTable ? (schema ? SQLITE_OK : SQLITE_DENY) : (own ? SQLITE_OK : SQLITE_DENY);
  case SQLITE_UPDATE:
  case SQLITE_READ:
    return guard->makingTable && schema ? SQLITE_OK : SQLITE_DENY;
  case SQLITE_FUNCTION:
    return arg2 && (sqlite3_stricmp(arg2, "replace") == 0 || sqlite3_stricmp(arg2, "char") == 0)
               ? SQLITE_OK
               : SQLITE_DENY;
  case SQLITE_TRANSACTION:
    return SQLITE_OK;
  default:
    return SQLITE_DENY;
  }
}

int replayPastDeadline(void *user) {
  return std::chrono::steady_clock::now() > static_cast<const ReplayGuard *>(user)->deadline ? 1 : 0;
}

// Whether the statement's text begins with the words CREATE TABLE.
bool makesTable(const char *sql) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (space(*sql))
    ++sql;
  if (sqlite3_strnicmp(sql, "CREATE", 6) != 0 || !space(sql[6]))
    return false;
  for (sql += 6; space(*sql);)
    ++sql;
  return sqlite3_strnicmp(sql, "TABLE", 5) == 0 && !std::isalnum(static_cast<unsigned char>(sql[5])) &&
         sql[5] != '_';
}

// The lines of a file read in pieces, none held longer than `limit`: a longer line comes back as
// its last few kilobytes with `cut` set, so what a line holds is bounded before it is read.
class BoundedLines {
public:
  BoundedLines(int fd, size_t limit) : fd_(fd), limit_(limit) {}
  bool next(std::string &line, bool &cut) {
    line.clear();
    cut = false;
    for (;;) {
      if (at_ == end_) {
        if (done_)
          return !line.empty() || cut;
        ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0) {
          done_ = true;
          continue;
        }
        at_ = 0;
        end_ = size_t(n);
      }
      const char *from = buffer_ + at_;
      const void *eol = std::memchr(from, '\n', end_ - at_);
      size_t take = eol ? size_t(static_cast<const char *>(eol) - from) : end_ - at_;
      line.append(from, take);
      at_ += take + (eol ? 1 : 0);
      if (line.size() > limit_ || (cut && line.size() > kTail)) {
        line.erase(0, line.size() - kTail);
        cut = true;
      }
      if (eol)
        return true;
    }
  }

private:
  static constexpr size_t kTail = 4096;
  int fd_;
  size_t limit_;
  char buffer_[65536];
  size_t at_ = 0, end_ = 0;
  bool done_ = false;
};

// Runs the recovery's SQL, as read from `fd`, statement by statement: one that the damaged schema
// made unusable or that the guard refuses is passed over, and the rows after it still count.
// False when the deadline passed first.
bool replayRecoveredSQL(sqlite3 *db, int fd, ReplayGuard &guard) {
  runsNoSchemaCode(db);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, int(kMaxStatementBytes));
  sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 256);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 64);
  sqlite3_set_authorizer(db, replayAuthorizer, &guard);
  sqlite3_progress_handler(db, 1000, replayPastDeadline, &guard);
  bool inTime = true;
  std::string statement, line;
  auto run = [&] {
    const char *at = statement.c_str();
    while (*at && inTime) {
      guard.makingTable = makesTable(at);
      sqlite3_stmt *st = nullptr;
      const char *tail = nullptr;
      int rc = sqlite3_prepare_v2(db, at, -1, &st, &tail);
      if (st) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
      }
      sqlite3_finalize(st);
      inTime = rc != SQLITE_INTERRUPT && !replayPastDeadline(&guard);
      if (!tail || tail == at)
        break;
      at = tail;
    }
    statement.clear();
  };
  bool skipping = false; // the rest of a statement too long to take
  // A line longer than a statement may be comes as its end only: enough to tell whether the
  // statement it is part of ends there.
  BoundedLines lines(fd, kMaxStatementBytes);
  bool cut = false;
  while (inTime && lines.next(line, cut)) {
    line += '\n';
    if (cut || statement.size() + line.size() > kMaxStatementBytes) {
      statement.clear();
      skipping = true;
    }
    if (!skipping)
      statement += line;
    if (sqlite3_complete(skipping ? line.c_str() : statement.c_str())) {
      if (!skipping)
        run();
      skipping = false;
      statement.clear();
    }
  }
  if (inTime && !statement.empty())
    run();
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  return inTime;
}

// A path in a command of the recovery program, in double quotes, where it reads backslash
// escapes; "" for one with a line break, which no command can take.
std::string commandPath(const std::string &path) {
  if (path.find_first_of("\r\n") != std::string::npos)
    return "";
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

Value plainValue(sqlite3_stmt *st, int col) {
  switch (sqlite3_column_type(st, col)) {
  case SQLITE_INTEGER:
    return Value(static_cast<long long>(sqlite3_column_int64(st, col)));
  case SQLITE_FLOAT:
    return Value(sqlite3_column_double(st, col));
  case SQLITE_TEXT:
    return Value(std::string(reinterpret_cast<const char *>(sqlite3_column_text(st, col)),
                             size_t(sqlite3_column_bytes(st, col))));
  default:
    return Value();
  }
}

// The recovered rows of one entity's own table, in row-id order; the ids into *ids.
void rowsOfRecoveredTable(sqlite3 *db, const EntityDescription &entity, std::vector<std::vector<Value>> &out,
                          std::set<int64_t> &ids) {
  std::string from = selectAllOf(db, entity);
  if (from.empty())
    return;
  const auto &attrs = entity.attributes();
  Statement st(db, from + " ORDER BY \"Z_PK\"");
  if (!st.ok())
    return;
  while (st.step() == SQLITE_ROW) {
    ids.insert(sqlite3_column_int64(st.get(), 0));
    std::vector<Value> values;
    for (size_t i = 0; i < attrs.size(); ++i)
      values.push_back(columnValue(st.get(), int(i + 1), attrs[i]));
    out.push_back(std::move(values));
  }
}

// The rows the recovery found on pages that no table reaches ("lost_and_found": root page, page,
// number of fields, row id, then the fields), each given to the entity its owner names, with
// the fields in the model's column order (the key column first).
void lostRows(sqlite3 *db, const Ref<ManagedObjectModel> &model,
              const PersistentStoreCoordinator::LostRowOwner &owner,
              std::map<std::string, std::vector<std::vector<Value>>> &out,
              std::map<std::string, std::set<int64_t>> &ids) {
  Statement st(db, "SELECT * FROM lost_and_found ORDER BY rootpgno, pgno, id");
  if (!st.ok())
    return;
  int columns = sqlite3_column_count(st.get());
  while (st.step() == SQLITE_ROW) {
    int64_t fields = sqlite3_column_int64(st.get(), 2);
    int64_t id = sqlite3_column_int64(st.get(), 3);
    std::vector<Ref<EntityDescription>> candidates;
    for (const auto &entity : model->entities())
      if (int64_t(entity->attributes().size()) + 1 == fields && 4 + fields <= columns)
        candidates.push_back(entity);
    if (candidates.empty())
      continue;
    std::vector<Value> plain;
    for (int64_t i = 1; i < fields; ++i)
      plain.push_back(plainValue(st.get(), int(4 + i)));
    Ref<EntityDescription> entity = candidates.size() == 1 && !owner ? candidates.front()
                                    : owner                          ? owner(candidates, plain)
                                                                     : nullptr;
    if (!entity || !ids[entity->name()].insert(id).second)
      continue;
    const auto &attrs = entity->attributes();
    std::vector<Value> values;
    bool fits = true;
    for (size_t i = 0; i < attrs.size() && fits; ++i) {
      // A date is stored as its seconds.
      std::optional<Value> v = attrs[i].type == AttributeType::Date && plain[i].isNumber()
                                   ? Value::date(plain[i].doubleValue())
                                   : attrs[i].coerce(plain[i]);
      fits = v.has_value();
      if (v)
        values.push_back(*v);
    }
    if (fits)
      out[entity->name()].push_back(std::move(values));
  }
}

} // namespace

void PersistentStoreCoordinator::setRecoveryProgramForTesting(const std::string &program) {
  recoveryProgram() = program.empty() ? "sqlite3" : program;
}

std::string PersistentStoreCoordinator::recoveryFolder() {
  return Sandbox::cachesDirectory() + "/StoreRecovery";
}

void PersistentStoreCoordinator::removeRecoveryLeftovers() {
  std::error_code ec;
  std::filesystem::remove_all(recoveryFolder(), ec);
}

bool PersistentStoreCoordinator::recoverRowsOfStoreFile(const std::string &path,
                                                        const Ref<ManagedObjectModel> &model,
                                                        const LostRowOwner &owner, RecoveredRows *rows,
                                                        std::string *error) {
  const auto started = std::chrono::steady_clock::now();
  std::string extension = pagesExtension();
  if (extension.empty())
    return failStore(error, "the table of pages the recovery reads is not installed");
  FileManager::createDirectory(recoveryFolder(), true);
  std::string pattern = recoveryFolder() + "/XXXXXX";
  if (!mkdtemp(pattern.data()))
    return failStore(error, "cannot make a folder for the recovery in " + recoveryFolder());
  const std::string folder = pattern;
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } cleanup{folder};
  const std::string copy = folder + "/store", script = folder + "/recovered.sql";
  if (commandPath(extension).empty() || commandPath(script).empty())
    return failStore(error, "the recovery cannot name " + folder);
  if (!writeRecoveryCopy(path, copy, error))
    return false;

  // The program reads no start-up file of the user's, and runs in its safe mode: its own
  // connection attaches nothing and writes no other file. The page table and the output are set
  // up before safe mode begins; the page table's library also guards the connections the
  // recovery opens to run the damaged schema's text (it is the library that the safe mode does
  // not reach).
  auto pid = ChildProcess::start({recoveryProgram(), "-init", "/dev/null", "-batch", "-cmd",
                                  ".load " + commandPath(extension) + " sqlite3_storepages_init", "-cmd",
                                  ".output " + commandPath(script), "-safe", copy, ".recover"},
                                 true);
  if (!pid)
    return failStore(error, "cannot start " + recoveryProgram());
  std::optional<int> status = ChildProcess::waitFor(*pid, kRecoverySeconds);
  if (!status) {
    ::kill(*pid, SIGKILL);
    ChildProcess::waitFor(*pid, 5);
    return failStore(error, "the recovery took longer than " + std::to_string(int(kRecoverySeconds)) + " s");
  }
  struct Script {
    int fd;
    ~Script() {
      if (fd >= 0)
        ::close(fd);
    }
  } in{FileManager::openRegularFile(script, FileManager::Links::refuse)};
  struct stat scriptStat {};
  if (in.fd < 0 || ::fstat(in.fd, &scriptStat) != 0 || scriptStat.st_size == 0)
    return failStore(error, "the recovery wrote nothing (exit status " + std::to_string(*status) + ")");

  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return failStore(error, "cannot make a store in memory");
  }
  ReplayGuard guard;
  guard.tables.insert("lost_and_found");
  for (const auto &entity : model->entities())
    guard.tables.insert(strASCIILower(entity->name()));
  guard.deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(2 * kRecoverySeconds));
  if (!replayRecoveredSQL(db, in.fd, guard)) {
    sqlite3_close(db);
    return failStore(error,
                     "the recovery took longer than " + std::to_string(int(2 * kRecoverySeconds)) + " s");
  }

  std::map<std::string, std::vector<std::vector<Value>>> found;
  std::map<std::string, std::set<int64_t>> ids;
  for (const auto &entity : model->entities())
    rowsOfRecoveredTable(db, *entity, found[entity->name()], ids[entity->name()]);
  lostRows(db, model, owner, found, ids);
  sqlite3_close(db);

  rows->clear();
  size_t total = 0;
  for (const auto &entity : model->entities()) {
    total += found[entity->name()].size();
    rows->push_back({entity, std::move(found[entity->name()])});
  }
  if (total == 0)
    return failStore(error, "the recovery found no row in \"" + path + "\"");
  return true;
}

void PersistentStoreCoordinator::seedReadOnlyCopy(const std::function<void()> &fn) {
  if (!readOnly_ || !db_) {
    fn();
    return;
  }
  // Ids far beyond the file's, so that no object of a seeded row is taken for one of the file's.
  for (const auto &entity : model_->entities()) {
    for (const char *sql : {"DELETE FROM sqlite_sequence WHERE name = ?1",
                            "INSERT INTO sqlite_sequence(name, seq) VALUES(?1, ?2)"}) {
      Statement st(db_, sql);
      if (!st.ok())
        continue;
      sqlite3_bind_text(st.get(), 1, entity->name().c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_bind_parameter_count(st.get()) > 1)
        sqlite3_bind_int64(st.get(), 2, int64_t(1) << 40);
      st.step();
    }
  }
  seeding_ = true;
  fn();
  seeding_ = false;
}

bool PersistentStoreCoordinator::isModelEntity(const EntityDescription &entity, std::string *error) const {
  if (!db_)
    return failStore(error, "no store is open");
  Ref<EntityDescription> e = model_ ? model_->entityNamed(entity.name()) : nullptr;
  if (!e || e.get() != &entity)
    return failStore(error, "the entity " + entity.name() + " is not in the store's model");
  return true;
}

namespace {

using Binds = std::vector<std::pair<const AttributeDescription *, Value>>;

// The predicate as a WHERE clause of the entity's table: "col" = ?N, "col" IS NULL, or 0 for a
// value the attribute can never hold; binds gets the values of the ?Ns.
bool appendWhere(const EntityDescription &entity, const Predicate *predicate, std::string &sql, Binds &binds,
                 std::string *error) {
  if (!predicate || predicate->isEmpty())
    return true;
  sql += " WHERE ";
  bool first = true;
  for (const auto &term : predicate->terms()) {
    const AttributeDescription *a = entity.attributeNamed(term.key);
    if (!a)
      return failStore(error, "keypath " + term.key + " not found in entity " + entity.name());
    if (!first)
      sql += " AND ";
    first = false;
    std::optional<Value> v = a->coerce(term.value);
    if (!v) {
      sql += "0";
    } else if (v->isNil()) {
      sql += quotedName(a->name) + " IS NULL";
    } else {
      binds.emplace_back(a, *v);
      sql += quotedName(a->name) + " = ?" + std::to_string(binds.size());
    }
  }
  return true;
}

} // namespace

bool PersistentStoreCoordinator::countRows(const EntityDescription &entity, const Predicate *predicate,
                                           size_t &count, std::string *error) {
  if (!isModelEntity(entity, error))
    return false;
  std::string sql = "SELECT COUNT(*) FROM " + quotedName(entity.name());
  Binds binds;
  if (!appendWhere(entity, predicate, sql, binds, error))
    return false;
  Statement st(db_, sql);
  if (!st.ok())
    return failStore(error, st.errorText());
  for (size_t i = 0; i < binds.size(); ++i)
    bindValue(st.get(), int(i + 1), *binds[i].first, binds[i].second);
  if (st.step() != SQLITE_ROW)
    return failStore(error, st.errorText());
  count = size_t(sqlite3_column_int64(st.get(), 0));
  return true;
}

bool PersistentStoreCoordinator::selectRows(const EntityDescription &entity, const Predicate *predicate,
                                            std::vector<StoreRow> &out, std::string *error,
                                            const std::vector<int> *columns) {
  if (!isModelEntity(entity, error))
    return false;
  const auto &attrs = entity.attributes();
  std::vector<size_t> read;
  if (columns) {
    for (int c : *columns)
      if (c < 0 || size_t(c) >= attrs.size())
        return failStore(error, "no attribute " + std::to_string(c) + " in entity " + entity.name());
    read.assign(columns->begin(), columns->end());
  } else {
    for (size_t i = 0; i < attrs.size(); ++i)
      read.push_back(i);
  }
  std::string sql = "SELECT \"Z_PK\"";
  for (size_t i : read)
    sql += ", " + quotedName(attrs[i].name);
  sql += " FROM " + quotedName(entity.name());

  Binds binds;
  if (!appendWhere(entity, predicate, sql, binds, error))
    return false;
  sql += " ORDER BY \"Z_PK\"";

  Statement st(db_, sql);
  if (!st.ok())
    return failStore(error, st.errorText());
  for (size_t i = 0; i < binds.size(); ++i)
    bindValue(st.get(), int(i + 1), *binds[i].first, binds[i].second);
  int r;
  while ((r = st.step()) == SQLITE_ROW) {
    StoreRow row;
    row.rowid = sqlite3_column_int64(st.get(), 0);
    row.values.resize(attrs.size());
    for (size_t k = 0; k < read.size(); ++k)
      row.values[read[k]] = columnValue(st.get(), int(k + 1), attrs[read[k]]);
    out.push_back(std::move(row));
  }
  if (r != SQLITE_DONE)
    return failStore(error, st.errorText());
  return true;
}

bool PersistentStoreCoordinator::beginTransaction(std::string *error) {
  if (!refuseWhenReadOnly(error))
    return false;
  if (!db_)
    return failStore(error, "no store is open");
  Statement st(db_, "BEGIN IMMEDIATE");
  if (!st.ok() || st.step() != SQLITE_DONE)
    return failStore(error, st.errorText());
  return true;
}

bool PersistentStoreCoordinator::commitTransaction(std::string *error) {
  if (!db_)
    return failStore(error, "no store is open");
  Statement st(db_, "COMMIT");
  if (!st.ok() || st.step() != SQLITE_DONE) {
    std::string why = st.errorText();
    rollbackTransaction();
    return failStore(error, why);
  }
  return true;
}

void PersistentStoreCoordinator::rollbackTransaction() {
  if (!db_ || sqlite3_get_autocommit(db_))
    return;
  Statement st(db_, "ROLLBACK");
  if (st.ok())
    st.step();
}

bool PersistentStoreCoordinator::mayWriteRow(const EntityDescription &entity,
                                             const std::vector<Value> &values, std::string *error) const {
  if (!refuseWhenReadOnly(error) || !isModelEntity(entity, error))
    return false;
  if (values.size() != entity.attributes().size())
    return failStore(error, "wrong number of values for " + entity.name());
  return true;
}

bool PersistentStoreCoordinator::insertRow(const EntityDescription &entity, const std::vector<Value> &values,
                                           int64_t *rowid, std::string *error) {
  if (!mayWriteRow(entity, values, error))
    return false;
  const auto &attrs = entity.attributes();
  std::string sql = "INSERT INTO " + quotedName(entity.name());
  if (attrs.empty()) {
    sql += " DEFAULT VALUES";
  } else {
    std::string cols, marks;
    for (size_t i = 0; i < attrs.size(); ++i) {
      cols += (i ? ", " : "") + quotedName(attrs[i].name);
      marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    sql += " (" + cols + ") VALUES (" + marks + ")";
  }
  sqlite3_stmt *st = writeStatement(sql, error);
  if (!st)
    return false;
  for (size_t i = 0; i < attrs.size(); ++i)
    bindValue(st, int(i + 1), attrs[i], values[i]);
  if (!stepWrite(st, error))
    return false;
  if (rowid)
    *rowid = sqlite3_last_insert_rowid(db_);
  return true;
}

bool PersistentStoreCoordinator::updateRow(const EntityDescription &entity, int64_t rowid,
                                           const std::vector<Value> &values, std::string *error) {
  if (!mayWriteRow(entity, values, error))
    return false;
  const auto &attrs = entity.attributes();
  if (attrs.empty())
    return true;
  std::string sql = "UPDATE " + quotedName(entity.name()) + " SET ";
  for (size_t i = 0; i < attrs.size(); ++i)
    sql += (i ? ", " : "") + quotedName(attrs[i].name) + " = ?" + std::to_string(i + 1);
  sql += " WHERE \"Z_PK\" = ?" + std::to_string(attrs.size() + 1);
  sqlite3_stmt *st = writeStatement(sql, error);
  if (!st)
    return false;
  for (size_t i = 0; i < attrs.size(); ++i)
    bindValue(st, int(i + 1), attrs[i], values[i]);
  sqlite3_bind_int64(st, int(attrs.size() + 1), rowid);
  return stepWrite(st, error);
}

bool PersistentStoreCoordinator::deleteRow(const EntityDescription &entity, int64_t rowid,
                                           std::string *error) {
  if (!refuseWhenReadOnly(error))
    return false;
  if (!isModelEntity(entity, error))
    return false;
  sqlite3_stmt *st =
      writeStatement("DELETE FROM " + quotedName(entity.name()) + " WHERE \"Z_PK\" = ?1", error);
  if (!st)
    return false;
  sqlite3_bind_int64(st, 1, rowid);
  return stepWrite(st, error);
}

// The writes of a large save repeat a few statements: each is prepared once and kept.
sqlite3_stmt *PersistentStoreCoordinator::writeStatement(const std::string &sql, std::string *error) {
  if (auto it = writeStatements_.find(sql); it != writeStatements_.end())
    return it->second;
  sqlite3_stmt *st = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
      SQLITE_OK) {
    failStore(error,
              std::string(sqlite3_errmsg(db_)) + " (" + std::to_string(sqlite3_extended_errcode(db_)) + ")");
    sqlite3_finalize(st);
    return nullptr;
  }
  writeStatements_[sql] = st;
  return st;
}

// Runs a kept write statement to its end and readies it for its next use.
bool PersistentStoreCoordinator::stepWrite(sqlite3_stmt *st, std::string *error) {
  bool done = sqlite3_step(st) == SQLITE_DONE;
  if (!done)
    failStore(error,
              std::string(sqlite3_errmsg(db_)) + " (" + std::to_string(sqlite3_extended_errcode(db_)) + ")");
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return done;
}
