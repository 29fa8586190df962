// The worldwide channel catalogue.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class ChannelDataManager : public Object {
public:
  static Ref<ChannelDataManager> defaultChannelDataManager();
  void doCreateChannelList();
};
