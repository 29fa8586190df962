#include "Classes/radio/iCloudControlTower.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<iCloudControlTower> iCloudControlTower::defaultiCloudControlTower() {
  static Ref<iCloudControlTower> instance = make<iCloudControlTower>();
  return instance;
}

void iCloudControlTower::initiailzeiCloudControlTower() {
  Log::line("iCloudControlTower initiailzeiCloudControlTower");
  isAvailableiCloud_ = true;
}

void iCloudControlTower::refreshFromiCloudData() {
  Log::line("iCloudControlTower refreshFromiCloudData: the cloud backup is not built");
}

void iCloudControlTower::accessRestoreLocalFavoriteList() {
  Log::line("iCloudControlTower accessRestoreLocalFavoriteList: the cloud backup is not built");
}

void iCloudControlTower::accessRestoreLocalManualList() {
  Log::line("iCloudControlTower accessRestoreLocalManualList: the cloud backup is not built");
}

void iCloudControlTower::syncRadioFavoriteChannelToiCloud() {
  Log::line("iCloudControlTower syncRadioFavoriteChannelToiCloud: the cloud backup is not built");
}

void iCloudControlTower::syncRadioManualChannelToiCloud() {
  Log::line("iCloudControlTower syncRadioManualChannelToiCloud: the cloud backup is not built");
}
