/*
 * Plays one network station at a time, from a given address, the last one stored, or the first
 * favourite. Those ways meet in doPlayWithURL_checkURL, which ends the earlier play and lets
 * startPlay choose by scheme and ending: open a stream directly, or fetch a playlist whose reply
 * comes back later and supplies the entry to open. Events of the play then update the overlay, the
 * screens and the now-playing information, and behave differently while an alarm rings. A
 * reachability monitor, begun with each play that gets past the Wi-Fi check, can end it.
 * shoutCastAudioType_ and startRadioURL_ must be set before a playlist is fetched, because the
 * choice of streamer for its entry reads them.
 */
#include "Classes/radio/RadioPlayer.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/Connection.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/DebugControlTower.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/more/MailControlTower.h"
#include "Classes/radio/AudioStreamer.h"
#include "Classes/radio/ChannelLogManager.h"
#include "Classes/radio/RadioLoadingView.h"
#include "Classes/radio/RadioPlayerParts.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/net/Reachability.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/View.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <random>

#include <random>

using namespace radio_player;

namespace {

// The generator is seeded once, on the first call, and later calls continue its sequence. The
// unsigned result lets a caller take a remainder without meeting a negative index.
uint32_t pickRandom32() {
  static std::mt19937 gen{std::random_device{}()};
  return uint32_t(gen());
}

// The path extension as the platform reads it: the text after the last "." of the last path
// component ("pls" of "http://host/list.pls"), "" when none.
std::string pathExtension(const std::string &text) {
  std::string name = text;
  while (!name.empty() && name.back() == '/')
    name.pop_back();
  size_t slash = name.rfind('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A dot at the very end, as in "list.", has nothing after it and counts as no extension.
  if (dot == std::string::npos || dot + 1 >= name.size())
    return "";
  return name.substr(dot + 1);
}

// Whether the text holds "ttp://" or "ttps://" (an http or https address).
bool containsWebAddress(const std::string &text) {
  return text.find("ttp://") != std::string::npos || text.find("ttps://") != std::string::npos;
}

} // namespace

Ref<RadioPlayer> RadioPlayer::sharedRadioPlayer() {
  // Built on the first call and then held by this static reference, so later calls return the same
  // player and initRadioPlayer registers its observers once.
  static Ref<RadioPlayer> instance = [] {
    auto p = make<RadioPlayer>();
    p->initRadioPlayer();
    return p;
  }();
  return instance;
}

void RadioPlayer::initRadioPlayer() {
  // The observers capture a plain pointer, which does not keep the player alive. They are
  // registered under the player itself, so the destructor can take them out before the pointer
  // goes stale.
  RadioPlayer *raw = this;
  NotificationCenter::defaultCenter().addObserver(
      raw, "RemoteControlStateNotification",
      [raw](const Notification &n) { raw->notificationAirPlayRemoteControlSetting(n); });
  // The desktop's media controls pause the station that plays.
  NotificationCenter::defaultCenter().addObserver(raw, kNowPlayingStopRequestedNotification,
                                                  [raw](const Notification &) {
                                                    if (raw->checkRadioPlayingState())
                                                      raw->stopRadioPlayStreamer();
                                                  });
}

RadioPlayer::~RadioPlayer() { NotificationCenter::defaultCenter().removeObserver(this); }

// Callers that hold only a selector name ask here before calling back. The close button of the
// connecting overlay is one: its action runs only if "forceRemoveRadioLoadingView" is answered, so
// a renamed selector must be changed here and in showRadioLoadingView together.
bool RadioPlayer::respondsToSelector(const std::string &selector) const {
  return selector == "forceRemoveRadioLoadingView" || selector == "alertView:willDismissWithButtonIndex:" ||
         selector == "URLParsingData:isCompleted:parseMode:urlDataText:" ||
         selector == "radioDataManagerGetFavoriteListData:" || Object::respondsToSelector(selector);
}

Ref<AlertViewDelegate> RadioPlayer::alertDelegate() {
  return std::static_pointer_cast<AlertViewDelegate>(self<RadioPlayer>());
}

// The posted block does nothing but hold a reference until the main loop reaches it. A member can
// thus be reset from inside a callback of the very object it holds, without that object being
// destroyed while its own code is still on the stack.
void RadioPlayer::retire(const Ref<Object> &object) {
  if (object)
    RunLoop::main().post([object] {});
}

// The unit depends on the streamer: buffers for one, frames for the other. Two readings can be
// compared only while the same streamer is in use; with neither the result is 0.
uint64_t RadioPlayer::audioProgress() const {
  if (streamer_)
    return streamer_->buffersPlayed();
  return mmsStreamer_ ? mmsStreamer_->framesPlayed() : 0;
}

// ---- addresses ----------------------------------------------------------------------------------

std::string RadioPlayer::tuneInAddress() { return XMLDataDownloader::tuneInAddress(); }

bool RadioPlayer::containsTuneInAddress(const std::string &address) const {
  std::string tuneIn = tuneInAddress();
  // With no directory configured its address is empty, and then no station counts as a directory
  // station.
  return !tuneIn.empty() && strContains(address, tuneIn);
}

bool RadioPlayer::checkAvailableRadioWithURL(const std::string &given) const {
  const std::string address = lowerStreamScheme(given);
  if (address.empty() || address == "http://" || address == "https://")
    return false;
  if (containsTuneInAddress(address))
    return true;
  static const char *const kinds[] = {"mp3", "wav", "aifc", "aiff", "m4a", "mp4",
                                      "caf", "aac", "pls",  "asx",  "ASX", "m3u"};
  std::string ext = pathExtension(address);
  for (const char *k : kinds)
    if (ext == k)
      return true;
  // https stations count as well as http ones.
  return containsWebAddress(address) || strContains(address, "mms://");
}

bool RadioPlayer::checkShoutCastAACWithURL(const std::string &address) const {
  // The digits found in the address serve as the station's id for looking up its stored row. No
  // digits, no result or no row all give false, so an unknown station is treated as not being
  // AAC+.
  std::optional<std::string> digits = useRegularExpressionWithURL_withPattern(address, "\\d+");
  if (!digits)
    return false;
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      "Radio", "radioID", Value(*digits));
  if (!rows || rows->empty())
    return false;
  // If several rows share the id, the last one decides.
  return rows->back()->valueForKey("type").stringValue() == "audio/aacp";
}

