#include "Classes/more/AdROITtrackingManager.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void AdROITtrackingManager::startAdROITtrackingWithAppID(const std::string &appID) {
  Log::line("AdROITtrackingManager startAdROITtrackingWithAppID " + appID);
}
