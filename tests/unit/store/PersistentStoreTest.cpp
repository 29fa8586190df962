/*
 * Runs the store against real SQLite files, from creation, migration and type coercion to
 * predicates, ordering, pending changes, rollback, damage and salvage. Rows enter a context
 * through insert, reach the file at save and come back through fetch, while rawSQL looks at or
 * changes the database beside the context. Opening again puts a new context over the same path, so
 * what is fetched next comes from disk and not from objects still in memory. Pending changes go
 * with the old context, so a test saves before it reopens unless that loss is what it checks.
 */
#include "SandboxFixture.h"

#include "Classes/core/LarkwaveModel.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

using Store = StoreFixture;

TEST_F(Store, FirstOpenCreatesTheFileInWalModeWithATablePerEntity) {
  // The folder has to be absent at the start, because the open must make the folder as well as the
  // file.
  ASSERT_FALSE(std::filesystem::exists(dir + "/Documents"));
  std::string error;
  ASSERT_TRUE(open(&error)) << error;
  EXPECT_TRUE(std::filesystem::exists(path));

  // WAL mode is recorded in the database file, so it outlives the connection that chose it.
  EXPECT_EQ(rawSQL("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Names starting with sqlite_ belong to SQLite itself, such as the sequence table that
  // AUTOINCREMENT makes. A new entity in the model has to be added to this list.
  EXPECT_EQ(
      rawSQL("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
      (std::vector<std::string>{"Alarm", "ManualRadio", "Radio", "Snooze"}));
  auto model = LarkwaveModel::makeModel();
  for (const auto &entity : model->entities()) {
    auto columns = rawSQL("SELECT name FROM pragma_table_info('" + entity->name() + "')");
    std::vector<std::string> expected{"Z_PK"};
    for (const auto &a : entity->attributes())
      expected.push_back(a.name);
    EXPECT_EQ(columns, expected) << entity->name();
  }
}

TEST_F(Store, ValuesReadBackInTheirKindsAfterReopening) {
  ASSERT_TRUE(open());
  // At least one value of each kind the alarm uses: text, date, integer, real and boolean. The
  // name is left out on purpose, for the nil check below.
  insert("Alarm", {{"uid", "alarmDB_1"},
                   {"time", Value::date(787000000.0)},
                   {"timeHour", 7},
                   {"secondsFromGMT", -18000},
                   {"repeat", "2,4,1"},
                   {"snooze", 300},
                   {"volumeLevel", 0.8},
                   {"volumeMode", false},
                   {"alarmState", true}});
  std::string error;
  ASSERT_TRUE(context->save(&error)) << error;
  // SQLite has no date or boolean type of its own, so after this reopening the kinds have to be
  // restored from the model and not from the column contents.
  ASSERT_TRUE(open());

  auto rows = fetch("Alarm");
  ASSERT_EQ(rows.size(), 1u);
  const auto &a = rows[0];
  EXPECT_TRUE(a->valueForKey("time").isDate());
  EXPECT_EQ(a->valueForKey("time").dateValue(), 787000000.0);
  EXPECT_TRUE(a->valueForKey("timeHour").isInteger());
  EXPECT_EQ(a->valueForKey("secondsFromGMT").intValue(), -18000);
  EXPECT_EQ(a->valueForKey("repeat").stringValue(), "2,4,1");
  // The description shows both kind and precision: 300 must not turn into 300.0, nor 0.8 gain
  // stray digits.
  EXPECT_EQ(a->valueForKey("snooze").description(), "300");
  EXPECT_EQ(a->valueForKey("volumeLevel").description(), "0.8");
  EXPECT_TRUE(a->valueForKey("volumeMode").isBool());
  EXPECT_FALSE(a->valueForKey("volumeMode").boolValue());
  EXPECT_TRUE(a->valueForKey("alarmState").boolValue());
  // An attribute that was never set comes back as nil, not as an empty string.
  EXPECT_TRUE(a->valueForKey("name").isNil());
  EXPECT_EQ(a->entityName(), "Alarm");
  // A reverse search limited to position 0 is a prefix test: the description must begin with the
  // entity name.
  EXPECT_EQ(a->description().rfind("<Alarm", 0), 0u) << a->description();
}

TEST_F(Store, ValuesAreCoercedToTheAttributeKindOrRejected) {
  ASSERT_TRUE(open());
  auto a = context->insertNewObjectForEntityForName("Alarm");
  // One assignment: what is set, whether it is taken, and what the attribute holds afterwards. A
  // rejected value expects nil because the loop clears the attribute first.
  struct Case {
    const char *key;
    Value value;
    bool accepted;
    Value stored;
  };
  // A conversion is accepted when nothing is lost: 7.0 becomes 7, while 7.5 is refused. The range
  // belongs to the attribute: 40000 is too much for timeHour, yet 50400 fits secondsFromGMT.
  // Booleans take 1 but not 2.
  const Case cases[] = {
      {"timeHour", 7.0, true, 7},          {"timeHour", 7.5, false, Value()},
      {"timeHour", "12", true, 12},        {"timeHour", 40000, false, Value()}, // beyond 16 bits
      {"timeHour", "7am", false, Value()}, {"secondsFromGMT", 50400, true, 50400},
      {"alarmState", 1, true, true},       {"alarmState", 2, false, Value()},
      {"alarmState", "NO", true, false},   {"volumeLevel", 1, true, 1.0},
      {"name", 300, true, "300"},          {"name", Value::date(0), false, Value()},
      {"time", "07:00", false, Value()},   {"nosuchkey", "x", false, Value()},
  };
  for (const auto &c : cases) {
    a->setValueForKey(c.key, Value()); // start from nil
    EXPECT_EQ(a->setValueForKey(c.key, c.value), c.accepted) << c.key << " = " << c.value.description();
    Value got = a->valueForKey(c.key);
    // The kind is checked apart from the value, so the integer 1 given to volumeLevel must be held
    // as the real 1.0.
    EXPECT_EQ(got.type(), c.stored.type()) << c.key << " = " << c.value.description();
    EXPECT_EQ(got, c.stored) << c.key << " = " << c.value.description();
  }
}

TEST_F(Store, OlderStoreOpensThroughMigrationKeepingItsRows) {
  // An earlier model: Alarm without secondsFromGMT, no ManualRadio at all.
  std::filesystem::create_directories(dir + "/Documents");
  // The table is written by hand, with only four of the alarm's attributes, so the open meets a
  // schema that the current model does not match.
  rawSQL("CREATE TABLE Alarm (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT, name TEXT, timeHour INTEGER, "
         "alarmState INTEGER);"
         "INSERT INTO Alarm (uid, name, timeHour, alarmState) VALUES ('alarmDB_old', 'Morning', 6, 1);");

  std::string error;
  // With migration turned off the mismatch is an error that names the entity. The refusal must
  // also leave the file usable, since the next open works on the same one.
  ASSERT_FALSE(open(&error, {.migratePersistentStoresAutomatically = false}));
  EXPECT_NE(error.find("Alarm lacks"), std::string::npos) << error;

  ASSERT_TRUE(open(&error)) << error;
  auto rows = fetch("Alarm");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->valueForKey("name").stringValue(), "Morning");
  EXPECT_EQ(rows[0]->valueForKey("timeHour").intValue(), 6);
  EXPECT_TRUE(rows[0]->valueForKey("alarmState").isBool());
  // A column added by migration has no value for the old rows: nil, not 0, which would read as a
  // real offset of GMT.
  EXPECT_TRUE(rows[0]->valueForKey("secondsFromGMT").isNil());

  rows[0]->setValueForKey("secondsFromGMT", 32400);
  insert("ManualRadio", {{"uid", "Manual_1"}, {"url", "http://127.0.0.1/a.pls"}});
  ASSERT_TRUE(context->save(&error)) << error;
  // The objects of the old context are let go before the reopening replaces it.
  rows.clear();
  ASSERT_TRUE(open(&error)) << error;
  EXPECT_EQ(fetch("Alarm")[0]->valueForKey("secondsFromGMT").intValue(), 32400);
  EXPECT_EQ(fetch("ManualRadio").size(), 1u);
}

TEST_F(Store, DamagedFileFailsToOpenWithAReasonAndIsLeftAsItWas) {
  std::filesystem::create_directories(dir + "/Documents");
  std::string garbage;
  // A fixed formula gives the same bytes on each run. The first is 13 and the second 252 (7919 +
  // 13 = 7932, low eight bits), so the file cannot begin with SQLite's header text.
  for (int i = 0; i < 8192; ++i)
    garbage += char((i * 7919 + 13) & 0xff);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the open reads it.
  std::ofstream(path, std::ios::binary) << garbage;

  std::string error;
  EXPECT_FALSE(open(&error));
  EXPECT_FALSE(coordinator->hasStore());
  EXPECT_TRUE(coordinator->storeIsDamaged());
  EXPECT_NE(error.find("Larkwave.sqlite"), std::string::npos) << error;
  EXPECT_NE(error.find("not a database"), std::string::npos) << error;
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);

  // With no store, fetches and saves fail instead of pretending.
  FetchRequest r = FetchRequest::fetchRequestWithEntityName("Alarm");
  EXPECT_FALSE(context->executeFetchRequest(r));
  // A pending row gives the save something to write, so its failure comes from the absent store
  // and not from having nothing to do.
  context->insertNewObjectForEntityForName("Alarm");
  EXPECT_FALSE(context->save(&error));
}

// A link at the store's file or at one of its journals, to a file elsewhere (a store there, a
// file of someone else's): the link is renamed aside, the store makes its own files in the home,
// and nothing is written where the links point.
TEST_F(Store, ALinkAtTheStoreOrItsJournalsIsSetAsideAndNothingIsWrittenWhereItPoints) {
  // The empty suffix stands for the database file; the other two are the names SQLite gives its
  // write-ahead log and shared-memory file.
  for (const char *linked : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(std::string("a link at Larkwave.sqlite") + linked);
    // Each round starts with fresh folders, or the files and set-aside links of the round before
    // would be found again. Removal takes away a link itself, not the file it points to.
    std::filesystem::remove_all(dir + "/Documents");
    std::filesystem::create_directories(dir + "/Documents");
    std::string outside = dir + "/outside";
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/theirs") << "theirs";
    std::filesystem::create_symlink(outside + "/theirs", path + linked);
    std::string error;
    ASSERT_TRUE(open(&error)) << error;
    insert("Alarm", {{"uid", "alarmDB_1"}});
    ASSERT_TRUE(context->save(&error)) << error;
    // Reading the link at its new name shows that it was moved whole, still pointing outside. For
    // the log, the new name is the store's path plus -wal.link.
    EXPECT_EQ(std::filesystem::read_symlink(path + linked + ".link"), outside + "/theirs");
    // symlink_status looks at the entry itself, where status would follow a link and report its
    // target. A journal that does not exist also passes.
    for (const char *suffix : {"", "-wal", "-shm"})
      EXPECT_NE(std::filesystem::symlink_status(path + suffix).type(), std::filesystem::file_type::symlink);
    std::ifstream in(outside + "/theirs");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
    // One entry means that no database or journal was created beside the outside file either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), {}), 1);
    // Reading the row after a reopening proves that it went into the store's own files.
    ASSERT_TRUE(open(&error)) << error;
    EXPECT_EQ(fetch("Alarm").size(), 1u);
  }
}

TEST_F(Store, AFileOutOfReachIsNoDamagedStore) {
  // Its folder is a file: the store cannot be made, which says nothing about a store's content.
  std::ofstream(dir + "/Documents", std::ios::binary) << "a file";
  std::string error;
  EXPECT_FALSE(open(&error));
  // A failed open is no proof of damage by itself. The file of garbage above fails in the same way
  // but does report damage, so the two answers have to be read separately.
  EXPECT_FALSE(coordinator->storeIsDamaged()) << error;
}

TEST_F(Store, PredicateValuesAreBoundNeverSpliced) {
  ASSERT_TRUE(open());
  // It holds both kinds of quote, a statement end and a comment mark. Spliced into the SQL, it
  // would close the literal and drop the table.
  const std::string hostile = "O'Brien \"FM\"'; DROP TABLE Radio; --";
  insert("Radio", {{"uid", "Radio_1"}, {"name", hostile}, {"url", "http://127.0.0.1/1"}});
  insert("Radio", {{"uid", "Radio_2"}, {"name", "O'Brien"}, {"url", "http://127.0.0.1/2"}});
  ASSERT_TRUE(context->save());
  ASSERT_TRUE(open());

  EXPECT_EQ(strings(fetch("Radio", Predicate::equals("name", hostile)), "uid"),
            std::vector<std::string>{"Radio_1"});
  // This name is the beginning of the other one, so the single match also shows that equality
  // compares the whole text.
  EXPECT_EQ(strings(fetch("Radio", Predicate::equals("name", "O'Brien")), "uid"),
            std::vector<std::string>{"Radio_2"});
  // As SQL text this would be true for each row and return both; as a bound value it is just a
  // name that no station has.
  EXPECT_TRUE(fetch("Radio", Predicate::equals("name", "' OR '1'='1")).empty());
  EXPECT_EQ(fetch("Radio").size(), 2u);

  // %K takes a key and %@ a value, in the order of the arguments. The nil for radioID has to match
  // rows without one, which a plain SQL comparison with NULL never does.
  auto two =
      Predicate::predicateWithFormat("radioID = %@ AND %K == %@", {Value(), "url", "http://127.0.0.1/2"});
  ASSERT_TRUE(two);
  EXPECT_EQ(strings(fetch("Radio", two), "uid"), std::vector<std::string>{"Radio_2"});
}

TEST_F(Store, UnknownEntitiesAndKeysAreRejected) {
  ASSERT_TRUE(open());
  insert("Radio", {{"uid", "Radio_1"}});
  ASSERT_TRUE(context->save());

  // A request that must fail, and the text its error must contain so that the offending name can
  // be found.
  struct Case {
    FetchRequest request;
    std::string mentions;
  };
  std::vector<Case> cases;
  auto base = FetchRequest::fetchRequestWithEntityName("Radio");
  Case c{base, "uid = 1"};
  // Column and table names cannot be bound as SQL parameters, so a key has to be checked against
  // the entity's attributes before it goes into a statement.
  c.request.predicate = Predicate::equals("uid = 1 OR 1", "x");
  cases.push_back(c);
  // Assigning the whole case starts again from the plain request, so the predicate of the case
  // before does not cause this failure.
  c = {base, "alarmState"};
  c.request.predicate = Predicate::equals("alarmState", true); // an Alarm attribute, not a Radio one
  cases.push_back(c);
  c = {base, "nope"};
  c.request.sortDescriptors = {{"nope", true}};
  cases.push_back(c);
  c = {FetchRequest::fetchRequestWithEntityName("Radio; DROP TABLE Radio"), "Radio; DROP TABLE Radio"};
  cases.push_back(c);
  for (const auto &k : cases) {
    std::string error;
    EXPECT_FALSE(context->executeFetchRequest(k.request, &error)) << k.mentions;
    EXPECT_NE(error.find(k.mentions), std::string::npos) << error;
  }
  FetchRequest dict = base;
  dict.propertiesToFetch = {"url", "bogus"};
  std::string error;
  EXPECT_FALSE(context->executeDictionaryFetchRequest(dict, &error));
  EXPECT_NE(error.find("bogus"), std::string::npos) << error;

  EXPECT_FALSE(context->insertNewObjectForEntityForName("Nothing"));
  // Values must come through placeholders, so the literal 'x' is refused. So are the OR clause
  // with a constant on its left, and a %K whose argument is the number 1 instead of a key name.
  EXPECT_FALSE(Predicate::predicateWithFormat("uid = 'x'", {}));
  EXPECT_FALSE(Predicate::predicateWithFormat("uid = %@ OR 1 = %@", {"a", "b"}));
  EXPECT_FALSE(Predicate::predicateWithFormat("%K = %@", {1, "a"}));
  EXPECT_EQ(fetch("Radio").size(), 1u);
}

TEST_F(Store, SortsByKeysDescendingOrAscendingAcrossSavedAndPendingRows) {
  ASSERT_TRUE(open());
  // The times are 7:30, 6:00, 7:05 and none. Alarms a and b tie on hour 7, so only the minutes put
  // a (5) before b (30).
  insert("Alarm", {{"uid", "b"}, {"timeHour", 7}, {"timeMin", 30}});
  insert("Alarm", {{"uid", "d"}, {"timeHour", 6}, {"timeMin", 0}});
  ASSERT_TRUE(context->save());
  // These two stay pending, so a sorted fetch has to merge them with the saved rows instead of
  // adding them at the end.
  insert("Alarm", {{"uid", "a"}, {"timeHour", 7}, {"timeMin", 5}});
  insert("Alarm", {{"uid", "c"}});

  // Without a sort, the saved rows come first and the pending ones follow, each group in the order
  // of insertion.
  EXPECT_EQ(strings(fetch("Alarm"), "uid"), (std::vector<std::string>{"b", "d", "a", "c"})); // store order
  EXPECT_EQ(strings(fetch("Alarm", std::nullopt, {{"uid", false}}), "uid"),
            (std::vector<std::string>{"d", "c", "b", "a"}));
  // nil sorts first; ties fall to the next key.
  EXPECT_EQ(strings(fetch("Alarm", std::nullopt, {{"timeHour", true}, {"timeMin", true}}), "uid"),
            (std::vector<std::string>{"c", "d", "a", "b"}));
}

TEST_F(Store, ARowIsOneObjectInAContext) {
  ASSERT_TRUE(open());
  insert("Radio", {{"uid", "Radio_1"}, {"name", "One"}});
  ASSERT_TRUE(context->save());
  // After the reopening no object is left from the insert: the first fetch has to build it from
  // the file and the second has to find that same one.
  ASSERT_TRUE(open());

  auto first = fetch("Radio");
  auto second = fetch("Radio", Predicate::equals("uid", "Radio_1"));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // The pointers are compared, not the values: two equal copies would let an edit to one go unseen
  // in the other.
  EXPECT_EQ(first[0].get(), second[0].get());
  first[0]->setValueForKey("name", "Renamed");
  EXPECT_EQ(second[0]->valueForKey("name").stringValue(), "Renamed");
  EXPECT_TRUE(context->hasChanges());
  // A changed object is matched by its new value, not the stored one.
  EXPECT_TRUE(fetch("Radio", Predicate::equals("name", "One")).empty());
  EXPECT_EQ(fetch("Radio", Predicate::equals("name", "Renamed")).size(), 1u);
}

TEST_F(Store, UnsavedChangesAreSeenByFetchesButLostWithoutSave) {
  ASSERT_TRUE(open());
  insert("Radio", {{"uid", "Radio_kept"}});
  ASSERT_TRUE(context->save());
  EXPECT_FALSE(context->hasChanges());

  auto fresh = insert("Radio", {{"uid", "Radio_new"}});
  context->deleteObject(fetch("Radio", Predicate::equals("uid", "Radio_kept"))[0]);
  EXPECT_TRUE(context->hasChanges());
  EXPECT_EQ(strings(fetch("Radio"), "uid"), std::vector<std::string>{"Radio_new"});
  EXPECT_EQ(fetch("Radio", Predicate::equals("uid", "Radio_new"))[0].get(), fresh.get());
  // The file still has the old row and not the new one, so the fetch above got its answer by
  // laying the pending insert and delete over the stored rows.
  EXPECT_EQ(rawSQL("SELECT uid FROM Radio"), std::vector<std::string>{"Radio_kept"});

  fresh.reset();
  ASSERT_TRUE(open()); // the old context goes away unsaved
  EXPECT_EQ(strings(fetch("Radio"), "uid"), std::vector<std::string>{"Radio_kept"});
}

TEST_F(Store, ASaveIsOneTransactionAndAFailedSaveKeepsTheChangesPending) {
  ASSERT_TRUE(open());
  insert("Radio", {{"uid", "Radio_1"}});
  insert("Radio", {{"uid", "Radio_bad"}});
  // The file refuses one of the rows, after the first was written in the same save.
  rawSQL("CREATE TRIGGER refuse BEFORE INSERT ON Radio WHEN NEW.uid = 'Radio_bad' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  std::string error;
  EXPECT_FALSE(context->save(&error));
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
  // RAISE(ABORT) undoes only the statement that failed, so Radio_1 would still be there if the
  // save did not roll back its whole transaction.
  EXPECT_TRUE(rawSQL("SELECT uid FROM Radio").empty());
  EXPECT_TRUE(context->hasChanges());
  EXPECT_EQ(fetch("Radio").size(), 2u);

  rawSQL("DROP TRIGGER refuse");
  // The retry needs no new inserts: the rows kept pending are written now, and ordering by Z_PK
  // shows that they kept their sequence.
  ASSERT_TRUE(context->save(&error)) << error;
  EXPECT_EQ(rawSQL("SELECT uid FROM Radio ORDER BY Z_PK"),
            (std::vector<std::string>{"Radio_1", "Radio_bad"}));
  EXPECT_FALSE(context->hasChanges());
}

TEST_F(Store, RollbackRestoresStoredValues) {
  ASSERT_TRUE(open());
  auto r = insert("Radio", {{"uid", "Radio_1"}, {"name", "One"}});
  ASSERT_TRUE(context->save());
  // Rollback has two kinds of change to undo: an edit to a saved row, and a row the file has never
  // seen.
  r->setValueForKey("name", "Two");
  insert("Radio", {{"uid", "Radio_2"}});
  context->rollback();
  EXPECT_FALSE(context->hasChanges());
  // The object already in hand gets its stored value back, without being fetched again.
  EXPECT_EQ(r->valueForKey("name").stringValue(), "One");
  EXPECT_EQ(strings(fetch("Radio"), "uid"), std::vector<std::string>{"Radio_1"});
}

TEST_F(Store, DistinctDictionaryFetchGivesEachRowOnce) {
  ASSERT_TRUE(open());
  insert("Radio", {{"uid", "Radio_1"}, {"name", "Jazz"}, {"url", "http://127.0.0.1/j"}});
  insert("Radio", {{"uid", "Radio_2"}, {"name", "Jazz"}, {"url", "http://127.0.0.1/j"}});
  insert("Radio", {{"uid", "Radio_3"}, {"name", "Rock"}});
  ASSERT_TRUE(context->save());
  insert("Radio", {{"uid", "Radio_4"}, {"name", "Rock"}}); // pending rows count too

  FetchRequest r = FetchRequest::fetchRequestWithEntityName("Radio");
  r.resultType = FetchRequest::ResultType::Dictionary;
  r.propertiesToFetch = {"name", "url"};
  // Only the requested properties are compared. Radio_1 and Radio_2 differ in uid but give one
  // Jazz entry, and the saved Radio_3 and pending Radio_4 give one Rock entry, so four rows become
  // two.
  r.returnsDistinctResults = true;
  auto rows = context->executeDictionaryFetchRequest(r);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], Value::dictionary({{"name", "Jazz"}, {"url", "http://127.0.0.1/j"}}));
  EXPECT_EQ((*rows)[1], Value::dictionary({{"name", "Rock"}})); // nil values are left out

  r.propertiesToFetch.clear(); // every attribute: the uids differ
  EXPECT_EQ(context->executeDictionaryFetchRequest(r)->size(), 4u);
  EXPECT_FALSE(context->executeFetchRequest(r)); // objects are not dictionaries
}