// ---- the play entry --------------------------------------------------------------------------------

void RadioPlayer::makeUpLoadinOnView(const Ref<View> &view) { onView_ = view; }

void RadioPlayer::doPlayWithURL_checkURL(const std::string &keptURL, const std::string &keptCheckURL) {
  // A directory station kept while no directory was configured plays once one is.
  const std::string urlIn = XMLDataDownloader::tuneInAddressCompleting(keptURL);
  const std::string checkURL = XMLDataDownloader::tuneInAddressCompleting(keptCheckURL);
  // This return comes before anything is stopped, so a request without an address leaves a playing
  // station alone.
  if (urlIn.empty()) {
    showSimpleAlert("ALERTVIEW_APP_FIRST_EXECUTION_RADIO_TITLE",
                    "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_MESSAGE",
                    "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK");
    return;
  }
  SoundPlayerManager::pauseSystemMusicPlayer();
  if (SoundPlayerManager::checkOtherSoundPlayer())
    SoundPlayerManager::stopOtherSoundPlayer();
  // A station that still connects (not playing yet) is replaced too, and a pending reconnect
  // of an earlier station is dropped.
  if (streamer_ || mmsStreamer_ || parseData_ || pendingReconnect_)
    stopRadioPlayStreamer();
  // Counted afresh for each requested station. startPlay leaves the count as it finds it, so the
  // reset has to happen here.
  reconnectCount_ = 0;
  // A station started for a ring belongs to it: tried again behind the fallback sound while the
  // ring lasts.
  ringPlay_ = alarmRings();
  // Kept for every play, ring or not; ringPlay_ tells whether they belong to a ring. They hold the
  // completed addresses, not the ones passed in.
  ringURL_ = urlIn;
  ringCheckURL_ = checkURL;
  startPlay(urlIn, checkURL);
}

