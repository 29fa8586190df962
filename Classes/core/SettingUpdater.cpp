#include "Classes/core/SettingUpdater.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

Ref<SettingUpdater> SettingUpdater::defaultUpdater() {
  static Ref<SettingUpdater> instance = make<SettingUpdater>();
  return instance;
}

void SettingUpdater::doMoveToCacheDirectory() {
  Log::line("SettingUpdater doMoveToCacheDirectory");
}

void SettingUpdater::isHaveBasicSoundInDocumentFolder() {
  Log::line("SettingUpdater isHaveBasicSoundInDocumentFolder");
}
