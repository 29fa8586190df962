// The cloud backup of the favourites and manual channels: the tower of this program against the
// documents "another program" writes into the same container folder.
#include "SandboxFixture.h"

#include "Classes/core/BaseCommon.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveModel.h"
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/radio/iCloudNSDataDocument.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/KeyedArchive.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/cloud/CloudFiles.h"
#include "Platform/cloud/UbiquityContainer.h"
#include "Platform/device/Device.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/ui/AlertView.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>

namespace {

// Both names serve twice in the tests: as the file name under the container's Documents folder and
// as the key of the tower's map of open documents.
const std::string kFav = iCloudControlTower::kFavoriteDocumentName;
const std::string kManual = iCloudControlTower::kManualDocumentName;

// The count is how the tests tell a finished merge or refresh from one that was skipped or
// refused: it goes up when the tower reports new data and has to stay 0 where the lists were left
// alone.
class Delegate : public iCloudControlTowerDelegate {
public:
  void didFinishRefreshiCloudData() override { ++refreshes; }
  int refreshes = 0;
};

// Each test plays two programs. The helpers on the store and the tower act as this program, while
// row(), favorites() and writeDocument() put documents into the container behind the tower's back.
// Time is virtual, so delays pass only when a test advances the run loop, but documents are read
// on real threads. Because of that, helpers pair an advance with a wait.
class iCloudTowerTest : public SandboxFixture {
protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    Clock::useVirtual(800000000.0);
    savedSettings = BuildSettings::all();
    // The change is made on a copy, so savedSettings still holds the untouched settings that
    // TearDown puts back.
    Value settings = savedSettings.copy();
    // Directory requests are pointed at the local machine, so no test depends on a server outside.
    settings.set("DirectoryTuneInURL", "http://127.0.0.1:9");
    BuildSettings::set(settings);
    context = useApplicationStore(home);
    ASSERT_TRUE(context);
    container = home + "/cloud";
    UbiquityContainer::setContainerPath(container);
    // All three switches are on before the tower is fetched, so merging is the default in these
    // tests. A test that needs a quiet tower turns iCloudState off itself.
    for (const char *key : {"iCloudState", "iCloudFavoriteState", "iCloudManualChannelState"})
      Settings::standard().set(key, true);
    tower = iCloudControlTower::defaultiCloudControlTower();
    ASSERT_TRUE(tower);
    // The tower comes from a shared accessor, so it is reset here as well as in TearDown to keep
    // one test's documents and pending work out of the next.
    tower->resetForTesting();
    delegate = std::make_shared<Delegate>();
    tower->setICloudDelegate(delegate);
  }
  void TearDown() override {
    // A merge still reading its document, or writing its backup, ends before the home goes.
    waitForDetachedThreads(10);
    tower->resetForTesting();
    AlertView::dismissAllForTesting();
    RunLoop::main().resetForTesting();
    UbiquityContainer::setContainerPath(std::nullopt);
    Application::shared().setDelegate(nullptr);
    // The context is let go before the base class takes the sandbox down, so this fixture no
    // longer holds the store when its files go.
    context.reset();
    BuildSettings::set(savedSettings);
    Clock::useSystem();
    SandboxFixture::TearDown();
  }

  std::string storePath() const {
    return Sandbox::documentsDirectory() + "/" + LarkwaveModel::kStoreFileName;
  }
  std::string documentPath(const std::string &name) const { return container + "/Documents/" + name; }
  // The result has to be checked: false means that the condition did not come true within the
  // limit. Waiting on a condition is needed where a thread does the work, since advancing the
  // virtual clock does not make a thread finish.
  static bool runUntil(const std::function<bool()> &pred) {
    return RunLoop::main().runUntilCondition(pred, 30);
  }

  // The quiet time after a change passes, and the merges it starts (each reads its document on a
  // thread of its own) are carried out.
  static void passQuietTime() {
    // The extra 0.1 takes the clock past the moment the merge is due, so the result does not hang
    // on how a timer due exactly now is treated.
    RunLoop::main().advance(iCloudControlTower::kMergeDelay + 0.1);
    // A merge hands its work on twice (document read, backup written) before the store takes it.
    for (int hop = 0; hop < 3; ++hop) {
      ASSERT_TRUE(waitForDetachedThreads(10));
      RunLoop::main().runPending();
    }
  }
  // Starts the tower and waits until it opened the documents there are.
  void start(size_t documents) {
    tower->initiailzeiCloudControlTower();
    // The number must match exactly, so a test passes the count of documents it wrote beforehand,
    // and 0 when the container is still empty. A failed ASSERT in a helper like this one leaves
    // the helper only; the test itself goes on.
    ASSERT_TRUE(
        runUntil([&] { return tower->isAvailableiCloud() && tower->favoDocData().size() == documents; }));
  }

