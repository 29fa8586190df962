#include "Classes/alarm/iPodLibrarySync.h"

#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/Log.h"

void iPodLibrarySync::updateMP3Library() {
  Log::line("iPodLibrarySync updateMP3Library");
}