void RadioPlayer::startPlay(const std::string &urlIn, const std::string &checkURL) {
  // The earlier station has already been stopped when this refuses, so the alert is followed by
  // silence, not by the old station. Neither the monitor nor the overlay has been started yet.
  if (setting("wifiOnly").boolValue() && !Connection::canConnectViaWifi()) {
    showSimpleAlert("RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_TITLE",
                    "RADIOCONNECTION_ALERTVIEW_CANNOT_CONNECT_VIA_WIFI_MESSAGE_DOT",
                    "ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_BUTTON_OK");
    return;
  }
  // Has to run before the copy below, because it is what fills currentInternetState_ for this
  // play.
  startInternetMonitor();
  // The network kind "at the last playing event" starts as the kind at the start of the play, so
  // that a first connection that fails is reported, not taken for a change of network.
  playingInternetState_ = currentInternetState_;

  std::string url = lowerStreamScheme(urlIn);
  if (strHasPrefix(url, "rtsp://")) {
    size_t last = url.rfind("rtsp://");
    url = "mms://" + url.substr(last + 7);
  }
  // Remembered in its rewritten form. When a playlist arrives, makeUpPLSFileWithText reads it to
  // learn whether the station came from the directory.
  startRadioURL_ = url;
  if (!checkAvailableRadioWithURL(url)) {
    reportedFailure();
    return;
  }
  // While this setting is true the station connects without the overlay, and so without the
  // connection sound that showRadioLoadingView starts.
  if (!setting("globelNowAlarmState").boolValue())
    showRadioLoadingView();
  AudioSessionControlTower::wakeUpDockWhenCurrentRouteIsLineOutState();

  // Tested before the endings, so a directory station is fetched as a pls playlist whatever
  // checkURL ends in. The audio type is set before the fetch because the reply handler chooses the
  // streamer by it.
  if (containsTuneInAddress(url)) {
    if (checkShoutCastAACWithURL(url))
      shoutCastAudioType_ = 1;
    doPLSURLData(XMLDataDownloader::tuneInRequestAddress(url));
  } else if (strHasPrefix(url, "mms://")) {
    mmsCurrentProtocal_ = "mmsh://";
    doMMSPlayStreamer(url);
  } else if (strHasSuffix(checkURL, "pls")) {
    doPLSURLData(url);
  } else if (strHasSuffix(checkURL, "m3u")) {
    doM3UURLData(url);
  } else if (strHasSuffix(checkURL, "asx")) {
    doASXURLData(url);
  } else {
    playStreamer(url);
  }
}

void RadioPlayer::searchLastPlayedURL(const Ref<View> &view) {
  // Set before either way of playing, since the overlay and the favourites lookup both read the
  // view from here.
  onView_ = view;
  std::string last = setting("currentRadioURL").stringValue();
  if (!last.empty()) {
    // The type may be known from the stored station row or from the setting saved with the last
    // station; either one is enough. The stored address then serves as its own check address.
    if ((containsTuneInAddress(last) && checkShoutCastAACWithURL(last)) ||
        setting("currentRadioTYPE").stringValue() == "audio/aacp")
      shoutCastAudioType_ = 1;
    doPlayWithURL_checkURL(last, last);
    return;
  }
  playFirstFavorite();
}

void RadioPlayer::sleepTimerRadioWithURL_withView(const std::string &url, const Ref<View> &view) {
  onView_ = view;
  if (!url.empty()) {
    // Makes currentPlaySubject read the sleep timer's station name. With an empty address the flag
    // is left as it was, and the favourite played instead saves its name under
    // "currentRadioPlayName".
    isSleepTimerRadioOn_ = true;
    if (containsTuneInAddress(url) && checkShoutCastAACWithURL(url))
      shoutCastAudioType_ = 1;
    doPlayWithURL_checkURL(url, url);
    return;
  }
  playFirstFavorite();
}

bool RadioPlayer::hasStationToPlay() {
  // The sources are asked in the order a play would use them: the last station, then the
  // favourites, then the ones still to be seeded. The later lookups are skipped once one answers.
  if (!setting("currentRadioURL").stringValue().empty())
    return true;
  // A store that cannot be read is a failure to report, not a home without stations.
  auto favorites = RadioDataManager::favoritesInDisplayOrder();
  if (!favorites || !favorites->empty())
    return true;
  // The first favourites still to come from the directory.
  return !setting("radioFavoriteInitState").boolValue() &&
         !XMLDataDownloader::seedSearchAddressWithTerm(RadioDataManager::seedingTermForLanguage("en"))
              .empty();
}