  // ---- the store -----------------------------------------------------------------------------------
  void favorite(const std::string &uid, const std::string &name, const std::string &url,
                const std::string &radioID = "") {
    // Without a radioID the row gets one made from the uid, so "Radio_A" becomes
    // "Country_Radio_A". The row is saved before its uid joins the order list, so the list does
    // not name a row that is not there.
    ASSERT_TRUE(Radio_create(uid, radioID.empty() ? "Country_" + uid : radioID, url, name));
    RadioDataManager::addFavoriteRadioOnSortList(uid);
  }
  static bool Radio_create(const std::string &uid, const std::string &radioID, const std::string &url,
                           const std::string &name) {
    // A static function cannot reach the fixture's context, so it takes the current one from the
    // manager.
    auto context = CoreDataManager::currentContext();
    auto row = context->insertNewObjectForEntityForName("Radio");
    // Only the first pair spells out its type. The element type of the list is deduced from it and
    // the braced pairs after it are converted, so the first entry must keep its full type.
    for (auto [k, v] : {std::pair<const char *, std::string>{"uid", uid},
                        {"radioID", radioID},
                        {"url", url},
                        {"type", "none"},
                        {"name", name},
                        {"genre", "RadioCountry"}})
      row->setValueForKey(k, Value(v));
    return context->save();
  }
  void manual(const std::string &uid, const std::string &name, const std::string &url) {
    // Unlike a favourite, a manual channel gets no radioID here and no place in the order list.
    // Tests therefore compare these rows sorted, not in display order.
    auto row = context->insertNewObjectForEntityForName("ManualRadio");
    for (auto [k, v] : {std::pair<const char *, std::string>{"uid", uid},
                        {"url", url},
                        {"type", "none"},
                        {"name", name},
                        {"genre", "RadioCountry"}})
      row->setValueForKey(k, Value(v));
    ASSERT_TRUE(context->save());
  }
  // The favourites' names in display order, and their uids.
  std::vector<std::string> favoriteNames() {
    std::vector<std::string> names;
    // The order list drives the outer loop, so the names follow it and not the fetch. A row that
    // the order lacks is left out, and a uid without a row adds nothing. One comparison of the
    // names thus checks the rows and the order list together.
    for (const auto &uid : order())
      for (const auto &row : rows("Radio"))
        if (row->valueForKey("uid").stringValue() == uid)
          names.push_back(row->valueForKey("name").stringValue());
    return names;
  }
  std::vector<std::string> order() {
    std::vector<std::string> uids;
    // The value is kept in a local for the length of the loop, since a reference taken from a
    // temporary could outlive it.
    Value v = FavoriteOrder::read();
    for (const Value &u : v.arrayRef())
      uids.push_back(u.stringValue());
    return uids;
  }
  std::vector<Ref<ManagedObject>> rows(const std::string &entity) {
    auto all = context->executeFetchRequest(FetchRequest::fetchRequestWithEntityName(entity));
    // A failed fetch looks the same as an entity without rows.
    return all ? *all : std::vector<Ref<ManagedObject>>{};
  }
  std::vector<std::string> values(const std::string &entity, const std::string &key) {
    std::vector<std::string> out;
    for (const auto &r : rows(entity))
      out.push_back(r->valueForKey(key).stringValue());
    // The fetch asks for no sort order, so the values are sorted here and the expected lists must
    // be written sorted too. Duplicates stay in, which lets a doubled row show up.
    std::sort(out.begin(), out.end());
    return out;
  }
  void storeSQL(const std::string &sql) {
    // This is a second connection to the store's own file, beneath the object context. It is how
    // the tests plant a trigger that makes the store refuse an insert, and how they remove it
    // again.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(storePath().c_str(), &db), SQLITE_OK);
    char *err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    // The message is still null after a success, which sqlite3_free accepts.
    sqlite3_free(err);
    sqlite3_close(db);
  }

