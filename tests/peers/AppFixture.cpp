#include "AppFixture.h"

#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/core/SettingUpdater.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/BuildSettings.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/Log.h"
#include "Platform/host/Host.h"
#include "Platform/media/MediaLibrary.h"
#include "Platform/ui/Image.h"

#include <cstdlib>
#include <filesystem>

double AppFixture::startTime() {
  Calendar cal;
  cal.setTimeZone(*TimeZone::named("Europe/Berlin"));
  DateComponents c;
  c.year = 2026;
  c.month = 12;
  c.day = 15;
  c.hour = 6;
  c.minute = 59;
  c.second = 0;
  return *cal.dateFromComponents(c);
}

void AppFixture::SetUp() {
  RunLoop::setMainThread();
  char tmpl[] = "/tmp/larkwave-test-XXXXXX";
  home = mkdtemp(tmpl);
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
  Clock::useVirtual(startTime());
  Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
  Image::setResourceRoot(Bundle::resourcePath());
  Localization::load(Bundle::resourcePath());
  BuildSettings::set(BuildSettings::load(LARKWAVE_BUNDLE_DIR, "", {}, nullptr));
  // The music library of the sandbox (none), not the machine's music folder.
  MediaLibrary::defaultMediaLibrary()->setFolder(home + "/Music");
  Log::clear();
}

void AppFixture::TearDown() {
  // Background work of the launch (notification sound move, music sync) ends before the home goes.
  waitForDetachedThreads(10);
  SettingUpdater::resetForTesting();
  ScreenControlTower::resetForTesting();
  app.reset();
  Application::shared().resetForTesting();
  RunLoop::main().resetForTesting();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

Ref<LarkwaveAppDelegate> AppFixture::launch(const LaunchOptions &options) {
  Application::shared().resetForTesting();
  Sandbox::setHome(home);
  Settings::standard().reset();
  Settings::standard().setStorePath(Sandbox::preferencesDirectory() + "/settings.plist");
  Settings::standard().load();
  Device::current().resetForTesting();
  Device::current().apply();
  LocalNotificationCenter::shared().resetForTesting();
  LocalNotificationCenter::shared().setStorePath(Sandbox::libraryDirectory() + "/LocalNotifications.plist");
  LocalNotificationCenter::shared().load();
  // A new process makes its settings updater and screen tower anew.
  SettingUpdater::resetForTesting();
  ScreenControlTower::resetForTesting();
  app = make<LarkwaveAppDelegate>();
  Application::shared().setDelegate(app);
  Application::shared().launch(options);
  RunLoop::main().runPending();
  return app;
}

void AppFixture::advance(double seconds) { RunLoop::main().advance(seconds); }

std::vector<std::string> AppFixture::logLines(const std::string &containing) const {
  std::vector<std::string> out;
  for (auto &l : Log::last(Log::kCapacity))
    if (l.find(containing) != std::string::npos)
      out.push_back(l);
  return out;
}