void RadioPlayer::playFirstFavorite() {
  // The manager is held in a member so that it lives until it replies through
  // radioDataManagerGetFavoriteListData, where the play goes on.
  radioData_ = make<RadioDataManager>();
  radioData_->setDataDelegate(std::static_pointer_cast<RadioDataManagerDelegate>(self<RadioPlayer>()));
  radioData_->doFavoriteRadio(onView_.lock());
}

void RadioPlayer::radioDataManagerGetFavoriteListData(
    const std::optional<std::vector<Ref<ManagedObject>>> &favorites) {
  // The manager is let go once its reply is taken.
  retire(radioData_);
  radioData_.reset();
  // No list at all means the favourites could not be read, while an empty list means there are
  // none. The first is reported as a failure; the second shows the notice below, unless a ring
  // owns the play, when it is reported as a failure too.
  if (!favorites || favorites->empty()) {
    removeRadioLoadingView();
    if (favorites && !ringOwnsPlay()) {
      // No station was ever chosen: the radio button's own notice, every time, not a failure.
      showSimpleAlert("ALERTVIEW_APP_FIRST_EXECUTION_RADIO_TITLE",
                      "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_MESSAGE",
                      "ALERTVIEW_APP_FIRST_EXECUTION_RADIO_BUTTON_OK");
      afterServerError();
      return;
    }
    reportedFailure();
    return;
  }
  const Ref<ManagedObject> &first = favorites->front();
  std::string radioID = first->valueForKey("radioID").stringValue();
  // A directory station plays through the tune-in playlist of its id; the developer key is
  // added only when the playlist is fetched, so the stored address does not carry it.
  std::string address = first->valueForKey("genre").stringValue() == "RadioCountry"
                            ? first->valueForKey("url").stringValue()
                            : XMLDataDownloader::tuneInPlayAddressWithStationID(radioID);
  Settings &s = Settings::standard();
  // Saved before the play starts, so that a retry through searchLastPlayedURL finds this station
  // in the settings and does not ask for the favourites again.
  s.set("currentRadioPlayID", Value(radioID));
  s.set("currentRadioURL", Value(address));
  s.set("currentRadioPlayName", first->valueForKey("name"));
  doPlayWithURL_checkURL(address, address);
}

std::string RadioPlayer::currentPlaySubject() const {
  return setting(isSleepTimerRadioOn_ ? "sleepTimerRadioPlayName" : "currentRadioPlayName").stringValue();
}

void RadioPlayer::startInternetMonitor() {
  // Ends an earlier monitor first, so that repeated plays do not pile up observers and one network
  // change is handled once.
  stopInternetMonitor();
  internetMonitor_ = Reachability::reachabilityForInternetConnection();
  Weak<RadioPlayer> weak = self<RadioPlayer>();
  NotificationCenter::defaultCenter().addObserver(
      this, kNetworkReachabilityChangedNotification,
      [weak](const Notification &) {
        // Posted on the main run loop.
        if (auto me = weak.lock())
          me->checkNetworkStatus();
      },
      internetMonitor_.get());
  internetMonitor_->startNotifier();
  // Read at once, without waiting for the first change notice, because startPlay copies the value
  // as soon as this returns.
  currentInternetState_ = Reachability::statusName(internetMonitor_->currentReachabilityStatus());
}

// Does nothing when no monitor runs, so it can be called at any time. The member left empty is
// also the sign by which checkNetworkStatus ignores a notice that comes late.
void RadioPlayer::stopInternetMonitor() {
  if (!internetMonitor_)
    return;
  internetMonitor_->stopNotifier();
  NotificationCenter::defaultCenter().removeObserver(this, kNetworkReachabilityChangedNotification);
  internetMonitor_.reset();
}

// ---- events ------------------------------------------------------------------------------------------