  // ---- the other program ----------------------------------------------------------------------------
  static Value row(const std::string &uid, const std::string &name, const std::string &url,
                   const std::string &radioID = "") {
    // These are the fields Radio_create() stores, with the same default for radioID, so a row in a
    // document can be matched against a row on the device.
    return Value::dictionary({{"uid", uid},
                              {"radioID", radioID.empty() ? "Country_" + uid : radioID},
                              {"url", url},
                              {"type", "none"},
                              {"name", name},
                              {"genre", "RadioCountry"}});
  }
  static Value favorites(std::initializer_list<Value> list, double date) {
    Value order = Value::array();
    // The order is taken from the list itself, so rows X and Y give the order X, Y. The two can
    // disagree only if a test builds the dictionary by hand.
    for (const Value &r : list)
      order.append(r.get("uid"));
    return Value::dictionary({{"icloudFavoList", Value::array(list)},
                              {"icloudFavoOrder", order},
                              {"icloudUpdateDate", Value::date(date)}});
  }
  void writeDocument(const std::string &name, const Value &contents) {
    ASSERT_TRUE(cloudfiles::writeWhole(documentPath(name), keyedArchive(contents), nullptr));
  }
  Value readDocument(const std::string &name) {
    // A document that is missing or cannot be unarchived gives an empty Value, so the caller's
    // comparison fails instead of the helper.
    auto data = FileManager::readData(documentPath(name));
    auto v = data ? keyedUnarchive(*data) : std::nullopt;
    return v ? *v : Value();
  }
  Value backup(const char *file) {
    return Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName(iCloudControlTower::kBackupFolder,
                                                                          file);
  }
  // The other program's write reaches this program's open document (its next poll reads it).
  void seeOutsideChange(const std::string &name, const Value &contents) {
    // The file is written before the clock moves, so that the poll falling due in the advance
    // finds it. The helper returns once the open document holds the new bytes and leaves the quiet
    // time to the caller, who can then check the state before, at and after the merge.
    writeDocument(name, contents);
    RunLoop::main().advance(cloudfiles::kPollInterval);
    // The open document is compared byte for byte, which relies on archiving the same contents
    // twice giving the same data. Contents that differ only in their date still count as a new
    // version.
    Data expected = keyedArchive(contents);
    ASSERT_TRUE(runUntil([&] {
      // The map is searched and not indexed, since the document may not be open yet and indexing
      // would add an empty entry.
      auto it = tower->favoDocData().find(name);
      return it != tower->favoDocData().end() && it->second->iCloudData() == expected;
    }));
  }

  Value savedSettings;
  Ref<ManagedObjectContext> context;
  std::string container;
  Ref<iCloudControlTower> tower;
  std::shared_ptr<Delegate> delegate;
};

TEST_F(iCloudTowerTest, NoTowerBeforeTheFifthSystemAndNoContainerWritesNothing) {
  DeviceProfile older = Device::current().profile();
  older.systemVersion = "4.3";
  Device::current().setProfile(older);
  EXPECT_FALSE(iCloudControlTower::defaultiCloudControlTower());
  // The device goes back to its usual profile before the second half, which uses the tower made in
  // SetUp.
  Device::current().resetForTesting();
  Device::current().apply();

  UbiquityContainer::setContainerPath(std::nullopt);
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  tower->initiailzeiCloudControlTower();
  RunLoop::main().runPending();
  EXPECT_FALSE(tower->isAvailableiCloud());
  // Both calls come after the tower has found no container, so they must neither write nor touch
  // the list. The check that the container does not exist covers even an empty folder.
  tower->syncRadioFavoriteChannelToiCloud();
  tower->refreshFromiCloudData();
  RunLoop::main().run(0.2);
  EXPECT_FALSE(std::filesystem::exists(container));
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha"}));
}

