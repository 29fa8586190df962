// The radio controller inside the whole application: the program launched to its main screen
// on the capture device, a reachable Wi-Fi network, the play log on the fixture server, the
// shared radio player reset, and what the radio tests read of a run (the play states, the
// built-in sounds rung in place of a failed station).
#pragma once

#include "HttpFixture.h"
#include "SandboxFixture.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/radio/ChannelLogManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"

#include <string>
#include <vector>

class RadioAppFixture : public AppFixture {
protected:
  // After the fixture's own SetUp: the application up to its main screen (whose marquee
  // registers with the players before a test's own), the log server, the player reset, no alarm
  // ringing and streams allowed on any network.
  void startRadioApp() {
    AudioSession::shared().reset();
    AudioOutput::shared().useCaptureDevice();
    launchToMainScreen();
    advance(3);
    Reachability::setOverride(ReachableViaWiFi);
    http.on("GET", "/channel/log/.*", [](const HttpRequestInfo &, HttpReply &r) { r.body = "{}"; });
    ASSERT_TRUE(http.start());
    ChannelLogManager::setChannelServerURL(http.url(""));
    AlertView::dismissAllForTesting();
    player = RadioPlayer::sharedRadioPlayer();
    player->resetForTesting();
    Settings::standard().set("globelNowAlarmState", Value(false));
    Settings::standard().set("wifiOnly", Value(false));
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this_);
    if (player)
      player->resetForTesting();
    AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
    Reachability::setOverride(std::nullopt);
    AlertView::dismissAllForTesting();
    RunLoop::main().run(0.05);
    AppFixture::TearDown();
  }

  // The built-in sounds rung in place of a failed station: what the built-in player plays after
  // each fallback ring.
  std::vector<std::string> rings() const {
    std::vector<std::string> out;
    for (size_t n = logLines("AlarmManager doBasicAlarmOnWhenError").size(); n > 0; --n)
      out.push_back(AvSoundPlayer::sharedAvSoundPlayer()->fileName());
    return out;
  }

  HttpFixture http;
  Ref<RadioPlayer> player;
  std::vector<bool> playstates;
  Object token_;
  const Object *this_ = &token_;
};
