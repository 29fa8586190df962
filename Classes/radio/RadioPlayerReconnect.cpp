// The radio player stopping, telling failures and connecting again.
#include "Classes/radio/RadioPlayer.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/radio/AudioStreamer.h"
#include "Classes/radio/ChannelLogManager.h"
#include "Classes/radio/RadioLoadingView.h"
#include "Classes/radio/RadioPlayerParts.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <algorithm>
#include <cmath>

using namespace radio_player;

// ---- stop, failures, reconnects --------------------------------------------------------------------

void RadioPlayer::cancelParseData() {
  if (!parseData_)
    return;
  // Retiring keeps the parser alive until the main run loop turns again, so a cancel that comes
  // from inside the parser's own callback does not destroy it while it still runs.
  parseData_->cancel();
  retire(parseData_);
  parseData_.reset();
}

// The full stop: besides the players it forgets everything a later retry would need (the pending
// flag, the count, the ring's claim on the play). Code that wants to try again must not go through
// here.
void RadioPlayer::stopRadioPlayStreamer() {
  RadioLoadingView::removeView();
  if (streamer_) {
    releaseStreamer();
  } else if (mmsStreamer_) {
    // The local reference keeps the streamer alive through both calls, whatever they do to the
    // member.
    Ref<MMSStreamer> old = mmsStreamer_;
    old->stopStreamer();
    removeMMSStreamerPlayer();
  } else if (parseData_) {
    cancelParseData();
  }
  // The user's stop also ends a reconnect that is waiting.
  RunLoop::main().cancelPreviousPerformRequests(this, "handleUnkwownErrorHTTPPlay");
  // These names are the keys under which the reconnects were queued, so they must match the ones
  // given to performAfter. A block that ran all the same would find pendingReconnect_ false and do
  // nothing.
  RunLoop::main().cancelPreviousPerformRequests(this, "handleUnkwownErrorMMSPlay");
  RunLoop::main().cancelPreviousPerformRequests(this, "retryRingStation");
  pendingReconnect_ = false;
  // The next failure waits the shortest delay again.
  reconnectCount_ = 0;
  // From here ringOwnsPlay is false, so a late failure no longer starts the ring's retry.
  ringPlay_ = false;
  isAlarmPlayOn_ = false;
  isPlayInterruptionOn_ = false;
  isSleepTimerRadioOn_ = false;
  stopRadioCommonThings();
}

// The part of a stop that a lost connection shares with the user's stop. It leaves the streamers
// and the reconnect state alone, so handleSmoothConnectionUnknownError can call it and then
// schedule a reconnect.
void RadioPlayer::stopRadioCommonThings() {
  postPlayState(false);
  isRadioPlaying_ = false;
  strSongTitle_.reset();
  if (auto d = radioPlayerDelegate())
    d->playerInfoStopEvent();
  stopInternetMonitor();
  stopObservingStreamers();
}

void RadioPlayer::reportedFailure() {
  if (ringOwnsPlay()) {
    // The ring has its own answer to a failure: no alert under the ringing screen.
    if (RunLoop::isMainThread()) {
      // An unplayable address in playStreamer or doMMSPlayStreamer comes here too, so a ring's
      // station with a bad address also gets the fallback sound and the backoff.
      ringStationFailed();
    } else {
      Weak<RadioPlayer> weak = self<RadioPlayer>();
      // The ring may end before the posted block runs, so its claim is tested again there.
      RunLoop::main().post([weak] {
        if (auto me = weak.lock(); me && me->ringOwnsPlay())
          me->ringStationFailed();
      });
    }
    return;
  }
  if (RunLoop::isMainThread()) {
    alertMessageServerError();
  } else {
    Weak<RadioPlayer> weak = self<RadioPlayer>();
    RunLoop::main().post([weak] {
      if (auto me = weak.lock())
        me->alertMessageServerError();
    });
  }
}