TEST_F(iCloudTowerTest, AnOwnSaveIsNoChangeAndOutsideChangesAreMergedOnce2SecondsAfterTheLast) {
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  start(0);
  tower->syncRadioFavoriteChannelToiCloud();
  ASSERT_TRUE(runUntil([&] { return tower->favoDocData().count(kFav) == 1; }));
  Value saved = readDocument(kFav);
  EXPECT_EQ(saved.get("icloudFavoOrder"), Value::array({"Radio_A"}));
  EXPECT_EQ(saved.get("icloudFavoList").at(0).get("name"), Value("Alpha"));
  // A save records the same date in the settings and in the document. That equality is what later
  // tells the tower that a version is its own.
  EXPECT_EQ(BaseCommon::loadedUserDefault("icloudFavoriteLocalUpdateDate"), saved.get("icloudUpdateDate"));

  // A second own save goes through the open document and changes nothing here.
  favorite("Radio_B", "Beta", "http://b/1.mp3");
  tower->syncRadioFavoriteChannelToiCloud();
  // The document is open by now, so the save waits for the autosave delay and the clock must be
  // moved before the file can change.
  RunLoop::main().advance(Document::kAutosaveDelay);
  ASSERT_TRUE(runUntil([&] { return readDocument(kFav).get("icloudFavoOrder").count() == 2; }));
  // One second more than the merge delay is given, so a merge wrongly started by the own save
  // would have shown by now.
  RunLoop::main().advance(iCloudControlTower::kMergeDelay + 1);
  EXPECT_EQ(order(), (std::vector<std::string>{"Radio_A", "Radio_B"})) << "no merge renamed them";
  EXPECT_EQ(delegate->refreshes, 0);

  // Two outside changes 1 s apart: one merge, 2.0 s after the second.
  double t = Clock::now();
  seeOutsideChange(kFav,
                   favorites({row("X", "Xray", "http://x/1.mp3"), row("Y", "Yankee", "http://y/1.mp3")}, t));
  RunLoop::main().advance(1.0);
  seeOutsideChange(kFav, favorites({row("Z", "Zulu", "http://z/1.mp3"), row("X", "Xray", "http://x/1.mp3"),
                                    row("Y", "Yankee", "http://y/1.mp3")},
                                   t + 1));
  // This stands 1.9 s after the second change. The quiet time of the first one, at least a second
  // older, would be over by now, so an unchanged list shows that the second change started the
  // wait anew. The next 0.2 s takes it to 2.1 s.
  RunLoop::main().advance(iCloudControlTower::kMergeDelay - 0.1);
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha", "Beta"}));
  RunLoop::main().advance(0.2);
  // The document is read on a thread of its own; the store takes its rows on the main thread.
  ASSERT_TRUE(runUntil([&] { return delegate->refreshes == 1; }));
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Zulu", "Xray", "Yankee"}));
  EXPECT_EQ(delegate->refreshes, 1);
  // Every merged favourite has a new uid, and the order file names exactly those.
  std::vector<std::string> uids = order();
  EXPECT_EQ(uids.size(), 3u);
  // The lambda sorts a copy, because values() returns sorted uids while uids must keep the display
  // order for the last check of the test.
  EXPECT_EQ(values("Radio", "uid"), [&] {
    auto sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }());
  // "Radio_" has 6 characters, so a length of 38 leaves 32 for the newly made part. The document's
  // own uids, such as "X", are not taken over by a merge.
  for (const auto &uid : uids)
    EXPECT_TRUE(uid.starts_with("Radio_") && uid.size() == 38) << uid;
  // The date kept is the one in the merged document, not the time of the merge; otherwise the next
  // notice would find the dates different and merge again.
  EXPECT_EQ(BaseCommon::loadedUserDefault("icloudFavoriteLocalUpdateDate"), Value::date(t + 1));
  // What the device had before the merge is in its backup.
  EXPECT_EQ(backup(iCloudControlTower::kFavoriteBackupFile).get("icloudFavoOrder"),
            Value::array({"Radio_A", "Radio_B"}));

  // The same document changing state again merges nothing: the dates agree.
  NotificationCenter::defaultCenter().post(Document::kStateChangedNotification);
  RunLoop::main().advance(iCloudControlTower::kMergeDelay + 0.5);
  ASSERT_TRUE(waitForDetachedThreads(10));
  RunLoop::main().runPending();
  // The uids are compared and not the names: merging the same rows again would leave the names
  // equal but give every row a new uid.
  EXPECT_EQ(order(), uids);
}

