// The coordinator: the model and the one SQLite store file that holds its rows.
//
// The store keeps one table per entity, named after it, with the key column "Z_PK" (the
// row id) and one column per attribute. Opening brings the file up to the model in one
// transaction: a missing table is created, a missing column is added (lightweight migration);
// columns the model no longer has stay and are ignored. Table and column names come only from
// the model, whose names are checked identifiers; every value is bound.
#pragma once

#include "Platform/store/FetchRequest.h"
#include "Platform/store/ManagedObjectModel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One stored row: its id and a value per attribute of its entity, in the entity's order.
struct StoreRow {
  int64_t rowid = 0;
  std::vector<Value> values;
};

class PersistentStoreCoordinator : public Object {
public:
  struct Options {
    // Bring an older store up to the model (add missing tables and columns).
    bool migratePersistentStoresAutomatically = true;
    bool inferMappingModelAutomatically = true;
    // How long opening waits for a write lock that another connection holds; later writes wait
    // 5 s.
    int lockWaitMilliseconds = 1000;
  };

  ~PersistentStoreCoordinator() override;

  void initWithManagedObjectModel(const Ref<ManagedObjectModel> &model);
  // Opens (or creates) the SQLite file at path, in WAL mode, and migrates it to the model.
  // Its folder is made when missing. On failure: false, a readable reason in *error, no store.
  bool addSQLiteStoreAtPath(const std::string &path, const Options &options, std::string *error);
  bool addSQLiteStoreAtPath(const std::string &path, std::string *error) {
    return addSQLiteStoreAtPath(path, Options(), error);
  }

  // Where the file cannot be opened for writing (a home that cannot be written, a full disk, a
  // folder in the file's place, a write lock another program holds): a copy in memory of what
  // the file holds (nothing when it cannot be read), brought up to the model, that refuses every
  // change, so that what is stored can still be read and nothing the user changes is taken as
  // saved. *error tells why the file could not be read, when it could not; false only when no
  // store at all could be made.
  bool addReadOnlyCopyOfSQLiteStoreAtPath(const std::string &path, std::string *error);
  bool isReadOnly() const { return readOnly_; }
  // A read-only copy tries again to open its file for writing (without waiting for a lock);
  // true when the store now writes to the file. The rows read so far keep their ids.
  bool reopenForWriting(std::string *error);

  // After a failed add: whether the file is damaged, or no store of this kind (as opposed to a
  // file out of reach: a folder that cannot be written, a full disk).
  bool storeIsDamaged() const { return damaged_; }

  // Rows read out of a damaged store file (StoreRecovery), by entity, each in its entity's
  // attribute order.
  using RecoveredRows = std::vector<std::pair<Ref<EntityDescription>, std::vector<std::vector<Value>>>>;
  // Inserts rows read out of another file into this store, in one transaction. *copied gets the
  // number of rows per entity.
  bool insertRecoveredRows(const RecoveredRows &rows, std::vector<std::pair<std::string, size_t>> *copied,
                           std::string *error);
  // StoreRecovery::readableRowsOfStoreFile, then insertRecoveredRows.
  bool salvageRowsFromStoreAtPath(const std::string &path,
                                  std::vector<std::pair<std::string, size_t>> *copied, std::string *error);

  // A read-only copy of a file that could not be read takes, while fn runs, rows known from
  // elsewhere: they live in memory only, with row ids far beyond any the file holds, and go when
  // the file is written again. Outside a read-only copy fn runs as usual.
  void seedReadOnlyCopy(const std::function<void()> &fn);

  bool hasStore() const { return db_ != nullptr; }
  const Ref<ManagedObjectModel> &managedObjectModel() const { return model_; }

  // Row access for contexts (on the thread that owns them). The entity must be one of the
  // model's; predicate keys must be its attributes (an unknown key is an error). Rows come in
  // row-id order. With columns, only those attributes (by index) are read and the others are
  // nil, so a count or a projection does not read every value of every row.
  bool selectRows(const EntityDescription &entity, const Predicate *predicate, std::vector<StoreRow> &out,
                  std::string *error, const std::vector<int> *columns = nullptr);
  // How many saved rows the predicate picks, counted by the store.
  bool countRows(const EntityDescription &entity, const Predicate *predicate, size_t &count,
                 std::string *error);
  bool beginTransaction(std::string *error);
  bool commitTransaction(std::string *error);
  void rollbackTransaction();
  bool insertRow(const EntityDescription &entity, const std::vector<Value> &values, int64_t *rowid,
                 std::string *error);
  bool updateRow(const EntityDescription &entity, int64_t rowid, const std::vector<Value> &values,
                 std::string *error);
  bool deleteRow(const EntityDescription &entity, int64_t rowid, std::string *error);

private:
  bool isModelEntity(const EntityDescription &entity, std::string *error) const;
  bool migrate(const Options &options, std::string *error);
  bool refuseWhenReadOnly(std::string *error) const;
  // Whether a row of those values may be written to the entity: the store is writable, the
  // entity is the model's and there is one value for each attribute.
  bool mayWriteRow(const EntityDescription &entity, const std::vector<Value> &values,
                   std::string *error) const;
  bool canAddStore(const std::string &path, std::string *error);
  void close();
  sqlite3_stmt *writeStatement(const std::string &sql, std::string *error);
  bool stepWrite(sqlite3_stmt *statement, std::string *error);

  Ref<ManagedObjectModel> model_;
  std::string path_;
  sqlite3 *db_ = nullptr;
  std::map<std::string, sqlite3_stmt *> writeStatements_; // by their text
  bool damaged_ = false;
  // A link at the store's file or at one of its journals (whose writes would go where it points)
  // is renamed aside ("Larkwave.sqlite.link"), as a folder of the home that is a link is, and a
  // line says so; the store then makes its own file in its place.
  static void setAsideLinks(const std::string &path);
  bool readOnly_ = false;
  bool seeding_ = false;
};
