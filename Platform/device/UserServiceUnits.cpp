#include "Platform/device/UserServiceManager.h"
#include "Platform/device/UserServiceShared.h"

#include "Platform/base/Calendar.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Hash.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/LocalNotification.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

using namespace user_service_detail;

namespace {

// A unit name holds at most 255 characters; the longest suffix is ".service".
constexpr size_t kMaxName = 255 - 8;

std::string hex(uint64_t v, int digits) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return std::string(buf + 16 - digits);
}

// The key as it may stand in a description: plain characters only.
std::string plainKey(const std::string &key) {
  std::string out;
  for (unsigned char c : key)
    out += std::isalnum(c) || c == ':' || c == '_' || c == '.' || c == '-' ? char(c) : '_';
  return out;
}

// Whether the manager's calendar events know the zone by this name.
bool managerKnowsZone(const std::string &name) {
  if (name == "UTC")
    return true;
  if (name.empty() || name.find("..") != std::string::npos || name.front() == '/')
    return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '/' && c != '_' && c != '-' && c != '+')
      return false;
  return FileManager::fileExists("/usr/share/zoneinfo/" + name);
}

// Whether the zone's clock shows the wall-clock time of `moment` at that moment alone (not in an
// hour that a fall-back repeats).
bool showsOnce(const TimeZone &zone, double moment) {
  int offset = zone.secondsFromGMT(moment);
  double wall = moment + offset;
  for (double probe : {moment - 86400, moment + 86400}) {
    int other = zone.secondsFromGMT(probe);
    if (other != offset && zone.secondsFromGMT(wall - other) == other)
      return false;
  }
  return true;
}

std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

} // namespace

std::string UserServiceManager::unitDirectory() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/')
    return std::string(config) + "/systemd/user";
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/systemd/user";
}

std::string UserServiceManager::homeTag(const std::string &home) {
  std::string identity = Sandbox::homeIdentity(home);
  return identity.empty() ? hex(fnv1a(home), 12) : identity;
}

std::string UserServiceManager::escapeUnitNamePart(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '/')
      out += '-';
    else if ((std::isalnum(c) && c < 0x80) || c == '_' || (c == '.' && i > 0))
      out += char(c);
    else
      out += "\\x" + hex(c, 2);
  }
  return out;
}

std::string UserServiceManager::quoteCommandWord(const std::string &word) {
  std::string out = "\"";
  for (unsigned char c : word) {
    if (c == '\\' || c == '"')
      out += std::string("\\") + char(c);
    else if (c == '%')
      out += "%%"; // a specifier otherwise
    else if (c == '$')
      out += "$$"; // a variable otherwise
    else if (c < 0x20 || c == 0x7f)
      out += "\\x" + hex(c, 2);
    else
      out += char(c);
  }
  return out + "\"";
}