TEST_F(iCloudTowerTest, AnOwnSavesDateReadBackFromTheSettingsFileIsNoChange) {
  // Moments of the real clock have fractions of a second that the settings file keeps only to
  // about a microsecond; the document keeps them whole.
  double worst = 0;
  for (int i = 0; i < 400; ++i) {
    // The moments lie 37 s apart, plus a fraction that differs in each round. Round 1 adds
    // 7919/1000003, about 0.0079; in round 127 the product passes 1000003 and 5710/1000003 is
    // left, about 0.0057. Rounding is thus tried at many places within a second.
    double moment = 787500000.0 + i * 37.0 + (i * 7919 % 1000003) / 1000003.0;
    Settings::standard().set("icloudFavoriteLocalUpdateDate", Value::date(moment));
    // Loading again brings back the value as the file holds it. Without this the exact number
    // still in memory could be compared and no rounding would be seen.
    Settings::standard().load();
    Value local = Settings::standard().get("icloudFavoriteLocalUpdateDate");
    auto archived = keyedUnarchive(keyedArchive(Value::dictionary({{"d", Value::date(moment)}})));
    ASSERT_TRUE(archived);
    Value document = archived->get("d");
    worst = std::max(worst, std::fabs(local.dateValue() - document.dateValue()));
    // The comparison needs a tolerance wider than the rounding met here, but narrower than the
    // 0.01 s that must count as a later save further down.
    ASSERT_FALSE(iCloudControlTower::checkUpdateStateWithLocalDate_icloudDate(local, document))
        << std::setprecision(17) << moment << " read back as " << local.dateValue();
  }
  // This guards the test itself: if no moment were rounded, the loop above would pass without
  // having shown anything.
  EXPECT_GT(worst, 0.0) << "the settings keep every fraction: nothing to test";
  // A later save is a change.
  EXPECT_TRUE(iCloudControlTower::checkUpdateStateWithLocalDate_icloudDate(Value::date(1000.0),
                                                                           Value::date(1000.01)));
  // Without a local date, as on a device that has never saved or merged, the document counts as
  // changed.
  EXPECT_TRUE(iCloudControlTower::checkUpdateStateWithLocalDate_icloudDate(Value(), Value::date(1000.0)));
}

TEST_F(iCloudTowerTest, AManualMergeKeepsTheUidAFavouritePlaysAndDocumentsWithoutListsChangeNothing) {
  manual("Manual_OLD", "Old", "http://old/1.mp3");
  // The favourite points at a manual channel, "Manual_HOME", that has no row on this device. The
  // link runs through radioID, and only the address can tie it to the channel that arrives later.
  favorite("Radio_F", "Home FM", "http://home/1.pls", "Manual_HOME");
  // No local date is set in this test, so both documents count as changed and the merge is really
  // tried. What holds it back is the absent list in one and the empty list without an order in the
  // other.
  writeDocument(kManual, Value::dictionary({{"icloudUpdateDate", Value::date(1.0)}}));
  writeDocument(
      kFav, Value::dictionary({{"icloudFavoList", Value::array()}, {"icloudUpdateDate", Value::date(1.0)}}));
  start(2);
  passQuietTime();
  EXPECT_EQ(values("ManualRadio", "name"), (std::vector<std::string>{"Old"})) << "no list: nothing deleted";
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Home FM"}));

  // The first channel has the favourite's address under a foreign uid, the second matches nothing
  // here. They show the two ways a uid is chosen: taken from the favourite, or newly made.
  Value list = Value::array({Value::dictionary({{"uid", "Manual_ELSEWHERE"},
                                                {"url", "http://home/1.pls"},
                                                {"type", "pls"},
                                                {"name", "Home FM"},
                                                {"genre", "RadioCountry"}}),
                             Value::dictionary({{"uid", "Manual_NEW"},
                                                {"url", "http://new/1.mp3"},
                                                {"type", "none"},
                                                {"name", "New"},
                                                {"genre", "RadioCountry"}})});
  seeOutsideChange(kManual,
                   Value::dictionary({{"icloudManualList", list}, {"icloudUpdateDate", Value::date(5.0)}}));
  passQuietTime();
  std::map<std::string, std::string> uidOf;
  for (const auto &r : rows("ManualRadio"))
    uidOf[r->valueForKey("name").stringValue()] = r->valueForKey("uid").stringValue();
  ASSERT_EQ(uidOf.size(), 2u);
  EXPECT_EQ(uidOf["Home FM"], "Manual_HOME") << "the favourite keeps pointing at its channel";
  // "Manual_" has 7 characters, which again leaves 32 for the new part: 7 + 32 = 39.
  EXPECT_TRUE(uidOf["New"].starts_with("Manual_") && uidOf["New"].size() == 39) << uidOf["New"];
  EXPECT_EQ(BaseCommon::loadedUserDefault("icloudManualLocalUpdateDate"), Value::date(5.0));
  EXPECT_EQ(backup(iCloudControlTower::kManualBackupFile).get("icloudManualList").at(0).get("name"),
            Value("Old"));
}

