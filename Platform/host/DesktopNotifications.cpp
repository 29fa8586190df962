#include "Platform/host/DesktopNotifications.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/host/HostWindow.h"
#include "Platform/host/SessionBus.h"

#include <gio/gio.h>

#include <algorithm>

namespace {

constexpr const char *kNotificationsName = "org.freedesktop.Notifications";
constexpr const char *kNotificationsPath = "/org/freedesktop/Notifications";
// The desktop notification of a ring (a shown local notification is tagged by its contents).
constexpr const char *kAttentionTag = "attention";
constexpr const char *kNoticeTag = "notice:";

} // namespace

void DesktopNotifications::start() {
  std::string icon = Bundle::bundlePath() + "/larkwave.png";
  icon_ = FileManager::fileExists(icon) ? SessionBus::fileUri(icon) : "larkwave";
  NotificationCenter::defaultCenter().addObserver(token_.get(),
                                                  kApplicationUserAttentionDidChangeNotification,
                                                  [this](const Notification &) { followAttention(); });
}

void DesktopNotifications::stop() {
  NotificationCenter::defaultCenter().removeObserver(token_.get());
  attentionNoted_ = false;
  shownNoted_.clear();
}

// A ring: the window comes to the front, urgent; when it was not in front the desktop also
// shows a notification, which goes when the ring ends.
void DesktopNotifications::followAttention() {
  Application &app = Application::shared();
  Application::Attention a = app.userAttention();
  bool fresh = a.request != attentionSeen_;
  bool newActions = a.actionsChange != actionsSeen_;
  attentionSeen_ = a.request;
  actionsSeen_ = a.actionsChange;
  Buttons buttons;
  for (const auto &action : a.actions)
    buttons.emplace_back(action.key, action.title);
  bool bus = bus_.running();
  if (!fresh && a.active && newActions && attentionNoted_ && bus) {
    // The same request with other actions: its notification shows them instead.
    bus_.onBus([this, text = a.text, buttons] { notify(kAttentionTag, text, true, buttons); });
    return;
  }
  if (fresh && a.active) {
    bool inFront = window_.isInFront() && app.applicationState() != ApplicationState::Background;
    window_.raiseUrgently();
    if (!bus)
      return;
    if (!inFront) {
      bus_.onBus([this, text = a.text, buttons] { notify(kAttentionTag, text, true, buttons); });
    } else if (attentionNoted_) {
      bus_.onBus([this] { withdraw(kAttentionTag); });
    }
    attentionNoted_ = !inFront;
    return;
  }
  if (!a.active && attentionNoted_) {
    attentionNoted_ = false;
    if (bus)
      bus_.onBus([this] { withdraw(kAttentionTag); });
  }
}

// Each notice the application posts is a desktop notification of its own; without a session bus
// the log keeps it.
void DesktopNotifications::followNotices() {
  for (const auto &text : Application::shared().takeDesktopNotices()) {
    if (!bus_.running()) {
      Log::line("desktop: no session bus for the notification: " + text);
      continue;
    }
    bus_.onBus([this, tag = kNoticeTag + std::to_string(++notices_), text] { notify(tag, text, false); });
  }
}

// A local notification shown while the application is in the background is also the desktop's,
// withdrawn when it leaves the shown list (opened, cancelled).
void DesktopNotifications::followShownNotifications() {
  std::map<std::string, std::string> now;
  for (const auto &n : LocalNotificationCenter::shared().shown())
    if (!n->alertBody.empty())
      now.emplace("shown:" + n->alertBody + "\n" + n->identifier + "\n" +
                      std::to_string(n->fireDate.value_or(0)),
                  n->alertBody);
  for (const auto &[tag, body] : now)
    if (shownNoted_.insert(tag).second)
      bus_.onBus([this, tag = tag, body = body] { notify(tag, body, false); });
  for (auto it = shownNoted_.begin(); it != shownNoted_.end();) {
    if (now.count(*it)) {
      ++it;
      continue;
    }
    bus_.onBus([this, tag = *it] { withdraw(tag); });
    it = shownNoted_.erase(it);
  }
}

