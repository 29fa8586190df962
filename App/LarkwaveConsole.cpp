#include "App/LarkwaveConsole.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerViewController.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/more/MoreViewController.h"
#include "Classes/settings/AlarmViewController.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/host/Console.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/store/EntityDescription.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"

namespace {

// `alarm add HH:MM [KEY=VALUE ...]`: the new-alarm dictionary with that time and the given keys,
// saved as the alarm editing screen saves a new alarm; prints the uid.
void alarmCommand(const ConsoleCommand &c, ConsoleReply &r) {
  const char *usage = "usage: alarm add HH:MM [KEY=VALUE ...]";
  if (c.args.size() < 2 || c.args[0] != "add")
    return r.fail(usage);
  auto hm = strSplit(c.args[1], ":");
  auto isNumber = [](const std::string &s) {
    return !s.empty() && s.size() <= 2 && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (hm.size() != 2 || !isNumber(hm[0]) || !isNumber(hm[1]))
    return r.fail(usage);
  long hour = long(strIntValue(hm[0])), minute = long(strIntValue(hm[1]));
  if (hour > 23 || minute > 59)
    return r.fail("no such time " + c.args[1]);

  Value d = DataManager::getTempAlarmData();
  // The moment the alarm is set for: today, or tomorrow once today's ring (second 2 of the
  // minute, as its notification fires) is over.
  DateComponents today = NSDateModule::currentDateComponentWithDate(Clock::now());
  double time = NSDateModule::wallClockMoment(today.year, today.month, today.day, int(hour), int(minute), 0);
  if (time + 2 < Clock::now())
    time = NSDateModule::wallClockMoment(today.year, today.month, today.day + 1, int(hour), int(minute), 0);
  d.set("alarmTime", Value::date(time));
  d.set("alarmTimeHour", hour);
  d.set("alarmTimeMin", minute);
  d.set("alarmTimeAMPM", NSDateModule::getAMPMState(hour));
  for (size_t i = 2; i < c.args.size(); ++i) {
    std::string key, text, error;
    if (!Console::splitKeyValue(c.args[i], key, text))
      return r.fail("not KEY=VALUE: " + c.args[i]);
    if (!d.has(key))
      return r.fail("no alarm key " + key);
    auto value = ConsoleValue::parse(text, &error);
    if (!value || value->isNil())
      return r.fail(key + ": bad value" + (error.empty() ? "" : ": " + error));
    d.set(key, *value);
  }
  std::string key, reason;
  if (!DataManager::checkNewAlarmData(d, &key, &reason))
    return r.fail(key + ": " + reason);
  std::string uid = d.get("alarmUID").stringValue();
  if (!DataManager::createAlarmData(d))
    return r.fail("the alarm could not be saved");
  bool on = !RemoteControlTower::isRemoteControlOn();
  AlarmManager::saveToGlobalAlarmState(on);
  AlarmManager::doRenewalLocalNotificationWithIndex(AlarmManager::doChangeAlarmStateWithMainButton(on));
  AlarmManager::sharedAlarmManager()->startAlarmManager();
  r.line(uid);
}

// `settings open alarms|timer`: the settings tabs over the main screen on that tab.
void settingsCommand(const ConsoleCommand &c, ConsoleReply &r) {
  const char *usage = "usage: settings open alarms|timer";
  if (c.args.size() != 2 || c.args[0] != "open" || (c.args[1] != "alarms" && c.args[1] != "timer"))
    return r.fail(usage);
  if (!LarkwaveConsole::openSettingsTabs(c.args[1] == "alarms" ? 0 : 1))
    r.fail("no main screen");
}

// `more`: the more tab of the settings tabs over the main screen, as the settings button opens it
// on that tab (the settings button and the other two tabs come with the settings tabs).
void moreCommand(const ConsoleCommand &c, ConsoleReply &r) {
  if (!c.args.empty())
    return r.fail("usage: more");
  auto main = BaseCommon::searchMainViewController();
  auto nav = main ? main->navigationController() : nullptr;
  if (!nav || nav->topViewController() != main)
    return r.fail("the main screen is not shown");
  if (main->modalViewController() || nav->modalViewController())
    return r.fail("a screen is presented over the main screen already");
  auto more = make<MoreViewController>();
  more->init();
  more->setModalDelegate(main);
  auto tab = make<NavigationController>();
  tab->initWithRootViewController(more);
  tab->navigationBar()->setBarStyle(BarStyle::Black);
  auto item = make<TabBarItem>();
  item->initWithTitle_image_tag(LS("ALARMCONFIG_TITLE"), Image::imageNamed("images/common/tab_btn_3_off.png"),
                                2);
  tab->setTabBarItem(item);
  auto tabs = make<TabBarController>();
  tabs->init();
  tabs->setViewControllers({tab});
  auto outer = make<NavigationController>();
  outer->initWithRootViewController(tabs);
  outer->setNavigationBarHidden(true);
  outer->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  Application::shared().setStatusBarHidden(false, false);
  // From the main screen itself, whose presented controller carries the download overlays and
  // which closes it again (MainViewController::dismissModalViewPressed).
  main->presentModalViewController_animated(outer, true);
}

} // namespace

Ref<NavigationController> LarkwaveConsole::openSettingsTabs(long tab) {
  auto main = BaseCommon::searchMainViewController();
  if (!main)
    return nullptr;
  auto alarms = make<AlarmViewController>();
  alarms->init();
  alarms->setModalDelegate(main);
  auto timer = make<TimerViewController>();
  timer->init();
  timer->setModalDelegate(main);
  std::vector<Ref<ViewController>> tabs;
  for (auto [screen, title] : {std::pair<Ref<ViewController>, const char *>{alarms, "ALARMSET_TITLE"},
                               {timer, "SLEEPTIMER_TITLE"}}) {
    auto nav = make<NavigationController>();
    nav->initWithRootViewController(screen);
    nav->navigationBar()->setBarStyle(BarStyle::Black);
    auto item = make<TabBarItem>();
    item->initWithTitle_image_tag(LS(title), nullptr, long(tabs.size()));
    nav->setTabBarItem(item);
    tabs.push_back(nav);
  }
  auto tabBar = make<TabBarController>();
  tabBar->init();
  tabBar->setViewControllers(tabs);
  tabBar->setSelectedIndex(tab);
  auto outer = make<NavigationController>();
  outer->initWithRootViewController(tabBar);
  outer->navigationBar()->setBarStyle(BarStyle::Black);
  outer->setNavigationBarHidden(true);
  main->presentModalViewController_animated(outer, false);
  return outer;
}

void LarkwaveConsole::install() {
  Console::registerCommand("alarm", alarmCommand);
  Console::registerCommand("settings", settingsCommand);
  Console::registerCommand("more", moreCommand);
  Console::setRowsProvider([](const std::string &entity, std::vector<std::string> &rows, std::string &error) {
    auto found = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName(entity, "");
    if (!found) {
      error = "unknown entity " + entity;
      return false;
    }
    for (auto &object : *found) {
      std::string line;
      for (auto &attribute : object->entity()->attributes()) {
        if (!line.empty())
          line += ' ';
        line += attribute.name + "=" + ConsoleValue::format(object->valueForKey(attribute.name));
      }
      rows.push_back(line);
    }
    return true;
  });
}