TEST_F(iCloudTowerTest, ARefreshJoinsTheDocumentAndTheDeviceAndSavesTheResultASecondLater) {
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  favorite("Radio_C", "Charlie", "http://c/1.mp3");
  writeDocument(
      kFav,
      favorites({row("Radio_A", "Alpha", "http://a/1.mp3"), row("Radio_B", "Bravo", "http://b/1.mp3")}, 1.0));
  Settings::standard().set("iCloudState", false); // documents are opened, nothing merges by itself
  start(1);
  Settings::standard().set("iCloudState", true);
  tower->refreshFromiCloudData();
  EXPECT_TRUE(tower->isNotingData());
  // No turn of the run loop lies between the call and this check, so a refresh must join the lists
  // before it returns. The document's rows come first and the device's own row follows; Radio_A,
  // present in both, appears once. Unlike a merge, the uids are kept.
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
  EXPECT_EQ(order(), (std::vector<std::string>{"Radio_A", "Radio_B", "Radio_C"}));
  EXPECT_EQ(delegate->refreshes, 1);
  EXPECT_FALSE(BaseCommon::loadedUserDefault("currentLanguage").stringValue().empty());

  // Two delays follow each other: the refresh waits before it saves, and the open document then
  // waits before it writes its file.
  RunLoop::main().advance(iCloudControlTower::kRefreshSaveDelay + Document::kAutosaveDelay);
  // The document written at the start names two favourites, so a count of three can only be the
  // joined version.
  ASSERT_TRUE(runUntil([&] { return readDocument(kFav).get("icloudFavoOrder").count() == 3; }));
  EXPECT_EQ(readDocument(kFav).get("icloudFavoOrder"), Value::array({"Radio_A", "Radio_B", "Radio_C"}));
}

TEST_F(iCloudTowerTest, BackupsRestoreWhatTheListLacksAndAnEmptyBackupEmptiesNothing) {
  // Switching the favourites off with nothing backed up keeps them.
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  tower->accessRestoreLocalFavoriteList();
  tower->accessRestoreLocalManualList();
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha"}));
  // Nor does a backup made while the lists were empty.
  manual("Manual_KEEP", "Keep", "http://keep/1.mp3");
  for (const char *file : {iCloudControlTower::kFavoriteBackupFile, iCloudControlTower::kManualBackupFile})
    Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(
        iCloudControlTower::kBackupFolder, file, Value::dictionary());
  tower->accessRestoreLocalFavoriteList();
  tower->accessRestoreLocalManualList();
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(values("ManualRadio", "name"), (std::vector<std::string>{"Keep"}));
  // The manual channels are cleared so that the backup made at the end of the test holds "One"
  // alone; "Keep" would otherwise come back with it.
  CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("ManualRadio", "");

  // The backup: a directory station (known by its radioID) and a channel (known by its url).
  std::string tuneIn = XMLDataDownloader::tuneInAddress();
  Value saved =
      favorites({row("Radio_D", "Directory", tuneIn, "4242"), row("Radio_U", "Url FM", "http://u/1.mp3")}, 0);
  // The helper needs a date, but a backup is restored for its content, so the date is taken out
  // again.
  saved.remove("icloudUpdateDate");
  Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(
      iCloudControlTower::kBackupFolder, iCloudControlTower::kFavoriteBackupFile, saved);
  // The backup holds station 4242 and the address of "Url FM"; each case puts one favourite in
  // place first. With 4242 only "Url FM" is added. With 777 at the same directory address both are
  // added. With Url FM's address only "Directory" is added, although the radioIDs differ.
  struct Case {
    const char *what;
    std::string radioID, url;
    std::vector<std::string> expected;
  } cases[] = {
      {"the same station under another name", "4242", tuneIn, {"Present", "Url FM"}},
      {"another directory station", "777", tuneIn, {"Present", "Directory", "Url FM"}},
      {"the same address", "Country_x", "http://u/1.mp3", {"Present", "Directory"}},
  };
  for (const Case &c : cases) {
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Radio", "");
    // Rows and order are separate stores, so both are emptied; otherwise uids from the last round
    // would stay in the list.
    FavoriteOrder::write(Value::array());
    favorite("Radio_P", "Present", c.url, c.radioID);
    tower->restoreFavoriteChannelDatabase();
    EXPECT_EQ(favoriteNames(), c.expected) << c.what;
  }

  // Switching off with a backup: the backup replaces the favourites.
  tower->accessRestoreLocalFavoriteList();
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Directory", "Url FM"}));
  // A restore keeps the uids of the backup, where a merge makes new ones. "Present" is gone, since
  // this call replaces the list and does not fill it up like restoreFavoriteChannelDatabase().
  EXPECT_EQ(order(), (std::vector<std::string>{"Radio_D", "Radio_U"}));

  manual("Manual_1", "One", "http://one/1.mp3");
  ASSERT_TRUE(tower->backUpManualChannelDatabase());
  // This channel is added after the backup, so its absence below shows that the old rows were
  // replaced and not joined.
  manual("Manual_2", "Two", "http://two/1.mp3");
  tower->accessRestoreLocalManualList();
  EXPECT_EQ(values("ManualRadio", "name"), (std::vector<std::string>{"One"}));
}

