/*
 * Turns the application's idle-timer setting into screen saver calls on the session bus: the main
 * thread spots a change, and the bus thread makes the blocking call and keeps the cookie that the
 * release hands back.
 */
#include "Platform/host/ScreenSaverInhibit.h"

#include "Platform/device/Application.h"
#include "Platform/host/SessionBus.h"

#include <gio/gio.h>

namespace {

constexpr const char *kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr const char *kScreenSaverPath = "/org/freedesktop/ScreenSaver";

} // namespace

void ScreenSaverInhibit::follow() {
  int keepOn = Application::shared().isIdleTimerDisabled() ? 1 : 0;
  // The initial -1 matches neither 0 nor 1, so the first look is handed on whichever way the timer
  // stands.
  if (keepOn == keepScreenOn_)
    return;
  keepScreenOn_ = keepOn;
  bus_.onBus([this, on = keepOn == 1] { setInhibited(on); });
}

void ScreenSaverInhibit::setInhibited(bool on) {
  GDBusConnection *session = bus_.session();
  if (!session || on == inhibited_)
    return;
  // Set before the call, so a failed Inhibit still counts as on; its cookie stays 0 and the later
  // release sends nothing.
  inhibited_ = on;
  GError *error = nullptr;
  GVariant *reply = nullptr;
  if (on) {
    reply = g_dbus_connection_call_sync(
        session, kScreenSaver, kScreenSaverPath, kScreenSaver, "Inhibit",
        g_variant_new("(ss)", "Larkwave", "Keeping the clock on screen, as Larkwave's screen settings ask"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply)
      g_variant_get(reply, "(u)", &cookie_);
  } else if (cookie_) {
    reply = g_dbus_connection_call_sync(session, kScreenSaver, kScreenSaverPath, kScreenSaver, "UnInhibit",
                                        g_variant_new("(u)", cookie_), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                        nullptr, &error);
    cookie_ = 0;
  }
  // Null when the call failed or none was made.
  if (reply)
    g_variant_unref(reply);
  // A desktop without the screen saver's service blanks the screen as it likes.
  g_clear_error(&error);
}
