#include "Classes/more/CheckUpdate.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void CheckUpdate::checkAsynchronouslyWithAppID(const std::string &appID) {
  Log::line("CheckUpdate checkAsynchronouslyWithAppID " + appID);
}
