// Shared helpers of the main-screen tests: a sandbox with the built bundle on the virtual clock
// in Europe/Berlin, local moments, installed themes and the device's 12/24-hour setting.
#pragma once

#include "AppFixture.h"

#include "Classes/mainscreen/FlipView.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <cmath>
#include <string>

namespace mainscreen_test {

// Makes a theme current and loads its layout.
inline void useTheme(const std::string &id) {
  Settings::standard().set("useCurrentThemeID", id);
  ThemeImageManager::defaultThemeImageManager()->reloadThemeImageData();
}

// Unpacks a theme pack of the bundle's cloud objects into the theme root and makes it current.
inline void installTheme(const std::string &id) {
  std::string root = ThemeMethods::themeRootDirectory();
  FileManager::createDirectory(root, true);
  std::string zip = Bundle::objectsPath() + "/larkwave/theme/" + id + ".zip";
  ASSERT_TRUE(ThemeMethods::unCompressedWithPath_unDirPath(zip, root)) << zip;
  useTheme(id);
}

} // namespace mainscreen_test

// Faces and views made without the whole application: the sandbox and settings are ready, the
// application is not launched.
class ScreenFixture : public AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    Sandbox::setHome(home);
    Settings::standard().reset();
    Settings::standard().setStorePath(Sandbox::preferencesDirectory() + "/settings.plist");
    DateFormatter::setDevice24HourOverride(true);
  }
  void TearDown() override {
    DateFormatter::setDevice24HourOverride(std::nullopt);
    AppFixture::TearDown();
  }

  // A local moment in Europe/Berlin.
  static double at(int year, int month, int day, int hour, int minute, int second) {
    Calendar cal(*TimeZone::named("Europe/Berlin"));
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return *cal.dateFromComponents(c);
  }
  static void clockAt(int year, int month, int day, int hour, int minute, int second) {
    Clock::useVirtual(at(year, month, day, hour, minute, second));
  }

  static void installTheme(const std::string &id) { mainscreen_test::installTheme(id); }
  static void useTheme(const std::string &id) { mainscreen_test::useTheme(id); }

  // The list entry a card rests on.
  static std::string shown(const Ref<FlipView> &card) {
    return card ? card->currentImageName() : "(no card)";
  }
  static std::string imageName(const Ref<ImageView> &v) {
    return v && v->image() ? v->image()->name() : "(none)";
  }
};