void RadioPlayer::afterRadioInitializeEvents() {
  if (!applicationIsActive() || alarmRings())
    return;
  if (auto d = radioPlayerDelegate())
    d->playInputText("Initializing...");
}

void RadioPlayer::afterRadioBufferingEvents() {
  Weak<RadioPlayer> weak = self<RadioPlayer>();
  // The alarm state is asked when the block runs, not when it is posted, so a ring that begins in
  // between still suppresses the indicator and the text.
  RunLoop::main().post([weak] {
    auto me = weak.lock();
    if (!me || alarmRings())
      return;
    Application::shared().setNetworkActivityIndicatorVisible(true);
    if (auto d = me->radioPlayerDelegate())
      d->playInputText("Buffering...");
  });
}

void RadioPlayer::afterRadioPlayingEvents() {
  removeRadioLoadingView();
  playingInternetState_ = currentInternetState_;
  reconnectCount_ = 0;
  // The flag lets the success message go out once for each change to playing, even if this runs
  // again while the station plays. Whatever ends a play must clear it, or the next station is not
  // logged.
  if (!isRadioPlaying_) {
    RunLoop::main().post([] { ChannelLogManager::defaultChannelLogManager()->sendToSuccessMessage(); });
    isRadioPlaying_ = true;
  }
  postPlayState(true);
  Application::shared().setNetworkActivityIndicatorVisible(false);
  // With an alarm ringing the method ends inside this branch, so neither the channel and song
  // texts nor the now-playing information are updated.
  if (alarmRings()) {
    // One sound at a time: the ring's station, back, takes over from the fallback sound.
    if (ringPlay_ && AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState()) {
      Log::line("RadioPlayer the ring's station plays again: the fallback sound stops");
      AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
    }
    holdStation(false);
    // The alarm notice is scheduled only the first time; the flag set below keeps later playing
    // events from sending it again. The block holds the player weakly, so the delay does not
    // prolong its life.
    if (!isAlarmPlayOn_) {
      Weak<RadioPlayer> weak = self<RadioPlayer>();
      RunLoop::main().performAfter(kAlarmNoticeDelay, self<Object>(), "performAlarmSoundPlayNotiOnMainThread",
                                   [weak] {
                                     if (auto me = weak.lock())
                                       me->performAlarmSoundPlayNotiOnMainThread();
                                   });
    }
    isAlarmPlayOn_ = true;
    return;
  }
  if (auto d = radioPlayerDelegate()) {
    d->playerInfoWithChannelTitle(strPlaySubject_);
    d->playerInfoWithSongTitle(strSongTitle_);
  }
  remoteControlNowPlayingInfo();
}

// The radio's state for the screens, and for the now-playing information, where a station that
// rings is no radio playing.
void RadioPlayer::postPlayState(bool playing) {
  NotificationCenter::defaultCenter().post(kRadioPlaystate, nullptr, Value(playing));
  NowPlayingInfoCenter::defaultCenter().setPlaybackState(
      playing && !alarmRings() ? NowPlayingPlaybackState::Playing : NowPlayingPlaybackState::Stopped);
}

void RadioPlayer::performAlarmSoundPlayNotiOnMainThread() {
  DebugControlTower::sharedDebugControlTower()->writeDebugState();
  NotificationCenter::defaultCenter().post(kAlarmSoundPlayNotification);
}

// The station and its song are the now-playing information whenever the radio plays (not only in
// remote-control mode): the desktop's media controls show them.
void RadioPlayer::remoteControlNowPlayingInfo() {
  if (XRProjectSetting::xrCommonCurrentiOSVersion() < 5)
    return;
  // The station name goes in as the artist and the song as the title. With no song known, or an
  // empty one, the title is left out.
  Value info = Value::dictionary();
  info.set("artwork", Value("images/common/img_nowPlaying.png"));
  info.set("artist", Value(strPlaySubject_));
  if (strSongTitle_ && !strSongTitle_->empty())
    info.set("title", Value(*strSongTitle_));
  RemoteControlTower::doShowNowPlayingInfoWithDictionary(info);
}

