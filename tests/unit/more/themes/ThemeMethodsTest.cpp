/*
 * Checks how a theme pack becomes a folder on disk and how the look-ups read that folder's layout
 * lists. Each test has its own temporary home; a pack is installed from the bundle with
 * updateThemeWithFileName, or writeTheme lays a folder out by hand. The image manager is one
 * shared instance that answers from the lists it last loaded, so a test reloads it after changing
 * files or the useCurrentThemeID setting and before looking anything up. The cases run from
 * install, repair and retry to the line format, refused paths and the index number.
 */
#include "Classes/more/themes/ThemeMethods.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Image.h"

#include "ZipMaker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Relative to the bundle, and also to the caches folder, where the copy of the pack lands.
const char *const kPack = "theme/theme_01.zip";

// Gives each test a new home directory together with the built bundle, so that an install always
// starts without a theme folder.
class ThemeStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = makeTempDir("lw-theme");
    ASSERT_FALSE(home.empty());
    ASSERT_TRUE(Sandbox::setHome(home));
    Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
    // Asked for after setHome, so that the path belongs to this test's home.
    caches = Sandbox::cachesDirectory();
  }
  void TearDown() override {
    // One test points the bundle path at a broken bundle; without this the tests after it could
    // start from there.
    Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
    std::error_code ec;
    // The overload with an error code does not throw, so a failed clean-up cannot end the run.
    fs::remove_all(home, ec);
  }
  // Installs a theme folder by hand and makes it current.
  void writeTheme(const std::string &id, const std::string &portrait, const std::string *landscape) {
    writeFile(fs::path(caches) / "theme" / id / "portrait" / "datalist.txt", portrait);
    // A null pointer leaves the file out, which is another case than a file with empty text.
    if (landscape)
      writeFile(fs::path(caches) / "theme" / id / "landscape" / "datalist.txt", *landscape);
    Settings::standard().set("useCurrentThemeID", Value(id));
    // Comes last: the setting names the folder that the reload reads, so files and setting must
    // both be in place.
    manager().reloadThemeImageData();
  }
  static ThemeImageManager &manager() { return *ThemeImageManager::defaultThemeImageManager(); }

  std::string home, caches;
};

TEST_F(ThemeStoreTest, BuiltInThemeIsInstalledOnce) {
  ASSERT_TRUE(fs::is_regular_file(std::string(LARKWAVE_BUNDLE_DIR) + "/" + kPack));
  EXPECT_EQ(ThemeMethods::currentThemeIndex(), 0u);

  // The first install also chooses the theme: the setting goes from nothing to theme_01 and the
  // index from 0 to 1.
  ThemeMethods::updateThemeWithFileName(kPack);
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_01"));
  EXPECT_EQ(ThemeMethods::currentThemeIndex(), 1u);
  fs::path list = fs::path(caches) / "theme/theme_01/portrait/datalist.txt";
  ASSERT_TRUE(fs::is_regular_file(list));
  EXPECT_TRUE(fs::is_regular_file(fs::path(caches) / "theme/theme_01/landscape/datalist.txt"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(caches) / kPack)) << "the copied pack stays";

  // A second launch neither unpacks an intact theme again nor touches the setting.
  std::string changed = readFile(list) + "\n";
  // The added newline marks the installed file. Unpacking again would bring back the pack's own
  // text, so finding the mark after the second call shows that nothing was unpacked.
  writeFile(list, changed);
  Settings::standard().set("useCurrentThemeID", Value("theme_02"));
  ThemeMethods::updateThemeWithFileName(kPack);
  EXPECT_EQ(readFile(list), changed);
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_02"));
}

