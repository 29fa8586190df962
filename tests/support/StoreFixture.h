// A temporary Documents folder with the application's model and a store opened in it.
#pragma once

#include "Classes/core/LarkwaveModel.h"
#include "Platform/store/ManagedObjectContext.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Gives each test its own temporary folder and helpers that work on one SQLite store in it. SetUp
// only makes the folder and names `path`; the coordinator and context stay null until a test calls
// open(), so insert() and fetch() need that call first. They go through the current context, while
// rawSQL() reads the file itself, past the context. TearDown lets go of the context and
// coordinator, then deletes the folder.
class StoreFixture : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "lw-store-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so `tmpl` has to be a writable string
    // and holds the real folder name only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    path = dir + "/Documents/" + LarkwaveModel::kStoreFileName;
  }
  void TearDown() override {
    context.reset();
    coordinator.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Opens the store at path with a fresh model, coordinator and context.
  bool open(std::string *error = nullptr, PersistentStoreCoordinator::Options options = {}) {
    // Calling open() again replaces the stack but leaves the file at `path`, which lets a test
    // read back what an earlier context stored there.
    context.reset();
    coordinator = make<PersistentStoreCoordinator>();
    coordinator->initWithManagedObjectModel(LarkwaveModel::makeModel());
    std::string why;
    bool ok = coordinator->addSQLiteStoreAtPath(path, options, &why);
    if (error)
      *error = why;
    // The context is made even when adding the store failed, so only the returned bool and `error`
    // tell the outcome.
    context = make<ManagedObjectContext>();
    context->initWithPersistentStoreCoordinator(coordinator);
    return ok;
  }

  Ref<ManagedObject> insert(const std::string &entity,
                            std::initializer_list<std::pair<const char *, Value>> values) {
    auto o = context->insertNewObjectForEntityForName(entity);
    EXPECT_TRUE(o) << entity;
    if (!o)
      return o;
    for (const auto &[k, v] : values)
      EXPECT_TRUE(o->setValueForKey(k, v)) << k;
    return o;
  }

  std::vector<Ref<ManagedObject>> fetch(const std::string &entity,
                                        std::optional<Predicate> predicate = std::nullopt,
                                        std::vector<SortDescriptor> sort = {}) {
    FetchRequest r = FetchRequest::fetchRequestWithEntityName(entity);
    r.predicate = predicate;
    r.sortDescriptors = sort;
    std::string error;
    auto rows = context->executeFetchRequest(r, &error);
    EXPECT_TRUE(rows) << error;
    // A failed fetch marks the test failed and yields an empty list, so the caller can go on
    // without a null check.
    return rows ? *rows : std::vector<Ref<ManagedObject>>{};
  }

  static std::vector<std::string> strings(const std::vector<Ref<ManagedObject>> &rows,
                                          const std::string &key) {
    std::vector<std::string> out;
    for (const auto &r : rows)
      out.push_back(r->valueForKey(key).stringValue());
    return out;
  }

  // Runs SQL on the file through a connection of its own; returns the first column of each row.
  std::vector<std::string> rawSQL(const std::string &sql) {
    sqlite3 *db = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    // sqlite3_exec takes a plain function pointer, so the lambda captures nothing and gets `out`
    // through the void pointer. An SQL NULL becomes the text "NULL", the same as a stored string
    // of that spelling.
    auto collect = [](void *p, int n, char **cols, char **) {
      if (n > 0)
        static_cast<std::vector<std::string> *>(p)->push_back(cols[0] ? cols[0] : "NULL");
      return 0;
    };
    int rc = sqlite3_exec(db, sql.c_str(), collect, &out, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
    sqlite3_free(err);
    sqlite3_close(db);
    return out;
  }

  std::string dir, path;
  Ref<PersistentStoreCoordinator> coordinator;
  Ref<ManagedObjectContext> context;
};
