/*
 * Stores the downloaded bytes unchanged as the channel list, in place of the base class's
 * unpacking step. An empty body or a failed write leads to the error alert; only a completed write
 * reports success to the delegate.
 */
#include "Classes/core/CUpdate241Object.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/Log.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

void CUpdate241Object::doUnCompressedFiles() {
  if (receivedData_.empty()) {
    showErrorMessage();
    return;
  }
  XRProjectSetting::xrCommonCreateDirectoryInLibraryCacheWithName("channelData");
  std::string path = strFormat("%@/%@/%@", XRProjectSetting::xrCommonGetLibraryCacheDirectory(),
                               "channelData", "channelListData");
  // Written through a temporary file and a rename: an earlier list is replaced whole.
  if (!FileManager::writeDataAtomically(path, receivedData_)) {
    showErrorMessage();
    return;
  }
  Log::line("CUpdate241Object stored channelData/channelListData");
  deliverResult(true);
}
