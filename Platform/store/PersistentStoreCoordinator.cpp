/*
 * Keeps the rows of a model's entities in an SQLite database, one table per entity with a Z_PK id
 * column. A store is opened either from a file or as a read-only copy in memory, and both ways end
 * in migrate(), which brings the tables up to the model. Rows are then written inside a
 * transaction through prepared statements kept by their SQL text, and read by queries whose WHERE
 * clause is built from a predicate. The readOnly_ and seeding_ flags decide together whether a
 * write is let through; reopenForWriting() swaps the memory copy for the file.
 */
#include "Platform/store/PersistentStoreCoordinator.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/StoreRecovery.h"
#include "Platform/store/StoreSQL.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <system_error>

namespace {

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

// The value must already be of the attribute's kind, because the attribute and not the value picks
// the accessor; appendWhere() coerces its terms for this reason.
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

} // namespace

PersistentStoreCoordinator::~PersistentStoreCoordinator() { close(); }

void PersistentStoreCoordinator::close() {
  // Statements go first: sqlite3_close_v2 keeps a connection alive in the background until its
  // last statement is finalized.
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
  // damaged_ speaks of the latest attempt only, so it is reset before each one.
  damaged_ = false;
  return true;
}

void PersistentStoreCoordinator::setAsideLinks(const std::string &path) {
  for (const char *suffix : {"", "-wal", "-shm"}) {
    std::string file = path + suffix, error;
    std::optional<std::string> aside = FileManager::moveLinkAside(file, &error);
    std::string name = std::filesystem::path(file).filename().string();
    if (!aside)
      Log::line("store: " + name + " is a link and cannot be renamed aside: " + error);
    else if (!aside->empty())
      Log::line("store: " + name + " was a link; it is kept as " +
                std::filesystem::path(*aside).filename().string() +
                " and the store's own file is made in its place");
  }
}

