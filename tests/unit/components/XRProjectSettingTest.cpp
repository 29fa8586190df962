/*
 * Checks the static helpers of XRProjectSetting and its neighbours against a sandboxed home folder
 * and a device profile chosen by the test. The table-driven tests walk a list of cases, install a
 * profile where the helper reads the device, and name the row with SCOPED_TRACE so that a failure
 * can be placed. The others write files, draw images or unpack archives and then inspect the
 * result, including the lines left in the log. Device, Log, BuildSettings and Application are
 * reached through shared state, so a step sees what earlier steps in the same test left there.
 */
#include "SandboxFixture.h"

#include "Platform/device/Device.h"
#include "Platform/base/Log.h"

#include "ZipMaker.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Locale.h"
#include "Platform/base/PropertyList.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/host/Host.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"
#include "XRProjectSetting/Components/CommonMethods.h"
#include "XRProjectSetting/Components/NSDictionaryMethods.h"
#include "XRProjectSetting/Components/QuorvelMethods.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cairo.h>

#include <cmath>
#include <set>

namespace {

using XR = XRProjectSetting;

class UtilityLibraryTest : public SandboxFixture {
protected:
  // Each call starts from a default DeviceProfile, so a field changed for one row of a table does
  // not leak into the next. The callback edits the profile before it is installed, and apply()
  // comes after setProfile() so that it works on the new one.
  void useProfile(const std::function<void(DeviceProfile &)> &change) {
    DeviceProfile p;
    change(p);
    Device::current().setProfile(p);
    Device::current().apply();
  }
};

// The tolerance of 1e-9 absorbs rounding in the division by 255 but is far below one 8-bit step
// (about 0.0039), so a channel that is off by one still fails.
void expectColor(const Color &c, double r, double g, double b, double a) {
  EXPECT_NEAR(c.r, r, 1e-9);
  EXPECT_NEAR(c.g, g, 1e-9);
  EXPECT_NEAR(c.b, b, 1e-9);
  EXPECT_NEAR(c.a, a, 1e-9);
}

// The first row shows that surrounding white space is dropped before the digits are read: "
// ff8000\n" gives ff, 80 and 00, that is 1.0, 128/255 and 0. The last row is six bytes but only
// three characters in UTF-8, and has to give black too.
TEST_F(UtilityLibraryTest, HexColoursReadSixDigitsAndGiveBlackOtherwise) {
  struct Case {
    const char *text;
    double r, g, b;
  } cases[] = {
      {" ff8000\n", 1.0, 128 / 255.0, 0},
      {"313131", 49 / 255.0, 49 / 255.0, 49 / 255.0},
      {"ffe8afXYZ", 1.0, 232 / 255.0, 175 / 255.0}, // only the first six characters count
      {"aBcDeF", 0xab / 255.0, 0xcd / 255.0, 0xef / 255.0},
      // Text shorter than six characters, a "#", or anything but hex digits: black.
      {"", 0, 0, 0},
      {"fff", 0, 0, 0},
      {"ff80", 0, 0, 0},
      {"#ff8000", 0, 0, 0},
      {"gg0000", 0, 0, 0},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    expectColor(XR::xrCommonHexColor(c.text), c.r, c.g, c.b, 1.0);
    // The alpha passed in is kept even when the text is malformed: "fff" gives black at 0.6, not
    // opaque black.
    expectColor(XR::xrCommonHexColor_alpha(c.text, 0.6), c.r, c.g, c.b, 0.6);
  }
}

// The row "10.2" makes sure that the whole number before the dot is read: taking only the first
// digit would give 1 and answer false for version 4 or later. An empty version counts as 0.
TEST_F(UtilityLibraryTest, VersionsCompareTheMajorNumber) {
  struct Case {
    const char *version;
    int major;
    bool is4OrLater;
  } cases[] = {{"3.1.3", 3, false}, {"4.3.5", 4, true}, {"5.0", 5, true},
               {"5.1", 5, true},    {"10.2", 10, true}, {"", 0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    useProfile([&](DeviceProfile &p) { p.systemVersion = c.version; });
    EXPECT_EQ(XR::xrCommonCurrentiOSVersion(), c.major);
    EXPECT_EQ(BaseCommon::checkCurrentiOSis4Version(), c.is4OrLater);
  }
}

// The iPod touch row has the Phone idiom yet is expected not to be an iPhone, so the idiom alone
// cannot answer that question, while "iPhone Simulator" does count as one. A machine without a
// known name, such as iPad3,1, gives an empty string.
TEST_F(UtilityLibraryTest, DeviceModelQuestions) {
  struct Case {
    const char *model, *machine, *name;
    bool overiPhone4, isPhone, isPad;
  } cases[] = {
      {"iPhone", "iPhone2,1", "iPhone 3GS", false, true, false},
      {"iPhone", "iPhone3,1", "iPhone 4", true, true, false},
      {"iPhone", "iPhone4,1", "iPhone 4S", true, true, false},
      {"iPhone Simulator", "i386", "iPhone Simulator", false, true, false},
      {"iPod touch", "iPod4,1", "iPod 4rd Gen", false, false, false},
      {"iPad", "iPad2,1", "iPad 2(WiFi)", false, false, true},
      {"iPad", "iPad3,1", "", false, false, true},
      {"iPhone", "iPhone5,1", "", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.machine);
    useProfile([&](DeviceProfile &p) {
      p.model = c.model;
      p.machine = c.machine;
      // The idiom is derived from the expected isPad column, so a new row needs no column of its
      // own for it.
      p.idiom = c.isPad ? DeviceIdiom::Pad : DeviceIdiom::Phone;
    });
    EXPECT_EQ(XR::xrCommonDeviceGetMachineName(), c.name);
    EXPECT_EQ(XR::xrCommonCurrentDeviceIsOveriPhone4(), c.overiPhone4);
    EXPECT_EQ(XR::xrCommonCurrentDeviceIsiPhone(), c.isPhone);
    EXPECT_EQ(CommonMethods::deviceCheckCurrentDeviceisiPad(), c.isPad);
  }
}

// The region is taken from the fourth and fifth characters: "de_DE" has DE there, while
// "zh_Hans_CN" has "Ha", which names no country. The preferred language is set to Korean in each
// row to show that the name comes out in English regardless.
TEST_F(UtilityLibraryTest, CountryNameReadsTheRegionInEnglish) {
  struct Case {
    const char *locale, *name;
  } cases[] = {{"de_DE", "Germany"},
               {"en_US", "United States"},
               {"fr_FR", "France"},
               // No region at positions 4 and 5: an empty name, whatever the identifier holds.
               {"de", ""},
               {"", ""},
               {"en_U", ""},
               {"zh_Hans_CN", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.locale);
    useProfile([&](DeviceProfile &p) {
      p.locale = c.locale;
      p.languages = {"ko"};
    });
    EXPECT_EQ(XR::xrCommonCountryNameFromCountryCode(), c.name);
  }
  // The profile of the last row is still installed after the loop, which is where "ko" comes from.
  EXPECT_EQ(XR::xrCommonCurrentLanguage(), "ko");
}

TEST_F(UtilityLibraryTest, ShuffleKeepsTheElementsAndTheArgument) {
  EXPECT_EQ(XR::xrCommonShuffleWithArray(Value::array()), Value::array());
  EXPECT_EQ(XR::xrCommonShuffleWithArray(Value::array({"only"})), Value::array({"only"}));
  // A nil value is accepted and gives an empty array, not nil.
  EXPECT_EQ(XR::xrCommonShuffleWithArray(Value()), Value::array());

  Value list = Value::array();
  for (int i = 0; i < 20; ++i)
    list.append(i);
  // The copy is taken before any shuffling, because comparing the list only with itself could not
  // show that the helper had reordered its argument.
  Value before = list.copy();
  std::set<std::string> orders;
  for (int round = 0; round < 5; ++round) {
    Value shuffled = XR::xrCommonShuffleWithArray(list);
    EXPECT_FALSE(shuffled.identical(list));
    // Multisets ignore the order but count repeats, so an element that was dropped or doubled in
    // the shuffle shows up as a difference.
    std::multiset<int64_t> a, b;
    for (auto &v : shuffled.arrayRef())
      a.insert(v.intValue());
    for (auto &v : list.arrayRef())
      b.insert(v.intValue());
    EXPECT_EQ(a, b);
    orders.insert(shuffled.description());
  }
  EXPECT_EQ(list, before);
  EXPECT_GT(orders.size(), 1u); // 20! orders: five equal ones would mean no shuffling
}

TEST_F(UtilityLibraryTest, DictionaryHelpers) {
  Value d = Value::dictionary({{"E15B1E360E064660A900C73E78B3A98D", 1}, {"other", 2}});
  EXPECT_TRUE(XR::xrCommonIsHaveKey_dictionary("other", d));
  EXPECT_FALSE(XR::xrCommonIsHaveKey_dictionary("missing", d));
  // The array holds the text "other" as an element, not as a key, so the answer has to be false
  // for a value that is no dictionary.
  EXPECT_FALSE(XR::xrCommonIsHaveKey_dictionary("other", Value::array({"other"})));

  Value stored = Value::dictionary({{"k", "v"}});
  // The result of this write is left unchecked on purpose: it has to fail, since writing a
  // property list does not create the missing updater folder. The same write is asserted below
  // once the folder exists.
  writePropertyListFile(XR::xrCommonGetLibraryDirectory() + "/updater/updaterstatus", stored);
  EXPECT_TRUE(NSDictionaryMethods::getReadToFileWithDirectory_withFile("updater", "updaterstatus").isNil())
      << "the folder was missing, so nothing was written";
  FileManager::createDirectory(XR::xrCommonGetLibraryDirectory() + "/updater", true);
  ASSERT_TRUE(writePropertyListFile(XR::xrCommonGetLibraryDirectory() + "/updater/updaterstatus", stored));
  ASSERT_TRUE(writePropertyListFile(XR::xrCommonGetLibraryDirectory() + "/top", Value::array({1})));
  EXPECT_EQ(NSDictionaryMethods::getReadToFileWithDirectory_withFile("updater", "updaterstatus"), stored);
  EXPECT_TRUE(
      NSDictionaryMethods::getReadToFileWithDirectory_withFile("", "top").isNil()); // not a dictionary
  EXPECT_TRUE(NSDictionaryMethods::getReadToFileWithDirectory_withFile("", "none").isNil());
}

// The folder helper reports failure through the log, so the log is checked to be empty after the
// good call; the single line found later then belongs to the failing one.
TEST_F(UtilityLibraryTest, DirectoriesAndFolderCreation) {
  EXPECT_EQ(XR::xrCommonGetLibraryDirectory(), home + "/Library");
  EXPECT_EQ(XR::xrCommonGetDocumentDirectory(), home + "/Documents");
  EXPECT_EQ(XR::xrCommonGetLibraryCacheDirectory(), home + "/Library/Caches");
  XR::xrCommonCreateDirectoryInLibraryCacheWithName("theme/images");
  EXPECT_TRUE(FileManager::fileExists(caches() + "/theme/images"));
  EXPECT_TRUE(Log::last(0).empty());
  // A plain file where the parent folder should be makes the creation fail.
  writeFile(caches() + "/blocked", "a file");
  XR::xrCommonCreateDirectoryInLibraryCacheWithName("blocked/inside");
  auto lines = Log::last(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Can't Create Folder : " + caches() + "/blocked/inside");
}

TEST_F(UtilityLibraryTest, BundleTextsAndReviewPage) {
  Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
  EXPECT_EQ(XR::xrCommonCurrentAppVersion(), "Ver " + Bundle::infoValue("CFBundleVersion").stringValue());
  EXPECT_EQ(XR::xrCommonCurrentDisplayAppName(), "Larkwave");

  BuildSettings::set(Value::dictionary({{"ReviewPageHost", "reviews.example"}}));
  EXPECT_EQ(QuorvelMethods::reviewPageAddressWithAppID("123456"),
            "itms-apps://reviews.example/WebObjects/MZStore.woa/wa/"
            "viewContentsUserReviews?type=Purple+Software&id=123456");
  // Forgets addresses opened earlier, so that exactly one is expected after the call below.
  Application::shared().resetForTesting();
  XR::xrQuorvelGoAppStoreReviewWithAppID("123456");
  auto opened = Application::shared().openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QuorvelMethods::reviewPageAddressWithAppID("123456"));
  // Takes the host override away again, after which the address falls back to the default host.
  // The rfind with position 0 below is a prefix test.
  BuildSettings::set(Value::dictionary());
  EXPECT_EQ(QuorvelMethods::reviewPageAddressWithAppID("1").rfind("itms-apps://store.larkwave.example/", 0),
            0u);
}

TEST_F(UtilityLibraryTest, RotatedImageTurnsClockwiseInItsBoundingBox) {
  // 40 x 20 points: the left half red, the right half blue.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 20, 20);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 20, 0, 20, 20);
  cairo_fill(cr);
  cairo_destroy(cr);
  auto image = Image::imageWithSurface(surface);
  // Gives up the test's own reference; the image has to stay usable without it.
  cairo_surface_destroy(surface);
  ASSERT_TRUE(image);

  // A quarter turn clockwise: 20 x 40, the left half now on top.
  auto turned = XR::xrCommonImageRotateByDegrees_withImg(90, image);
  ASSERT_TRUE(turned);
  EXPECT_DOUBLE_EQ(turned->size().width, 20);
  EXPECT_DOUBLE_EQ(turned->size().height, 40);
  uint8_t px[4];
  // The two points sampled are the centres of the 20 x 20 halves, clear of blended edges. Red at
  // (10, 10) and blue at (10, 30) prove the direction: a counterclockwise turn would swap them.
  turned->pixelAt(10, 10, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[2], 0);
  turned->pixelAt(10, 30, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 255);
  EXPECT_FALSE(image->size().width == turned->size().width);

  // An eighth turn: the bounding box grows, its corners stay clear.
  auto diagonal =
      XR::xrCommonImageRotateByDegrees_withImg(45, Image::imageWithColor(0, 1, 0, 1, Size{10, 10}));
  ASSERT_TRUE(diagonal);
  // The diagonal of a 10 x 10 square is about 14.14, and the tolerance of 1 lets the size be
  // rounded to whole pixels, 14 or 15.
  EXPECT_NEAR(diagonal->size().width, 10 * std::sqrt(2.0), 1);
  diagonal->pixelAt(0, 0, px);
  EXPECT_EQ(px[3], 0);
  diagonal->pixelAt(7, 7, px);
  EXPECT_EQ(px[1], 255);
  EXPECT_FALSE(XR::xrCommonImageRotateByDegrees_withImg(90, nullptr));
}

TEST_F(UtilityLibraryTest, ViewTransformTurnsByDegrees) {
  auto view = make<View>();
  view->initWithFrame(Rect{0, 0, 10, 10});
  AffineTransform t = XR::xrCommonViewRotatedByDegrees_withView(90, view);
  EXPECT_NEAR(t.a, 0, 1e-12);
  EXPECT_NEAR(t.b, 1, 1e-12);
  view->setTransform(t);
  AffineTransform half = XR::xrCommonViewRotatedByDegrees_withView(90, view);
  EXPECT_NEAR(half.a, -1, 1e-12); // turned on from the view's current transform
  // Without a view the result is all zeros, which is not the identity transform (a and d would be
  // 1), so a caller must not set it on a view unchecked.
  AffineTransform none = XR::xrCommonViewRotatedByDegrees_withView(90, nullptr);
  EXPECT_EQ(none, (AffineTransform{0, 0, 0, 0, 0, 0}));
}

TEST_F(UtilityLibraryTest, CaptureFillsTheScreenSizeBlackUnderTheView) {
  auto view = make<View>();
  view->initWithFrame(Rect{0, 0, 100, 100});
  view->setBackgroundColor(Color::clear());
  auto square = make<View>();
  square->initWithFrame(Rect{10, 10, 20, 20});
  square->setBackgroundColor(Color::red());
  view->addSubview(square);
  auto image = XR::xrCommonCaptureView(view);
  ASSERT_TRUE(image);
  Size screen = Screen::mainScreen()->bounds().size;
  EXPECT_DOUBLE_EQ(image->size().width, screen.width);
  EXPECT_DOUBLE_EQ(image->size().height, screen.height);
  // pixelAt counts pixels while the frames are in points, hence the factor. At scale 2 the point
  // (20, 20) is pixel (40, 40), inside the red square that spans 10 to 30 points; (2, 2) lies in
  // the view but beside the square, where the clear background must show opaque black.
  double s = image->scale();
  uint8_t px[4];
  image->pixelAt(int(2 * s), int(2 * s), px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[3], 255);
  image->pixelAt(int(20 * s), int(20 * s), px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  image->pixelAt(int(200 * s), int(300 * s), px); // outside the view: black
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[3], 255);
}

TEST_F(UtilityLibraryTest, UnzipOverwritesAndRefusesBrokenOrHostileArchives) {
  std::string dest = caches() + "/data";
  std::string zip = home + "/pack.zip";

  // A missing archive: NO and no log line.
  EXPECT_FALSE(XR::xrOpenSourceUnCompressWithExistPath_unDirectoryPath(home + "/none.zip", dest));
  EXPECT_TRUE(Log::last(0).empty());

  // Not a zip: NO with the open failure logged.
  writeFile(zip, "this is no zip archive");
  EXPECT_FALSE(XR::xrOpenSourceUnCompressWithExistPath_unDirectoryPath(zip, dest));
  ASSERT_EQ(Log::last(0).size(), 1u);
  EXPECT_EQ(Log::last(0)[0], "Failure To Open Archive: " + zip);

  // A good pack unpacks over existing files and stays where it was.
  writeFile(dest + "/alarmbasic/A_01.m4a", "old");
  ASSERT_TRUE(
      makeZip(zip, {{"alarmbasic/", ""}, {"alarmbasic/A_01.m4a", "new sound"}, {"channelListData", "list"}}));
  EXPECT_TRUE(XR::xrOpenSourceUnCompressWithExistPath_unDirectoryPath(zip, dest));
  EXPECT_EQ(readFile(dest + "/alarmbasic/A_01.m4a"), "new sound");
  EXPECT_EQ(readFile(dest + "/channelListData"), "list");
  EXPECT_TRUE(FileManager::fileExists(zip));

  // Entries that would land outside the folder: the whole archive is refused.
  struct Case {
    const char *what;
    ZipEntry bad;
  } cases[] = {
      {"absolute", {"/tmp/larkwave-escape", "x"}},
      {"dot-dot", {"alarmbasic/../../escape", "x"}},
      {"backslash dot-dot", {"..\\escape", "x"}},
      {"symbolic link", {"alarmbasic/link", "/etc/passwd", 0120777}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every refused archive logs one line, so without clearing the log the count of one below
    // would fail from the second row on.
    Log::clear();
    FileManager::removeItem(zip);
    // The harmless entry comes first, so its absence afterwards shows that the refusal happens
    // before anything is unpacked.
    ASSERT_TRUE(makeZip(zip, {{"first.txt", "x"}, c.bad}));
    EXPECT_FALSE(XR::xrOpenSourceUnCompressWithExistPath_unDirectoryPath(zip, dest));
    EXPECT_FALSE(FileManager::fileExists(dest + "/first.txt"));
    // From dest, which is caches()/data, both "alarmbasic/../../escape" and "..\escape" would end
    // up here if the segments were followed.
    EXPECT_FALSE(FileManager::fileExists(caches() + "/escape"));
    EXPECT_FALSE(FileManager::fileExists(dest + "/alarmbasic/link"));
    ASSERT_EQ(Log::last(0).size(), 1u);
    EXPECT_EQ(Log::last(0)[0], "Failure To Unzip Archive to :" + dest);
  }
  EXPECT_FALSE(FileManager::fileExists("/tmp/larkwave-escape"));
}

} // namespace