TEST_F(iCloudTowerTest, AMergeTheStoreRefusesLeavesTheListAndDateAsTheyWere) {
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  writeDocument(kFav, favorites({row("X", "Xray", "http://x/1.mp3")}, 3.0));
  Settings::standard().set("icloudFavoriteLocalUpdateDate", Value::date(1.0));
  // The trigger stops inserts but lets deletions through. The merge thus breaks after it has begun
  // to replace the rows, and the old row can only be there afterwards if the whole change was
  // taken back.
  storeSQL("CREATE TRIGGER refuse BEFORE INSERT ON Radio BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  start(1);
  passQuietTime();
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(values("Radio", "uid"), (std::vector<std::string>{"Radio_A"})) << "the deletion was undone too";
  // The date must stay at 1.0. Had it moved to 3.0, the refused document would count as merged.
  EXPECT_EQ(BaseCommon::loadedUserDefault("icloudFavoriteLocalUpdateDate"), Value::date(1.0));
  EXPECT_EQ(delegate->refreshes, 0);

  // Once the store takes it, the next change merges.
  storeSQL("DROP TRIGGER refuse;");
  seeOutsideChange(kFav, favorites({row("X", "Xray", "http://x/1.mp3")}, 4.0));
  passQuietTime();
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Xray"}));
}

TEST_F(iCloudTowerTest, AMergeWhoseBackupOrStoreFailsChangesNeitherList) {
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  manual("Manual_OLD", "Old", "http://old/1.mp3");
  writeDocument(kFav, favorites({row("Radio_A", "Alpha", "http://a/1.mp3")}, 1.0));
  writeDocument(kManual, Value::dictionary({{"icloudUpdateDate", Value::date(1.0)}}));
  // The local dates equal those of the documents, so opening them starts no merge and every later
  // change of the lists belongs to a case below.
  for (const char *key : {"icloudFavoriteLocalUpdateDate", "icloudManualLocalUpdateDate"})
    Settings::standard().set(key, Value::date(1.0));
  start(2);

  const std::string backupFolder = caches() + "/" + iCloudControlTower::kBackupFolder;
  auto breakBackups = [&] {
    // Existing backups go first, since a file cannot take the folder's name while the folder is
    // there.
    std::filesystem::remove_all(backupFolder);
    std::ofstream(backupFolder).put('x'); // a file where the folder belongs: no backup can be written
  };
  auto mendBackups = [&] { std::filesystem::remove(backupFolder); };
  struct Case {
    const char *what;
    std::string document;
    // The fault is set before the document changes and mended only after the quiet time, so the
    // merge runs into it from start to end.
    std::function<void()> fault, mend;
  } cases[] = {
      {"manual channels without a backup", kManual, breakBackups, mendBackups},
      {"manual channels the store refuses", kManual,
       [&] {
         storeSQL(
             "CREATE TRIGGER refuse BEFORE INSERT ON ManualRadio BEGIN SELECT RAISE(ABORT, 'disk full'); "
             "END;");
       },
       [&] { storeSQL("DROP TRIGGER refuse;"); }},
      {"favourites without a backup", kFav, breakBackups, mendBackups},
  };
  Value newManual = Value::array({Value::dictionary(
      {{"uid", "Manual_N"}, {"url", "http://n/1.mp3"}, {"type", "none"}, {"name", "New"}, {"genre", "x"}})});
  double date = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.fault();
    // The cases get the dates 11, 12 and 13. Each version thus differs from the one before it and
    // from the local date of 1.0.
    date += 1;
    seeOutsideChange(c.document, c.document == kFav
                                     ? favorites({row("X", "Xray", "http://x/1.mp3")}, date)
                                     : Value::dictionary({{"icloudManualList", newManual},
                                                          {"icloudUpdateDate", Value::date(date)}}));
    passQuietTime();
    EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha"}));
    EXPECT_EQ(order(), (std::vector<std::string>{"Radio_A"}));
    EXPECT_EQ(values("ManualRadio", "uid"), (std::vector<std::string>{"Manual_OLD"}));
    for (const char *key : {"icloudFavoriteLocalUpdateDate", "icloudManualLocalUpdateDate"})
      EXPECT_EQ(BaseCommon::loadedUserDefault(key), Value::date(1.0)) << key;
    EXPECT_EQ(delegate->refreshes, 0);
    c.mend();
  }

  // Nothing was taken as merged: the next change notice merges both documents.
  NotificationCenter::defaultCenter().post(Document::kStateChangedNotification);
  passQuietTime();
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Xray"}));
  EXPECT_EQ(values("ManualRadio", "name"), (std::vector<std::string>{"New"}));
  // The loop leaves date at 13, the date of the last case, which wrote the favourites; the manual
  // document carries 12.
  EXPECT_EQ(BaseCommon::loadedUserDefault("icloudFavoriteLocalUpdateDate"), Value::date(date));
}