bool PersistentStoreCoordinator::addSQLiteStoreAtPath(const std::string &path, const Options &options,
                                                      std::string *error) {
  if (!canAddStore(path, error))
    return false;
  // Every failure after this point leaves through here, so a half-opened connection is closed and
  // the coordinator can try again. The code is read first, since close() drops the connection it
  // comes from; the mask strips the extended part, as in 267 & 0xff = 11, which is SQLITE_CORRUPT.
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

  // Links are moved away before the path is examined or opened, so that SQLite creates and writes
  // a file of its own here and not the link's target.
  setAsideLinks(path);
  // A pipe, a socket or a device in the store's place would hold SQLite in its first open or
  // read: it is no store, and is set aside as a damaged one is.
  if (struct stat st{}; ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    damaged_ = true;
    return fail("not a regular file");
  }
  int rc = openStoreFile(path, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (rc != SQLITE_OK) {
    std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return fail(why);
  }
  sqlite3_extended_result_codes(db_, 1);
  // The caller's wait for another program's lock applies to the opening and the migration; the
  // working limit of 5000 ms is set once both are done.
  sqlite3_busy_timeout(db_, options.lockWaitMilliseconds);

  // The first reads of the file: a damaged or foreign file fails here.
  {
    StoreStatement wal(db_, "PRAGMA journal_mode=WAL");
    if (!wal.ok())
      return fail(wal.errorText());
    int r = wal.step();
    if (r != SQLITE_ROW && r != SQLITE_DONE)
      return fail(wal.errorText());
  }
  {
    StoreStatement check(db_, "PRAGMA quick_check");
    if (!check.ok())
      return fail(check.errorText());
    int r = check.step();
    if (r != SQLITE_ROW)
      return fail(check.errorText());
    const unsigned char *t = sqlite3_column_text(check.get(), 0);
    std::string verdict = t ? reinterpret_cast<const char *>(t) : "";
    // quick_check runs without an SQLite error even when it finds damage, so the error code alone
    // would not set the flag. The first row is either ok or the first problem found.
    if (verdict != "ok") {
      damaged_ = true;
      return fail("the file is damaged (" + verdict + ")");
    }
  }
  {
    // With the write-ahead log, FULL syncs the log at each commit, so a finished save survives a
    // power cut. Failing to set it does not stop the opening.
    StoreStatement sync(db_, "PRAGMA synchronous=FULL");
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
    // These three would be read as parts of the URI: a file a?b in /d with mode=ro becomes
    // file:/d/a%3Fb?mode=ro. The buffer holds the percent sign, two hex digits and the closing
    // zero.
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
  // The first try honours locks and the journal. The second takes the file as unchanging, so
  // SQLite skips both and sees only what is in the main file.
  for (const char *query : {"mode=ro", "immutable=1"}) {
    sqlite3 *file = nullptr;
    int rc = openStoreFile(fileURI(path, query), &file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(file, 1000);
      sqlite3_backup *backup = sqlite3_backup_init(into, "main", file, "main");
      // -1 copies all pages in one step, and SQLITE_DONE is the one success. Errors of starting
      // the backup are recorded on the destination connection, hence the code is read from into.
      rc = backup ? sqlite3_backup_step(backup, -1) : sqlite3_errcode(into);
      if (backup)
        sqlite3_backup_finish(backup);
      if (rc == SQLITE_DONE) {
        sqlite3_close(file);
        std::error_code ec;
        // For a missing journal file_size returns the largest possible number, which is above 0,
        // and sets ec; testing ec afterwards turns that into no journal.
        bool journal = std::filesystem::file_size(path + "-wal", ec) > 0 && !ec;
        // On the second try why still holds the first one's reason; SQLite's text for a busy file
        // is "database is locked".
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
    bool ok = openStoreFile(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) == SQLITE_OK;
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
  // An empty copy gets its tables here, and a copied file of an older model its new columns.
  // readOnly_ must still be off, as beginTransaction() would refuse otherwise.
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
  // Success too writes to *error: empty when the file came over whole, otherwise the reason why
  // the copy lacks something. Callers must go by the return value, not by the text.
  if (error)
    *error = unread;
  return true;
}

bool PersistentStoreCoordinator::reopenForWriting(std::string *error) {
  if (!readOnly_)
    return true;
  // The file is opened by a second coordinator, so that a failure leaves this one with its copy
  // and still read-only. A wait of 0 makes a locked file fail at once instead of holding up the
  // caller.
  auto file = make<PersistentStoreCoordinator>();
  file->initWithManagedObjectModel(model_);
  Options options;
  options.lockWaitMilliseconds = 0;
  if (!file->addSQLiteStoreAtPath(path_, options, error))
    return false;
  // Closes the memory database with its kept statements, which could not run on the new
  // connection. Rows that exist only in the copy are not carried over.
  close();
  db_ = file->db_;
  // Without this the helper's destructor would close the connection just taken over.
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
  // One transaction spans all tables and the version, so a failure halfway leaves the file with
  // its old tables and number.
  if (!beginTransaction(error))
    return false;
  auto abandon = [&](const std::string &why) {
    rollbackTransaction();
    return failStore(error, why);
  };

  for (const auto &entity : model_->entities()) {
    std::set<std::string> columns;
    {
      StoreStatement info(db_, "SELECT name FROM pragma_table_info(?1)");
      if (!info.ok())
        return abandon(info.errorText());
      sqlite3_bind_text(info.get(), 1, entity->name().c_str(), -1, SQLITE_TRANSIENT);
      int r;
      while ((r = info.step()) == SQLITE_ROW) {
        const unsigned char *t = sqlite3_column_text(info.get(), 0);
        // Kept in lower case, because SQLite treats column names that differ only in case as the
        // same and would refuse to add the second.
        if (t)
          columns.insert(strASCIILower(reinterpret_cast<const char *>(t)));
      }
      if (r != SQLITE_DONE)
        return abandon(info.errorText());
    }

    if (columns.empty()) {
      // AUTOINCREMENT keeps ids of deleted rows from being handed out again, and brings the
      // sqlite_sequence table that seedReadOnlyCopy() writes to.
      std::string sql =
          "CREATE TABLE " + quotedName(entity->name()) + " (\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT";
      for (const auto &a : entity->attributes())
        sql += ", " + quotedName(a.name) + " " + columnType(a.type);
      sql += ")";
      StoreStatement create(db_, sql);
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
      // Rows already there read as NULL in the added column. Columns the model no longer has are
      // left alone.
      std::string sql = "ALTER TABLE " + quotedName(entity->name()) + " ADD COLUMN " + quotedName(a.name) +
                        " " + columnType(a.type);
      StoreStatement alter(db_, sql);
      if (!alter.ok() || alter.step() != SQLITE_DONE)
        return abandon("migration failed adding " + entity->name() + "." + a.name + ": " + alter.errorText());
    }
  }

  {
    // The version is a number of the model, never outside text.
    StoreStatement version(db_, "PRAGMA user_version = " + std::to_string(model_->version()));
    if (!version.ok() || version.step() != SQLITE_DONE)
      return abandon(version.errorText());
  }
  return commitTransaction(error);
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
    // Looked up by name in this model, as the recovered rows may carry another description object
    // and insertRow() takes only the model's own. Entities this model lacks are skipped.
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
  return StoreRecovery::readableRowsOfStoreFile(path, model_, &rows, error) &&
         insertRecoveredRows(rows, copied, error);
}

void PersistentStoreCoordinator::seedReadOnlyCopy(const std::function<void()> &fn) {
  if (!readOnly_ || !db_) {
    fn();
    return;
  }
  // Ids far beyond the file's, so that no object of a seeded row is taken for one of the file's.
  for (const auto &entity : model_->entities()) {
    // sqlite_sequence has no unique key on the name, so the old entry is deleted before the new
    // one goes in. With the number at 2^40 = 1099511627776 the next inserted row gets
    // 1099511627777.
    for (const char *sql : {"DELETE FROM sqlite_sequence WHERE name = ?1",
                            "INSERT INTO sqlite_sequence(name, seq) VALUES(?1, ?2)"}) {
      StoreStatement st(db_, sql);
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
  // Identity, not just the name: attribute indexes and value counts are taken from the entity
  // handed in, so it has to be the very description the tables were made from.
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
      // Numbered after the value is added, so terms without a value use no number: a = 5 AND b =
      // nil AND c = 7 gives "a" = ?1 AND "b" IS NULL AND "c" = ?2.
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
  StoreStatement st(db_, sql);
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
  // collect() relies on this order: ids grow with each insert, so it is the order of first saving.
  sql += " ORDER BY \"Z_PK\"";

  StoreStatement st(db_, sql);
  if (!st.ok())
    return failStore(error, st.errorText());
  for (size_t i = 0; i < binds.size(); ++i)
    bindValue(st.get(), int(i + 1), *binds[i].first, binds[i].second);
  int r;
  while ((r = st.step()) == SQLITE_ROW) {
    StoreRow row;
    row.rowid = sqlite3_column_int64(st.get(), 0);
    // Sized for all attributes whatever was read, so the entity's indexes stay valid. With five
    // attributes and columns 1 and 3, result columns 1 and 2 fill slots 1 and 3 and the others
    // stay nil; result column 0 is the id.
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
  // IMMEDIATE takes the write lock now, so a file locked by another writer fails here and not in
  // the middle of the writes.
  StoreStatement st(db_, "BEGIN IMMEDIATE");
  if (!st.ok() || st.step() != SQLITE_DONE)
    return failStore(error, st.errorText());
  return true;
}

bool PersistentStoreCoordinator::commitTransaction(std::string *error) {
  if (!db_)
    return failStore(error, "no store is open");
  StoreStatement st(db_, "COMMIT");
  if (!st.ok() || st.step() != SQLITE_DONE) {
    // Taken before the rollback runs a statement of its own on the connection. A failed COMMIT can
    // leave the transaction open, and the next BEGIN would then fail.
    std::string why = st.errorText();
    rollbackTransaction();
    return failStore(error, why);
  }
  return true;
}

void PersistentStoreCoordinator::rollbackTransaction() {
  // Autocommit being on means no transaction is open: SQLite ends it by itself after some errors,
  // such as a full disk, and ROLLBACK would then be an error.
  if (!db_ || sqlite3_get_autocommit(db_))
    return;
  StoreStatement st(db_, "ROLLBACK");
  if (st.ok())
    st.step();
}

bool PersistentStoreCoordinator::mayWriteRow(const EntityDescription &entity,
                                             const std::vector<Value> &values, std::string *error) const {
  if (!refuseWhenReadOnly(error) || !isModelEntity(entity, error))
    return false;
  // Values are matched to attributes by position, so a short list would be read past its end.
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
  // Z_PK is the table's INTEGER PRIMARY KEY and therefore the same as SQLite's rowid.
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
  // Each column is set, changed or not, which keeps the text the same for an entity and lets its
  // statement be reused.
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
  // The map owns the statement from here until close() finalizes it, so callers must not.
  writeStatements_[sql] = st;
  return st;
}

// Runs a kept write statement to its end and readies it for its next use.
bool PersistentStoreCoordinator::stepWrite(sqlite3_stmt *st, std::string *error) {
  bool done = sqlite3_step(st) == SQLITE_DONE;
  if (!done)
    failStore(error,
              std::string(sqlite3_errmsg(db_)) + " (" + std::to_string(sqlite3_extended_errcode(db_)) + ")");
  // Without the reset the next bind on this statement would be refused; clearing the bindings also
  // lets go of copied texts.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return done;
}
