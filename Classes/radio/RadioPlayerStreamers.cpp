// The radio player's two stream players: the HTTP streamer and the MMS streamer, and what each reports.
#include "Classes/radio/RadioPlayer.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/more/MailControlTower.h"
#include "Classes/radio/AudioStreamer.h"
#include "Classes/radio/RadioLoadingView.h"
#include "Classes/radio/RadioPlayerParts.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace radio_player;

// ---- the HTTP stream player -----------------------------------------------------------------------

void RadioPlayer::observeStreamers() {
  // One registration serves every streamer until stopObservingStreamers; a second would have each
  // event handled twice.
  if (observingStreamers_)
    return;
  observingStreamers_ = true;
  // The handlers hold the player weakly, so neither the registration nor posted work keeps it
  // alive.
  Weak<RadioPlayer> weak = self<RadioPlayer>();
  auto &nc = NotificationCenter::defaultCenter();
  // Each handler copies what the event carries and hands the work to the main run loop: the
  // streamer may be holding its lock, and the main thread may be stopping it right now.
  nc.addObserver(this, ASStatusChangedNotification, [weak](const Notification &n) {
    auto from = cast<AudioStreamer>(n.object);
    int state = int(n.userInfo.get("state").intValue());
    // The block holds the sender strongly, so its address cannot be reused by a newer streamer
    // before the receiver compares it with streamer_.
    RunLoop::main().post([weak, from, state] {
      if (auto me = weak.lock())
        me->radioConnectCompleted(from, state);
    });
  });
  nc.addObserver(this, ASUpdateMetadataNotification, [weak](const Notification &n) {
    auto from = cast<AudioStreamer>(n.object);
    Value t = n.userInfo.get("title");
    // An event without a string title is passed on as no title, which clears the one shown.
    std::optional<std::string> raw =
        t.isString() ? std::optional<std::string>(t.stringValue()) : std::nullopt;
    RunLoop::main().post([weak, from, raw] {
      if (auto me = weak.lock())
        me->renewalGetSongTitleText(from, raw);
    });
  });
  nc.addObserver(this, ASPresentAlertWithTitleNotification, [weak](const Notification &n) {
    auto from = cast<AudioStreamer>(n.object);
    int code = int(n.userInfo.get("errorCode").intValue());
    RunLoop::main().post([weak, from, code] {
      if (auto me = weak.lock())
        me->audioStreamerErrorDetect(from, code);
    });
  });
}

// Blocks posted before this still run; the test of the sender in each receiver drops them once
// streamer_ has changed.
void RadioPlayer::stopObservingStreamers() {
  if (!observingStreamers_)
    return;
  observingStreamers_ = false;
  auto &nc = NotificationCenter::defaultCenter();
  nc.removeObserver(this, ASStatusChangedNotification);
  nc.removeObserver(this, ASUpdateMetadataNotification);
  nc.removeObserver(this, ASPresentAlertWithTitleNotification);
}