// An installed built-in theme that lost a list or a picture is unpacked again at the next launch,
// and the current theme stays; a theme without its main screen's list shows the built-in one.
TEST_F(ThemeStoreTest, ADamagedThemeFallsBackToTheBuiltInPictures) {
  fs::path theme = fs::path(caches) / "theme/theme_01";
  // Each entry spoils a whole install in one way. The list and the picture cases leave the theme
  // folder standing, so a check for the folder alone would not notice them.
  const std::function<void()> damages[] = {
      [&] { fs::remove(theme / "portrait/datalist.txt"); },
      [&] { writeFile(theme / "landscape/datalist.txt", ""); },
      [&] {
        // Both sizes are spoiled, so that neither is left to serve in place of the other.
        for (const char *name : {"background.png", "background@2x.png"})
          writeFile(theme / "portrait" / name, "not a picture");
      },
      [&] { fs::remove_all(theme); },
      // A copy cut short: the picture's header is there, its end is not.
      [&] {
        for (const char *name : {"background.png", "background@2x.png"}) {
          std::string whole = readFile(theme / "portrait" / name);
          // Half of the bytes stay, so the file still opens like a picture. To count as damaged it
          // has to be read further than its header.
          writeFile(theme / "portrait" / name, whole.substr(0, whole.size() / 2));
        }
      },
  };
  for (const auto &damage : damages) {
    // Makes the theme whole at the start of each round, so that the kinds of damage are tried one
    // by one and do not add up.
    ThemeMethods::updateThemeWithFileName(kPack);
    ASSERT_TRUE(ThemeMethods::isInstalledThemeIntact("theme_01"));
    damage();
    EXPECT_FALSE(ThemeMethods::isInstalledThemeIntact("theme_01"));
    Settings::standard().set("useCurrentThemeID", Value("theme_01"));
    ThemeMethods::updateThemeWithFileName(kPack);
    EXPECT_TRUE(ThemeMethods::isInstalledThemeIntact("theme_01"));
    EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_01"));
    manager().reloadThemeImageData();
    // Loading through the manager's path asks more than that the file exists: the repaired picture
    // must also decode.
    EXPECT_NE(Image::imageWithContentsOfFile(manager().getPortraitImagePathWithUID("background")), nullptr);
    EXPECT_NE(Image::imageWithContentsOfFile(manager().getLandscapeImagePathWithUID("background")), nullptr);
  }

  // A downloaded theme whose main screen's list is gone.
  writeFile(fs::path(caches) / "theme/theme_02/landscape/datalist.txt", "background\t0 0 480 320\tx.png");
  Settings::standard().set("useCurrentThemeID", Value("theme_02"));
  manager().reloadThemeImageData();
  // The fallback leaves the choice alone: the id stays theme_02 while the pictures come from
  // theme_01. It covers landscape as well, although theme_02 has a list there that names a
  // background, so the two themes are not mixed.
  EXPECT_EQ(manager().themeID(), "theme_02");
  EXPECT_EQ(manager().getPortraitImagePathWithUID("background"),
            caches + "/theme/theme_01/portrait/background.png");
  EXPECT_EQ(manager().getLandscapeImagePathWithUID("background"),
            caches + "/theme/theme_01/landscape/background.png");
}

TEST_F(ThemeStoreTest, FailedInstallIsTriedAgainAtTheNextLaunch) {
  std::string brokenBundle = home + "/brokenbundle";
  // Placed where the bundle's real pack would be, so the install finds a file and fails at
  // unpacking it.
  writeFile(fs::path(brokenBundle) / kPack, "not a zip");
  Bundle::setMainBundlePath(brokenBundle);
  ThemeMethods::updateThemeWithFileName(kPack);
  EXPECT_TRUE(Settings::standard().get("useCurrentThemeID").isNil());
  // After a good install the copied pack stays; after a failed one it is gone and the setting is
  // still nil, so the next launch begins from nothing.
  EXPECT_FALSE(fs::exists(fs::path(caches) / kPack));

  Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
  ThemeMethods::updateThemeWithFileName(kPack);
  EXPECT_EQ(Settings::standard().get("useCurrentThemeID"), Value("theme_01"));
}

