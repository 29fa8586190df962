// MMS stations through the radio controller inside the whole application: a station served by
// VLC plays from doPlayWithURL_checkURL, and a radio alarm on an MMS station rings with it or, with
// the station down, falls back to the built-in sound.
#include "RadioAppKit.h"

#include "RawSocketServer.h"
#include "VlcMmsFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/radio/ChannelLogManager.h"
#include "Classes/radio/MMSStreamer.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Window.h"

namespace {

class RadioMmsApp : public RadioAppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (!VlcMmsFixture::available())
      GTEST_SKIP() << "VLC or the ffmpeg tool is not installed";
    ASSERT_TRUE(vlc.start(440)) << vlc.log();
    ASSERT_NO_FATAL_FAILURE(startRadioApp());
    Settings::standard().set("currentRadioPlayName", Value("MMS FM"));
    auto &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this_, "radioPlaystate",
                   [this](const Notification &n) { playstates.push_back(n.userInfo.boolValue()); });
    nc.addObserver(this_, "alarmSoundPlayNotification", [this](const Notification &) { ++alarmNotices; });
  }
  static std::pair<double, double> recentFrequencies() {
    double end = AudioOutput::shared().capturedUntil();
    return {AudioOutput::shared().dominantFrequency(end - 1.0, end, 0),
            AudioOutput::shared().dominantFrequency(end - 1.0, end, 1)};
  }
  // Stops the radio and waits for the streamer's threads to end.
  void stopAndDrain(const Ref<MMSStreamer> &s) {
    player->stopRadioPlayStreamer();
    EXPECT_FALSE(player->mmsStreamer());
    EXPECT_TRUE(waitFor([&] { return s->activeThreadCount() == 0; }, 10));
    EXPECT_EQ(s->mmsState(), kMMSStateStopped);
    EXPECT_FALSE(s->hasAudioQueue());
  }

  VlcMmsFixture &vlc = VlcMmsFixture::shared();
  int alarmNotices = 0;
};

// The scheme in any case.
TEST_F(RadioMmsApp, AnMmsStationPlaysThroughTheRadioPlayer) {
  for (const char *scheme : {"mms://", "MMS://"}) {
    SCOPED_TRACE(scheme);
    playstates.clear();
    player->makeUpLoadinOnView(Window::keyWindow());
    player->doPlayWithURL_checkURL(vlc.url(scheme), vlc.url(scheme));
    ASSERT_TRUE(waitFor([&] { return player->isRadioPlaying(); }, 15)) << vlc.log();
    Ref<MMSStreamer> s = player->mmsStreamer();
    ASSERT_TRUE(s);
    EXPECT_EQ(playstates, std::vector<bool>{true});
    // The station's sound follows its playing state once its queue starts, later on a busy
    // machine: until then the capture ends with the connection loop.
    double playing = Clock::now();
    EXPECT_TRUE(waitFor([&] { return AudioOutput::shared().capturedUntil() > playing + 1.5; }, 30))
        << AudioOutput::shared().capturedUntil() - playing;
    auto [left, right] = recentFrequencies();
    EXPECT_NEAR(left, 440, 8);
    EXPECT_NEAR(right, 440, 8);
    stopAndDrain(s);
    EXPECT_FALSE(player->isRadioPlaying());
  }
}

TEST_F(RadioMmsApp, ARadioAlarmOnAnMmsStationRingsWithItOrWithTheBuiltInSoundWhenItIsDown) {
  Settings::standard().set("globelNowAlarmState", Value(true));
  player->doPlayWithURL_checkURL(vlc.url("mms://"), vlc.url("mms://"));
  ASSERT_TRUE(waitFor([&] { return alarmNotices > 0; }, 15)) << vlc.log();
  Ref<MMSStreamer> s = player->mmsStreamer();
  ASSERT_TRUE(s);
  double ringing = Clock::now();
  EXPECT_TRUE(waitFor([&] { return AudioOutput::shared().capturedUntil() > ringing + 1.0; }, 30))
      << AudioOutput::shared().capturedUntil() - ringing;
  EXPECT_NEAR(recentFrequencies().first, 440, 8);
  EXPECT_TRUE(rings().empty());
  stopAndDrain(s);

  // Down: both MMS over HTTP and, 5.0 s later, MMS over TCP are turned away.
  RawSocketServer down;
  ASSERT_TRUE(down.start([](RawSocketServer::Connection &c) {
    c.read(4096, 2.0);
    c.close();
  }));
  const std::string station = "mms://127.0.0.1:" + std::to_string(down.port()) + "/live";
  player->doPlayWithURL_checkURL(station, station);
  ASSERT_TRUE(waitFor([&] { return !rings().empty(); }, 10));
  EXPECT_EQ(rings(), std::vector<std::string>{"A_08"});
  EXPECT_EQ(down.connectionCount(), 2u);
  EXPECT_EQ(alarmNotices, 1);
  EXPECT_FALSE(player->mmsStreamer());
}

} // namespace
