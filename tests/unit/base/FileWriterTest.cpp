#include "Platform/base/FileWriter.h"
#include "SandboxFixture.h"
#include "WriterStallKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

Data bytes(const std::string &text) { return Data(text.begin(), text.end()); }

class FileWriterTest : public ::testing::Test {
protected:
  void SetUp() override { dir = makeTempDir("lw-file-writer"); }
  void TearDown() override {
    FileWriter::shared().waitUntilWritten(300);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string dir;
};

TEST_F(FileWriterTest, ABurstHandedWhileTheDiskStallsIsWrittenOnceWithTheNewest) {
  FileWriter &writer = FileWriter::shared();
  std::string first = dir + "/first", kept = dir + "/kept";
  WriterStall stall;
  writer.write(first, stall.make("first"));
  stall.waitEntered();

  std::atomic<int> made{0};
  std::string newest;
  for (int i = 0; i < 20; ++i) {
    std::string text = "version " + std::to_string(i);
    newest = text;
    writer.write(kept, [&made, text]() -> std::optional<Data> {
      ++made;
      return bytes(text);
    });
  }
  EXPECT_TRUE(writer.isPending(kept));
  EXPECT_FALSE(writer.waitUntilWritten(0)) << "the stalled write is still under way";
  stall.release();
  ASSERT_TRUE(writer.waitUntilWritten(300));
  EXPECT_EQ(made.load(), 1) << "the burst became one write";
  EXPECT_EQ(readFile(kept), newest);
  EXPECT_EQ(readFile(first), "first");
  EXPECT_FALSE(writer.isPending(kept));
}

TEST_F(FileWriterTest, AWriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  std::string path = dir + "/file";
  ASSERT_TRUE(FileWriter::writeDurably(path, bytes("old and longer")));
  ASSERT_TRUE(FileWriter::writeDurably(path, bytes("new")));
  EXPECT_EQ(readFile(path), "new");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // One that cannot be put in place (a folder stands at its name) says so and leaves all as it was.
  std::filesystem::create_directory(dir + "/folder");
  std::string error;
  EXPECT_FALSE(FileWriter::writeDurably(dir + "/folder", bytes("x"), &error));
  EXPECT_NE(error.find(dir + "/folder"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/folder"));
  EXPECT_FALSE(FileWriter::writeDurably(dir + "/missing/file", bytes("x")));
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir))
    ++entries;
  EXPECT_EQ(entries, 2) << "only the file and the folder";
}

// A process killed in the middle of its writes leaves the file old or new, never torn.
TEST(FileWriterKillTest, AProcessKilledWhileWritingLeavesTheOldFileOrTheNew) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs the test again from its start: it writes in the folder this process made.
  const char *given = std::getenv("LW_FILE_WRITER_TEST_DIR");
  std::string dir = given ? given : makeTempDir("lw-file-writer-kill");
  ::setenv("LW_FILE_WRITER_TEST_DIR", dir.c_str(), 1);
  std::string path = dir + "/file";
  const size_t size = 1 << 20;
  Data a(size, 'a'), b(size, 'b');
  ASSERT_TRUE(FileWriter::writeDurably(path, a));
  EXPECT_EXIT(
      {
        // The folders the child's own start made go first: nothing takes them down after.
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(std::getenv("HOME")).parent_path(), ec);
        // Killed at a moment of its own, while the writes go on.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          ::raise(SIGKILL);
        }).detach();
        for (int i = 0;; ++i)
          FileWriter::writeDurably(path, i % 2 ? a : b);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  ::unsetenv("LW_FILE_WRITER_TEST_DIR");
  std::string left = readFile(path);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_EQ(left.size(), size);
  EXPECT_TRUE(left == std::string(size, 'a') || left == std::string(size, 'b'));
}

} // namespace
