// The desktop's buses as the desktop session's services share them: a thread of their own that
// serves a GLib main context (GDBus delivers every call, signal and reply of the connections
// made there on it), the session bus connection the services answer and call on, and the
// running of work on that thread, now or now and then.
#pragma once

#include <functional>
#include <string>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GDBusConnection GDBusConnection;

class SessionBus {
public:
  SessionBus() = default;
  ~SessionBus();
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;

  // Main thread. Starts the bus thread; serve runs on it first (it connects and offers what the
  // services offer), then the thread serves the buses until stop.
  void start(std::function<void()> serve);
  // Main thread. teardown runs on the bus thread (the services let go of what they hold), the
  // session connection is flushed and closed, and the thread ends before this returns.
  void stop(std::function<void()> teardown);
  // Main thread: whether the bus thread runs (also where no bus answered).
  bool running() const { return context_ != nullptr; }

  // Runs fn on the bus thread (any thread may ask).
  void onBus(std::function<void()> fn);
  // Bus thread: runs fn on the bus thread every `ms` milliseconds from now on, until stop.
  void every(unsigned ms, std::function<void()> fn);
  // Bus thread: the context its sources are attached to.
  GMainContext *context() const { return context_; }

  // Bus thread: connects to the session bus; false (and *why) when there is none or it does not
  // answer. The connection is session() until stop.
  bool connectSession(std::string *why);
  GDBusConnection *session() const { return session_; }
  // A connection to the system bus (for the service that reads it), or null (and *why); the
  // caller closes it. Any thread; it waits for the bus's answer.
  static GDBusConnection *connectSystem(std::string *why);
  // A file's address as the desktop's services read it ("file:///..."); "" when it has none.
  static std::string fileUri(const std::string &path);

private:
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  std::thread thread_;
  GDBusConnection *session_ = nullptr; // bus thread only
};