// The shipped pack: every picture and folder its lists name exists after the install, and the
// two screens get their own backgrounds.
TEST_F(ThemeStoreTest, BuiltInPackAnswersTheScreensLookUps) {
  ThemeMethods::updateThemeWithFileName(kPack);
  manager().reloadThemeImageData();
  EXPECT_EQ(manager().themeID(), "theme_01");

  for (const Value *list : {&manager().portraitDataList(), &manager().landscapeDataList()}) {
    // An empty list would pass the loop below without checking a single entry.
    ASSERT_GT(list->count(), 0u);
    // The names in a list are relative to the root of all themes and contain the theme's own
    // folder, as in theme_x/portrait/flip_clock.
    for (const Value &entry : list->arrayRef())
      EXPECT_TRUE(fs::exists(caches + "/theme/" + entry["themeImage"].stringValue())) << entry.description();
  }
  const char *portraitUIDs[] = {"background",   "btn_setting",     "btn_channel",     "btn_power",
                                "btn_power_on", "btn_alarm",       "btn_alarm_on",    "img_alarm_on",
                                "btn_radio",    "img_radio_on",    "btn_sleep",       "img_sleep_on",
                                "slide_volume", "slide_bright",    "slide_brightbar", "analog_clock",
                                "flip_clock",   "text_background", "text_channel",    "text_title"};
  for (const char *uid : portraitUIDs) {
    EXPECT_FALSE(manager().getPortraitImagePathWithUID(uid).empty()) << uid;
    // A uid that is not in the list gets a zero frame, so a width above 0 shows that a frame was
    // really read.
    EXPECT_GT(manager().getPortraitCGRectWithUID(uid).width(), 0) << uid;
  }
  const char *landscapeUIDs[] = {"background",  "analog_clock",   "text_background", "text_channel",
                                 "btn_station", "btn_station_on", "btn_title",       "btn_title_on"};
  for (const char *uid : landscapeUIDs)
    EXPECT_FALSE(manager().getLandscapeImagePathWithUID(uid).empty()) << uid;

  EXPECT_EQ(manager().getPortraitCGRectWithUID("background"), rectMake(0, 0, 320, 480));
  EXPECT_EQ(manager().getLandscapeCGRectWithUID("background"), rectMake(0, 0, 480, 320));
  EXPECT_EQ(manager().getPortraitImagePathWithUID("background"),
            caches + "/theme/theme_01/portrait/background.png");
  // 3 and 4 are the orientations that read the landscape list.
  for (int o : {3, 4})
    EXPECT_EQ(manager().getCGRectWithUID_interfaceOrientation("background", o), rectMake(0, 0, 480, 320))
        << o;
  // Every other value tried, 0 and 5 included, falls to the portrait list.
  for (int o : {0, 1, 2, 5})
    EXPECT_EQ(manager().getImagePathWithUID_interfaceOrientation("background", o),
              caches + "/theme/theme_01/portrait/background.png")
        << o;
}

TEST_F(ThemeStoreTest, LayoutLinesFollowTheListFormat) {
  // Lines separated by LF, CR, U+2028 and U+0085; a CR LF pair makes an empty line in between.
  std::string portrait = "dup\t1 2 3 4\tt/first.png\n"
                         "dup\t9 9 9 9\tt/second.png\r"
                         "four\t5 6 7 8\tignored.png\tt/last.png\xE2\x80\xA8"
                         "two\t10 20 30 40\r\n"
                         "gap\t1  2 3 4\tt/gap.png\xC2\x85"
                         "short\t7 8\tt/short.png\n"
                         "word\n"
                         "flip_clock\t0 136 320 160\ttheme_x/portrait/flip_clock\n"
                         "hms_flipclock\t3 50 200 80\tt/hms.png\n";
  // The same uid as in the portrait list but with another frame and the same picture, so an answer
  // from the wrong list shows in the numbers.
  std::string landscape = "hms_flipclock\t4 60 210 90\tt/hms.png";
  writeTheme("theme_x", portrait, &landscape);

  // An empty image stands for an empty answer; other names are expected behind the theme root.
  struct Row {
    const char *uid;
    Rect frame;
    std::string image;
  } rows[] = {
      {"dup", rectMake(1, 2, 3, 4), "t/first.png"},
      {"four", rectMake(5, 6, 7, 8), "t/last.png"},
      {"two", rectMake(10, 20, 30, 40), "10 20 30 40"},
      {"gap", rectMake(1, 0, 2, 3), "t/gap.png"},
      {"short", rectMake(7, 8, 0, 0), "t/short.png"},
      {"flip_clock", rectMake(0, 136, 320, 160), "theme_x/portrait/flip_clock"},
      {"word", Rect::zero(), ""},
      {"missing", Rect::zero(), ""},
  };
  // The first line of a repeated uid wins. The frame is the second field and the picture the last
  // one, so a line of two fields gives its frame text as the picture name. In "gap" the double
  // space makes an empty part that reads as 0: 1, empty, 2, 3 become (1, 0, 2, 3) and the 4 is
  // dropped. Numbers that are missing, as in "short", are 0.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.uid);
    EXPECT_EQ(manager().getPortraitCGRectWithUID(r.uid), r.frame);
    EXPECT_EQ(manager().getPortraitImagePathWithUID(r.uid),
              r.image.empty() ? "" : caches + "/theme/" + r.image);
  }
  EXPECT_EQ(manager().getLandscapeCGRectWithUID("dup"), Rect::zero()) << "the lists are apart";

  // The frame of "hms_flipclock" by orientation has a fixed y; the one-list look-ups do not.
  EXPECT_EQ(manager().getPortraitCGRectWithUID("hms_flipclock"), rectMake(3, 50, 200, 80));
  // The y from the list is replaced, 50 by 136 here and 60 by 127 in landscape, while x, width and
  // height stay as listed.
  EXPECT_EQ(manager().getCGRectWithUID_interfaceOrientation("hms_flipclock", 1), rectMake(3, 136, 200, 80));
  EXPECT_EQ(manager().getLandscapeCGRectWithUID("hms_flipclock"), rectMake(4, 60, 210, 90));
  EXPECT_EQ(
      manager().getCGRectWithUID_interfaceOrientation("hms_flipclock", InterfaceOrientation::LandscapeLeft),
      rectMake(4, 127, 210, 90));
}