// Main thread only, since it builds and shows an alert; reportedFailure does the switch. The
// address the play started from, not the one now streaming, chooses between the tune-in alert and
// the one that offers a report.
void RadioPlayer::alertMessageServerError() {
  removeRadioLoadingView();
  auto alert = make<AlertView>();
  if (containsTuneInAddress(startRadioURL_)) {
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        Localization::localizedString("RADIOSTATION_ALERTVIEW_RADIO_CONNECTION_FAIL_TITLE"),
        Localization::localizedString("RADIOSTATION_ALERTVIEW_RADIO_CONNECTION_FAIL_MESSAGE"),
        alertDelegate(), Localization::localizedString("RADIO_ERROR_AFTER_RETRY"),
        {Localization::localizedString("RADIOSTATION_ALERTVIEW_RADIO_CONNECTION_FAIL_BUTTON_OK")});
    alert->setTag(kTuneInAlertTag);
  } else {
    if (reportAlert_ && reportAlert_->isVisible()) {
      // The member is cleared before the dismissal, so that a callback from the old alert finds no
      // current report alert. Repeated failures thus leave one such alert on the screen instead of
      // a pile.
      Ref<AlertView> old = reportAlert_;
      reportAlert_.reset();
      old->dismissWithClickedButtonIndex_animated(0, false);
    }
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        Localization::localizedString("RADIOSTATION_ALERTVIEW_RADIO_CONNECTION_ID_LOST_TITLE"),
        Localization::localizedString("RADIO_ALERTVIEW_CONNECTION_FAIL_AND_REPORT_MSG"), alertDelegate(),
        Localization::localizedString("RADIOSTATION_ALERTVIEW_RADIO_CONNECTION_FAIL_BUTTON_OK"),
        {Localization::localizedString("RADIO_ERROR_AFTER_RETRY"),
         Localization::localizedString("REPORT_BTN")});
    alert->setTag(kReportAlertTag);
    reportAlert_ = alert;
  }
  alert->show();
  RunLoop::main().post([] { ChannelLogManager::defaultChannelLogManager()->sendToFailedMessage(); });
  afterServerError();
}

// Clears up after a reported failure. With an alarm ringing it also stops the radio and then
// starts the built-in sound; a play the ring owns is turned away earlier, in reportedFailure.
void RadioPlayer::afterServerError() {
  isSleepTimerRadioOn_ = false;
  postPlayState(false);
  Application::shared().setNetworkActivityIndicatorVisible(false);
  if (sleepTimerRuns())
    NotificationCenter::defaultCenter().post(kRadioConnectionError);
  if (alarmRings()) {
    stopRadioPlayStreamer();
    AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
  }
}

double RadioPlayer::nextReconnectDelay() const {
  // Doubles with each try: counts 0, 1, 2, 3 and 4 give 1, 2, 4, 8 and 16 s, and count 5 would
  // give 32 s but is cut to 30. The count is capped at 10 in the exponent, so the power stays at
  // most 1024 however long the retries go on.
  return std::min(kMaxReconnectDelay, kReconnectDelay * std::pow(2.0, double(std::min(reconnectCount_, 10))));
}

// Reaches only a streamer that exists now; one made later by a retry is held by playStreamer or
// doMMSPlayStreamer itself.
void RadioPlayer::holdStation(bool held) {
  if (streamer_)
    streamer_->setHeld(held);
  if (mmsStreamer_)
    mmsStreamer_->setHeld(held);
}

void RadioPlayer::sleepTimerStationFailed() {
  Log::line("RadioPlayer the sleep timer's station gives no sound");
  // The stop comes first and clears isSleepTimerRadioOn_; the report after it still reaches the
  // timer, because afterServerError asks the timer manager and not that flag.
  stopRadioPlayStreamer();
  reportedFailure();
}

// ringPlay_ can outlast the alarm, so both are needed: once the alarm is off, the same play is
// treated as an ordinary one.
bool RadioPlayer::ringOwnsPlay() const { return ringPlay_ && alarmRings(); }

