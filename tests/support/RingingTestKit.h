// The ringing tests' fixture: the whole application on the virtual clock with the capture
// device (SoundTest), launched to its main screen, with the ringing screen connected to the
// watcher, and helpers for alarms, rows and the screen on show.
#pragma once

#include "SoundFixture.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnControl.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/FlashLight.h"
#include "Classes/alarm/VAlarmOnView.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/mainscreen/AlarmFlipClockView.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/Torch.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"

#include <cmath>
#include <string>
#include <vector>

// A moment on the Berlin clock.
inline double berlin(int y, int mo, int d, int h, int mi, int s) {
  DateComponents c;
  c.year = y;
  c.month = mo;
  c.day = d;
  c.hour = h;
  c.minute = mi;
  c.second = s;
  return *Calendar(*TimeZone::named("Europe/Berlin")).dateFromComponents(c);
}

inline std::string berlinText(double moment) {
  DateFormatter f("yyyy-MM-dd HH:mm:ss", Locale("en_US_POSIX"), *TimeZone::named("Europe/Berlin"));
  return f.stringFromDate(moment);
}

class RingTest : public SoundTest {
protected:
  void SetUp() override {
    SoundTest::SetUp();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    Accelerometer::sharedAccelerometer().resetForTesting();
    Torch::shared().resetForTesting();
    SystemSound::resetVibrationCount();
  }
  void TearDown() override {
    if (auto v = AlarmManager::sharedAlarmManager()->ringingView())
      if (auto screen = cast<CAlarmOnViewControl_iPhone>(v))
        screen->accessRemoveAlarmOnViewiPhone();
    FlashLight::hideUseFlashLight();
    AlarmManager::sharedAlarmManager()->resetForTesting();
    Accelerometer::sharedAccelerometer().resetForTesting();
    DateFormatter::setDevice24HourOverride(std::nullopt);
    SoundTest::TearDown();
  }

  // Launches at `moment` to the main screen with a 24-hour clock, the ringing screen connected
  // and the built-in sounds "A_13" (880 Hz) and "A_08" (440 Hz) in place; the system volume is
  // 0.5. The clock then stands at the next whole second.
  void start(double moment) {
    Clock::useVirtual(moment);
    AlarmManager::sharedAlarmManager()->resetForTesting();
    launch();
    DateFormatter::setDevice24HourOverride(true);
    advance(0.1);
    ASSERT_TRUE(RunLoop::main().runUntilCondition(
        [this] {
          auto main = app->mainController();
          return main && main->isViewLoaded();
        },
        30))
        << "the main screen did not appear";
    CAlarmOnViewControl_iPhone::installRingHooks();
    installBuiltInSound("A_13", 880);
    installBuiltInSound("A_08", 440);
    SystemVolume::setVolume(0.5f);
    advanceTo(std::floor(Clock::now()) + 1);
  }

  void advanceTo(double moment) {
    advance(moment - Clock::now());
    Clock::setVirtualNow(moment);
  }

  // A new alarm as the editing screen saves it, with the given changes, switched on.
  std::string addAlarm(int hour, int minute,
                       std::initializer_list<std::pair<const char *, Value>> changes = {}) {
    Value d = DataManager::getTempAlarmData();
    DateComponents now = Calendar().components(Clock::now());
    d.set("alarmTime", Value::date(berlin(now.year, now.month, now.day, hour, minute, 0)));
    d.set("alarmTimeHour", hour);
    d.set("alarmTimeMin", minute);
    d.set("alarmTimeAMPM", hour > 11 ? "PM" : "AM");
    d.set("alarmSoundMode", "basicMode");
    d.set("alarmSoundName", "A_13");
    for (const auto &[key, value] : changes)
      d.set(key, value);
    EXPECT_TRUE(DataManager::createAlarmData(d));
    AlarmManager::saveToGlobalAlarmState(true);
    AlarmManager::sharedAlarmManager()->startAlarmManager();
    return d.get("alarmUID").stringValue();
  }

  Ref<ManagedObject> row(const std::string &entity, const std::string &uid) {
    auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
        entity, "uid", Value(uid));
    return rows && !rows->empty() ? rows->back() : nullptr;
  }
  // The ringing screen the watcher shows now (null when none).
  Ref<CAlarmOnViewControl_iPhone> screen() {
    return cast<CAlarmOnViewControl_iPhone>(AlarmManager::sharedAlarmManager()->ringingView());
  }
  static void press(const Ref<Button> &b) {
    ASSERT_TRUE(b);
    ASSERT_FALSE(b->isHidden());
    b->sendActionsForControlEvents(ControlEventTouchUpInside);
  }

  static float volume() { return SystemVolume::volume(); }
};
