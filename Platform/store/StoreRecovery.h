// The reading of a damaged store file: SQLite's own recovery of it, run in a child process and
// replayed in memory under guard, and, where that cannot run, what the file's own table structure
// still reaches. Both run a file that is input: nothing its schema says is run, and nothing of it
// reaches the store but rows of the model's entities.
#pragma once

#include "Platform/store/PersistentStoreCoordinator.h"

#include <functional>
#include <string>
#include <vector>

class StoreRecovery {
public:
  using RecoveredRows = PersistentStoreCoordinator::RecoveredRows;
  // For a row found on a page that no table reaches any more (its table's upper pages or the
  // schema were damaged): which of the entities with its number of columns it belongs to, given
  // its values in column order; null for none.
  using LostRowOwner = std::function<Ref<EntityDescription>(
      const std::vector<Ref<EntityDescription>> &candidates, const std::vector<Value> &fields)>;

  // SQLite's own recovery of the store file at path (the command-line program's ".recover", run
  // on a copy of the file in recoveryFolder()): every row on a page that can still be read,
  // table by table, also from pages that only a damaged page or schema led to. None of the SQL
  // the damaged file holds is run (no file is attached, no trigger or view made, no pragma);
  // what the recovery writes is replayed in memory into the entities' tables only. A statement
  // of it longer than the replay takes (4 MB) is passed over, said in the log, and the rows
  // after it still count. Runs a child process and reads files: never on the main thread. False
  // (and *error) when the recovery cannot run, takes too long or finds no row.
  static bool recoverRowsOfStoreFile(const std::string &path, const Ref<ManagedObjectModel> &model,
                                     const LostRowOwner &owner, RecoveredRows *rows, std::string *error);
  // The rows that the file's own table structure still reaches, table by table, each in row-id
  // order, going on past pages that cannot be read (what is left when the recovery cannot run).
  // Any thread. False (and *error) when nothing can be read.
  static bool readableRowsOfStoreFile(const std::string &path, const Ref<ManagedObjectModel> &model,
                                      RecoveredRows *rows, std::string *error);

  // Where a recovery keeps its copy of the file and what it wrote (the home's caches), and its
  // removal at a start, before any recovery begins: a recovery that did not end leaves them.
  static std::string recoveryFolder();
  static void removeRecoveryLeftovers();
  // The program that runs the recovery ("sqlite3" on the PATH unless set; tests).
  static void setRecoveryProgramForTesting(const std::string &program);
};
