// The sleep-timer tests' fixture: the ringing fixture's launched application, the comfortable
// sound "B_01" (330 Hz) in place, the timer and the music players at rest, and what the timer
// posts recorded with its moments.
#pragma once

#include "AudioTestKit.h"

#include "Classes/alarm/AvMP3Player.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/alarm/TimerDataManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/media/MediaLibrary.h"
#include "Platform/media/MusicPlayerController.h"

#include <utility>
#include <vector>

class SleepTimerTest : public RingTest {
protected:
  Ref<TimerManager> timer = TimerManager::sharedTimerManager();
  Ref<Object> observer = make<Object>();
  std::vector<std::pair<double, bool>> playStates; // (moment, on)
  std::vector<double> timerEnds;                   // moments of "timerOnViewNotification"

  void SetUp() override {
    RingTest::SetUp();
    timer->resetForTesting();
    AvMP3Player::defaultAvMP3Player()->resetForTesting();
    MusicPlayerController::iPodMusicPlayer()->resetForTesting();
    auto &nc = NotificationCenter::defaultCenter();
    nc.addObserver(observer.get(), "timerPlayStateNotification", [this](const Notification &n) {
      playStates.emplace_back(Clock::now(), n.userInfo.boolValue());
    });
    nc.addObserver(observer.get(), "timerOnViewNotification",
                   [this](const Notification &) { timerEnds.push_back(Clock::now()); });
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(observer.get());
    if (timer->isTimerManagerState())
      timer->stopTimerManager();
    MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->stopTimerMP3Player();
    AvMP3Player::defaultAvMP3Player()->resetForTesting();
    timer->resetForTesting();
    MusicPlayerController::iPodMusicPlayer()->resetForTesting();
    RingTest::TearDown();
  }

  // Launched at 06:59:00 in Berlin with B_01 in place; the clock then stands at 06:59:01.
  void startApp() {
    start(wall(2026, 12, 15, 6, 59, 0));
    installBuiltInSound("B_01", 330, 0.5);
  }

  // Saves the timer's settings (the defaults with the changes) and starts it; returns the
  // moment of the start.
  double startTimer(std::initializer_list<std::pair<const char *, Value>> changes = {}) {
    Value d = TimerDataManager::createTimerDataDictionary();
    for (const auto &[key, value] : changes)
      d.set(key, value);
    TimerDataManager::saveToTimerDataDic(d);
    double t0 = Clock::now();
    timer->startTimerManager();
    return t0;
  }
};
