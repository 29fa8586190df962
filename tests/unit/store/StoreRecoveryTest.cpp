// The replay of what SQLite's recovery wrote of a damaged store: a stand-in for the recovery
// program writes the SQL of each case where its output command says.
#include "SandboxFixture.h"

#include "Classes/core/LarkwaveModel.h"
#include "Platform/base/Log.h"
#include "Platform/store/StoreRecovery.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

class StoreRecoveryTest : public StoreFixture {
protected:
  // The store file's recovery, its program a stand-in that writes the SQL in `script`: the rows by
  // entity, or nothing (and why) when it failed.
  std::optional<std::map<std::string, std::vector<std::vector<Value>>>> recover(const std::string &script,
                                                                                std::string *error) {
    const std::string program = dir + "/recovery";
    std::ofstream(program)
        << "#!/bin/sh\n"
           "for a do case \"$a\" in '.output \"'*) out=${a#.output \\\"}; out=${out%\\\"};; "
           "esac; done\n"
           "cat '"
        << script << "' > \"$out\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    StoreRecovery::setRecoveryProgramForTesting(program);
    StoreRecovery::RecoveredRows rows;
    bool recovered =
        StoreRecovery::recoverRowsOfStoreFile(path, LarkwaveModel::makeModel(), nullptr, &rows, error);
    StoreRecovery::setRecoveryProgramForTesting("");
    if (!recovered)
      return std::nullopt;
    std::map<std::string, std::vector<std::vector<Value>>> byEntity;
    for (const auto &[entity, values] : rows)
      byEntity[entity->name()] = values;
    return byEntity;
  }
  // A store file of the model, with no row.
  void makeStoreFile() {
    ASSERT_TRUE(open());
    context.reset();
    coordinator.reset();
  }
  // The index of an attribute of the alarms.
  static size_t alarmColumn(const char *name) {
    auto entity = LarkwaveModel::makeModel()->entityNamed("Alarm");
    const auto &attrs = entity->attributes();
    return size_t(std::find_if(attrs.begin(), attrs.end(), [&](const auto &a) { return a.name == name; }) -
                  attrs.begin());
  }
};

// What the recovery writes carries the damaged file's schema text as it was. Replayed, only the
// entities' tables are made and rows inserted into them: the statements that file could bring
// along (attaching a file, a trigger or a view, a write of the schema, a change or a read of
// rows) do nothing, and every row comes back as written.
TEST_F(StoreRecoveryTest, TheRecoveredSQLMakesOnlyTheStoresTablesAndInsertsOnlyTheirRows) {
  makeStoreFile();
  if (HasFatalFailure())
    return;
  const std::string outside = dir + "/outside";
  std::filesystem::create_directories(outside);
  const std::string script = dir + "/recovered.sql";
  std::ofstream(script)
      << "BEGIN;\n"
         "PRAGMA writable_schema = on;\n"
         "CREATE TABLE \"Alarm\"(\"Z_PK\" INTEGER PRIMARY KEY, \"uid\" TEXT, \"timeHour\" INTEGER);\n"
         "CREATE TABLE zz1(a); ATTACH '"
      << outside
      << "/attached.db' AS z; CREATE TABLE z.t(x);\n"
         "CREATE TRIGGER wipe AFTER INSERT ON \"Alarm\" BEGIN DELETE FROM \"Alarm\"; END;\n"
         "INSERT INTO sqlite_schema VALUES('trigger', 'wipe2', 'Alarm', 0, 'CREATE TRIGGER "
         "wipe2 AFTER INSERT ON \"Alarm\" BEGIN DELETE FROM \"Alarm\"; END');\n"
         "CREATE VIEW \"Snooze\" AS SELECT 1 AS \"Z_PK\", 'planted' AS \"uid\";\n"
         "CREATE INDEX planted ON \"Alarm\"(\"uid\") WHERE \"timeHour\" > 0;\n"
         "INSERT OR IGNORE INTO 'Alarm'('Z_PK', 'uid', 'timeHour') VALUES (1, 'alarm_1', 7);\n"
         "INSERT OR IGNORE INTO 'Alarm'('Z_PK', 'uid', 'timeHour') VALUES (2, "
         "replace('alarm\\n2', '\\n', char(10)), 8);\n"
         "UPDATE \"Alarm\" SET \"timeHour\" = 0;\n"
         "DELETE FROM \"Alarm\" WHERE \"Z_PK\" = 1;\n"
         "INSERT INTO \"Alarm\"(\"Z_PK\", \"uid\") SELECT 3, name FROM sqlite_schema;\n"
         "INSERT INTO \"Alarm\"(\"Z_PK\", \"uid\") VALUES (4, hex(randomblob(8)));\n"
         "PRAGMA writable_schema = off;\n"
         "COMMIT;\n";
  std::string error;
  auto byEntity = recover(script, &error);
  ASSERT_TRUE(byEntity) << error;
  EXPECT_FALSE(std::filesystem::exists(outside + "/attached.db"));
  EXPECT_TRUE((*byEntity)["Snooze"].empty());
  const auto &alarms = (*byEntity)["Alarm"];
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_EQ(alarms[0][alarmColumn("uid")].stringValue(), "alarm_1");
  EXPECT_EQ(alarms[0][alarmColumn("timeHour")].intValue(), 7);
  EXPECT_EQ(alarms[1][alarmColumn("uid")].stringValue(), "alarm\n2");
  EXPECT_EQ(alarms[1][alarmColumn("timeHour")].intValue(), 8);
}

// The most this process has been resident, in kilobytes.
long mostResident() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What the recovery wrote may hold a line far longer than a statement may be (a value the damaged
// pages made up): it is passed over without being held whole, the log says so, and the rows after
// it still come back.
TEST_F(StoreRecoveryTest, ALineFarOverTheLimitIsPassedOverUnheldAndTheRowsAfterItCome) {
  makeStoreFile();
  if (HasFatalFailure())
    return;
  const std::string script = dir + "/recovered.sql";
  const size_t lineBytes = size_t(64) << 20; // sixteen times what a statement may be
  {
    std::ofstream out(script, std::ios::binary);
    out << "CREATE TABLE \"Alarm\"(\"Z_PK\" INTEGER PRIMARY KEY, \"uid\" TEXT, \"timeHour\" INTEGER);\n"
           "INSERT OR IGNORE INTO 'Alarm'('Z_PK', 'uid', 'timeHour') VALUES (1, 'before', 7);\n"
           "INSERT OR IGNORE INTO 'Alarm'('Z_PK', 'uid', 'timeHour') VALUES (2, '";
    const std::string piece(size_t(1) << 20, 'x');
    for (size_t written = 0; written < lineBytes; written += piece.size())
      out << piece;
    out << "', 8);\n"
           "INSERT OR IGNORE INTO 'Alarm'('Z_PK', 'uid', 'timeHour') VALUES (3, 'after', 9);\n";
    ASSERT_TRUE(out.good());
  }
  const uint64_t from = Log::nextSequence();
  const long before = mostResident();
  std::string error;
  auto byEntity = recover(script, &error);
  const long grown = mostResident() - before;
  ASSERT_TRUE(byEntity) << error;
  EXPECT_LT(grown, long(lineBytes >> 10) / 2) << "the long line was held whole (kB)";
  std::vector<std::string> uids;
  for (const auto &row : (*byEntity)["Alarm"])
    uids.push_back(row[alarmColumn("uid")].stringValue());
  EXPECT_EQ(uids, (std::vector<std::string>{"before", "after"}));
  EXPECT_GE(Log::find("passed over 1 statement(s) longer than 4 MB", from), 0);
}

} // namespace