TEST_F(Store, ADamagedPageCostsOnlyItsRowsWhenTheRestIsCopiedIntoANewStore) {
  ASSERT_TRUE(open());
  for (int i = 0; i < 3; ++i)
    insert("Alarm", {{"uid", "alarmDB_" + std::to_string(i)}, {"timeHour", 7 + i}});
  // The names alone take 600 × 150 = 90,000 bytes, which spreads the table over many pages, so
  // that losing one costs a small share of the rows.
  const int favourites = 600;
  for (int i = 0; i < favourites; ++i)
    insert("Radio", {{"uid", "Radio_" + std::to_string(i)}, {"name", std::string(150, 'a' + i % 26)}});
  std::string error;
  ASSERT_TRUE(context->save(&error)) << error;
  context.reset();
  coordinator.reset(); // the last connection closes: every row is in the file itself

  // One leaf page of the favourites, in the middle, is overwritten.
  auto leaves =
      rawSQL("SELECT pageno FROM dbstat WHERE name = 'Radio' AND pagetype = 'leaf' ORDER BY pageno");
  // With more than ten leaves the middle one is neither the first nor the last, so Radio_0 and
  // Radio_599 survive for the checks below.
  ASSERT_GT(leaves.size(), 10u);
  long page = std::stol(leaves[leaves.size() / 2]);
  long pageSize = std::stol(rawSQL("PRAGMA page_size").front());
  {
    // Opening for both reading and writing keeps the rest of the file, where writing alone would
    // empty it. The block closes the stream, so the bytes are on file before the next open.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so page n starts at (n - 1) × page size: with 4096-byte pages,
    // page 3 starts at byte 8192.
    f.seekp((page - 1) * pageSize);
    f << std::string(size_t(pageSize), '\x5a');
  }
  // The header is intact and the damage lies deep in one table, so the open has to check more than
  // the start of the file.
  EXPECT_FALSE(open(&error));
  EXPECT_TRUE(coordinator->storeIsDamaged()) << error;

  // A new store next to it takes what can be read.
  std::string damaged = path + ".damaged";
  // Moving the damaged file away frees the path, so the next open creates an empty store there for
  // the salvage to fill.
  std::filesystem::rename(path, damaged);
  ASSERT_TRUE(open(&error)) << error;
  std::vector<std::pair<std::string, size_t>> copied;
  ASSERT_TRUE(coordinator->salvageRowsFromStoreAtPath(damaged, &copied, &error)) << error;
  std::map<std::string, size_t> counts(copied.begin(), copied.end());
  EXPECT_EQ(counts["Alarm"], 3u);
  // Looking up a missing name in the map also gives 0, so this holds whether or not the salvage
  // lists an entity without rows.
  EXPECT_EQ(counts["Snooze"], 0u);
  // The average number of rows on a leaf, plus two because pages are not filled evenly. With 25
  // leaves that is 600 / 25 + 2 = 26, so at least 574 rows must be saved.
  size_t perPage = size_t(favourites) / leaves.size() + 2;
  EXPECT_GE(counts["Radio"], size_t(favourites) - perPage) << "more than the damaged page was lost";
  // Some rows must be missing, or the overwritten page held no favourites and the test proved
  // nothing.
  EXPECT_LT(counts["Radio"], size_t(favourites));

  // The copied rows are whole, in their order, past the damaged page too.
  auto alarms = fetch("Alarm", std::nullopt, {{"uid", true}});
  ASSERT_EQ(alarms.size(), 3u);
  // alarmDB_2 was stored with hour 7 + 2 = 9.
  EXPECT_EQ(alarms[2]->valueForKey("timeHour").intValue(), 9);
  auto radios = fetch("Radio");
  ASSERT_EQ(radios.size(), counts["Radio"]);
  EXPECT_EQ(radios.front()->valueForKey("uid").stringValue(), "Radio_0");
  EXPECT_EQ(radios.back()->valueForKey("uid").stringValue(), "Radio_" + std::to_string(favourites - 1));
  // The last name is 150 times the letter b, since 599 % 26 is 1.
  EXPECT_EQ(radios.back()->valueForKey("name").stringValue(), std::string(150, 'a' + (favourites - 1) % 26));
  EXPECT_EQ(rawSQL("PRAGMA quick_check"), std::vector<std::string>{"ok"});

  // A file with nothing readable gives nothing.
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
  EXPECT_FALSE(coordinator->salvageRowsFromStoreAtPath(damaged, &copied, &error));
}

