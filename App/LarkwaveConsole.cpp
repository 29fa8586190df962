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
#include "Classes/radio/FavoriteOrder.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/iCloudControlTower.h"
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
    return r.fail("the alarm could not be saved: " + CoreDataManager::lastSaveFailure());
  bool on = !RemoteControlTower::isRemoteControlOn();
  AlarmManager::saveToGlobalAlarmState(on);
  AlarmManager::doRenewalLocalNotificationWithIndex(AlarmManager::doChangeAlarmStateWithMainButton(on));
  AlarmManager::sharedAlarmManager()->startAlarmManager();
  r.line(uid);
}

// `favourites add NAME URL`: a favourite as the channel lists add one (its row, the end of the
// display order, the cloud backup); prints its uid.
void addFavourite(const ConsoleCommand &c, ConsoleReply &r) {
  if (c.args.size() != 3)
    return r.fail("usage: favourites [add NAME URL]");
  std::string words[2];
  for (int i = 0; i < 2; ++i) {
    const std::string &arg = c.args[size_t(i) + 1];
    std::string error;
    auto v = arg.starts_with("\"") ? ConsoleValue::parse(arg, &error) : std::optional<Value>(Value(arg));
    if (!v || !v->isString() || v->stringValue().empty())
      return r.fail("not a name or address: " + arg);
    words[i] = v->stringValue();
  }
  std::string uid =
      RadioDataManager::getUIDAddFavoriteRadio(Value::dictionary({{"id", "Country_" + BaseCommon::getUUID()},
                                                                  {"name", words[0]},
                                                                  {"url", words[1]},
                                                                  {"genre", "RadioCountry"}}));
  if (uid.empty())
    return r.fail("the favourite could not be saved");
  RadioDataManager::addFavoriteRadioOnSortList(uid);
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->syncRadioFavoriteChannelToiCloud();
  r.line(uid);
}

// `settings open alarms|timer|more`: the settings tabs over the main screen as its settings
// button opens them, on that tab.
void settingsCommand(const ConsoleCommand &c, ConsoleReply &r) {
  const char *usage = "usage: settings open alarms|timer|more";
  static const char *const tabs[] = {"alarms", "timer", "more"};
  if (c.args.size() != 2 || c.args[0] != "open")
    return r.fail(usage);
  for (long tab = 0; tab < 3; ++tab)
    if (c.args[1] == tabs[tab]) {
      if (!LarkwaveConsole::openSettingsTabs(tab))
        r.fail("the main screen is not shown, or a screen is presented over it");
      return;
    }
  r.fail(usage);
}

// `more`: the more tab of the settings tabs (as `settings open more`).
void moreCommand(const ConsoleCommand &c, ConsoleReply &r) {
  if (!c.args.empty())
    return r.fail("usage: more");
  if (!LarkwaveConsole::openSettingsTabs(2))
    r.fail("the main screen is not shown, or a screen is presented over it");
}

// `favourites`: the favourites in the order of the order file, one a line: uid, name and url.
// `favourites add NAME URL` adds one.
void favouritesCommand(const ConsoleCommand &c, ConsoleReply &r) {
  if (!c.args.empty() && c.args[0] == "add")
    return addFavourite(c, r);
  if (!c.args.empty())
    return r.fail("usage: favourites [add NAME URL]");
  Value order = FavoriteOrder::read();
  if (!order.isArray())
    return r.line("(no order file)");
  auto line = [&r](const Ref<ManagedObject> &row) {
    r.line(row->valueForKey("uid").stringValue() + " " + ConsoleValue::format(row->valueForKey("name")) +
           " " + ConsoleValue::format(row->valueForKey("url")));
  };
  for (const Value &uid : order.arrayRef()) {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        "Radio", "uid", uid);
    if (!rows || rows->empty()) {
      r.line(uid.stringValue() + " (no favourite)");
      continue;
    }
    line(rows->back());
  }
  // Then, as the lists show them, the stored favourites the order file lacks.
  auto shown = RadioDataManager::favoritesInDisplayOrder();
  for (const auto &row : shown ? *shown : std::vector<Ref<ManagedObject>>{})
    if (!order.containsObject(row->valueForKey("uid")))
      line(row);
}

} // namespace

Ref<NavigationController> LarkwaveConsole::openSettingsTabs(long tab) {
  auto main = BaseCommon::searchMainViewController();
  auto nav = main ? main->navigationController() : nullptr;
  if (!nav || nav->topViewController() != main || main->modalViewController() || nav->modalViewController())
    return nullptr;
  main->settingBtnPressed(main->settingBtn());
  auto outer = std::dynamic_pointer_cast<NavigationController>(main->modalViewController());
  if (!outer)
    return nullptr;
  // Shown at once, so that the next command finds the tab's screen.
  main->finishPendingTransition_();
  if (auto tabs = std::dynamic_pointer_cast<TabBarController>(outer->viewControllers().front()))
    tabs->setSelectedIndex(tab);
  return outer;
}

void LarkwaveConsole::install() {
  Console::registerCommand("alarm", alarmCommand);
  Console::registerCommand("settings", settingsCommand);
  Console::registerCommand("more", moreCommand);
  Console::registerCommand("favourites", favouritesCommand);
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
