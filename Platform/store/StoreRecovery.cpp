#include "Platform/store/StoreRecovery.h"

#include "Platform/base/ChildProcess.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/store/StoreSQL.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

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
    StoreStatement info(db, "SELECT name FROM pragma_table_info(?1)");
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
  StoreStatement range(db, from + " WHERE \"Z_PK\" > ?1 ORDER BY \"Z_PK\"");
  StoreStatement one(db, from + " WHERE \"Z_PK\" = ?1");
  if (!range.ok() || !one.ok())
    return;
  auto take = [&](StoreStatement &st) {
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
    StoreStatement st(db, sql);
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

bool StoreRecovery::readableRowsOfStoreFile(const std::string &path, const Ref<ManagedObjectModel> &model,
                                            RecoveredRows *rows, std::string *error) {
  // One open, SQLite's, checked on the open file (no link, no pipe, no device: openStoreFile).
  sqlite3 *old = nullptr;
  int rc = openStoreFile(path, &old, SQLITE_OPEN_READONLY);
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

// The table of pages that the recovery reads is SQLite's `sqlite_dbpage` virtual table, which a
// library may be built without: so the program brings its own (pages/StorePages.c), the one
// installed with it (its folder's ../lib/larkwave, wherever the install put it), else the build's.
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

// Where a statement of SQL text ends, told as the text streams by, so that one too long to hold
// still ends where SQLite would end it: at a semicolon outside a quoted text or name ('...',
// "...", `...`, [...]) and outside a comment (-- to the line's end, /* ... */), with nothing but
// white space or comments after it.
class StatementEnd {
public:
  void feed(const char *text, size_t n) {
    for (size_t i = 0; i < n; ++i)
      feed(text[i]);
  }
  bool ended() const { return state_ == State::Plain && ended_; }
  void reset() { *this = StatementEnd(); }

private:
  void feed(char c) {
    char last = last_;
    last_ = c;
    switch (state_) {
    case State::Plain:
      if (c == '-' && last == '-') {
        state_ = State::LineComment;
        ended_ = endedBefore_; // the first '-' was the comment's
      } else if (c == '*' && last == '/') {
        state_ = State::BlockComment;
        ended_ = endedBefore_;
        last_ = 0; // "/*/" does not end it
      } else {
        endedBefore_ = ended_;
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
          state_ = State::Quoted;
          closing_ = c == '[' ? ']' : c;
          ended_ = false;
        } else if (c == ';') {
          ended_ = true;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
          ended_ = false;
        }
      }
      return;
    case State::Quoted: // a doubled quote closes and opens again
      if (c == closing_)
        state_ = State::Plain;
      return;
    case State::LineComment:
      if (c == '\n')
        state_ = State::Plain;
      return;
    case State::BlockComment:
      if (c == '/' && last == '*')
        state_ = State::Plain;
      return;
    }
  }

  enum class State { Plain, Quoted, LineComment, BlockComment };
  State state_ = State::Plain;
  char closing_ = 0, last_ = 0;
  bool ended_ = false, endedBefore_ = false;
};

// The lines of a file read in pieces, none held longer than `limit`: a longer line comes back as
// its last few kilobytes with `cut` set, so what a line holds is bounded before it is read. Every
// piece of every line is shown to `seen` as it passes, held or not.
class BoundedLines {
public:
  BoundedLines(int fd, size_t limit, std::function<void(const char *, size_t)> seen)
      : fd_(fd), limit_(limit), seen_(std::move(seen)) {}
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
      seen_(from, take);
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
  std::function<void(const char *, size_t)> seen_;
  char buffer_[65536];
  size_t at_ = 0, end_ = 0;
  bool done_ = false;
};

// Runs the recovery's SQL, as read from `fd`, statement by statement: one that the damaged schema
// made unusable, that the guard refuses or that is longer than a statement may be is passed over,
// and the rows after it still count; *tooLong gets the number of the last. False when the
// deadline passed first.
bool replayRecoveredSQL(sqlite3 *db, int fd, ReplayGuard &guard, size_t *tooLong) {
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
  // A statement too long to take is passed over to its end, which the text streaming by tells:
  // a line longer than a statement may be comes as its end only.
  bool skipping = false;
  StatementEnd end;
  BoundedLines lines(fd, kMaxStatementBytes, [&end](const char *text, size_t n) { end.feed(text, n); });
  bool cut = false;
  while (inTime && lines.next(line, cut)) {
    line += '\n';
    end.feed("\n", 1);
    if (!skipping && (cut || statement.size() + line.size() > kMaxStatementBytes)) {
      ++*tooLong;
      statement.clear();
      skipping = true;
    }
    if (skipping) {
      if (end.ended()) {
        skipping = false;
        end.reset();
      }
      continue;
    }
    statement += line;
    if (sqlite3_complete(statement.c_str())) {
      run();
      end.reset();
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
  StoreStatement st(db, from + " ORDER BY \"Z_PK\"");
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
void lostRows(sqlite3 *db, const Ref<ManagedObjectModel> &model, const StoreRecovery::LostRowOwner &owner,
              std::map<std::string, std::vector<std::vector<Value>>> &out,
              std::map<std::string, std::set<int64_t>> &ids) {
  StoreStatement st(db, "SELECT * FROM lost_and_found ORDER BY rootpgno, pgno, id");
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

// The rows of the recovery's SQL, read from `fd` and replayed in memory under guard, by entity:
// those of the entities' own tables, then those of pages no table reaches. False (and *error)
// when the replay did not end by the recovery's deadline (from `started`).
bool replayedRows(int fd, const Ref<ManagedObjectModel> &model, const StoreRecovery::LostRowOwner &owner,
                  std::chrono::steady_clock::time_point started,
                  std::map<std::string, std::vector<std::vector<Value>>> &found, std::string *error) {
  sqlite3 *db = nullptr;
  if (openStoreFile(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK) {
    sqlite3_close(db);
    return failStore(error, "cannot make a store in memory");
  }
  ReplayGuard guard;
  guard.tables.insert("lost_and_found");
  for (const auto &entity : model->entities())
    guard.tables.insert(strASCIILower(entity->name()));
  guard.deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(2 * kRecoverySeconds));
  size_t tooLong = 0;
  bool inTime = replayRecoveredSQL(db, fd, guard, &tooLong);
  if (tooLong > 0)
    Log::line("store: the recovery passed over " + std::to_string(tooLong) + " statement(s) longer than " +
              std::to_string(kMaxStatementBytes >> 20) + " MB; the rows after them still count");
  if (!inTime) {
    sqlite3_close(db);
    return failStore(error,
                     "the recovery took longer than " + std::to_string(int(2 * kRecoverySeconds)) + " s");
  }

  std::map<std::string, std::set<int64_t>> ids;
  for (const auto &entity : model->entities())
    rowsOfRecoveredTable(db, *entity, found[entity->name()], ids[entity->name()]);
  lostRows(db, model, owner, found, ids);
  sqlite3_close(db);
  return true;
}

} // namespace

void StoreRecovery::setRecoveryProgramForTesting(const std::string &program) {
  recoveryProgram() = program.empty() ? "sqlite3" : program;
}

std::string StoreRecovery::recoveryFolder() { return Sandbox::cachesDirectory() + "/StoreRecovery"; }

void StoreRecovery::removeRecoveryLeftovers() { FileManager::removeItem(recoveryFolder()); }

bool StoreRecovery::recoverRowsOfStoreFile(const std::string &path, const Ref<ManagedObjectModel> &model,
                                           const LostRowOwner &owner, RecoveredRows *rows,
                                           std::string *error) {
  const auto started = std::chrono::steady_clock::now();
  std::string extension = pagesExtension();
  if (extension.empty())
    return failStore(error, "SQLite's sqlite_dbpage table, which the recovery reads, is not installed");
  FileManager::createDirectory(recoveryFolder(), true);
  std::string pattern = recoveryFolder() + "/XXXXXX";
  if (!mkdtemp(pattern.data()))
    return failStore(error, "cannot make a folder for the recovery in " + recoveryFolder());
  const std::string folder = pattern;
  struct Cleanup {
    std::string folder;
    ~Cleanup() { FileManager::removeItem(folder); }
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

  std::map<std::string, std::vector<std::vector<Value>>> found;
  if (!replayedRows(in.fd, model, owner, started, found, error))
    return false;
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
