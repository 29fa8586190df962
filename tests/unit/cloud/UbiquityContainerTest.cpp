// The cloud container: documents and metadata queries of two programs on one folder, as two
// document objects of one process on the same files.
#include "Platform/cloud/UbiquityContainer.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/cloud/Document.h"
#include "Platform/cloud/MetadataQuery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// A document of text, counting what the platform asks of it.
class TextDocument : public Document {
public:
  bool loadFromContents_ofType_error(const Data &contents, const std::string &, std::string *error) override {
    ++loads;
    if (refuse) {
      *error = "refused";
      return false;
    }
    text.assign(contents.begin(), contents.end());
    return true;
  }
  std::optional<Data> contentsForType_error(const std::string &, std::string *) override {
    return Data(text.begin(), text.end());
  }
  std::string text;
  int loads = 0;
  bool refuse = false;
};

class UbiquityContainerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    char tmpl[] = "/tmp/larkwave-cloud-XXXXXX";
    folder = mkdtemp(tmpl);
    UbiquityContainer::setContainerPath(folder);
    documents = *UbiquityContainer::URLForUbiquityContainerIdentifier() + "/Documents";
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(&observer);
    RunLoop::main().resetForTesting();
    UbiquityContainer::setContainerPath(std::nullopt);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  static Ref<TextDocument> document(const std::string &path) {
    auto d = make<TextDocument>();
    d->initWithFileURL(path);
    return d;
  }
  static bool runUntil(const std::function<bool()> &pred, double seconds = 5) {
    return RunLoop::main().runUntilCondition(pred, seconds);
  }
  // Turns the run loop past at least one poll, for changes that must not be seen.
  static void settle() { RunLoop::main().run(1.5 * cloudfiles::kPollInterval); }
  // Saves and waits for the outcome.
  static bool save(const Ref<TextDocument> &d, const std::string &path, Document::SaveOperation op) {
    std::optional<bool> result;
    d->saveToURL_forSaveOperation_completionHandler(path, op, [&](bool ok) { result = ok; });
    runUntil([&] { return result.has_value(); });
    return result.value_or(false);
  }
  static bool open(const Ref<TextDocument> &d) {
    std::optional<bool> result;
    d->openWithCompletionHandler([&](bool ok) { result = ok; });
    runUntil([&] { return result.has_value(); });
    return result.value_or(false);
  }
  // Counts the state changes each document posts.
  void countStateChanges() {
    NotificationCenter::defaultCenter().addObserver(
        &observer, Document::kStateChangedNotification,
        [this](const Notification &n) { ++stateChanges[n.object.get()]; });
  }

  std::string folder, documents;
  Object observer;
  std::map<const Object *, int> stateChanges;
};

TEST_F(UbiquityContainerTest, NoFolderSetMeansNoContainerAndNoQuery) {
  UbiquityContainer::setContainerPath(std::nullopt);
  EXPECT_FALSE(UbiquityContainer::URLForUbiquityContainerIdentifier());
  UbiquityContainer::setContainerPath(folder);
  EXPECT_FALSE(UbiquityContainer::URLForUbiquityContainerIdentifier(std::string("other.container")));

  UbiquityContainer::setContainerPath(std::nullopt);
  auto query = make<MetadataQuery>();
  query->setSearchScopes({MetadataQuery::kUbiquitousDocumentsScope});
  EXPECT_FALSE(query->startQuery());
}

TEST_F(UbiquityContainerTest, AChangeSavedByOneProgramIsReadInByTheOtherAndAnOwnSaveIsNot) {
  countStateChanges();
  std::string path = documents + "/list.dox";
  auto a = document(path), b = document(path);
  a->text = "one";
  ASSERT_TRUE(save(a, path, Document::SaveOperation::ForCreating));
  EXPECT_EQ(a->documentState(), unsigned(Document::Normal));
  ASSERT_TRUE(open(b));
  EXPECT_EQ(b->text, "one");
  int bLoads = b->loads, aLoads = a->loads;

  // A records a change; its autosave writes it, and B's watch reads it in.
  a->text = "two";
  a->updateChangeCount(Document::ChangeKind::Done);
  a->text = "three"; // a second change before the autosave goes along with it
  a->updateChangeCount(Document::ChangeKind::Done);
  EXPECT_TRUE(a->hasUnsavedChanges());
  ASSERT_TRUE(runUntil([&] { return b->text == "three"; }));
  EXPECT_EQ(b->loads, bLoads + 1) << "one write, one read";
  EXPECT_FALSE(a->hasUnsavedChanges());
  int bChanges = stateChanges[b.get()];
  EXPECT_GE(bChanges, 2); // opened, read A's version

  // A's own write is no outside change for A.
  settle();
  EXPECT_EQ(a->loads, aLoads);
  EXPECT_EQ(b->loads, bLoads + 1);
  EXPECT_EQ(stateChanges[b.get()], bChanges);
}