void RadioPlayer::ringStationFailed() {
  if (!ringOwnsPlay())
    return;
  // What connects or plays goes quietly; the fallback sounds at once (unless it already does)
  // and the station is tried again behind it, with exponential backoff.
  RunLoop::main().cancelPreviousPerformRequests(this, "retryRingStation");
  // The players are taken down one by one here because stopRadioPlayStreamer would also clear
  // ringPlay_ and reconnectCount_, and with them the retry and its growing delay.
  releaseStreamer();
  if (mmsStreamer_) {
    Ref<MMSStreamer> old = mmsStreamer_;
    old->stopStreamer();
    removeMMSStreamerPlayer();
  }
  cancelParseData();
  removeRadioLoadingView();
  RunLoop::main().cancelPreviousPerformRequests(this, "performAlarmSoundPlayNotiOnMainThread");
  isRadioPlaying_ = false;
  isAlarmPlayOn_ = false;
  postPlayState(false);
  RunLoop::main().post([] { ChannelLogManager::defaultChannelLogManager()->sendToFailedMessage(); });
  if (!AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
    AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
  // The delay is read before the count goes up, so the first failure waits 1 s and the second 2 s.
  double delay = nextReconnectDelay();
  ++reconnectCount_;
  pendingReconnect_ = true;
  Log::line("RadioPlayer the ring's station failed: tried again in " + std::to_string(int(delay)) + " s");
  Weak<RadioPlayer> weak = self<RadioPlayer>();
  RunLoop::main().performAfter(delay, self<Object>(), "retryRingStation", [weak] {
    auto me = weak.lock();
    // During the wait the user may have stopped the radio or the alarm may have ended; either one
    // drops the retry.
    if (!me || !me->pendingReconnect_ || !me->ringOwnsPlay())
      return;
    me->pendingReconnect_ = false;
    // The first play counts as try 1, so the first retry, with the count at 1, logs try 2.
    Log::line("RadioPlayer the ring's station, try " + std::to_string(me->reconnectCount_ + 1));
    // Starts from the addresses kept for the ring, since strRadioURL_ is overwritten with whatever
    // address a stream player was last given.
    me->startPlay(me->ringURL_, me->ringCheckURL_);
  });
}

// Answers a connection that was lost rather than refused: no failure alert, but a silent reconnect
// through the player that mms names. A ring, a ringing alarm and the Wi-Fi-only setting are tested
// first, and each ends the matter in its own way.
void RadioPlayer::handleSmoothConnectionUnknownError(bool mms) {
  if (ringOwnsPlay()) {
    ringStationFailed();
    return;
  }
  isAlarmPlayOn_ = false;
  isPlayInterruptionOn_ = false;
  isSleepTimerRadioOn_ = false;
  stopRadioCommonThings();
  if (alarmRings()) {
    // The play is not the ring's own here, so the built-in sound takes over and no reconnect is
    // queued.
    AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
    return;
  }
  if (setting("wifiOnly").boolValue()) {
    showSimpleAlert("ALERTVIEW_WIFI_CONNECTION_LOST_TITLE", "ALERTVIEW_WIFI_CONNECTION_LOST_MESSAGE",
                    "ALERTVIEW_BUTTON_OK");
    return;
  }
  // Unlimited while the user wants the radio, with exponential backoff.
  double delay = nextReconnectDelay();
  ++reconnectCount_;
  pendingReconnect_ = true;
  Weak<RadioPlayer> weak = self<RadioPlayer>();
  // Must be one of the names that stopRadioPlayStreamer cancels.
  const char *selector = mms ? "handleUnkwownErrorMMSPlay" : "handleUnkwownErrorHTTPPlay";
  RunLoop::main().performAfter(delay, self<Object>(), selector, [weak, mms] {
    auto me = weak.lock();
    // Only while the radio is still wanted: a stop drops the reconnect, and a ring never has a
    // station of another time come back over its sound.
    if (!me || !me->pendingReconnect_ || alarmRings()) {
      // A dropped reconnect must clear the flag, or isRadioConnecting would go on answering true.
      if (me)
        me->pendingReconnect_ = false;
      return;
    }
    me->pendingReconnect_ = false;
    if (mms)
      me->handleUnkwownErrorMMSPlay();
    else
      me->handleUnkwownErrorHTTPPlay();
  });
}

void RadioPlayer::handleUnkwownErrorHTTPPlay() {
  Log::line("RadioPlayer reconnect " + std::to_string(reconnectCount_));
  // stopRadioCommonThings ended the monitor when the connection was lost, so each reconnect starts
  // it again.
  startInternetMonitor();
  // strRadioURL_ holds the stream's own address, so a station that came from a playlist reconnects
  // without fetching the playlist again.
  playStreamer(strRadioURL_);
}

void RadioPlayer::handleUnkwownErrorMMSPlay() {
  Log::line("RadioPlayer reconnect " + std::to_string(reconnectCount_));
  startInternetMonitor();
  // mmsCurrentProtocal_ is not touched here, so the reconnect uses the protocol last set.
  doMMSPlayStreamer(strRadioURL_);
}
