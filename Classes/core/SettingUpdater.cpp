#include "Classes/core/SettingUpdater.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

Ref<SettingUpdater> SettingUpdater::defaultUpdater() {
  static Ref<SettingUpdater> instance = make<SettingUpdater>();
  return instance;
}

void SettingUpdater::doMoveToCacheDirectory() { Log::line("SettingUpdater doMoveToCacheDirectory"); }

void SettingUpdater::isHaveBasicSoundInDocumentFolder() {
  std::string cached =
      strFormat("%@/%@/", XRProjectSetting::xrCommonGetLibraryCacheDirectory(), "data/alarmbasic");
  std::string old = strFormat("%@/%@/", XRProjectSetting::xrCommonGetDocumentDirectory(), "data/alarmbasic");
  auto present = FileManager::contentsOfDirectory(cached);
  if (present && present->size() > 1)
    return;
  auto items = FileManager::contentsOfDirectory(old);
  if (!items || items->empty())
    return;
  FileManager::createDirectory(cached, true);
  for (const std::string &name : *items)
    FileManager::copyItem(old + name, cached + name); // an existing file stays
}