std::optional<std::string> UserServiceManager::calendarEvent(const LocalNotification &n, bool systemZone,
                                                             const TimeZone &device) {
  if (!n.fireDate)
    return std::nullopt;
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  auto dateText = [](const DateComponents &c) {
    return std::to_string(c.year) + "-" + twoDigits(c.month) + "-" + twoDigits(c.day);
  };
  auto timeText = [](const DateComponents &c) {
    return twoDigits(c.hour) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second);
  };
  if (n.repeatInterval == RepeatInterval::None) {
    // Once, at the moment the program fires it. On a wall clock that is its date and time on the
    // device's clock (the system's, when the timer follows it), so that a move of the system's
    // zone moves it as it moves the program's; an absolute one, a time the clock shows twice (the
    // repeated hour of a fall-back, where the manager would take a first pass that has gone by)
    // and a zone the manager cannot name are the moment in UTC.
    double at = std::ceil(n.firstFireDate(device).value_or(*n.fireDate));
    if (!n.timeZone.empty() && managerKnowsZone(device.name()) && showsOnce(device, at)) {
      DateComponents c = Calendar(device).components(at);
      return dateText(c) + " " + timeText(c) + (systemZone ? "" : " " + device.name());
    }
    DateComponents c = Calendar(TimeZone::gmt()).components(at);
    return dateText(c) + " " + timeText(c) + " UTC";
  }
  // A repeat keeps the wall-clock time the fire date shows in its own zone, on the device's
  // clock; an absolute fire date repeats in UTC.
  TimeZone own = n.timeZone.empty() ? TimeZone::gmt() : TimeZone::named(n.timeZone).value_or(device);
  std::string zone = n.timeZone.empty() ? "UTC" : device.name();
  DateComponents c = Calendar(own).components(std::ceil(*n.fireDate));
  if (systemZone && !n.timeZone.empty()) {
    zone.clear(); // the manager reads it on the system's clock
  } else if (!managerKnowsZone(zone)) {
    // A zone the manager cannot read (a fixed offset): the first firing in UTC.
    c = Calendar(TimeZone::gmt()).components(std::ceil(n.firstFireDate(device).value_or(*n.fireDate)));
    zone = "UTC";
  }
  std::string hms = timeText(c);
  std::string event;
  switch (n.repeatInterval) {
  case RepeatInterval::None:
    break;
  case RepeatInterval::Minute:
    event = "*-*-* *:*:" + twoDigits(c.second);
    break;
  case RepeatInterval::Hour:
    event = "*-*-* *:" + twoDigits(c.minute) + ":" + twoDigits(c.second);
    break;
  case RepeatInterval::Day:
    event = "*-*-* " + hms;
    break;
  case RepeatInterval::Week:
    // From now on, every week: the program's weekly notifications first fire within a week.
    event = std::string(kDays[(c.weekday + 6) % 7]) + " *-*-* " + hms;
    break;
  case RepeatInterval::Month:
    event = "*-*-" + twoDigits(c.day) + " " + hms;
    break;
  case RepeatInterval::Year:
    event = "*-" + twoDigits(c.month) + "-" + twoDigits(c.day) + " " + hms;
    break;
  }
  return zone.empty() ? event : event + " " + zone;
}

std::vector<std::string> UserServiceManager::calendarEvents(const LocalNotification &n, bool systemZone,
                                                            const TimeZone &device,
                                                            std::optional<double> now) {
  auto event = calendarEvent(n, systemZone, device);
  if (!event)
    return {};
  std::vector<std::string> lines{*event};
  if (n.repeatInterval == RepeatInterval::None && !endsWith(*event, " UTC")) {
    // A firing that comes once on a wall clock is set again by the program for the next time the
    // new zone's clock shows its time when a move of the zone takes that time past before it
    // came. With no program running the timer does the same: its time on the next day as well.
    DateComponents c = Calendar(device).components(std::ceil(n.firstFireDate(device).value_or(*n.fireDate)));
    if (auto next = Calendar(device).dateFromWallClock(
            DateComponents::dateTime(c.year, c.month, c.day + 1, c.hour, c.minute, c.second))) {
      bool zoned = showsOnce(device, *next);
      DateComponents d = Calendar(zoned ? device : TimeZone::gmt()).components(*next);
      lines.push_back(std::to_string(d.year) + "-" + twoDigits(d.month) + "-" + twoDigits(d.day) + " " +
                      twoDigits(d.hour) + ":" + twoDigits(d.minute) + ":" + twoDigits(d.second) +
                      (!zoned ? " UTC" : systemZone ? "" : " " + device.name()));
    }
    return lines;
  }
  // Firings that come once, by the minute or by the hour, and repeats on a clock without
  // changes (UTC, a fixed offset the manager cannot name) skip no day.
  bool wallClock = n.repeatInterval == RepeatInterval::Day || n.repeatInterval == RepeatInterval::Week ||
                   n.repeatInterval == RepeatInterval::Month || n.repeatInterval == RepeatInterval::Year;
  if (!wallClock || n.timeZone.empty() || !managerKnowsZone(device.name()))
    return lines;
  // The manager passes over a calendar time the clock skips; each such day of the coming two
  // years gets the moment the program rings it at, the first moment after the skipped span.
  constexpr double kHorizon = 2 * 366 * 86400.0;
  TimeZone own = TimeZone::named(n.timeZone).value_or(device);
  DateComponents c = Calendar(own).components(std::ceil(*n.fireDate));
  double from = std::max(now.value_or(Clock::now()), n.firstFireDate(device).value_or(*n.fireDate)) - 1;
  for (const auto &skipped :
       Calendar(device).skippedTimesOfDay(c.hour, c.minute, c.second, from, from + kHorizon)) {
    const DateComponents &day = skipped.day;
    bool fires = n.repeatInterval == RepeatInterval::Day ||
                 (n.repeatInterval == RepeatInterval::Week && day.weekday == c.weekday) ||
                 (n.repeatInterval == RepeatInterval::Month && day.day == c.day) ||
                 (n.repeatInterval == RepeatInterval::Year && day.month == c.month && day.day == c.day);
    if (!fires)
      continue;
    // A timer that follows the system's zone names none here either: the moment on the
    // system's clock. Else the moment in UTC.
    DateComponents at = Calendar(systemZone ? device : TimeZone::gmt()).components(std::ceil(skipped.moment));
    lines.push_back(std::to_string(at.year) + "-" + twoDigits(at.month) + "-" + twoDigits(at.day) + " " +
                    twoDigits(at.hour) + ":" + twoDigits(at.minute) + ":" + twoDigits(at.second) +
                    (systemZone ? "" : " UTC"));
  }
  return lines;
}

