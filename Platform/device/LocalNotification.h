// A local notification: a message the system shows at a fire date, optionally repeating.
//
// Without a time zone the fire date is an absolute moment. With one (an IANA name, usually the
// default zone's) the fire date stands for a wall-clock time: its date and time of day as read
// in that zone are kept, and the notification fires when the clock of the device's current
// default zone shows them. A change of the default zone therefore moves the moment it fires.
// Repeats step that wall-clock time on the Gregorian calendar (a weekly 07:00 stays at 07:00
// across daylight-saving changes); without a zone they step in UTC.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/TimeZone.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>

// The name that asks for the system's default notification sound.
inline constexpr const char *kLocalNotificationDefaultSoundName = "UILocalNotificationDefaultSoundName";

enum class RepeatInterval { None, Minute, Hour, Day, Week, Month, Year };

// "none", "minute", "hour", "day", "week", "month", "year".
const char *repeatIntervalName(RepeatInterval r);
RepeatInterval repeatIntervalFromName(const std::string &name); // None when unknown

class LocalNotification : public Object {
public:
  // What the application calls this notification by (it names the notification's units for the
  // service manager and the request another start hands over); empty = none.
  std::string identifier;
  std::optional<double> fireDate; // seconds since 2001; none = deliver at once
  std::string timeZone;           // IANA name; empty = fireDate is absolute
  RepeatInterval repeatInterval = RepeatInterval::None;
  std::string alertBody;
  std::string alertAction;
  bool hasAction = true;
  std::string soundName;               // kLocalNotificationDefaultSoundName or a file name; empty = silent
  long applicationIconBadgeNumber = 0; // 0 leaves the badge as it is
  Value userInfo;                      // a dictionary or nil

  // An independent copy (userInfo deep-copied).
  Ref<LocalNotification> copy() const;
  // Same identifier, fire date, zone, repeat, body, action, sound, badge and user info.
  bool isEqual(const LocalNotification &o) const;

  // The first firing strictly after `after`, on the device's current default zone (see the
  // class comment); none when the notification never fires after that moment. A notification
  // without a fire date has none. A wall-clock time the clock skips on a day fires at the first
  // moment after the skipped span (Calendar::dateFromWallClock).
  std::optional<double> nextFireDate(double after) const;
  // The first firing (the fire date itself, re-read as wall-clock time when zoned).
  std::optional<double> firstFireDate() const;
  // ... on the clock of `current` taken as the device's zone.
  std::optional<double> firstFireDate(const TimeZone &current) const;
  // The text of a userInfo entry, "" when missing or not a string.
  std::string userInfoText(const std::string &key) const;

  // The property-list form used to keep notifications across runs, and back.
  Value toValue() const;
  static Ref<LocalNotification> fromValue(const Value &v); // null when v is not a dictionary

  std::string description() const override;
};
