/*
 * Configures the audio session for playback, speaker or dock use, and reacts to its events.
 * setUpSession registers static callbacks with the tower as client data, and they pass
 * interruptions, route changes and volume changes to the tower's listeners. An interruption stops
 * a playing radio and sets a flag on the radio player, which the end of the interruption uses to
 * start it again. A route change decides from the old and new route names what goes on playing,
 * and wakes a dock in two steps 2 s apart.
 */
#include "Classes/alarm/AudioSessionControlTower.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/DeviceObject.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The client data is the tower that called setUpSession, passed as a raw pointer, so that tower
// must outlive the session's callbacks. The shared tower does, as a static reference holds it.
AudioSessionControlTower *towerOf(void *clientData) {
  return static_cast<AudioSessionControlTower *>(clientData);
}

void onInterruption(void *clientData, AudioInterruptionState state) {
  towerOf(clientData)->interruptionListener(int(state));
}

void onProperty(void *clientData, AudioSessionProperty property, const Value &value) {
  if (property == AudioSessionProperty::audioRouteChange)
    towerOf(clientData)->routeChangeListener(value);
  else if (property == AudioSessionProperty::currentHardwareOutputVolume)
    towerOf(clientData)->volumeListener(value.floatValue());
}

// A float as the shortest decimal that reads back as it ("0.3", not 0.30000001192...).
double shortestNumber(float f) {
  // Tries ever more digits until the text reads back as the same float. For 0.3 the first round
  // prints "0.3", which narrows to the same float, so the double 0.3 is returned.
  for (int digits = 1; digits <= 9; ++digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", digits, double(f));
    double d = std::strtod(buf, nullptr);
    if (float(d) == f)
      return d;
  }
  // Nine significant digits bring back every finite float, so only a NaN, which equals nothing,
  // gets here.
  return f;
}

bool contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// The speaker is forced only while headphones are connected and the earphone mode is off;
// otherwise the speaker methods below leave the session as it is.
bool speakerWanted() { return !DetailSet::isEarphoneModeOn() && DeviceObject::isHeadphoneOn(); }

bool sleepTimerIsRunning() { return TimerManager::sharedTimerManager()->isTimerManagerState(); }

// The main screen reports a phone call in progress.
bool callIncoming() {
  auto main = BaseCommon::searchMainViewController();
  return main && main->isCallIncoming();
}

// Runs one MotionWindow method given as a member pointer, and does nothing while there is no
// application delegate or window.
void withMotionWindow(void (MotionWindow::*op)()) {
  if (auto app = LarkwaveAppDelegate::shared())
    if (auto window = app->motionWindow())
      ((*window).*op)();
}

} // namespace

Ref<AudioSessionControlTower> AudioSessionControlTower::sharedAudioSessionControlTower() {
  static Ref<AudioSessionControlTower> instance = make<AudioSessionControlTower>();
  return instance;
}

// Also the way back from the speaker methods: it returns to the playback category and lifts the
// speaker override. Activation comes last, so the session goes active with its category, route and
// mixing already set.
void AudioSessionControlTower::setUpSession(bool mixWithOthers) {
  AudioSession &session = AudioSession::shared();
  // A repeated initialisation answers "already initialised"; the results are not needed.
  session.initialize(onInterruption, this);
  session.setCategory(AudioSessionCategory::playback);
  session.overrideAudioRoute(AudioRouteOverride::none);
  session.addPropertyListener(AudioSessionProperty::currentHardwareOutputVolume, onProperty, this);
  session.setMixWithOthers(mixWithOthers);
  session.addPropertyListener(AudioSessionProperty::audioRouteChange, onProperty, this);
  session.setActive(true);
}

void AudioSessionControlTower::baseAudioSession() {
  // Without mixing the application receives the remote-control events of headsets and docks.
  bool exclusive = RemoteControlTower::isRemoteControlOn() && !RemoteControlTower::isTempStopRemoteControl();
  // Mixing is given up only while remote control is on and not temporarily stopped; in the other
  // cases the music of other applications may go on.
  setUpSession(!exclusive);
}

void AudioSessionControlTower::tempBaseAudioSession() { setUpSession(false); }

void AudioSessionControlTower::activeSpeakerAudioSession() {
  if (!speakerWanted())
    return;
  AudioSession &session = AudioSession::shared();
  // On iOS the speaker override works only in the play-and-record category, so the category is set
  // before the route.
  session.setCategory(AudioSessionCategory::playAndRecord);
  session.overrideAudioRoute(AudioRouteOverride::speaker);
  session.setMixWithOthers(true);
  session.setActive(true);
}

void AudioSessionControlTower::iPodActiveSpeakerAudioSession() { activeSpeakerAudioSession(); }

void AudioSessionControlTower::radioActiveSpeakerAudioSession() {
  if (!speakerWanted())
    return;
  AudioSession &session = AudioSession::shared();
  // Unlike activeSpeakerAudioSession, this one initialises the session itself, so interruptions
  // are reported even when setUpSession has not run. It adds no route or volume listeners.
  session.initialize(onInterruption, this);
  session.setCategory(AudioSessionCategory::playAndRecord);
  session.overrideAudioRoute(AudioRouteOverride::speaker);
  session.setMixWithOthers(true);
  session.setActive(true);
}

