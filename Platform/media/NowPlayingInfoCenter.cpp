#include "Platform/media/NowPlayingInfoCenter.h"

NowPlayingInfoCenter &NowPlayingInfoCenter::defaultCenter() {
  static NowPlayingInfoCenter center;
  return center;
}

Value NowPlayingInfoCenter::nowPlayingInfo() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const Value &info) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_ = info.isDictionary() ? info : Value();
}
