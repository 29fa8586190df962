/*
 * Keeps the alarm delivery choices as texts in the user defaults and derives the modes from them
 * on each call, with nothing cached here. The getters substitute a default for an empty text, and
 * the init methods store that same default, so an unset choice and a freshly initialised one give
 * the same mode. Separately, it can rebuild the scheduled notifications with the default sound and
 * then record that in "globalChangeSound".
 */
#include "Classes/alarm/DetailSet.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"

namespace {
std::string textOr(const char *key, const char *fallback) {
  std::string s = BaseCommon::loadedUserDefault(key).stringValue();
  return s.empty() ? fallback : s;
}
} // namespace

void DetailSet::initHwoToPlayAlarm() {
  BaseCommon::savedUserDefault_withValue("howToPlayAlarm", "howToAlarm_1");
}
std::string DetailSet::getSetHowToPlayAlarm() { return textOr("howToPlayAlarm", "howToAlarm_1"); }
void DetailSet::saveSetHowToPlayAlarm(const std::string &value) {
  BaseCommon::savedUserDefault_withValue("howToPlayAlarm", value);
}
// Exact match: the default "howToAlarm_1" or an unknown text means speaker.
bool DetailSet::isEarphoneModeOn() { return getSetHowToPlayAlarm() == "howToAlarm_0"; }
std::string DetailSet::getHowToEmailText() { return isEarphoneModeOn() ? "earphones" : "speaker"; }

void DetailSet::initBackgroundAlarm() {
  BaseCommon::savedUserDefault_withValue("backgroundAlarm", "background_0");
}
std::string DetailSet::getSetBackgroundAlarm() { return textOr("backgroundAlarm", "background_0"); }
void DetailSet::saveSetBackgroundAlarm(const std::string &value) {
  BaseCommon::savedUserDefault_withValue("backgroundAlarm", value);
}
// An unset choice counts as multitasking; a text other than "background_0" means notification
// mode.
bool DetailSet::isMultitaskingMode() { return getSetBackgroundAlarm() == "background_0"; }
std::string DetailSet::getBackgroundEmailText() {
  return isMultitaskingMode() ? "background" : "notification";
}

std::string DetailSet::getSetBackgroundAlarmSound() { return textOr("backgroundAlarmSound", "A_08"); }
void DetailSet::saveSetBackgroundAlarmSound(const std::string &value) {
  BaseCommon::savedUserDefault_withValue("backgroundAlarmSound", value);
}
void DetailSet::didChangeUILocalNotificationSound() {
  BaseCommon::savedUserDefault_withValue("globalChangeSound", true);
}

void DetailSet::changeLocalNotificationDefaultSound() {
  performOnMainThread(
      [] {
        Application &app = Application::shared();
        for (const auto &n : app.scheduledLocalNotifications()) {
          // Copies with the same key and repeat are one notification made more than once: the
          // last of them stays.
          std::string key = n->userInfoText("AlarmKey");
          // The list is fetched again for each n, so it includes what earlier passes scheduled.
          // With two copies a and b, the first pass cancels both and schedules a; the second
          // cancels a and schedules b.
          for (const auto &m : app.scheduledLocalNotifications())
            if (m->userInfoText("AlarmKey") == key && m->repeatInterval == n->repeatInterval)
              app.cancelLocalNotification(m);
          n->soundName = kLocalNotificationDefaultSoundName;
          app.scheduleLocalNotification(n);
        }
      },
      true);
  didChangeUILocalNotificationSound();
}
