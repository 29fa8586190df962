#include "Classes/alarm/AvSoundPlayer.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/RowDataGenerator.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/core/DebugControlTower.h"
#include "Classes/radio/PlayerDelegate.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

// The last resort of a ring whose sound files all failed: an alarm-like beep (880 Hz, 0.4 s on,
// 0.2 s off) that the output mixes like any player's sound. Silent while the session is
// interrupted, as the players are.
class FallbackTone : public AudioSource {
public:
  void renderAudio(float *out, size_t frames) override {
    if (AudioSession::shared().isInterrupted())
      return;
    constexpr double kRate = AudioOutput::kSampleRate;
    for (size_t i = 0; i < frames; ++i, ++frame_) {
      double t = double(frame_ % int64_t(0.6 * kRate)) / kRate;
      if (t >= 0.4)
        continue;
      float v = float(0.5 * std::sin(2 * std::numbers::pi * 880.0 * double(frame_) / kRate));
      out[2 * i] += v;
      out[2 * i + 1] += v;
    }
  }
  std::string audioSourceName() const override { return "alarm tone"; }

private:
  int64_t frame_ = 0; // only the output's thread touches it
};

// The title bar's optional operations: a delegate that is an Object answers which it has.
bool delegateAnswers(PlayerDelegate *d, const std::string &selector) {
  auto *o = dynamic_cast<Object *>(d);
  return !o || o->respondsToSelector(selector);
}

// How long a ring waits for its sound file to open before it goes on as with a file that cannot
// be played: a disk that does not answer (a network home, a disk spinning up) never holds it.
constexpr auto kOpenWait = std::chrono::seconds(5);

bool isPlainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

Ref<AvSoundPlayer> AvSoundPlayer::sharedAvSoundPlayer() {
  static Ref<AvSoundPlayer> instance = [] {
    auto p = make<AvSoundPlayer>();
    AvSoundPlayer *raw = p.get();
    NotificationCenter::defaultCenter().addObserver(
        raw, "RemoteControlStateNotification",
        [raw](const Notification &n) { raw->notificationAirPlayRemoteControlSetting(n); });
    return p;
  }();
  return instance;
}

AvSoundPlayer::~AvSoundPlayer() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (tone_)
    AudioOutput::shared().removeSource(tone_.get());
}

std::string AvSoundPlayer::basicSoundPath(const std::string &key, const std::string &folder) {
  // A key names a file inside the folder, nothing else.
  if (!isPlainName(key) || folder.find("..") != std::string::npos)
    return "";
  auto pathIn = [&](const std::string &base) { return base + "/" + folder + "/" + key + ".m4a"; };
  std::string bundled = pathIn(Bundle::resourcePath());
  if (FileManager::fileExists(bundled))
    return bundled;
  std::string cached = pathIn(Sandbox::cachesDirectory());
  if (FileManager::fileExists(cached))
    return cached;
  return pathIn(Sandbox::documentsDirectory());
}

void AvSoundPlayer::basicModeWithFileName_folder(const std::string &key, const std::string &folder) {
  stopAvPlayer();
  fileName_ = key;
  folderName_ = folder;
  prefixName_ = "m4a";
  strSoundMode_ = "basicMode";
  play(basicSoundPath(key, folder));
}

void AvSoundPlayer::recordModeWithFileName_folder(const std::string &fileName, const std::string &folder) {
  fileName_ = fileName;
  folderName_ = folder;
  prefixName_ = "caf";
  strSoundMode_ = "recordMode";
  bool safe = isPlainName(fileName) && isPlainName(folder);
  play(safe ? Sandbox::cachesDirectory() + "/" + folder + "/" + fileName : std::string());
}

// The open of the file and the read of its header run on a thread of their own; the player starts
// when the result is back on the main run loop. Whatever this player sounded ends at once, and the
// ring's screen and its guard go on meanwhile.
void AvSoundPlayer::play(const std::string &path) {
  SoundPlayerManager::pauseSystemMusicPlayer();
  RunLoop::main().cancelPreviousPerformRequests(this, "ringFallback");
  dropOpening();
  // The new sound replaces whatever this player sounded.
  if (avPlayer_) {
    avPlayer_->stop();
    avPlayer_.reset();
  }
  if (tone_) {
    AudioOutput::shared().removeSource(tone_.get());
    tone_.reset();
  }
  if (path.empty()) {
    startOpened(nullptr);
    return;
  }
  // Exactly one of the two threads hands a result to the main thread: the open's, or the one that
  // gives up on it after kOpenWait of real time.
  auto opening = std::make_shared<Opening>();
  opening_ = opening;
  auto me = self<AvSoundPlayer>();
  auto handOver = [opening, me](Ref<AudioPlayer> player, const std::string &why) {
    RunLoop::main().postExpected([opening, me, player, why] {
      // A sound replaced or stopped meanwhile: its file is let go here.
      if (me->opening_ != opening)
        return;
      if (!why.empty())
        Log::line("AvSoundPlayer: " + why);
      me->startOpened(player);
    });
  };
  RunLoop::main().expectPost();
  detachNewThread(
      [opening, path, handOver] {
        // The decoders' libraries first, as every sound does (their load is under way from the
        // start).
        FFmpegLibraries::functions();
        Ref<AudioPlayer> player = make<AudioPlayer>()->initWithContentsOfURL(path);
        {
          std::lock_guard<std::mutex> lock(opening->mutex);
          if (opening->handedOver)
            return; // given up on: what opened so late is let go
          opening->handedOver = true;
        }
        opening->doneChanged.notify_all();
        handOver(std::move(player), "");
      },
      "sound file", DetachedThreadEnd::NotWaited);
  detachNewThread(
      [opening, path, handOver] {
        {
          std::unique_lock<std::mutex> lock(opening->mutex);
          if (opening->doneChanged.wait_for(lock, kOpenWait, [&] { return opening->handedOver; }))
            return;
          opening->handedOver = true;
        }
        handOver(nullptr, path + " did not open within 5 s; the ring goes on without it");
      },
      "sound file's time", DetachedThreadEnd::NotWaited);
}