void RadioPlayer::notificationAirPlayRemoteControlSetting(const Notification &n) {
  // The state may come as a dictionary with a "state" entry or as the bare value; both are read as
  // a boolean. Switching off does nothing here.
  bool on = n.userInfo.isDictionary() ? n.userInfo.get("state").boolValue() : n.userInfo.boolValue();
  if (on && isRadioPlaying_)
    performOnMainThread([keep = self<RadioPlayer>()] { keep->remoteControlNowPlayingInfo(); }, false);
}

void RadioPlayer::checkNetworkStatus() {
  // Empty once stopInternetMonitor has run, so a leftover notice cannot end a later play.
  if (!internetMonitor_)
    return;
  NetworkStatus status = internetMonitor_->currentReachabilityStatus();
  // Only the current kind is updated. playingInternetState_ keeps the kind of the last playing
  // event, so after a move from Wi-Fi to mobile data the two differ until the station plays again.
  currentInternetState_ = Reachability::statusName(status);
  if (status == NotReachable) {
    reportedFailure();
  } else if (status == ReachableViaWWAN && setting("wifiOnly").boolValue()) {
    showSimpleAlert("ALERTVIEW_WIFI_CONNECTION_LOST_TITLE", "ALERTVIEW_WIFI_CONNECTION_LOST_MESSAGE",
                    "ALERTVIEW_BUTTON_OK");
    stopRadioPlayStreamer();
  }
}

// ---- overlay, alerts, mail ---------------------------------------------------------------------------

void RadioPlayer::showRadioLoadingView() {
  // The view is held weakly; if its screen is gone, or the app is not active, the station connects
  // without overlay and sound.
  Ref<View> view = onView_.lock();
  if (!view || !applicationIsActive())
    return;
  ShakeSoundPlayer::radioConnectionSoundPlayer();
  if (!applicationIsActive())
    return;
  Ref<Image> bg = Image::imageNamed(RadioLoadingView::kBackgroundImage);
  // The overlay box takes its size from the background picture, so replacing that image resizes
  // the box.
  Size size = bg ? bg->size() : Size{};
  Weak<RadioPlayer> weak = self<RadioPlayer>();
  RadioLoadingView::newRadioLoadingWithView_withWidth_withHeight_target_selector(
      view, size.width, size.height, self<Object>(), "forceRemoveRadioLoadingView", [weak] {
        if (auto me = weak.lock())
          me->forceRemoveRadioLoadingView();
      });
}

void RadioPlayer::removeRadioLoadingView() {
  if (RadioLoadingView::currentRadioLoadingView())
    RadioLoadingView::removeView();
}

void RadioPlayer::forceRemoveRadioLoadingView() {
  // The playlist fetch is cancelled before the streamers are stopped, so its reply cannot open a
  // stream after the user has closed the overlay.
  cancelParseData();
  stopRadioPlayStreamer();
  if (RadioLoadingView::currentRadioLoadingView())
    RadioLoadingView::removeViewAnimated(true);
  // While a sleep timer runs, closing the overlay is announced to its observers as a connection
  // error.
  if (sleepTimerRuns())
    NotificationCenter::defaultCenter().post(kRadioConnectionError);
  // Drops delayed calls under the same name, which would otherwise fire later and stop a station
  // started in the meantime.
  RunLoop::main().cancelPreviousPerformRequests(this, "forceRemoveRadioLoadingView");
}

void RadioPlayer::showSimpleAlert(const std::string &title, const std::string &message,
                                  const std::string &button) {
  // Title, message and button are localization keys, not texts. No delegate is set, so pressing
  // the button does not reach alertView_willDismissWithButtonIndex and stops nothing.
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      Localization::localizedString(title), Localization::localizedString(message), nullptr,
      Localization::localizedString(button), {});
  alert->show();
}

