// The one playback controller of the radio. Every station that sounds is started here: it
// decides how an address plays (the MMS streamer, the HTTP stream player, or first a playlist
// fetched and parsed), shows the connecting overlay while a station connects, turns the
// streamers' state changes into three events (initializing, buffering, playing), reports channel
// and song titles to the one registered PlayerDelegate and to the now-playing information, posts
// "radioPlaystate" (user info: a boolean), "alarmSoundPlayNotification" and
// "radioConnectionError", logs plays to the channel server, and handles failures (a silent
// reconnect, an alert with retry, or the built-in alarm sound while an alarm rings: a station
// started for a ring that fails, ends or falls silent is tried again behind that sound, unheard,
// and takes over from it when it plays).
//
// Every operation is sent on the main thread. The streamers' events, from whatever thread they
// come, reach the main thread before they touch the screen, the delegate, settings or timers:
// what an event carries is copied and the work is posted to the main run loop, never waited for,
// so a streamer that reports while holding its own lock cannot deadlock against a stop on the
// main thread. Events of a streamer that is no longer the current one are ignored.
//
// Only http, https and mms addresses (rtsp is read as mms; schemes in any case) reach a stream
// player, whatever a playlist or a catalogue says. After a failure that reconnects silently,
// reconnects go on while the user wants the radio, with exponential backoff from 1 s to
// kMaxReconnectDelay, until the user stops it or a play succeeds.
#pragma once

#include "Classes/radio/MMSStreamer.h"
#include "Classes/radio/PlayerDelegate.h"
#include "Classes/radio/RadioDataManager.h"
#include "Classes/radio/URLParsingData.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/ui/AlertView.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class AudioStreamer;
class Reachability;
class View;
struct Notification;

