// The console's built-in commands, one family a file, and the helpers they share. Private to the
// console: only Console.cpp and the command files read it.
#pragma once

#include "Platform/host/Console.h"

#include "Platform/base/Object.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class LocalNotification;
class View;
class ViewController;
class Window;
struct Point;

namespace console_detail {

std::string interfaceOrientationName(int o);
extern std::mutex gRegistryMutex;
std::map<std::string, ConsoleHandler> &appCommands();
ConsoleRowsProvider &rowsProvider();
std::string trim(const std::string &s);
// The longest step of `advance`: ten years.
inline constexpr double kMaxAdvance = 10 * 365.25 * 86400;
std::optional<double> number(const std::string &s);
std::optional<long> integer(const std::string &s);
// Lays out every window so that frames and hit tests see the current layout.
void layoutScreen();
// Handles what is due without moving a virtual clock: the main run loop's posts and items whose
// time has come, until pred holds or the real-time limit passes.
bool turnUntil(const std::function<bool()> &pred, double limitSeconds);
std::string screenText();
// The text argument of `until` and `type`: one quoted word as its text, else the words as written.
std::string textArgument(const std::string &rest);
std::string controllerName(const ViewController &vc);
void describeController(const Ref<ViewController> &vc, int depth, std::vector<std::string> &out);
void windowControllers(const Ref<View> &v, std::vector<Ref<ViewController>> &out);

} // namespace console_detail

// One command being run: the console, the command and its reply.
struct ConsoleCommands {
  Console &console;
  const ConsoleCommand &c;
  ConsoleReply &r;

  bool want(size_t min, size_t max, const char *usage);
  void quit();
  void help();

  // Clock: ConsoleClockCommands.cpp
  void time();
  void advance();
  void run();
  void until();

  // The screen: what it shows, touches, the keyboard, alerts, sheets, navigation, screenshots
  // (ConsoleScreenCommands.cpp)
  void tree();
  Ref<View> target(const std::string &t);
  void reportTouch(const Ref<View> &v, const Ref<View> &got);
  // The view a touch command names, its window and its centre in the window; null (the
  // command failed) when there is none.
  Ref<View> touchTarget(const std::string &t, Ref<Window> &w, Point &centre);
  void tap();
  // `hold TARGET`: another finger comes down on the view and stays there (a button held while
  // the next command taps another); `release` lifts every held finger.
  void hold();
  void release();
  void drag();
  bool keyboard(bool taken);
  void type();
  void returnKey();
  void clear();
  template <class T> void describeButtons(const T &box);
  void alert();
  void sheet();
  void nav();
  void screenshot();

  // Settings, rows, notifications, the application's state, the log (ConsoleStateCommands.cpp)
  void setting();
  void rows();
  static std::string describeNotification(const LocalNotification &n);
  void notifications();
  void deliver();
  void app();
  void log();

  // The device, remote controls, audio (ConsoleDeviceCommands.cpp)
  void device();
  // `device` alone: the sensors and outputs of the device.
  void deviceState();
  // `device WHAT VALUE` (shake and microphone take their own words): one a subcommand.
  void deviceShake(const std::string &arg);
  void deviceMicrophone(const std::string &arg);
  void deviceNetwork(const std::string &arg);
  void deviceOrientation(const std::string &arg);
  void deviceProximity(const std::string &arg);
  void deviceBattery(const std::string &arg);
  void deviceRoute(const std::string &arg);
  void deviceCall(const std::string &arg);
  void deviceInterruption(const std::string &arg);
  void deviceTimeZone(const std::string &arg);
  void deviceVolume(const std::string &arg);
  void remote();
  void audio();
};