void AvSoundPlayer::dropOpening() { opening_.reset(); }

void AvSoundPlayer::startOpened(const Ref<AudioPlayer> &player) {
  dropOpening();
  avPlayer_ = player;
  if (player) {
    player->setDelegate(self<AvSoundPlayer>());
    player->setNumberOfLoops(-1);
    player->prepareToPlay();
    player->play();
  }

  auto me = self<AvSoundPlayer>();
  if (AlarmManager::isAlarmOnState()) {
    // Only a sound that really plays is announced; a file that cannot be played leads to the
    // ring's fallback instead of a silent "ringing" alarm.
    if (player)
      RunLoop::main().performAfter(0.01, me, "doSoundVolumeControl", [this] { doSoundVolumeControl(); });
    else
      RunLoop::main().performAfter(0.01, me, "ringFallback", [this] { ringFallback(); });
  } else if (player) {
    RunLoop::main().performAfter(0.5, me, "doSendToSongTitle", [this] { doSendToSongTitle(); });
  }
}

void AvSoundPlayer::ringFallback() {
  if (!AlarmManager::isAlarmOnState() || checkAvPlayingState())
    return;
  bool fallbackFailed = strSoundMode_ == "basicMode" && fileName_ == "A_08";
  if (!fallbackFailed) {
    // "A_08" opens as every sound does; one that cannot be played comes back here.
    AlarmManager::sharedAlarmManager()->doBasicAlarmOnWhenError();
    return;
  }
  playFallbackTone();
}

void AvSoundPlayer::playFallbackTone() {
  RunLoop::main().cancelPreviousPerformRequests(this, "ringFallback");
  dropOpening();
  if (tone_)
    return;
  if (avPlayer_) {
    avPlayer_->stop();
    avPlayer_.reset();
  }
  tone_ = std::make_shared<FallbackTone>();
  AudioOutput::shared().addSource(tone_);
  RunLoop::main().performAfter(0.01, self<AvSoundPlayer>(), "doSoundVolumeControl",
                               [this] { doSoundVolumeControl(); });
}

void AvSoundPlayer::stopAvPlayer() {
  // A file still opening is let go: what it opens later never sounds.
  dropOpening();
  if (!avPlayer_ && !tone_)
    return;
  // Outside a ring the title bar hears that the sound ended.
  auto d = avPlayerDelegate_.lock();
  if (d && !AlarmManager::isAlarmOnState() && delegateAnswers(d.get(), "playerInfoStopEvent"))
    d->playerInfoStopEvent();
  if (avPlayer_)
    avPlayer_->stop();
  avPlayer_.reset();
  if (tone_) {
    AudioOutput::shared().removeSource(tone_.get());
    tone_.reset();
  }
}

bool AvSoundPlayer::checkAvPlayingState() const { return (avPlayer_ && avPlayer_->isPlaying()) || tone_; }

std::string AvSoundPlayer::getCurrentPlayName() const {
  if (strSoundMode_ == "recordMode")
    return SoundPlayerManager::getRecordSoundTitleWithKey(fileName_);
  return RowDataGenerator::getBasicSoundTextWithKey(fileName_).stringValue();
}

void AvSoundPlayer::doSoundVolumeControl() {
  DebugControlTower::sharedDebugControlTower()->writeDebugState();
  NotificationCenter::defaultCenter().post("alarmSoundPlayNotification");
}

void AvSoundPlayer::doSendToSongTitle() {
  if (auto d = avPlayerDelegate_.lock()) {
    std::optional<std::string> name = getCurrentPlayName();
    if (delegateAnswers(d.get(), "playerInfoWithChannelTitle:"))
      d->playerInfoWithChannelTitle(name);
    if (delegateAnswers(d.get(), "playerInfoWithSongTitle:"))
      d->playerInfoWithSongTitle(name);
  }
  remoteControlNowPlayingInfo();
}

void AvSoundPlayer::remoteControlNowPlayingInfo() {
  if (XRProjectSetting::xrCommonCurrentiOSVersion() < 5 || !RemoteControlTower::isRemoteControlOn())
    return;
  std::string name = getCurrentPlayName();
  RemoteControlTower::doShowNowPlayingInfoWithDictionary(
      Value::dictionary({{"title", Value(name)}, {"artist", Value(name)}}));
}

void AvSoundPlayer::notificationAirPlayRemoteControlSetting(const Notification &notification) {
  // The new state travels as a number (in the user info, as notifications carry values here).
  if (notification.userInfo.boolValue() && checkAvPlayingState())
    remoteControlNowPlayingInfo();
}

void AvSoundPlayer::audioPlayerBeginInterruption(const Ref<AudioPlayer> &player) {
  if (player)
    player->pause();
}

void AvSoundPlayer::audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &player, unsigned) {
  if (player)
    player->play();
}

bool AvSoundPlayer::respondsToSelector(const std::string &selector) const {
  return selector == "audioPlayerBeginInterruption:" || selector == "audioPlayerEndInterruption:withFlags:";
}
