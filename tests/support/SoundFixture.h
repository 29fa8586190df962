// The sound tests' fixture: a fresh sandbox on the virtual clock (AppFixture), the capture
// device, a fresh audio session at full volume on every route, and the sound classes back at
// rest. Players of other parts are stood in for through SoundPeers where a test needs one that
// plays.
#pragma once

#include "AppFixture.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/core/DebugControlTower.h"
#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"
#include "AudioTestKit.h"

#include <cmath>
#include <cstdlib>
#include <string>

class SoundTest : public AppFixture {
protected:
  void SetUp() override {
    setenv("LARKWAVE_AUDIO", "capture", 0);
    AppFixture::SetUp();
    Sandbox::setHome(home);
    Settings::standard().reset();
    Settings::standard().setStorePath(Sandbox::preferencesDirectory() + "/settings.plist");
    AudioSession::shared().reset();
    SystemVolume::reset(1.0f);
    AudioInput::useSilence();
    AudioOutput::shared().useCaptureDevice();
    SoundPeers::reset();
    SoundPlayerManager::installRingHooks();
    CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
    DebugControlTower::sharedDebugControlTower()->resetForTesting();
    RunLoop::main().runPending();
  }

  void TearDown() override {
    AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
    ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
    EffectSoundPlayer::sharedEffectSoundPlayer()->stopEffectPlayer();
    CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
    DebugControlTower::sharedDebugControlTower()->resetForTesting();
    SoundPeers::reset();
    Reachability::setOverride(std::nullopt);
    AlertView::dismissAllForTesting();
    RunLoop::main().runPending();
    AppFixture::TearDown();
  }

  // An alarm rings (the ringing screen's settings flag, which the watcher answers from).
  void setRinging(bool on) { Settings::standard().set("globelNowAlarmState", on); }

  // A built-in sound as the first-run pack leaves it: Library/Caches/data/alarmbasic/<key>.m4a.
  std::string installBuiltInSound(const std::string &key, double frequency, double seconds = 0.5) {
    std::string folder = Sandbox::cachesDirectory() + "/data/alarmbasic";
    FileManager::createDirectory(folder, true);
    std::string path = folder + "/" + key + ".m4a";
    EXPECT_TRUE(audiotest::encodeTone(path, "aac", frequency, seconds, 0.5, 2));
    return path;
  }

  static double now() { return Clock::now(); }
  static double level(double from, double to) { return AudioOutput::shared().levelDBFS(from, to); }
  static double frequency(double from, double to) {
    return AudioOutput::shared().dominantFrequency(from, to);
  }
  static bool silent(double from, double to) { return std::isinf(level(from, to)); }
};