// The session stops mixing first, because only then do remote-control events reach the window that
// registers for them. unRegistLineOutState undoes both steps in reverse order.
void AudioSessionControlTower::wakeUpDockWhenNewRouteIsLineOutState() {
  tempBaseAudioSession();
  withMotionWindow(&MotionWindow::registRemoteEvent);
}

void AudioSessionControlTower::unRegistLineOutState() {
  withMotionWindow(&MotionWindow::unRegistRemoteEvent);
  baseAudioSession();
}

void AudioSessionControlTower::wakeUpDockWhenCurrentRouteIsLineOutState() {
  if (DeviceObject::getAudioSessionPropertyAudioRoute() != "LineOut")
    return;
  auto tower = sharedAudioSessionControlTower();
  tower->wakeUpDockWhenNewRouteIsLineOutState();
  // The lambda holds a reference to the tower, and the dock gets 2 s before the usual session
  // returns.
  RunLoop::main().performAfter(2.0, tower, "unRegistLineOutState",
                               [tower] { tower->unRegistLineOutState(); });
}

void AudioSessionControlTower::interruptionListener(int state) {
  // A phone call handles the radio itself (the main screen stops and resumes it).
  if (callIncoming())
    return;
  auto radio = RadioPlayer::sharedRadioPlayer();
  if (state == int(AudioInterruptionState::begin)) {
    // The flag marks a radio that was playing when the interruption began. A second begin finds it
    // set and changes nothing, and a radio that was silent is not started at the end.
    if (radio->checkRadioPlayingState() && !radio->isPlayInterruptionOn()) {
      radio->stopRadioPlayStreamer();
      radio->setIsPlayInterruptionOn(true);
    }
  } else if (state == int(AudioInterruptionState::end)) {
    // The session is set up and activated again before any stream starts on it.
    baseAudioSession();
    if (radio->isPlayInterruptionOn()) {
      // Cleared before playback starts, so that the next interruption can stop the radio again.
      radio->setIsPlayInterruptionOn(false);
      std::string url = radio->strRadioURL();
      if (contains(url, "mms://"))
        radio->doMMSPlayStreamer(url);
      else
        radio->playStreamer(url);
    }
    // Outside the active state and without remote control, the alarm watcher is started here as
    // well, whether or not the radio was playing.
    if (Application::shared().applicationState() != ApplicationState::Active &&
        !RemoteControlTower::isRemoteControlOn())
      performOnMainThread([] { AlarmManager::sharedAlarmManager()->startAlarmManager(); }, true);
  }
}

// The checks are independent, so one change can meet several of them. Old routes are matched by
// "Head" anywhere in the name, which covers both "Headphone" and "HeadsetInOut", while the dock
// must be exactly "LineOut".
void AudioSessionControlTower::routeChangeListener(const Value &routeChange) {
  auto radio = RadioPlayer::sharedRadioPlayer();
  std::string oldRoute = routeChange.get(AudioSession::kRouteChangeOldRouteKey).stringValue();
  std::string newRoute = routeChange.get(AudioSession::kRouteChangeNewRouteKey).stringValue();

  // Headphones pulled out while the radio plays on its own: it stops rather than blare from the
  // speaker. With the sleep timer or a ring it goes on.
  if (!sleepTimerIsRunning() && !AlarmManager::isAlarmOnState() && radio->checkRadioPlayingState() &&
      contains(oldRoute, "Head") && newRoute != "broadcast")
    radio->stopRadioPlayStreamer();
  // The dock taken away during the sleep timer ends the timer.
  if (oldRoute == "LineOut" && sleepTimerIsRunning())
    TimerManager::sharedTimerManager()->stopTimerManager();
  // The dock taken away during a music-library alarm: the song pauses and goes on 0.2 s later.
  if (oldRoute == "LineOut" && AlarmManager::isAlarmOnState() &&
      AlarmManager::sharedAlarmManager()->alarmCurrentSoundType() == "mp3Mode") {
    AvMP3Player::defaultAvMP3Player()->pauseAvMP3Player();
    RunLoop::main().performAfter(0.2, self<AudioSessionControlTower>(), "resumeMp3Alarm",
                                 [] { AvMP3Player::defaultAvMP3Player()->resumeAvMP3Player(); });
  }
  // A dock plugged in: wake it (the keep-alive is made anew afterwards).
  if (!RemoteControlTower::isRemoteControlOn() && newRoute == "LineOut") {
    // The order matters: temp(false) comes before the session stops mixing, and after 2 s the
    // usual session is asked for before temp(true).
    auto app = LarkwaveAppDelegate::shared();
    if (app)
      app->temp(false);
    wakeUpDockWhenNewRouteIsLineOutState();
    auto tower = self<AudioSessionControlTower>();
    RunLoop::main().performAfter(2.0, tower, "unRegistLineOutState",
                                 [tower] { tower->unRegistLineOutState(); });
    if (app)
      RunLoop::main().performAfter(
          2.0, app, "temp:", [app] { app->temp(true); }, Value(true));
  }
}

// A float 0.45 is posted as the double 0.45, so a receiver can show or compare it without the
// float's rounding tail.
void AudioSessionControlTower::volumeListener(float volume) {
  // The new volume travels as a number in the user info.
  NotificationCenter::defaultCenter().post("volumeChangedNotification", nullptr,
                                           Value(shortestNumber(volume)));
}
