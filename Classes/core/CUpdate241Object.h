// The channel-list downloader: as CUpdateAlertView, but the object is stored as received at
// Library/Caches/channelData/channelListData (replacing an earlier list), without unpacking.
#pragma once

#include "Classes/core/CUpdateAlertView.h"

class CUpdate241Object : public CUpdateAlertView {
public:
  void doUnCompressedFiles() override;
};
