// A small D-Bus service for tests, standing in for one of the desktop's (the power daemon, the
// screen saver): it owns a name on a private bus, serves one object described by introspection
// XML on a thread of its own, answers methods and properties through the test's functions, and
// records the methods called.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class BusStandIn {
public:
  // The desktop's notification service, as the program calls it.
  static constexpr const char *kNotificationsXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg name="app_name" type="s" direction="in"/><arg name="replaces_id" type="u" direction="in"/>
    <arg name="app_icon" type="s" direction="in"/><arg name="summary" type="s" direction="in"/>
    <arg name="body" type="s" direction="in"/><arg name="actions" type="as" direction="in"/>
    <arg name="hints" type="a{sv}" direction="in"/><arg name="expire_timeout" type="i" direction="in"/>
    <arg name="id" type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg name="id" type="u" direction="in"/></method>
</interface></node>)";

  // A method's reply (null for none) from its name and parameters; a property's value.
  using Method = std::function<GVariant *(const std::string &method, GVariant *params)>;
  using Property = std::function<GVariant *(const std::string &name)>;

  BusStandIn(std::string address, std::string name, std::string path, std::string xml, Method method,
             Property property)
      : address_(std::move(address)), name_(std::move(name)), path_(std::move(path)), xml_(std::move(xml)),
        method_(std::move(method)), property_(std::move(property)) {}
  ~BusStandIn() { stop(); }
  BusStandIn(const BusStandIn &) = delete;
  BusStandIn &operator=(const BusStandIn &) = delete;

  // Connects and owns the name; false when it cannot within 60 s.
  bool start() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(60), [this] { return owned_ || failed_; });
    return owned_;
  }

  void stop() {
    if (!thread_.joinable())
      return;
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<BusStandIn *>(data)->loop_);
          return G_SOURCE_REMOVE;
        },
        this);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Tells the bus that the interface's properties in `changed` (an a{sv}) changed.
  void emitPropertiesChanged(const std::string &interface, GVariant *changed) {
    emitSignal("org.freedesktop.DBus.Properties", "PropertiesChanged",
               g_variant_new("(s@a{sv}as)", interface.c_str(), changed, nullptr));
  }
  // Sends a signal of the object (args: a tuple, taken) to whoever listens.
  void emitSignal(const std::string &interface, const std::string &name, GVariant *args) {
    g_variant_ref_sink(args);
    g_dbus_connection_emit_signal(connection_, nullptr, path_.c_str(), interface.c_str(), name.c_str(), args,
                                  nullptr);
    g_variant_unref(args);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  // The methods called so far, in order.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

private:
  void run() {
    g_main_context_push_thread_default(context_);
    GError *error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
    GDBusNodeInfo *node = connection_ ? g_dbus_node_info_new_for_xml(xml_.c_str(), nullptr) : nullptr;
    guint registration = 0, owner = 0;
    if (node) {
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
             GVariant *params, GDBusMethodInvocation *invocation, gpointer data) {
            auto *me = static_cast<BusStandIn *>(data);
            // Noted once the handler has run, so a test that sees the call also sees what the
            // handler kept of it.
            GVariant *reply = me->method_(method, params);
            {
              std::lock_guard<std::mutex> lock(me->mutex_);
              me->calls_.push_back(method);
            }
            g_dbus_method_invocation_return_value(invocation, reply);
          },
          [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name, GError **,
             gpointer data) -> GVariant * { return static_cast<BusStandIn *>(data)->property_(name); },
          nullptr,
          {}};
      registration = g_dbus_connection_register_object(connection_, path_.c_str(), node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      owner = g_bus_own_name_on_connection(
          connection_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection *, const gchar *, gpointer data) {
            static_cast<BusStandIn *>(data)->tell(true);
          },
          [](GDBusConnection *, const gchar *, gpointer data) {
            static_cast<BusStandIn *>(data)->tell(false);
          },
          this, nullptr);
    } else {
      tell(false);
    }
    g_main_loop_run(loop_);
    if (owner)
      g_bus_unown_name(owner);
    if (registration)
      g_dbus_connection_unregister_object(connection_, registration);
    if (node)
      g_dbus_node_info_unref(node);
    if (connection_) {
      g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
  }
  void tell(bool owned) {
    std::lock_guard<std::mutex> lock(mutex_);
    (owned ? owned_ : failed_) = true;
    cv_.notify_all();
  }

  std::string address_, name_, path_, xml_;
  Method method_;
  Property property_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  GDBusConnection *connection_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool owned_ = false, failed_ = false;
  std::vector<std::string> calls_;
};

// The buses a test points the program at, restored afterwards.
class BusEnvironment {
public:
  BusEnvironment(const std::string &session, const std::string &system) {
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"})
      if (const char *v = std::getenv(name))
        saved_.emplace_back(name, v);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system.c_str(), 1);
  }
  ~BusEnvironment() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    for (auto &[name, value] : saved_)
      ::setenv(name.c_str(), value.c_str(), 1);
  }

private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The desktop's notification service on a private bus: the test's function answers its methods
// (Notify, CloseNotification); it has no properties.
class NotificationsStandIn : public BusStandIn {
public:
  NotificationsStandIn(std::string address, Method method)
      : BusStandIn(std::move(address), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                   kNotificationsXml, std::move(method),
                   [](const std::string &) -> GVariant * { return nullptr; }) {}
};