std::string UserServiceManager::unitName(const std::string &key, const std::string &prefix) {
  std::string part = escapeUnitNamePart(key);
  return prefix + (prefix.size() + part.size() <= kMaxName ? part : "key-" + hex(fnv1a(key), 16));
}

std::optional<UserServiceManager::Unit> UserServiceManager::unitFor(const LocalNotification &n,
                                                                    const Wanted &w) {
  std::string key = n.identifier;
  auto events = calendarEvents(n, w.systemZone, w.device);
  if (key.empty() || events.empty())
    return std::nullopt;
  std::string onCalendar;
  for (const auto &event : events)
    onCalendar += "OnCalendar=" + event + "\n";
  Unit u;
  u.name = unitName(key, w.prefix);
  std::string described = plainKey(key);
  u.timer = "# Larkwave rewrites this file whenever the alarms of its home change.\n"
            "[Unit]\n"
            "Description=Larkwave alarm " +
            described +
            "\n\n"
            "[Timer]\n" +
            onCalendar +
            "Persistent=true\n"
            "AccuracySec=1s\n"
            "Unit=" +
            u.name + kService +
            "\n\n"
            "[Install]\n"
            "WantedBy=timers.target\n";
  std::string command = quoteCommandWord(w.program);
  for (const auto &a : w.arguments)
    command += " " + quoteCommandWord(a);
  command += " " + quoteCommandWord("--notification") + " " + quoteCommandWord(key);
  u.service = "# Larkwave rewrites this file whenever the alarms of its home change.\n"
              "[Unit]\n"
              "Description=Larkwave: ring the alarm " +
              described +
              "\n\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=" +
              command + "\n";
  return u;
}

std::optional<std::string> UserServiceManager::homeOfService(const std::string &service) {
  std::istringstream lines(service);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ExecStart=", 0) != 0)
      continue;
    // The words as quoteCommandWord writes them: "--home" and the home each one quoted word.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (size_t i = 10; i < line.size(); ++i) {
      char c = line[i];
      if (c == '"') {
        if (quoted)
          words.push_back(std::exchange(word, ""));
        quoted = !quoted;
      } else if (quoted && c == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        if (e == 'x' && i + 2 < line.size()) {
          word += char(std::strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
          i += 2;
        } else {
          word += e;
        }
      } else if (quoted && (c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) {
        word += c;
        ++i;
      } else if (quoted) {
        word += c;
      }
    }
    for (size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == "--home")
        return words[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

std::string UserServiceManager::targetName() const {
  return workPrefix_.substr(0, workPrefix_.size() - 1) + kTarget;
}

std::string UserServiceManager::targetText() {
  return "# Larkwave rewrites this file whenever the alarms of its home change.\n"
         "[Unit]\n"
         "Description=Larkwave alarms of one home\n\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}