TEST_F(UbiquityContainerTest, AnOutsideChangeDuringUnsavedChangesIsAConflictTheOwnSaveResolves) {
  std::string path = documents + "/list.dox";
  auto a = document(path), b = document(path);
  a->text = "base";
  ASSERT_TRUE(save(a, path, Document::SaveOperation::ForCreating));
  ASSERT_TRUE(open(b));
  b->text = "mine";
  b->updateChangeCount(Document::ChangeKind::Done);
  // The other program's version lands before B's autosave (written here without turning the
  // run loop, so B's watch sees it first).
  std::string theirs = "theirs";
  ASSERT_TRUE(cloudfiles::writeWhole(path, Data(theirs.begin(), theirs.end()), nullptr));
  ASSERT_TRUE(runUntil([&] { return (b->documentState() & Document::InConflict) != 0; }));
  EXPECT_EQ(b->text, "mine");
  // B's autosave writes its version over the other one; A reads it in.
  ASSERT_TRUE(runUntil([&] { return b->documentState() == Document::Normal && a->text == "mine"; }));
}

TEST_F(UbiquityContainerTest, FailuresAreReportedAndNothingIsHalfWritten) {
  countStateChanges();
  // No file: opening fails and the document stays closed.
  auto missing = document(documents + "/missing.dox");
  EXPECT_FALSE(open(missing));
  EXPECT_TRUE(missing->documentState() & Document::Closed);

  // Contents the document refuses: not opened.
  std::string path = documents + "/list.dox";
  auto a = document(path);
  a->text = "x";
  ASSERT_TRUE(save(a, path, Document::SaveOperation::ForCreating));
  auto refusing = document(path);
  refusing->refuse = true;
  EXPECT_FALSE(open(refusing));

  // A folder that cannot be made (a file in its place): a saving error, posted, the old file kept.
  std::ofstream(documents + "/blocked") << "a file";
  auto blocked = document(documents + "/blocked/list.dox");
  blocked->text = "y";
  EXPECT_FALSE(save(blocked, documents + "/blocked/list.dox", Document::SaveOperation::ForCreating));
  EXPECT_TRUE(blocked->documentState() & Document::SavingError);
  EXPECT_EQ(stateChanges[blocked.get()], 1);
  // No temporary file of a write stays behind.
  for (const auto &entry : std::filesystem::directory_iterator(documents))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();

  // Another program left a named pipe, or a link to a file outside the folder: opening fails at
  // once (its thread never waits on the pipe), and a save replaces either with the document's
  // own file, leaving what the link named as it was.
  std::string theirs = folder + "/theirs";
  std::ofstream(theirs) << "theirs";
  std::string pipe = documents + "/pipe.dox", link = documents + "/link.dox";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_symlink(theirs, link);
  for (const std::string &p : {pipe, link}) {
    SCOPED_TRACE(p);
    auto d = document(p);
    EXPECT_FALSE(open(d));
    d->text = "ours";
    ASSERT_TRUE(save(d, p, Document::SaveOperation::ForOverwriting));
    EXPECT_EQ(std::filesystem::symlink_status(p).type(), std::filesystem::file_type::regular);
    auto again = document(p);
    ASSERT_TRUE(open(again));
    EXPECT_EQ(again->text, "ours");
  }
  auto kept = FileManager::readData(theirs);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::string(kept->begin(), kept->end()), "theirs");
}

TEST_F(UbiquityContainerTest, AQueryFindsDocumentsByNameAndSeesWhatAnotherProgramAdds) {
  FileManager::createDirectory(documents + "/sub", true);
  std::ofstream(documents + "/sub/wanted.dox") << "1";
  std::ofstream(documents + "/other.dox") << "2";
  std::ofstream(documents + "/.wanted.dox.ABC.tmp") << "a write in progress";

  auto query = make<MetadataQuery>();
  query->setSearchScopes({MetadataQuery::kUbiquitousDocumentsScope});
  query->setPredicate(MetadataItem::kItemFSNameKey, Value("wanted.dox"));
  int finished = 0, updates = 0;
  NotificationCenter::defaultCenter().addObserver(&observer, MetadataQuery::kDidFinishGatheringNotification,
                                                  [&](const Notification &) { ++finished; });
  NotificationCenter::defaultCenter().addObserver(&observer, MetadataQuery::kDidUpdateNotification,
                                                  [&](const Notification &) { ++updates; });
  ASSERT_TRUE(query->startQuery());
  EXPECT_FALSE(query->startQuery());
  EXPECT_TRUE(query->isGathering());
  ASSERT_TRUE(runUntil([&] { return finished == 1; }));
  ASSERT_EQ(query->resultCount(), 1u);
  EXPECT_EQ(query->resultAtIndex(0)->valueForAttribute(MetadataItem::kItemURLKey).stringValue(),
            documents + "/sub/wanted.dox");

  // Another program adds a matching document: an update; one that does not match: none.
  auto other = document(documents + "/wanted.dox");
  other->text = "3";
  ASSERT_TRUE(save(other, documents + "/wanted.dox", Document::SaveOperation::ForCreating));
  ASSERT_TRUE(runUntil([&] { return updates == 1; }));
  EXPECT_EQ(query->resultCount(), 2u);
  std::ofstream(documents + "/unrelated.dox") << "4";
  settle();
  EXPECT_EQ(updates, 1);

  // Held back while updates are disabled, delivered when enabled; none after the stop.
  query->disableUpdates();
  std::filesystem::remove(documents + "/wanted.dox");
  settle();
  EXPECT_EQ(updates, 1);
  query->enableUpdates();
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(query->resultCount(), 1u);
  query->stopQuery();
  std::ofstream(documents + "/wanted.dox") << "5";
  settle();
  EXPECT_EQ(updates, 2);
}

} // namespace
