#include "Platform/host/DesktopSession.h"

#include "Platform/base/Log.h"
#include "Platform/device/Device.h"
#include "Platform/host/BatteryWatch.h"
#include "Platform/host/DesktopNotifications.h"
#include "Platform/host/MediaControls.h"
#include "Platform/host/ScreenSaverInhibit.h"
#include "Platform/host/SessionBus.h"

struct DesktopSession::Services {
  explicit Services(HostWindow &window)
      : media(bus, window), notifications(bus, window), screenSaver(bus), battery(bus) {}
  SessionBus bus;
  MediaControls media;
  DesktopNotifications notifications;
  ScreenSaverInhibit screenSaver;
  BatteryWatch battery;

  // Bus thread: the session's services are offered, then the battery is watched.
  void serve() {
    std::string why;
    if (bus.connectSession(&why)) {
      media.serve();
      notifications.serve();
    } else {
      Log::line("desktop: no session bus (" + why +
                "): no media controls, no desktop notifications, and the screen saver is not told");
    }
    battery.watch();
  }
  // Bus thread: each lets go of what it holds on the buses.
  void teardown() {
    media.teardown();
    screenSaver.teardown();
    notifications.teardown();
    battery.teardown();
  }
};

DesktopSession::DesktopSession(HostWindow &window) : s_(std::make_unique<Services>(window)) {}

DesktopSession::~DesktopSession() { stop(); }

bool DesktopSession::ownsPlayerName() const { return s_->media.ownsName(); }

void DesktopSession::start(const std::string &powerSupplyDir) {
  if (s_->bus.running())
    return;
  s_->battery.prepare(powerSupplyDir);
  s_->notifications.start();
  s_->bus.start([services = s_.get()] { services->serve(); });
  s_->media.start();
  // The battery as it is at the start, before anything else runs; a reading that takes longer
  // reaches the device when it comes.
  if (std::optional<BatteryState> first = s_->battery.awaitFirstReading(3))
    Device::current().setBatteryState(*first);
}

void DesktopSession::stop() {
  if (!s_->bus.running())
    return;
  s_->media.stop();
  // A notice posted on the way out (a missed alarm's) still reaches the desktop.
  s_->notifications.followNotices();
  s_->notifications.stop();
  s_->bus.stop([services = s_.get()] { services->teardown(); });
  s_->screenSaver.stop();
}

void DesktopSession::pump() {
  s_->notifications.followAttention();
  s_->notifications.followNotices();
  if (!s_->bus.running())
    return;
  s_->notifications.followShownNotifications();
  s_->media.follow();
  s_->screenSaver.follow();
}
