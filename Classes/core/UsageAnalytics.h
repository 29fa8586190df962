// The usage-analytics reporter: a session keyed by the analytics key, named events and errors.
// Nothing is sent anywhere without an endpoint in the settings of the build; every event is
// kept in the program's log so that it can be checked.
#pragma once

#include <string>

class UsageAnalytics {
public:
  static void startSession(const std::string &apiKey);
  static void logEvent(const std::string &name);
  static void logError(const std::string &name, const std::string &message, const std::string &exception);
  // Reports uncaught exceptions as "Uncaught" / "Crash!" before the process ends.
  static void installUncaughtExceptionHandler();
};

// The application-rating prompt: told of launches and returns to the foreground.
class RatingPrompt {
public:
  static void appLaunched(bool canPromptForRating);
  static void appEnteredForeground(bool canPromptForRating);
};