TEST_F(ThemeStoreTest, MissingListsAndUnsafeNamesGiveNothing) {
  writeTheme("theme_y",
             "background\t0 0 320 480\ttheme_y/portrait/bg.png\n"
             "escape\t0 0 1 1\t../../../etc/passwd\n"
             "rooted\t0 0 1 1\t/etc/passwd",
             nullptr);
  EXPECT_EQ(manager().landscapeDataList().count(), 0u) << "no landscape file";
  EXPECT_EQ(manager().getPortraitCGRectWithUID("background"), rectMake(0, 0, 320, 480));
  EXPECT_EQ(manager().getPortraitImagePathWithUID("escape"), "");
  EXPECT_EQ(manager().getPortraitImagePathWithUID("rooted"), "");
  // The frame of a refused picture is still answered: the refusal lies in the path look-up and
  // does not drop the line.
  EXPECT_EQ(manager().getPortraitCGRectWithUID("escape"), rectMake(0, 0, 1, 1));

  // An id naming a folder outside the theme root loads nothing; so does no id at all.
  writeFile(fs::path(caches) / "outside/portrait/datalist.txt", "background\t0 0 1 1\tx.png");
  for (Value id : {Value("../outside"), Value()}) {
    Settings::standard().set("useCurrentThemeID", id);
    manager().reloadThemeImageData();
    // The lists of theme_y were loaded before this loop, so a count of 0 also shows that a reload
    // which finds nothing clears the old lists.
    EXPECT_EQ(manager().portraitDataList().count(), 0u) << id.description();
    EXPECT_EQ(manager().getPortraitCGRectWithUID("background"), Rect::zero());
  }
  // The nil setting came last in the loop, and the manager gives it as an empty id.
  EXPECT_EQ(manager().themeID(), "");
}

TEST_F(ThemeStoreTest, ThemeIndexIsTheNumberAfterTheLastUnderscore) {
  struct Case {
    Value id;
    unsigned index;
  } cases[] = {{Value("theme_01"), 1},
               {Value("theme_02"), 2},
               {Value("theme_02_ipad"), 0},
               {Value("theme_12x"), 12},
               {Value("theme_-1"), 0},
               {Value(""), 0},
               {Value(), 0},
               {Value(7), 0}};
  // Digits count from the last underscore up to the first other character: "theme_12x" gives 12,
  // while "theme_02_ipad" is read at "ipad" and gives 0. A minus sign is no digit, and a value
  // that is not a string, such as 7, gives 0 too.
  for (const Case &c : cases) {
    Settings::standard().set("useCurrentThemeID", c.id);
    EXPECT_EQ(ThemeMethods::currentThemeIndex(), c.index) << c.id.description();
  }
}

} // namespace
