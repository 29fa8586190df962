/* The pages of a store file as the table "sqlite_dbpage" (pgno, data, schema): SQLite's own
 * recovery reads a damaged file through it, and the library this program runs on may be built
 * without it. Loaded into the command-line program only, for a file set aside: it reads the
 * main file as it lies on disk (pages still in its write-ahead journal are not seen), one page
 * at a time, and writes nothing. It also keeps the recovery from running what the damaged
 * file's schema says (see guardConnection). */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct {
  sqlite3_vtab base;
  sqlite3 *db;
} PagesTable;

typedef struct {
  sqlite3_vtab_cursor base;
  int fd;
  sqlite3_int64 pageSize;
  sqlite3_int64 pgno;
  sqlite3_int64 last;
} PagesCursor;

enum { kSchemaGiven = 1, kPageGiven = 2 };

static int pagesConnect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out,
                        char **error) {
  (void)aux, (void)argc, (void)argv, (void)error;
  int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pgno INTEGER, data BLOB, schema HIDDEN)");
  if (rc != SQLITE_OK)
    return rc;
  PagesTable *t = sqlite3_malloc(sizeof *t);
  if (!t)
    return SQLITE_NOMEM;
  memset(t, 0, sizeof *t);
  t->db = db;
  *out = &t->base;
  return SQLITE_OK;
}

static int pagesDisconnect(sqlite3_vtab *t) {
  sqlite3_free(t);
  return SQLITE_OK;
}

/* Equality on the schema (the table's argument) and on pgno are used; anything else is a scan. */
static int pagesBestIndex(sqlite3_vtab *t, sqlite3_index_info *info) {
  (void)t;
  int schema = -1, page = -1;
  for (int i = 0; i < info->nConstraint; i++) {
    const struct sqlite3_index_constraint *c = &info->aConstraint[i];
    if (c->iColumn == 2 && !c->usable)
      return SQLITE_CONSTRAINT; /* the argument must come first */
    if (!c->usable || c->op != SQLITE_INDEX_CONSTRAINT_EQ)
      continue;
    if (c->iColumn == 2 && schema < 0)
      schema = i;
    else if (c->iColumn == 0 && page < 0)
      page = i;
  }
  int next = 1;
  info->idxNum = 0;
  if (schema >= 0) {
    info->aConstraintUsage[schema].argvIndex = next++;
    info->aConstraintUsage[schema].omit = 1;
    info->idxNum |= kSchemaGiven;
  }
  if (page >= 0) {
    info->aConstraintUsage[page].argvIndex = next++;
    info->aConstraintUsage[page].omit = 1;
    info->idxNum |= kPageGiven;
  }
  info->estimatedCost = page >= 0 ? 1.0 : 1000000.0;
  return SQLITE_OK;
}

static int pagesOpen(sqlite3_vtab *t, sqlite3_vtab_cursor **out) {
  (void)t;
  PagesCursor *c = sqlite3_malloc(sizeof *c);
  if (!c)
    return SQLITE_NOMEM;
  memset(c, 0, sizeof *c);
  c->fd = -1;
  *out = &c->base;
  return SQLITE_OK;
}

static int pagesClose(sqlite3_vtab_cursor *cursor) {
  PagesCursor *c = (PagesCursor *)cursor;
  if (c->fd >= 0)
    close(c->fd);
  sqlite3_free(c);
  return SQLITE_OK;
}

/* The page size the header names; 4096 when the header is damaged. */
static sqlite3_int64 headerPageSize(int fd) {
  unsigned char h[18];
  if (pread(fd, h, sizeof h, 0) != (ssize_t)sizeof h)
    return 4096;
  sqlite3_int64 size = (h[16] << 8) | h[17];
  if (size == 1)
    size = 65536;
  if (size < 512 || size > 65536 || (size & (size - 1)) != 0)
    return 4096;
  return size;
}

static int pagesFilter(sqlite3_vtab_cursor *cursor, int idxNum, const char *idxStr, int argc,
                       sqlite3_value **argv) {
  (void)idxStr, (void)argc;
  PagesCursor *c = (PagesCursor *)cursor;
  PagesTable *t = (PagesTable *)cursor->pVtab;
  int arg = 0;
  const char *schema = "main";
  if (idxNum & kSchemaGiven) {
    const char *s = (const char *)sqlite3_value_text(argv[arg++]);
    if (s)
      schema = s;
  }
  if (c->fd >= 0)
    close(c->fd);
  const char *file = sqlite3_db_filename(t->db, schema);
  c->fd = file && *file ? open(file, O_RDONLY | O_CLOEXEC) : -1;
  c->pgno = 1;
  c->last = 0;
  if (c->fd < 0)
    return SQLITE_OK; /* no file: no pages */
  c->pageSize = headerPageSize(c->fd);
  struct stat st;
  if (fstat(c->fd, &st) == 0)
    c->last = st.st_size / c->pageSize;
  if (idxNum & kPageGiven) {
    sqlite3_int64 p = sqlite3_value_int64(argv[arg]);
    c->pgno = p;
    c->last = p >= 1 && p <= c->last ? p : p - 1;
  }
  return SQLITE_OK;
}

