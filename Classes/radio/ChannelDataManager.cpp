#include "Classes/radio/ChannelDataManager.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<ChannelDataManager> ChannelDataManager::defaultChannelDataManager() {
  static Ref<ChannelDataManager> instance = make<ChannelDataManager>();
  return instance;
}

void ChannelDataManager::doCreateChannelList() {
  Log::line("ChannelDataManager doCreateChannelList");
}
