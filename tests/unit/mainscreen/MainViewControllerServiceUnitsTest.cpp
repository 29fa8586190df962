// The main screen's alarm button switches every alarm off and on again; the user's service
// manager's units follow, so that a closed program is started for exactly the alarms that are on.
#include "MainScreenUseKit.h"
#include "ServiceManagerKit.h"
#include "UiTestKit.h"

#include "Classes/alarm/AlarmManager.h"
#include "Platform/base/Localization.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/ui/AlertView.h"

namespace {

class MainScreenServiceUnitsTest : public MainScreenUseTest {
protected:
  // The units the scheduled notifications call for.
  std::set<std::string> scheduledUnits() {
    std::set<std::string> names;
    for (const auto &n : LocalNotificationCenter::shared().scheduled()) {
      auto u = UserServiceManager::shared().unitFor(*n);
      if (u)
        names.insert({u->name + ".timer", u->name + ".service"});
    }
    return names;
  }
  ServiceManagerKit manager;
};

TEST_F(MainScreenServiceUnitsTest, TheAlarmButtonLeavesExactlyTheScheduledUnits) {
  UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home});
  startScreen();
  std::string prefix = "larkwave-" + UserServiceManager::homeTag(home) + "-";
  std::string uid = addAlarm(7, 30, {{"alarmRepeat", Value("2,4")}});
  AlarmManager::doRenewalLocalNotificationWithIndex(1);
  mc->reloadViewWillAppearMethods();
  ASSERT_EQ(manager.units(prefix).size(), 4u); // Monday's and Wednesday's timer and service
  EXPECT_EQ(manager.units(prefix), scheduledUnits());
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "switched on again" : "switched off");
    ui_test::tap(mc->alarmBtn());
    RunLoop::main().runPending();
    EXPECT_EQ(mc->alarmBtn()->isSelected(), on);
    EXPECT_EQ(manager.units(prefix), scheduledUnits());
    EXPECT_EQ(manager.units(prefix).empty(), !on);
  }
}

TEST_F(MainScreenServiceUnitsTest, ThePowerButtonsConfirmationSaysWhetherAlarmsRingWhenClosed) {
  struct Case {
    int status; // of the service manager's answer
    const char *message;
  } cases[] = {{0, "ALERTVIEW_APP_TERMINATE_MESSAGE_OVER_OS4"},
               {1, "ALERTVIEW_APP_TERMINATE_MESSAGE_NO_SERVICE_MANAGER"}};
  startScreen();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    manager.setStatus(c.status);
    UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home});
    manager.settle();
    ui_test::tap(mc->powerBtn());
    auto alert = AlertView::topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), Localization::localizedString(c.message));
    alert->pressButtonAtIndex(0);
    AlertView::dismissAllForTesting();
  }
}

} // namespace