void RadioPlayer::alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) {
  if (!alert)
    return;
  long tag = alert->tag();
  if (tag != kTuneInAlertTag && tag != kReportAlertTag)
    return;
  if (alert == reportAlert_)
    reportAlert_.reset();
  // Runs for every button of both alerts, and before a retry is scheduled. Index 0 of the report
  // alert, for example, does no more than this.
  stopRadioPlayStreamer();
  // The retry button has a different place in each alert: index 0 in the tune-in alert, index 1 in
  // the report alert, where index 2 sends the mail. A change in the order of the buttons must be
  // matched here.
  bool retry = (tag == kTuneInAlertTag && index == 0) || (tag == kReportAlertTag && index == 1);
  if (retry) {
    Weak<RadioPlayer> weak = self<RadioPlayer>();
    // The retry plays the station stored in the settings, not startRadioURL_. The view is looked
    // up when the delay ends, so a screen closed meanwhile gives an empty one.
    RunLoop::main().performAfter(kRetryDelay, self<Object>(), "searchLastPlayedURL:", [weak] {
      if (auto me = weak.lock())
        me->searchLastPlayedURL(me->onView_.lock());
    });
  } else if (tag == kReportAlertTag && index == 2) {
    sendProblemReportMail();
  }
}

std::string RadioPlayer::problemReportBody() const {
  std::string country = setting("radioCurrentChannelCountry").stringValue();
  std::string name = setting("currentRadioPlayName").stringValue();
  // Country "France" and name "Jazz" give "France->Jazz"; without a country the name stands alone.
  std::string channel = country.empty() ? name : strFormat("%@->%@", country, name);
  std::string network;
  if (Connection::canConnectViaWifi())
    network = "Network : WiFi";
  else if (Connection::canConnectViaWWanOnly())
    network = "Network : 3G network";
  std::vector<std::string> lines = {"_______________________________",
                                    channel,
                                    strFormat("%@ %@", XRProjectSetting::xrCommonCurrentDisplayAppName(),
                                              XRProjectSetting::xrCommonCurrentAppVersion()),
                                    strFormat("%@ %@", XRProjectSetting::xrCommonDeviceGetMachineName(),
                                              std::to_string(XRProjectSetting::xrCommonCurrentiOSVersion())),
                                    XRProjectSetting::xrCommonCountryNameFromCountryCode(),
                                    network};
  // The six leading line breaks leave room above the separator for the user's own words. With no
  // connection the network line is empty but still present.
  return std::string(6, '\n') + strJoin(lines, "\n");
}

void RadioPlayer::sendProblemReportMail() {
  auto mail = make<MailParameter>();
  mail->setTitle(Localization::localizedString("RADIO_REPORT_MAIL_TITLE"));
  mail->setSubject(Localization::localizedString("RADIO_REPORT_MAIL_TITLE"));
  mail->setRecipient(BuildSettings::value("RadioReportMailAddress").stringValue());
  mail->setMsgBody(problemReportBody());
  auto app = LarkwaveAppDelegate::shared();
  auto nav = app ? app->rootNavController() : nullptr;
  MailControlTower::sendMailMailData_sendCompleteMsg_withViewController(
      mail, Localization::localizedString("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND"),
      nav ? nav->visibleViewController() : nullptr);
}

std::string RadioPlayer::getCurrentPlayName() const {
  // An unknown title and an empty one both give the localized placeholder, so callers receive a
  // text to show in either case.
  return strSongTitle_ && !strSongTitle_->empty() ? *strSongTitle_
                                                  : Localization::localizedString("MAIN_SONG_TITLE_NONE");
}

std::string RadioPlayer::getCurrentChannelName() const {
  return !strPlaySubject_.empty() ? strPlaySubject_
                                  : Localization::localizedString("MAIN_CHANNEL_TITLE_NONE");
}

// ---- playlists -----------------------------------------------------------------------------------------

void RadioPlayer::doPLSURLData(const std::string &address) {
  // At most one playlist fetch is current. The new one is stored in parseData_ before its request
  // starts, because the reply handler compares against that member to recognise it. The m3u and
  // asx versions below differ only in the mode, which comes back with the reply and selects the
  // reader.
  cancelParseData();
  parseData_ = make<URLParsingData>();
  parseData_->initWithURL_parseMode_withDelegate(
      address, "pls", std::static_pointer_cast<URLParsingDataDelegate>(self<RadioPlayer>()));
  parseData_->makeUpiPhoneRequest();
}

void RadioPlayer::doM3UURLData(const std::string &address) {
  cancelParseData();
  parseData_ = make<URLParsingData>();
  parseData_->initWithURL_parseMode_withDelegate(
      address, "m3u", std::static_pointer_cast<URLParsingDataDelegate>(self<RadioPlayer>()));
  parseData_->makeUpiPhoneRequest();
}

