#include "SandboxFixture.h"

#include "Platform/base/Sandbox.h"

#include "Classes/core/SettingUpdater.h"
#include "Platform/base/FileManager.h"

namespace {

class SettingUpdaterSoundsTest : public SandboxFixture {
protected:
  std::string oldFolder() const { return Sandbox::documentsDirectory() + "/data/alarmbasic"; }
  std::string newFolder() const { return caches() + "/data/alarmbasic"; }
};

TEST_F(SettingUpdaterSoundsTest, OldSoundsAreCopiedOnlyWhileTheCacheHoldsAtMostOne) {
  struct Case {
    const char *what;
    std::vector<std::string> old, present;
    std::vector<std::string> expected; // afterwards in the cache
  } cases[] = {
      {"nothing cached yet", {"A_01.m4a", "B_01.m4a"}, {}, {"A_01.m4a", "B_01.m4a"}},
      {"one cached file is kept", {"A_01.m4a", "B_01.m4a"}, {"A_01.m4a"}, {"A_01.m4a", "B_01.m4a"}},
      {"two cached files: no copy",
       {"A_01.m4a", "B_01.m4a", "B_02.m4a"},
       {"A_01.m4a", "A_02.m4a"},
       {"A_01.m4a", "A_02.m4a"}},
      {"no old folder", {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Sandbox::documentsDirectory() + "/data");
    std::filesystem::remove_all(caches() + "/data");
    for (const auto &n : c.old)
      writeFile(oldFolder() + "/" + n, "old " + n);
    for (const auto &n : c.present)
      writeFile(newFolder() + "/" + n, "cached " + n);
    SettingUpdater::isHaveBasicSoundInDocumentFolder();
    auto now = FileManager::contentsOfDirectory(newFolder());
    EXPECT_EQ(now.value_or(std::vector<std::string>{}), c.expected);
    for (const auto &n : c.present)
      EXPECT_EQ(readFile(newFolder() + "/" + n), "cached " + n);
    for (const auto &n : c.expected) {
      if (std::find(c.present.begin(), c.present.end(), n) == c.present.end()) {
        EXPECT_EQ(readFile(newFolder() + "/" + n), "old " + n);
      }
    }
  }
  // An empty old folder copies nothing.
  std::filesystem::remove_all(caches() + "/data");
  std::filesystem::remove_all(Sandbox::documentsDirectory() + "/data");
  FileManager::createDirectory(oldFolder(), true);
  SettingUpdater::isHaveBasicSoundInDocumentFolder();
  EXPECT_FALSE(FileManager::fileExists(newFolder()));
}

} // namespace
