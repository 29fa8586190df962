// The bundle that the build makes: its resource files read back, and it holds the built-in
// theme pack and the pictures the clock faces load by name.
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/PropertyList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The tests append paths that begin with a slash, so this names the bundle's directory without
// needing one at its end.
const std::string kBundle = LARKWAVE_BUNDLE_DIR;

TEST(BundleTest, StringsTableParsesWhole) {
  std::optional<Data> bytes = FileManager::readData(kBundle + "/Localizable.strings");
  // This has to stop the test, since the optional is dereferenced below and doing that while it is
  // empty is undefined.
  ASSERT_TRUE(bytes);
  std::map<std::string, std::string> table;
  std::string error;
  // The raw bytes are decoded to text before parsing; the parser fills the table and the error
  // text, which is printed only if parsing fails.
  ASSERT_TRUE(Localization::parse(Localization::decodeText(*bytes), table, &error)) << error;
  // Indexing the map inserts an empty string for an absent key, so a lost entry shows up as a
  // mismatch with the expected text.
  EXPECT_EQ(table["MAIN_SONG_TITLE_NONE"], "No song information");
  // Keys used as formats carry the conversion their callers fill in.
  EXPECT_EQ(table["ADDALARM_DEFAULT_ALARMNAME"], "Alarm %d");
  EXPECT_EQ(table["SLEEPTIMER_TABLEVIEW_CELL_DEFAULT_TIME_REMAIN"], "Time left %@");
}

TEST(BundleTest, PropertyListsRead) {
  std::optional<Value> info = readPropertyListFile(kBundle + "/Info.plist");
  // The && tests the optional before looking inside it, and the assertion ends the test before the
  // lookups below could use an empty one.
  ASSERT_TRUE(info && info->isDictionary());
  // Only a non-empty version is required, so raising the version number does not break the test.
  EXPECT_FALSE(info->get("CFBundleVersion").stringValue().empty());
  EXPECT_EQ(info->get("CFBundleDisplayName"), Value("Larkwave"));

  std::optional<Value> settings = readPropertyListFile(kBundle + "/BuildSettings.plist");
  ASSERT_TRUE(settings && settings->isDictionary());
  EXPECT_EQ(settings->get("ObjectStoreEndpoint"), Value(""))
      << "the default store is the bundle's own folder";
  EXPECT_FALSE(settings->has("ObjectStoreSecretAccessKey")) << "no secret is shipped";
}

TEST(BundleTest, PicturesAndPacksArePresent) {
  const char *files[] = {"Default.png",
                         "Default@2x.png",
                         "theme/theme_01.zip",
                         "images/common/transparent.png",
                         "images/analogclock/clock_hour.png",
                         "images/analogclock/clock_second_shadow@2x.png",
                         "images/analogclock/icon_pm.png",
                         "images/flipclock/flip_dot.png",
                         "images/flipclock/y_2010.png",
                         "images/flipclock/y_2020@2x.png",
                         "images/flipclock/w_06@2x.png",
                         "images/flipclock/d_31@2x.png",
                         "images/alarmflip/m_59@2x.png",
                         "images/alarmflip/am.png"};
  // A failed expectation lets the loop go on, so one run names every absent file.
  for (const char *f : files)
    EXPECT_TRUE(FileManager::fileExists(kBundle + "/" + f)) << f;
  bool isDirectory = false;
  // The call sets the flag before && reads it, so a plain file of that name fails too.
  EXPECT_TRUE(FileManager::fileExists(kBundle + "/objects/larkwave", &isDirectory) && isDirectory);
}

} // namespace
