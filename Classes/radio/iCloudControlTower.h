// The cloud backup of favourites and manual channels.
//
// Not built yet: the container check finds the container (on this platform the ubiquity
// container is a folder, which is always there), and the refresh and the restores only log that
// they are not built.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class iCloudControlTowerDelegate {
public:
  virtual ~iCloudControlTowerDelegate() = default;
  // An iCloud merge replaced the local favourites and manual channels.
  virtual void didFinishRefreshiCloudData() = 0;
};

class iCloudControlTower : public Object {
public:
  static Ref<iCloudControlTower> defaultiCloudControlTower();
  void initiailzeiCloudControlTower();
  // The upload of the favourites (rows, order and date) to the cloud document.
  void syncRadioFavoriteChannelToiCloud();
  // The upload of the manual channels to the cloud document.
  void syncRadioManualChannelToiCloud();
  // The ubiquity container was found.
  bool isAvailableiCloud() const { return isAvailableiCloud_; }
  void refreshFromiCloudData();
  void accessRestoreLocalFavoriteList();
  void accessRestoreLocalManualList();
  // The channel list told after a merge (not owned).
  void setICloudDelegate(const Weak<iCloudControlTowerDelegate> &delegate) { iCloudDelegate_ = delegate; }
  Ref<iCloudControlTowerDelegate> iCloudDelegate() const { return iCloudDelegate_.lock(); }

private:
  bool isAvailableiCloud_ = false;
  Weak<iCloudControlTowerDelegate> iCloudDelegate_;
};
