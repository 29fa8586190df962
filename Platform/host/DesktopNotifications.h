// The user's attention on the desktop: a request (a ring) brings the window to the front,
// urgent, and when the program was not in front it is also a desktop notification
// (org.freedesktop.Notifications, with the program's icon; a click shows the window, another of
// its buttons is the request's action), withdrawn when the request ends; a local notification
// shown while the application is in the background is one too, while it is shown; and each
// notice the application posts is one of its own.
#pragma once

#include "Platform/base/Object.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class HostWindow;
class SessionBus;

class DesktopNotifications {
public:
  DesktopNotifications(SessionBus &bus, HostWindow &window) : bus_(bus), window_(window) {}
  DesktopNotifications(const DesktopNotifications &) = delete;
  DesktopNotifications &operator=(const DesktopNotifications &) = delete;

  // Main thread: the program's icon is found, and the requests for attention are followed as
  // they are told, until stop.
  void start();
  void stop();
  // Main thread, each turn; the first two also before start (a request still raises the window,
  // and a notice goes to the log), the last only while the bus thread runs.
  void followAttention();
  void followNotices();
  void followShownNotifications();

  // Bus thread: the desktop's answers (a click, a close) are heard, and at the end every
  // notification still shown is withdrawn.
  void serve();
  void teardown();

private:
  // A notification's buttons besides the default action: key and title.
  using Buttons = std::vector<std::pair<std::string, std::string>>;
  // Bus thread:
  void notify(const std::string &tag, const std::string &body, bool urgent, const Buttons &buttons = {});
  void withdraw(const std::string &tag);
  void invoked(unsigned id, const std::string &action);
  void closed(unsigned id);

  SessionBus &bus_;
  HostWindow &window_;
  std::string icon_; // the program's icon; set before the bus thread starts
  // Bus thread only:
  std::map<std::string, unsigned> notes_; // desktop notifications shown: tag -> id
  std::vector<unsigned> signals_;
  // Main thread only:
  Ref<Object> token_ = make<Object>(); // observes the requests for attention
  unsigned long attentionSeen_ = 0;    // the application's last request for attention
  unsigned long notices_ = 0;          // the application's notices shown
  unsigned long actionsSeen_ = 0;      // and the last change of its actions
  bool attentionNoted_ = false;        // a desktop notification stands for it
  std::set<std::string> shownNoted_;   // the shown local notifications told to the desktop
};