static int pagesNext(sqlite3_vtab_cursor *cursor) {
  ((PagesCursor *)cursor)->pgno++;
  return SQLITE_OK;
}

static int pagesEof(sqlite3_vtab_cursor *cursor) {
  PagesCursor *c = (PagesCursor *)cursor;
  return c->pgno > c->last;
}

static int pagesColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *ctx, int column) {
  PagesCursor *c = (PagesCursor *)cursor;
  if (column == 0) {
    sqlite3_result_int64(ctx, c->pgno);
  } else if (column == 1) {
    unsigned char *page = sqlite3_malloc64((sqlite3_uint64)c->pageSize);
    if (!page)
      return SQLITE_NOMEM;
    if (pread(c->fd, page, (size_t)c->pageSize, (off_t)((c->pgno - 1) * c->pageSize)) != (ssize_t)c->pageSize)
      memset(page, 0, (size_t)c->pageSize);
    sqlite3_result_blob64(ctx, page, (sqlite3_uint64)c->pageSize, sqlite3_free);
  } else {
    sqlite3_result_text(ctx, "main", -1, SQLITE_STATIC);
  }
  return SQLITE_OK;
}

static int pagesRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid) {
  *rowid = ((PagesCursor *)cursor)->pgno;
  return SQLITE_OK;
}

static sqlite3_module pagesModule = {
    .iVersion = 0,
    .xConnect = pagesConnect,
    .xBestIndex = pagesBestIndex,
    .xDisconnect = pagesDisconnect,
    .xOpen = pagesOpen,
    .xClose = pagesClose,
    .xFilter = pagesFilter,
    .xNext = pagesNext,
    .xEof = pagesEof,
    .xColumn = pagesColumn,
    .xRowid = pagesRowid,
};

/* The recovery runs the SQL text of the damaged file's schema on connections of its own to learn
 * its tables: there, a statement that would reach past them is passed over (SQLITE_IGNORE, so
 * that the recovery goes on with the next one): no file is attached (the recovery's own
 * temporary database has no name), and no trigger or view is made. */
static int recoveryAuthorizer(void *user, int action, const char *arg1, const char *arg2, const char *db,
                              const char *inner) {
  (void)user, (void)arg2, (void)db, (void)inner;
  switch (action) {
  case SQLITE_ATTACH:
    return arg1 && arg1[0] == 0 ? SQLITE_OK : SQLITE_IGNORE;
  case SQLITE_CREATE_TRIGGER:
  case SQLITE_CREATE_TEMP_TRIGGER:
  case SQLITE_CREATE_VIEW:
  case SQLITE_CREATE_TEMP_VIEW:
    return SQLITE_IGNORE;
  default:
    return SQLITE_OK;
  }
}

/* No connection of the recovery fires a trigger, reads through a view or runs a function that
 * the schema names; the damaged copy's own cannot have its schema written either (the
 * recovery's own connections write theirs: see guardConnection). */
static void limitConnection(sqlite3 *db, int defensive) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, defensive, (int *)0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, (int *)0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, (int *)0);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, (int *)0);
}

/* The recovery writes the schema of its own temporary database (it makes the tables it found
 * there, sqlite_sequence too): with no file attached, that is all it can write. */
static int guardConnection(sqlite3 *db, char **error, const sqlite3_api_routines *api) {
  (void)error, (void)api;
  limitConnection(db, 0);
  sqlite3_set_authorizer(db, recoveryAuthorizer, 0);
  return SQLITE_OK;
}

/* Loaded before the program's safe mode begins: the connection it is loaded into (the damaged
 * copy's, which safe mode then guards) is limited, and every connection opened after it (the
 * recovery's) is guarded as well. */
int sqlite3_storepages_init(sqlite3 *db, char **error, const sqlite3_api_routines *api) {
  (void)error;
  SQLITE_EXTENSION_INIT2(api);
  limitConnection(db, 1);
  int rc = sqlite3_auto_extension((void (*)(void))guardConnection);
  if (rc != SQLITE_OK)
    return rc;
  /* A library that has the table keeps its own, which also reads the journal. */
  if (sqlite3_compileoption_used("ENABLE_DBPAGE_VTAB"))
    return SQLITE_OK;
  return sqlite3_create_module(db, "sqlite_dbpage", &pagesModule, 0);
}