// Starts an HTTP station, for a first play and for a reconnect alike. An mms address is refused
// here as a failure: it belongs to doMMSPlayStreamer.
void RadioPlayer::playStreamer(const std::string &address) {
  // On a reconnect the argument is strRadioURL_ itself, so what is needed from it is taken before
  // that member is written.
  std::string trimmed = lowerStreamScheme(strTrim(address));
  if (trimmed.empty() || !isStreamAddress(trimmed)) {
    removeRadioLoadingView();
    reportedFailure();
    return;
  }
  strPlaySubject_ = currentPlaySubject();
  strRadioURL_ = lowerStreamScheme(address);
  // The escaped form goes only to the streamer; strRadioURL_ keeps the unescaped address, so a
  // reconnect does not begin from text that was already escaped.
  std::string streamAddress = strPercentEscapeKeepingEscapes(trimmed);
  releaseStreamer();
  streamer_ = make<AudioStreamer>();
  streamer_->initWithURL(streamAddress);
  // Set before the start, so that the station cannot be heard over the fallback sound even for a
  // moment.
  if (ringOwnsPlay() && AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
    streamer_->setHeld(true); // behind the ring's fallback sound until it plays
  // Observing begins before the start, or the first state changes could be missed.
  observeStreamers();
  streamer_->start();
  isAlarmPlayOn_ = false;
}

void RadioPlayer::releaseStreamer() {
  if (!streamer_)
    return;
  // The member is emptied before the stop, so whatever the old streamer reports while stopping no
  // longer matches streamer_ and is ignored.
  Ref<AudioStreamer> old = std::move(streamer_);
  streamer_.reset();
  old->forceStop();
  old->stop();
  // The stop may come from inside the streamer's own call, so it is kept until the run loop turns.
  retire(old);
}

void RadioPlayer::radioConnectCompleted(const Ref<AudioStreamer> &from, int state) {
  // The null test is needed as well: without it a sender that is no AudioStreamer would equal an
  // empty streamer_ and pass as current.
  if (!from || from != streamer_)
    return;
  if (state == AudioStreamerWaitingForData)
    afterRadioInitializeEvents();
  else if (state == AudioStreamerPlaying)
    afterRadioPlayingEvents();
  else if (state == AudioStreamerBuffering)
    afterRadioBufferingEvents();
  else if (state == AudioStreamerStopped && (ringOwnsPlay() || isSleepTimerRadioOn_)) {
    // The station ended its stream (what was queued has played): a ring's sound must not stop,
    // and the sleep timer is told.
    Log::line("RadioPlayer the station ended its stream");
    // The ring comes first when both apply, as its retry keeps a sound going while the timer's way
    // ends the play.
    if (ringOwnsPlay())
      ringStationFailed();
    else
      sleepTimerStationFailed();
  }
}

// Takes the song title out of the metadata and passes it on. The text "(null)" counts as no title,
// so it is stored as nothing and not shown.
void RadioPlayer::renewalGetSongTitleText(const Ref<AudioStreamer> &from,
                                          const std::optional<std::string> &raw) {
  if (!from || from != streamer_)
    return;
  std::optional<std::string> title = streamMetaData(raw);
  if (title != strSongTitle_)
    strSongTitle_ = (title && *title == "(null)") ? std::nullopt : title;
  // While an alarm rings the title is stored but reaches neither the now-playing information nor
  // the delegate.
  if (alarmRings())
    return;
  remoteControlNowPlayingInfo();
  if (auto d = radioPlayerDelegate())
    d->playerInfoWithSongTitle(strSongTitle_);
}

// Sorts an error of the current streamer: the ring's own retry, a silent reconnect, or a full stop
// with a reported failure.
void RadioPlayer::audioStreamerErrorDetect(const Ref<AudioStreamer> &from, int code) {
  if (!from || from != streamer_)
    return;
  if (ringOwnsPlay()) {
    ringStationFailed();
    return;
  }
  // An audio queue that would not start leads to a reconnect whatever the network state is.
  if (code == AudioStreamerQueueStartFailed) {
    removeRadioLoadingView();
    // Held locally because the handling below may replace or drop the member; the comparison
    // afterwards releases this streamer only, not a newer one.
    Ref<AudioStreamer> s = streamer_;
    s->smoothStop();
    handleSmoothConnectionUnknownError(false);
    if (streamer_ == s)
      releaseStreamer();
    return;
  }
  // A failed connection reconnects silently only when the network state differs from the one kept
  // for the play, as after a change of network. With the state unchanged the station itself is
  // taken to have failed, and the user is told.
  if (code == AudioStreamerNetworkConnectionFailed && currentInternetState_ != playingInternetState_) {
    removeRadioLoadingView();
    Ref<AudioStreamer> s = streamer_;
    s->smoothStop();
    handleSmoothConnectionUnknownError(false);
    if (streamer_ == s)
      releaseStreamer(); // the reconnect makes a new one
    return;
  }
  isRadioPlaying_ = false;
  // The stop goes before the report, so that it does not undo what the report starts, such as the
  // built-in alarm sound.
  stopRadioPlayStreamer();
  reportedFailure();
}

// ---- the MMS streamer -------------------------------------------------------------------------------

void RadioPlayer::doMMSPlayStreamer(const std::string &address) {
  if (mmsStreamer_) {
    Ref<MMSStreamer> old = mmsStreamer_;
    old->stopStreamer();
    removeMMSStreamerPlayer();
  }
  strPlaySubject_ = currentPlaySubject();
  // The copy is made before strRadioURL_ is written, as a reconnect passes that member in. A
  // literal "(null)" inside the address is cut out.
  std::string url = lowerStreamScheme(strReplace(address, "(null)", ""));
  strRadioURL_ = url;
  std::string target;
  bool http = strHasPrefix(url, "http://");
  if (http) {
    target = url;
  } else {
    if (mmsCurrentProtocal_.empty())
      mmsCurrentProtocal_ = "mmsh://";
    target = MMSStreamer::changeMMSTAddress_withProtocal(url, mmsCurrentProtocal_);
  }
  // Only MMS stations (and AAC+ stations over http) go to the MMS streamer.
  if (!http && !isMMSAddress(url)) {
    // An https address ends here too, since the test above accepts plain http and the mms schemes
    // only.
    removeRadioLoadingView();
    reportedFailure();
    return;
  }
  mmsStreamer_ = make<MMSStreamer>();
  mmsStreamer_->initWithStrURL(target);
  if (ringOwnsPlay() && AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
    mmsStreamer_->setHeld(true); // behind the ring's fallback sound until it plays
  // The delegate is set before the start, so that the first state reaches the player.
  mmsStreamer_->setMmsDelegate(std::static_pointer_cast<MMSStreamerDelegate>(self<RadioPlayer>()));
  if (http)
    mmsStreamer_->startHTTPStreamer();
  else
    mmsStreamer_->startMMSStreamer();
  strSongTitle_ = Localization::localizedString("MAIN_SONG_TITLE_NONE");
}

void RadioPlayer::removeMMSStreamerPlayer() {
  if (!mmsStreamer_)
    return;
  // Same order as in releaseStreamer: the member is empty before the old streamer's thread is
  // cancelled. Callers send stopStreamer first.
  Ref<MMSStreamer> old = std::move(mmsStreamer_);
  mmsStreamer_.reset();
  old->cancelMMSStreammerThread();
  retire(old);
}

void RadioPlayer::mmsStreamerChaneState(int state) {
  // Keeps the reporting streamer alive until this returns, even if the handling drops it from the
  // member.
  Ref<MMSStreamer> keep = mmsStreamer_;
  if (state == kMMSStateConnecting) {
    afterRadioInitializeEvents();
  } else if (state == kMMSStateBuffering) {
    afterRadioBufferingEvents();
  } else if (state == kMMSStatePlaying) {
    afterRadioPlayingEvents();
  } else if (state == kMMSStateStopped) {
    mmsCurrentProtocal_ = "mmsh://";
    isRadioPlaying_ = false;
  }
}

// Two kinds of failure part here: kMMSErrorFailed is reported to the user and ends the play,
// kMMSErrorBrokenOff leads to a silent reconnect.
void RadioPlayer::mmsStreamerErrorState_withMessage(int errorState, const std::optional<std::string> &) {
  Ref<MMSStreamer> keep = mmsStreamer_;
  if (ringOwnsPlay()) {
    ringStationFailed();
    return;
  }
  if (errorState == kMMSErrorFailed) {
    removeRadioLoadingView();
    reportedFailure();
    // Called by hand for its effects: the protocol goes back to the default and the playing flag
    // is cleared.
    mmsStreamerChaneState(kMMSStateStopped);
    if (keep)
      keep->stopStreamer();
    // With an alarm ringing, the report above has already stopped the radio and emptied the
    // member, so it is compared before it is removed.
    if (mmsStreamer_ == keep)
      removeMMSStreamerPlayer();
    stopRadioPlayStreamer();
    // The stop has just sent the delegate its stop event; the channel name is sent after it so
    // that the name stays on show.
    if (auto d = radioPlayerDelegate())
      d->playerInfoWithChannelTitle(setting("currentRadioPlayName").stringValue());
  } else if (errorState == kMMSErrorBrokenOff) {
    if (keep)
      keep->stopStreamer();
    // The broken streamer goes before the reconnect is arranged, and the true below makes that
    // reconnect come back through doMMSPlayStreamer.
    removeMMSStreamerPlayer();
    removeRadioLoadingView();
    handleSmoothConnectionUnknownError(true);
  }
}
