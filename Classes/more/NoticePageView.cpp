/*
 * Keeps the notice pages' installed version in the settings; with none stored it reads as 1, so a
 * server version of 2 or more starts a download.
 */
#include "Classes/more/NoticePageView.h"

#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"

namespace {
constexpr const char *kVersionKey = "__notice_current_version__";
}

std::string NoticePageView::contentsFolder() const { return Sandbox::cachesDirectory(); }

int NoticePageView::currentVersion() const {
  Value v = Settings::standard().get(kVersionKey);
  return v.isNil() ? 1 : int(v.intValue());
}

void NoticePageView::storeVersion(int version) { Settings::standard().set(kVersionKey, version); }