class RadioPlayer : public Object,
                    public URLParsingDataDelegate,
                    public MMSStreamerDelegate,
                    public AlertViewDelegate,
                    public RadioDataManagerDelegate {
public:
  static constexpr long kTuneInAlertTag = 9991;
  static constexpr long kReportAlertTag = 9900;
  static constexpr double kReconnectDelay = 1.0;
  static constexpr double kMaxReconnectDelay = 30.0;
  static constexpr double kAlarmNoticeDelay = 0.5;
  static constexpr double kRetryDelay = 0.5;

  static Ref<RadioPlayer> sharedRadioPlayer();
  ~RadioPlayer() override;
  bool respondsToSelector(const std::string &selector) const override;

  // ---- what other parts send --------------------------------------------------------------------
  void makeUpLoadinOnView(const Ref<View> &view);
  void doPlayWithURL_checkURL(const std::string &url, const std::string &checkURL);
  void searchLastPlayedURL(const Ref<View> &view);
  // Whether the radio button has a station to play: the last one, a favourite, or favourites
  // still to come from the directory on their first use.
  static bool hasStationToPlay();
  void sleepTimerRadioWithURL_withView(const std::string &url, const Ref<View> &view);
  void stopRadioPlayStreamer();
  bool checkRadioPlayingState() const { return isRadioPlaying_; }
  bool isRadioPlaying() const { return isRadioPlaying_; }
  std::string getCurrentPlayName() const;
  std::string getCurrentChannelName() const;
  void playStreamer(const std::string &address);
  void doMMSPlayStreamer(const std::string &address);
  const std::string &strRadioURL() const { return strRadioURL_; }
  bool isPlayInterruptionOn() const { return isPlayInterruptionOn_; }
  void setIsPlayInterruptionOn(bool on) { isPlayInterruptionOn_ = on; }
  void setRadioPlayerDelegate(const Weak<PlayerDelegate> &delegate) { radioPlayerDelegate_ = delegate; }
  Ref<PlayerDelegate> radioPlayerDelegate() const { return radioPlayerDelegate_.lock(); }
  void setStrPlaySubject(const std::string &subject) { strPlaySubject_ = subject; }
  const std::string &strPlaySubject() const { return strPlaySubject_; }
  void setShoutCastAudioType(int type) { shoutCastAudioType_ = type; }
  int shoutCastAudioType() const { return shoutCastAudioType_; }
  const std::optional<std::string> &strSongTitle() const { return strSongTitle_; }
  const std::string &startRadioURL() const { return startRadioURL_; }
  const std::string &mmsCurrentProtocal() const { return mmsCurrentProtocal_; }
  bool isAlarmPlayOn() const { return isAlarmPlayOn_; }
  bool isSleepTimerRadioOn() const { return isSleepTimerRadioOn_; }
  const std::string &currentInternetState() const { return currentInternetState_; }

  // ---- address tests and playlist parsing ------------------------------------------------------
  static std::optional<std::string> useRegularExpressionWithURL(const std::optional<std::string> &text);
  static std::optional<std::string>
  useRegularExpressionWithURL_withPattern(const std::optional<std::string> &text, const std::string &pattern);
  bool checkAvailableRadioWithURL(const std::string &address) const;
  bool checkShoutCastAACWithURL(const std::string &address) const;
  // The address a playlist entry cleans to, or nothing.
  static std::optional<std::string> removeSpecialCharacterSet(const std::string &text);
  // The parsers: each plays the entry it picks, or runs the reported failure.
  void makeUpPLSFileWithText(const std::optional<std::string> &text);
  void makeUpM3UASXFileWithText(const std::optional<std::string> &text);
  void makeUpASXFileWithText(const std::optional<std::string> &text);
  // What each parser picks, without playing (the ASX pick is random among the entries).
  static std::optional<std::string> plsEntry(const std::optional<std::string> &text);
  static std::optional<std::string> m3uEntry(const std::optional<std::string> &text);
  static std::vector<std::string> asxEntries(const std::optional<std::string> &text);
  // Raw ICY metadata to a song title ("StreamTitle='A - B';..." -> "A - B"); nothing for none.
  static std::optional<std::string> streamMetaData(const std::optional<std::string> &raw);
  // Whether a stream player may be given the address: http and https addresses, and mms ones
  // (the scheme in any case).
  static bool isStreamAddress(const std::string &address);
  static bool isMMSAddress(const std::string &address);
  // The address with a scheme the radio knows (http, https, mms, mmsh, mmst, rtsp) in any case
  // ("HTTP://", "Https://", "MMS://") in lower case; the rest as it is.
  static std::string lowerStreamScheme(const std::string &address);

  // The directory's tune-in playlist address, "http://<tune-in host>/sbin/tunein-station.pls"
  // ("" when no tune-in host is set; XMLDataDownloader::tuneInAddress).
  static std::string tuneInAddress();
  bool containsTuneInAddress(const std::string &address) const;

  // ---- events -----------------------------------------------------------------------------------
  void doPLSURLData(const std::string &address);
  void doM3UURLData(const std::string &address);
  void doASXURLData(const std::string &address);
  void URLParsingData_isCompleted_parseMode_urlDataText(const Ref<URLParsingData> &parser, bool completed,
                                                        const std::string &mode,
                                                        const std::optional<std::string> &text) override;
  void mmsStreamerChaneState(int state) override;
  void mmsStreamerErrorState_withMessage(int errorState, const std::optional<std::string> &message) override;
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  // The first-favourite fallback: the favourites of a RadioDataManager (seeded when there are
  // none yet); the first one plays.
  void playFirstFavorite();
  void radioDataManagerGetFavoriteListData(
      const std::optional<std::vector<Ref<ManagedObject>>> &favorites) override;
  void forceRemoveRadioLoadingView();
  void checkNetworkStatus();
  void notificationAirPlayRemoteControlSetting(const Notification &n);

  void afterRadioInitializeEvents();
  void afterRadioBufferingEvents();
  void afterRadioPlayingEvents();
  void alertMessageServerError();
  void afterServerError();
  void stopRadioCommonThings();
  void remoteControlNowPlayingInfo();
  void postPlayState(bool playing);
  void showRadioLoadingView();
  void removeRadioLoadingView();
  // The problem-report mail's body (six line ends, then six lines).
  std::string problemReportBody() const;

  // The delay before the next silent reconnect, and how many came since the last good play.
  double nextReconnectDelay() const;
  int reconnectCount() const { return reconnectCount_; }
  bool hasPendingReconnect() const { return pendingReconnect_; }
  // A ring's station that failed, ended or fell silent: it goes, the fallback sound "A_08"
  // rings (unless it already does) and the station is tried again behind it; when it plays
  // again the fallback stops. Nothing when no ring owns the play.
  void ringStationFailed();
  // The play was started while an alarm rings, and the alarm still rings.
  bool ringOwnsPlay() const;
  // Held, the station connects and plays unheard (behind the ring's fallback sound); its
  // playing event lets it be heard again, once the fallback has stopped.
  void holdStation(bool held);
  // The sleep timer's station gives no sound: the station stops and the failure is reported as
  // any other (its alert, and "radioConnectionError" for the timer).
  void sleepTimerStationFailed();
  // A station on its way: connecting, fetching its playlist or waiting to reconnect, not playing.
  bool isRadioConnecting() const {
    return !isRadioPlaying_ && (streamer_ || mmsStreamer_ || parseData_ || pendingReconnect_);
  }

  // A count that moves on while the current station's audio plays and stands still while it
  // gives nothing to play (0 before the first sound of a connection).
  uint64_t audioProgress() const;

  // For tests: the current players and fetch.
  Ref<AudioStreamer> streamer() const { return streamer_; }
  Ref<MMSStreamer> mmsStreamer() const { return mmsStreamer_; }
  Ref<URLParsingData> parseData() const { return parseData_; }
  // Tests: back to a fresh player (stops what plays, forgets every state).
  void resetForTesting();

private:
  void initRadioPlayer();
  // The play from the Wi-Fi test on (the entry's steps after the other players are stopped).
  void startPlay(const std::string &url, const std::string &checkURL);
  void startInternetMonitor();
  void stopInternetMonitor();
  std::string currentPlaySubject() const;
  void observeStreamers();
  void stopObservingStreamers();
  void radioConnectCompleted(const Ref<AudioStreamer> &from, int state);
  void renewalGetSongTitleText(const Ref<AudioStreamer> &from, const std::optional<std::string> &raw);
  void audioStreamerErrorDetect(const Ref<AudioStreamer> &from, int code);
  void handleSmoothConnectionUnknownError(bool mms);
  void handleUnkwownErrorHTTPPlay();
  void handleUnkwownErrorMMSPlay();
  void removeMMSStreamerPlayer();
  void releaseStreamer();
  void cancelParseData();
  void reportedFailure();
  void showSimpleAlert(const std::string &title, const std::string &message, const std::string &button);
  void performAlarmSoundPlayNotiOnMainThread();
  void sendProblemReportMail();
  // Keeps an object until the main run loop turns again (a player dropped from inside its own
  // call).
  static void retire(const Ref<Object> &object);
  Ref<AlertViewDelegate> alertDelegate();

  Ref<AudioStreamer> streamer_;
  Ref<MMSStreamer> mmsStreamer_;
  Ref<URLParsingData> parseData_;
  Ref<RadioDataManager> radioData_;
  Weak<View> onView_;
  Weak<PlayerDelegate> radioPlayerDelegate_;
  std::optional<std::string> strSongTitle_;
  std::string strPlaySubject_;
  std::string strRadioURL_;
  std::string startRadioURL_;
  std::string mmsCurrentProtocal_;
  int shoutCastAudioType_ = 0;
  bool isRadioPlaying_ = false;
  bool isAlarmPlayOn_ = false;
  bool isSleepTimerRadioOn_ = false;
  bool isPlayInterruptionOn_ = false;
  bool observingStreamers_ = false;
  Ref<Reachability> internetMonitor_;
  std::string currentInternetState_;
  std::string playingInternetState_;
  Ref<AlertView> reportAlert_;
  int reconnectCount_ = 0;
  bool pendingReconnect_ = false;
  bool ringPlay_ = false;
  std::string ringURL_, ringCheckURL_;
};
