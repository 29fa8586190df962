/*
 * Turns sessions, events and errors into single log lines, and can hook process termination so
 * that an uncaught exception passes through logError before the process aborts. That hook works
 * only once installUncaughtExceptionHandler has run.
 */
#include "Classes/core/UsageAnalytics.h"

#include "Platform/base/Log.h"

#include <cstdlib>
#include <exception>

namespace {
void onTerminate() {
  // Stays "unknown" when terminate is reached with no exception in flight, or with one not derived
  // from std::exception.
  std::string what = "unknown";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception &ex) {
      what = ex.what();
    } catch (...) {
    }
  }
  UsageAnalytics::logError("Uncaught", "Crash!", what);
  // A terminate handler must not return.
  std::abort();
}
} // namespace

void UsageAnalytics::startSession(const std::string &apiKey) {
  // The key identifies the application to the service; it is not written to the log.
  Log::line(apiKey.empty() ? "UsageAnalytics session (no key)" : "UsageAnalytics session");
}

void UsageAnalytics::logEvent(const std::string &name) { Log::line("UsageAnalytics event " + name); }

void UsageAnalytics::logError(const std::string &name, const std::string &message,
                              const std::string &exception) {
  Log::line("UsageAnalytics error " + name + " " + message + " " + exception);
}

void UsageAnalytics::installUncaughtExceptionHandler() { std::set_terminate(onTerminate); }

void RatingPrompt::appLaunched(bool) {}

void RatingPrompt::appEnteredForeground(bool) {}
