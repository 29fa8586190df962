// Process-wide helpers shared by every part of the application: settings access, the shared
// screens and navigation-bar views, device and language tests, identifiers and version text.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/Geometry.h"

#include <functional>
#include <string>

class MainViewController;
class NavigationController;
class ViewController;
class BarButtonItem;
class Label;
class View;

class BaseCommon {
public:
  // Settings store: a missing key reads as nil; every write is synchronised at once.
  static Value loadedUserDefault(const std::string &key);
  static void savedUserDefault_withValue(const std::string &key, const Value &value);

  static Ref<MainViewController> searchMainViewController();
  static Ref<ViewController> searchVisibleViewController();
  static Ref<NavigationController> rootNavController();
  static std::string getImagePath();

  static Ref<BarButtonItem> baseNavLeftBackButtonWithTitle_target_selector(const std::string &title,
                                                                           const Ref<Object> &target,
                                                                           const std::string &selector,
                                                                           std::function<void()> action);
  static Ref<Label> baseNavCustomTitleView(const std::string &title);
  // The notice board with its pin and the text, as high as its picture or, when given, height.
  static Ref<View> createTableFooterGuideView(const std::string &text, double height = 0);
  // The short text a page shows in place of contents it cannot show (a service this build has
  // no address for, a page that cannot be reached): white, centred and wrapped in the frame,
  // tagged kPageMessageTag.
  static constexpr long kPageMessageTag = 7070;
  static Ref<Label> pageMessageLabel(const Rect &frame, const std::string &text);
  // The largest font size from 14 down to 6 at which the text, wrapped within 250 points,
  // fits the height limit; 6 when even that overflows.
  static double getFontSizeWithText_limitedHeight(const std::string &text, double limitedHeight);

  static bool checkCurrentiOSis4Version();
  static std::string getStringCurrentLanguage();
  static std::string getCurrentAppVersion();
  static std::string getUUID();
  static std::string getNewIndex_withData(const std::string &format, const Value &data);
  // Ends the process with status 0, the settings written out (returns only where a test took
  // the process end's place).
  static void forceApplicationTerminate();
};

// One chosen index shared by every alert view of the process (starts at -1).
class UIAlertViewSelectIndex {
public:
  static void setSelectedIndex(long index);
  static long selectedIndex();
};
