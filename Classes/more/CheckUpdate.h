// The update check at launch: asks the maker's apps server ("/checkupdate/<store id>", the
// server being the build setting "AppsServerURL") for the newest version; when the installed
// one is older it offers the store's software-update page, and it shows a message the server
// sends with an error. One short-lived checker per check, alive until its reply is handled and
// its alert dismissed. Silent on every failure. Main thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/AlertView.h"

#include <string>

class URLConnection;

class CheckUpdate : public Object, public AlertViewDelegate {
public:
  static constexpr double kTimeout = 30.0;
  static constexpr uint64_t kMaxReplyBytes = 64 * 1024;

  // With the installed version (the bundle's "CFBundleVersion").
  static void checkAsynchronouslyWithAppID(const std::string &appID);
  static Ref<CheckUpdate> checkAsynchronouslyWithAppID_withVersion(const std::string &appID,
                                                                   const std::string &version);
  // -1 when a is older than b, 0 the same, 1 newer; components compare by their numbers and a
  // missing component counts as "0" (2.1 equals 2.1.0).
  static int compareVersions_with(const std::string &a, const std::string &b);
  // The store's software-update page of the application.
  static std::string softwareUpdatePageURL(const std::string &appID);

  void setAppID(const std::string &s) { appID_ = s; }
  void setVersion(const std::string &s) { version_ = s; }
  void start();
  void openApplication();
  bool isRunning() const { return keepAlive_ != nullptr; }

  void alertView_clickedButtonAtIndex(const Ref<AlertView> &alert, long index) override;

private:
  void connectionDidFinishLoading();
  void finish();
  std::string appID_, version_;
  Ref<URLConnection> connection_;
  std::string receivedData_;
  Ref<CheckUpdate> keepAlive_;
  bool offersUpdate_ = false;
};
