/*
 * Runs a GLib main loop on one thread of its own and opens private D-Bus connections. start makes
 * the context and loop and then the thread; onBus and every hand work to that context as GLib
 * sources. stop goes the same way: its last job tears down, drops the session connection and quits
 * the loop, and only after the join are loop and context freed.
 */
#include "Platform/host/SessionBus.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The bus's address: the environment's, else the usual place; "" when there is none (no
// bus is started on the program's behalf).
std::string busAddress(GBusType type) {
  const char *env =
      std::getenv(type == G_BUS_TYPE_SESSION ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS");
  if (env && *env)
    return env;
  std::string socket;
  if (type == G_BUS_TYPE_SYSTEM) {
    socket = "/run/dbus/system_bus_socket";
  } else if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    socket = std::string(runtime) + "/bus";
  }
  // Only the fallback path is checked for existence; an address from the environment is returned
  // as it stands. XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus".
  return !socket.empty() && std::filesystem::exists(socket) ? "unix:path=" + socket : "";
}

GDBusConnection *connectTo(GBusType type, std::string *why) {
  std::string address = busAddress(type);
  if (address.empty()) {
    *why = "none is set up";
    return nullptr;
  }
  GError *error = nullptr;
  GDBusConnection *c = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!c) {
    *why = error ? error->message : "it does not answer";
    g_clear_error(&error);
    return nullptr;
  }
  // Losing the bus must not end the program, which GIO does when this is on.
  g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

} // namespace

SessionBus::~SessionBus() {
  // A std::thread destroyed while still joinable ends the program; after an earlier stop this does
  // nothing.
  stop([] {});
}

void SessionBus::start(std::function<void()> serve) {
  if (thread_.joinable())
    return;
  // Made before the thread, so that onBus has a context to queue on as soon as start returns.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this, serve = std::move(serve)] {
    // GDBus delivers to the thread-default context, so this must come before serve connects.
    g_main_context_push_thread_default(context_);
    serve();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

void SessionBus::stop(std::function<void()> teardown) {
  if (!thread_.joinable())
    return;
  // The quit travels as a job because one made before g_main_loop_run would be lost.
  onBus([this, teardown = std::move(teardown)] {
    teardown();
    if (session_) {
      // Sends what teardown queued before the reference goes.
      g_dbus_connection_flush_sync(session_, nullptr, nullptr);
      g_object_unref(session_);
    }
    session_ = nullptr;
    g_main_loop_quit(loop_);
  });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  loop_ = nullptr;
  context_ = nullptr;
}

void SessionBus::onBus(std::function<void()> fn) {
  auto *job = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

void SessionBus::every(unsigned ms, std::function<void()> fn) {
  GSource *timer = g_timeout_source_new(ms);
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_CONTINUE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
  // g_timeout_add would use the global default context, which this thread does not run.
  g_source_attach(timer, context_);
  g_source_unref(timer);
}

bool SessionBus::connectSession(std::string *why) {
  session_ = connectTo(G_BUS_TYPE_SESSION, why);
  return session_ != nullptr;
}

GDBusConnection *SessionBus::connectSystem(std::string *why) { return connectTo(G_BUS_TYPE_SYSTEM, why); }

std::string SessionBus::fileUri(const std::string &path) {
  std::string out;
  if (char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
    out = uri;
    g_free(uri);
  }
  return out;
}