TEST_F(iCloudTowerTest, ADocumentThatCannotBeOpenedIsReported) {
  std::filesystem::create_directories(container + "/Documents");
  std::ofstream(documentPath(kFav)).put('x');
  // Growing a one-byte file to one byte over the limit gives an oversized document without
  // building its contents in memory.
  std::filesystem::resize_file(documentPath(kFav), cloudfiles::kMaxDocumentBytes + 1);
  tower->initiailzeiCloudControlTower();
  ASSERT_TRUE(runUntil([] { return AlertView::topAlert() != nullptr; }));
  EXPECT_EQ(AlertView::topAlert()->message(), "Failed opening document From iCloud");
  EXPECT_EQ(AlertView::topAlert()->buttonTitles(), (std::vector<std::string>{"OK"}));
  // A document that failed to open must not stay in the map, where the other calls look for open
  // documents.
  EXPECT_TRUE(tower->favoDocData().empty());
}

// A version of the favourites over the size limit, written by another device, is not read: the
// list stays, and the log and the iCloud screen say so once.
TEST_F(iCloudTowerTest, AnOversizedDocumentIsSkippedAndSaidOnce) {
  favorite("Radio_A", "Alpha", "http://a/1.mp3");
  start(0);
  tower->syncRadioFavoriteChannelToiCloud();
  ASSERT_TRUE(runUntil([&] { return tower->favoDocData().count(kFav) == 1; }));
  EXPECT_EQ(tower->refusedDocumentsMessage(), "");
  // Only log lines from this point on are counted, so messages from the setup or from the first
  // save cannot add to the number.
  uint64_t from = Log::nextSequence();
  for (int version = 0; version < 2; ++version) {
    // The second version is one byte longer than the first, so it is a new version and is refused
    // in its own right. That makes the single log line below a real check.
    std::string big = std::string(cloudfiles::kMaxDocumentBytes + 1 + version, 'x');
    ASSERT_TRUE(cloudfiles::writeWhole(documentPath(kFav), Data(big.begin(), big.end()), nullptr));
    RunLoop::main().advance(cloudfiles::kPollInterval);
    ASSERT_TRUE(runUntil([&] { return !tower->refusedDocumentsMessage().empty(); }));
    passQuietTime();
  }
  EXPECT_EQ(favoriteNames(), (std::vector<std::string>{"Alpha"}));
  EXPECT_FALSE(tower->refusedDocumentsMessage().empty()) << "the iCloud screen's line";
  size_t told = 0;
  // The comparison yields 1 for a line that holds the text and 0 otherwise. The text names the
  // limit as 16 MiB, so it has to be changed along with the tower's message.
  for (const auto &line : Log::since(from))
    told += line.find("the document " + std::string(kFav) + " was not read: it is larger than 16 MiB") !=
            std::string::npos;
  EXPECT_EQ(told, 1u);
}

} // namespace