// A count and a fetch of some attributes read only what they need from the file; they must still
// see the rows as the context has them: changed, deleted and unsaved rows, and the fetch's order.
TEST_F(Store, CountsAndProjectionsSeeTheContextsChangesAndKeepTheOrder) {
  ASSERT_TRUE(open());
  insert("Alarm", {{"uid", "a"}, {"name", "Alarm 1"}, {"alarmState", true}, {"timeHour", 9}});
  insert("Alarm", {{"uid", "b"}, {"name", "Alarm 2"}, {"alarmState", true}, {"timeHour", 7}});
  insert("Alarm", {{"uid", "c"}, {"name", "Alarm 3"}, {"alarmState", false}, {"timeHour", 8}});
  insert("Alarm", {{"uid", "d"}, {"name", "Alarm 4"}});
  ASSERT_TRUE(context->save());
  // After these edits a is off at hour 9, c is off at 8 and named Wake, d has neither state nor
  // hour, b is gone, and e is on at 6 but unsaved. The file still says otherwise about a, b and c.
  fetch("Alarm", Predicate::equals("uid", "a"))[0]->setValueForKey("alarmState", false);
  fetch("Alarm", Predicate::equals("uid", "c"))[0]->setValueForKey("name", "Wake");
  context->deleteObject(fetch("Alarm", Predicate::equals("uid", "b"))[0]);
  insert("Alarm", {{"uid", "e"}, {"name", "Alarm 5"}, {"alarmState", true}, {"timeHour", 6}});

  auto count = [&](std::optional<Predicate> p) {
    FetchRequest r = FetchRequest::fetchRequestWithEntityName("Alarm");
    r.predicate = p;
    return context->countForFetchRequest(r);
  };
  EXPECT_EQ(count(std::nullopt), 4u);
  // Only e counts. The file alone would give two, a and b, because it knows neither the edit, the
  // deletion nor the new row.
  EXPECT_EQ(count(Predicate::equals("alarmState", true)), 1u);
  EXPECT_EQ(count(Predicate::equals("alarmState", false)), 2u); // "d" has none: nil is not NO
  EXPECT_EQ(count(Predicate::equals("name", "Wake")), 1u);

  struct Case {
    std::vector<SortDescriptor> order;
    std::vector<std::string> names;
  };
  // By hour, the alarm without one comes first, then 6, 8 and 9. The hour and uid orders use keys
  // that are not among the fetched properties, so sorting must not depend on what is returned.
  const std::vector<Case> cases = {
      {{}, {"Alarm 1", "Wake", "Alarm 4", "Alarm 5"}},
      {{{"timeHour", true}}, {"Alarm 4", "Alarm 5", "Wake", "Alarm 1"}},
      {{{"uid", false}}, {"Alarm 5", "Alarm 4", "Wake", "Alarm 1"}},
  };
  for (const auto &k : cases) {
    FetchRequest r = FetchRequest::fetchRequestWithEntityName("Alarm");
    r.resultType = FetchRequest::ResultType::Dictionary;
    r.propertiesToFetch = {"name"};
    r.sortDescriptors = k.order;
    auto rows = context->executeDictionaryFetchRequest(r);
    ASSERT_TRUE(rows);
    std::vector<std::string> names;
    for (const auto &row : *rows) {
      EXPECT_EQ(row.count(), 1u) << row.description(); // the name alone
      names.push_back(row.get("name").stringValue());
    }
    EXPECT_EQ(names, k.names) << (k.order.empty() ? "store order" : k.order[0].key);
    // As values in the order asked, a nil one kept: the same rows in the same order.
    r.propertiesToFetch = {"timeHour", "name"};
    auto columns = context->executeColumnsFetchRequest(r);
    ASSERT_TRUE(columns);
    std::vector<std::string> columnNames;
    for (const auto &row : *columns) {
      ASSERT_EQ(row.size(), 2u);
      // Alarm 4 alone has no hour. A column row keeps its place with a nil, where a dictionary
      // leaves the key out, so positions stay fixed.
      EXPECT_EQ(row[0].isNil(), row[1].stringValue() == "Alarm 4");
      columnNames.push_back(row[1].stringValue());
    }
    EXPECT_EQ(columnNames, k.names);
  }

  // Saved, the same counts come from the store itself; a changed row of another entity leaves
  // them there, one of this entity takes them back to the context.
  ASSERT_TRUE(context->save());
  EXPECT_EQ(count(std::nullopt), 4u);
  EXPECT_EQ(count(Predicate::equals("alarmState", true)), 1u);
  EXPECT_EQ(count(Predicate::equals("alarmState", false)), 2u);
  EXPECT_EQ(count(Predicate::equals("name", "Wake")), 1u);
  // A value that cannot be an hour matches nothing and is no error, unlike the unknown key below,
  // which fails the request.
  EXPECT_EQ(count(Predicate::equals("timeHour", "not an hour")), 0u);
  FetchRequest unknown = FetchRequest::fetchRequestWithEntityName("Alarm");
  unknown.predicate = Predicate::equals("noSuchKey", 1);
  EXPECT_FALSE(context->countForFetchRequest(unknown));
  insert("Snooze", {{"uid", "s"}});
  EXPECT_EQ(count(Predicate::equals("alarmState", true)), 1u);
  // The edit stays unsaved: d joins e in the count, although the file still has no state for d.
  fetch("Alarm", Predicate::equals("uid", "d"))[0]->setValueForKey("alarmState", true);
  EXPECT_EQ(count(Predicate::equals("alarmState", true)), 2u);
}