// The desktop's notifications: the default action (a click) shows the window, another of a
// request for attention is the request's; one the user closed is not withdrawn again.
void DesktopNotifications::serve() {
  GDBusConnection *session = bus_.session();
  signals_.push_back(g_dbus_connection_signal_subscribe(
      session, nullptr, kNotificationsName, "ActionInvoked", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *params,
         gpointer data) {
        guint32 id = 0;
        const gchar *action = nullptr;
        g_variant_get(params, "(u&s)", &id, &action);
        if (action)
          static_cast<DesktopNotifications *>(data)->invoked(id, action);
      },
      this, nullptr));
  signals_.push_back(g_dbus_connection_signal_subscribe(
      session, nullptr, kNotificationsName, "NotificationClosed", kNotificationsPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *params,
         gpointer data) {
        guint32 id = 0, reason = 0;
        g_variant_get(params, "(uu)", &id, &reason);
        static_cast<DesktopNotifications *>(data)->closed(id);
      },
      this, nullptr));
}

void DesktopNotifications::invoked(unsigned id, const std::string &action) {
  auto note = std::find_if(notes_.begin(), notes_.end(), [id](auto &kv) { return kv.second == id; });
  if (note == notes_.end())
    return;
  if (action == "default") {
    HostWindow *w = &window_;
    RunLoop::main().post([w] { w->raise(); });
  } else if (note->first == kAttentionTag) {
    RunLoop::main().post([action] { Application::shared().performUserAttentionAction(action); });
  }
}

void DesktopNotifications::closed(unsigned id) {
  for (auto it = notes_.begin(); it != notes_.end(); ++it)
    if (it->second == id) {
      notes_.erase(it);
      break;
    }
}

void DesktopNotifications::teardown() {
  // The application's notices are messages to the user, left for the desktop to keep; the rest
  // stood for what ends with the program.
  std::vector<std::string> tags;
  for (const auto &[tag, id] : notes_)
    if (tag.rfind(kNoticeTag, 0) != 0)
      tags.push_back(tag);
  for (const auto &tag : tags)
    withdraw(tag);
  notes_.clear();
  for (guint id : signals_)
    g_dbus_connection_signal_unsubscribe(bus_.session(), id);
  signals_.clear();
}

// A desktop notification with the program's icon and name; a new one under the same tag replaces
// it (bus thread). A desktop without a notification service shows none.
void DesktopNotifications::notify(const std::string &tag, const std::string &body, bool urgent,
                                  const Buttons &buttons) {
  GDBusConnection *session = bus_.session();
  if (!session)
    return;
  auto it = notes_.find(tag);
  guint32 replaces = it == notes_.end() ? 0 : it->second;
  std::vector<const char *> actions{"default", "Show Larkwave"};
  for (const auto &[key, title] : buttons)
    if (key != "default") {
      actions.push_back(key.c_str());
      actions.push_back(title.c_str());
    }
  actions.push_back(nullptr);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("larkwave"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(urgent ? 2 : 1));
  GError *error = nullptr;
  GVariant *reply = g_dbus_connection_call_sync(
      session, kNotificationsName, kNotificationsPath, kNotificationsName, "Notify",
      g_variant_new("(susss^asa{sv}i)", "Larkwave", replaces, icon_.c_str(), "Larkwave", body.c_str(),
                    actions.data(), &hints, urgent ? 0 : -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    Log::line(std::string("desktop: no desktop notification (") + (error ? error->message : "no answer") +
              ")");
    g_clear_error(&error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  notes_[tag] = id;
}

void DesktopNotifications::withdraw(const std::string &tag) {
  auto it = notes_.find(tag);
  GDBusConnection *session = bus_.session();
  if (it == notes_.end() || !session)
    return;
  guint32 id = it->second;
  notes_.erase(it);
  GVariant *reply = g_dbus_connection_call_sync(
      session, kNotificationsName, kNotificationsPath, kNotificationsName, "CloseNotification",
      g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply)
    g_variant_unref(reply);
}