void RadioPlayer::doASXURLData(const std::string &address) {
  cancelParseData();
  parseData_ = make<URLParsingData>();
  parseData_->initWithURL_parseMode_withDelegate(
      address, "asx", std::static_pointer_cast<URLParsingDataDelegate>(self<RadioPlayer>()));
  parseData_->makeUpiPhoneRequest();
}

void RadioPlayer::URLParsingData_isCompleted_parseMode_urlDataText(const Ref<URLParsingData> &parser,
                                                                   bool completed, const std::string &mode,
                                                                   const std::optional<std::string> &text) {
  if (parser != parseData_)
    return; // a fetch that was replaced
  if (!completed) {
    // This runs inside a call from the parser itself, so its release is put off to the main loop.
    retire(parseData_);
    parseData_.reset();
    removeRadioLoadingView();
    reportedFailure();
    return;
  }
  if (mode == "pls")
    makeUpPLSFileWithText(text);
  else if (mode == "m3u")
    makeUpM3UASXFileWithText(text);
  else if (mode == "asx")
    makeUpASXFileWithText(text);
  // The readers above may have started another play with a fetch of its own. Only if this parser
  // is still the current one is it cancelled, so a newer fetch goes on.
  if (parseData_ == parser)
    cancelParseData();
}

void RadioPlayer::makeUpPLSFileWithText(const std::optional<std::string> &text) {
  std::optional<std::string> entry = plsEntry(text);
  if (!entry) {
    removeRadioLoadingView();
    reportedFailure();
    return;
  }
  // A directory station marked as AAC+ goes to the MMS streamer, whatever scheme its entry has.
  // Both conditions count, so a mark left on the player does not affect a pls playlist from
  // elsewhere.
  if (containsTuneInAddress(startRadioURL_) && shoutCastAudioType_ == 1)
    doMMSPlayStreamer(*entry);
  else
    playStreamer(*entry);
}

void RadioPlayer::makeUpM3UASXFileWithText(const std::optional<std::string> &text) {
  std::optional<std::string> entry = m3uEntry(text);
  if (!entry) {
    removeRadioLoadingView();
    reportedFailure();
    return;
  }
  playStreamer(*entry);
}

void RadioPlayer::makeUpASXFileWithText(const std::optional<std::string> &text) {
  std::vector<std::string> entries = asxEntries(text);
  if (entries.empty()) {
    removeRadioLoadingView();
    reportedFailure();
    return;
  }
  // One entry is chosen by remainder: with 3 entries and a random 7, index 1, the second. The
  // check for an empty list above keeps the divisor from being zero.
  const std::string &pick = entries[pickRandom32() % entries.size()];
  // The lowered copy serves only the scheme tests; the entry is passed on as written, since the
  // case of a path can matter to the server. If the chosen entry has no known scheme, the play
  // fails without trying another.
  const std::string lowered = strLower(pick);
  if (strContains(lowered, "http://") || strContains(lowered, "https://")) {
    playStreamer(pick);
  } else if (strContains(lowered, "mms://")) {
    doMMSPlayStreamer(pick);
  } else {
    removeRadioLoadingView();
    reportedFailure();
  }
}

// ---- tests -----------------------------------------------------------------------------------------------

void RadioPlayer::resetForTesting() {
  stopRadioPlayStreamer();
  // Comes after the stop, so that delayed calls which the stop itself may have scheduled are
  // dropped as well and none reaches the next test.
  RunLoop::main().cancelPreviousPerformRequests(this);
  reportAlert_.reset();
  onView_.reset();
  strSongTitle_.reset();
  strPlaySubject_.clear();
  strRadioURL_.clear();
  startRadioURL_.clear();
  mmsCurrentProtocal_.clear();
  shoutCastAudioType_ = 0;
  isRadioPlaying_ = false;
  currentInternetState_.clear();
  playingInternetState_.clear();
  reconnectCount_ = 0;
  pendingReconnect_ = false;
  ringPlay_ = false;
  ringURL_.clear();
  ringCheckURL_.clear();
  radioData_.reset();
}
