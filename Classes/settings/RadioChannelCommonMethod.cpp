#include "Classes/settings/RadioChannelCommonMethod.h"

#include "Classes/alarm/TimerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/radio/RadioPlayer.h"

bool RadioChannelCommonMethod::checkWhetherOrNotCurrentPlayingChannelWithName_withURL_withRadioID(
    const std::string &name, const std::string &url, const std::string &radioID) {
  std::string storedName = BaseCommon::loadedUserDefault("currentRadioPlayName").stringValue();
  if (!radioID.empty())
    return storedName == name && BaseCommon::loadedUserDefault("currentRadioPlayID").stringValue() == radioID;
  return storedName == name && BaseCommon::loadedUserDefault("currentRadioURL").stringValue() == url;
}

void RadioChannelCommonMethod::startChannelWithID_url_name_checkURL_onView(const std::string &radioID,
                                                                           const std::string &url,
                                                                           const std::string &name,
                                                                           const std::string &checkURL,
                                                                           const Ref<View> &overlayView) {
  BaseCommon::savedUserDefault_withValue("currentRadioPlayID", Value(radioID));
  BaseCommon::savedUserDefault_withValue("currentRadioURL", Value(url));
  BaseCommon::savedUserDefault_withValue("currentRadioPlayName", Value(name));
  auto timer = TimerManager::sharedTimerManager();
  if (timer->isTimerManagerState())
    timer->stopTimerManager();
  auto radio = RadioPlayer::sharedRadioPlayer();
  radio->makeUpLoadinOnView(overlayView);
  radio->doPlayWithURL_checkURL(url, checkURL);
}
