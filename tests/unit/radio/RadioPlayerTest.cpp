// The radio controller inside the whole application: Icecast stations played from
// doPlayWithURL_checkURL, playlists from the fixture server, failures, reconnects, the connecting
// overlay, the play log and the radio alarm.
#include "RadioAppKit.h"

#include "IcecastFixture.h"
#include "RawSocketServer.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnControl.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/AudioStreamer.h"
#include "Classes/radio/ChannelLogManager.h"
#include "Classes/radio/Radio.h"
#include "Classes/radio/RadioLoadingView.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/radio/XMLDataDownloader.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// The marquee: records what the player tells it, in order (main thread only).
class Marquee : public PlayerDelegate {
public:
  void playerInfoWithChannelTitle(const std::optional<std::string> &t) override {
    add("channel:" + t.value_or(""));
  }
  void playerInfoWithSongTitle(const std::optional<std::string> &t) override {
    add("song:" + t.value_or(""));
  }
  void playInputText(const std::string &text) override { add("input:" + text); }
  void playerInfoStopEvent() override { add("stop"); }
  bool has(const std::string &e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  std::vector<std::string> events;
  bool onMainOnly = true;

private:
  void add(const std::string &e) {
    if (!RunLoop::isMainThread())
      onMainOnly = false;
    events.push_back(e);
  }
};

class RadioApp : public RadioAppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    // The main screen comes after the first-run download, on real threads; its marquee registers
    // with the players when it appears, so the test's own marquee goes in after that.
    ASSERT_NO_FATAL_FAILURE(startRadioApp());
    marquee = std::make_shared<Marquee>();
    RadioPlayer::sharedRadioPlayer()->setRadioPlayerDelegate(marquee);
    Settings::standard().set("currentRadioPlayName", Value("Test FM"));
    Settings::standard().set("currentRadioPlayID", Value("Country_1234"));
    auto &nc = NotificationCenter::defaultCenter();
    nc.addObserver(this_, "radioPlaystate", [this](const Notification &n) {
      playstates.push_back(n.userInfo.boolValue());
      if (n.userInfo.boolValue() && firstPlaying < 0)
        firstPlaying = Clock::now();
    });
    nc.addObserver(this_, "alarmSoundPlayNotification",
                   [this](const Notification &) { alarmNotices.push_back(Clock::now()); });
  }
  void TearDown() override {
    RadioPlayer::sharedRadioPlayer()->setRadioPlayerDelegate({});
    RadioAppFixture::TearDown();
  }
  size_t logs(const std::string &path) const {
    size_t n = 0;
    for (auto &r : http.requests())
      if (r.path == path)
        ++n;
    return n;
  }
  Ref<View> hostView() const { return Window::keyWindow(); }
  // Plays the address: the station plays from `url` and its tone is heard for a second.
  void expectPlays(const std::string &address, const std::string &url, double frequency) {
    player->doPlayWithURL_checkURL(address, address);
    ASSERT_TRUE(waitFor([&] { return player->isRadioPlaying(); }, 30));
    EXPECT_EQ(player->strRadioURL(), url);
    double t0 = Clock::now();
    waitFor([] { return false; }, 1.0);
    EXPECT_NEAR(AudioOutput::shared().dominantFrequency(t0 + 0.1, Clock::now()), frequency, 15);
    player->stopRadioPlayStreamer();
  }
  long topAlertTag() const {
    auto a = AlertView::topAlert();
    return a ? a->tag() : -1;
  }

  std::shared_ptr<Marquee> marquee;
  std::vector<double> alarmNotices;
  double firstPlaying = -1;
};

TEST_F(RadioApp, AnIcecastStationPlaysWithItsTitlesAndLogsOnce) {
  auto &ice = IcecastFixture::shared();
  ASSERT_TRUE(ice.start()) << ice.error();
  ASSERT_TRUE(ice.setTitle("/tone.mp3", "Artist - Title"));
  player->makeUpLoadinOnView(hostView());
  player->doPlayWithURL_checkURL(ice.url("/tone.mp3"), ice.url("/tone.mp3"));
  EXPECT_TRUE(RadioLoadingView::currentRadioLoadingView()); // while it connects
  ASSERT_TRUE(waitFor([&] { return player->isRadioPlaying(); }, 30));
  EXPECT_FALSE(RadioLoadingView::currentRadioLoadingView());
  ASSERT_TRUE(waitFor([&] { return marquee->has("song:Artist - Title"); }, 30))
      << testing::PrintToString(marquee->events);
  EXPECT_TRUE(marquee->has("input:Initializing..."));
  EXPECT_TRUE(marquee->has("channel:Test FM"));
  EXPECT_EQ(player->getCurrentChannelName(), "Test FM");

  // The capture device hears the station's tone.
  double t0 = Clock::now();
  waitFor([] { return false; }, 1.2);
  EXPECT_NEAR(AudioOutput::shared().dominantFrequency(t0 + 0.1, Clock::now()), IcecastFixture::kMP3Frequency,
              15);

  // A new title on the server reaches the marquee.
  ASSERT_TRUE(ice.setTitle("/tone.mp3", "Second Artist - Second Title"));
  EXPECT_TRUE(waitFor([&] { return marquee->has("song:Second Artist - Second Title"); }, 30));

  // The station falls silent while the output goes on (the virtual clock moves on past all that
  // was received, which on a busy machine is more than the clock has moved since the start): the
  // stream buffers, then plays again once the station sends; the play is logged once all the same.
  size_t yes = std::count(playstates.begin(), playstates.end(), true);
  ice.holdSources(true);
  bool buffering = waitFor(
      [&] {
        RunLoop::main().advance(5);
        return marquee->has("input:Buffering...");
      },
      30);
  ice.holdSources(false);
  ASSERT_TRUE(buffering);
  EXPECT_TRUE(
      waitFor([&] { return size_t(std::count(playstates.begin(), playstates.end(), true)) > yes; }, 30));
  waitFor([&] { return logs("/channel/log/1234/0") > 0; }, 30);
  waitFor([] { return false; }, 0.2);
  EXPECT_EQ(logs("/channel/log/1234/0"), 1u);
  EXPECT_TRUE(marquee->onMainOnly);

  player->stopRadioPlayStreamer();
  ASSERT_FALSE(marquee->events.empty());
  EXPECT_EQ(marquee->events.back(), "stop");
  EXPECT_FALSE(playstates.back());
  EXPECT_FALSE(player->isRadioPlaying());
}

TEST_F(RadioApp, PlaylistsFromTheServerPlayTheirStation) {
  auto &ice = IcecastFixture::shared();
  ASSERT_TRUE(ice.start()) << ice.error();
  std::string aac = ice.url("/tone.aac");
  http.on("GET", "/list.m3u", [aac](const HttpRequestInfo &, HttpReply &r) {
    r.body = "#EXTM3U\r\n#EXTINF:-1,AAC\r\n" + aac + "\r\n";
  });
  http.on("GET", "/list.pls", [aac](const HttpRequestInfo &, HttpReply &r) {
    r.body = "[playlist]\nFile1=\"http://quoted/\"\nFile2=" + aac + "\nNumberOfEntries=2\n";
  });
  for (const char *path : {"/list.m3u", "/list.pls"}) {
    SCOPED_TRACE(path);
    expectPlays(http.url(path), aac, IcecastFixture::kAACFrequency);
  }
}

TEST_F(RadioApp, FailuresShowTheReportAlertAndLogTheFailure) {
  RawSocketServer closing;
  ASSERT_TRUE(closing.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
    c.close();
  }));
  // A plain server spoken to over TLS: the https address reaches the stream player and fails there.
  std::string addresses[] = {closing.url("/live"),
                             "https://127.0.0.1:" + std::to_string(closing.port()) + "/live"};
  for (const auto &address : addresses) {
    SCOPED_TRACE(address);
    AlertView::dismissAllForTesting();
    playstates.clear();
    player->doPlayWithURL_checkURL(address, address);
    EXPECT_TRUE(player->streamer());
    ASSERT_TRUE(waitFor([&] { return topAlertTag() == RadioPlayer::kReportAlertTag; }, 30));
    EXPECT_FALSE(player->streamer());
    EXPECT_FALSE(player->hasPendingReconnect());
    ASSERT_FALSE(playstates.empty());
    EXPECT_FALSE(playstates.back());
  }
  EXPECT_TRUE(waitFor([&] { return logs("/channel/log/1234/1") == 2; }, 30));
  // A second failure replaces the open alert: one report alert stays.
  size_t reports = 0;
  for (auto &a : AlertView::visibleAlerts())
    reports += a->tag() == RadioPlayer::kReportAlertTag;
  EXPECT_EQ(reports, 1u);
}

TEST_F(RadioApp, OnlyWebAndMMSAddressesReachAStreamPlayer) {
  http.on("GET", "/evil.asx", [](const HttpRequestInfo &, HttpReply &r) {
    r.body = "<asx><entry><ref href=\"file:///etc/passwd?http://x/\"/></entry></asx>";
  });
  http.on("GET", "/evil.pls",
          [](const HttpRequestInfo &, HttpReply &r) { r.body = "[playlist]\nFile1=ftp://h/x\n"; });
  for (const char *path : {"/evil.asx", "/evil.pls"}) {
    SCOPED_TRACE(path);
    AlertView::dismissAllForTesting();
    player->doPlayWithURL_checkURL(http.url(path), http.url(path));
    ASSERT_TRUE(waitFor([&] { return topAlertTag() == RadioPlayer::kReportAlertTag; }, 30));
    EXPECT_FALSE(player->streamer());
    EXPECT_FALSE(player->mmsStreamer());
  }
  // "http://" alone fails at once, without overlay.
  AlertView::dismissAllForTesting();
  player->makeUpLoadinOnView(hostView());
  player->doPlayWithURL_checkURL("http://", "http://");
  EXPECT_EQ(topAlertTag(), RadioPlayer::kReportAlertTag);
  EXPECT_FALSE(RadioLoadingView::currentRadioLoadingView());
  // rtsp is read as mms and goes to the MMS streamer under the mmsh scheme first.
  player->doPlayWithURL_checkURL("rtsp://a/rtsp://127.0.0.1:9/live", "rtsp://a/rtsp://127.0.0.1:9/live");
  EXPECT_EQ(player->startRadioURL(), "mms://127.0.0.1:9/live");
  ASSERT_TRUE(player->mmsStreamer());
  EXPECT_EQ(player->mmsCurrentProtocal(), "mmsh://");
  // An MMS scheme in capitals is MMS all the same.
  for (const char *address :
       {"MMS://127.0.0.1:9/live", "Mms://127.0.0.1:9/live", "RTSP://127.0.0.1:9/live"}) {
    SCOPED_TRACE(address);
    player->doPlayWithURL_checkURL(address, address);
    EXPECT_EQ(player->startRadioURL(), "mms://127.0.0.1:9/live");
    EXPECT_TRUE(player->mmsStreamer());
  }
  player->stopRadioPlayStreamer();
}

// The report button composes the problem report on the screen on top; without a mail account
// the report address goes to the link opener.
// Schemes are read in any case: an "HTTP://" station plays, and so does one that a playlist
// names so; an "Https://" address reaches the stream player as https (which speaks TLS to the
// server: a plain one answers with its failure).
TEST_F(RadioApp, StationSchemesAreReadInAnyCase) {
  auto &ice = IcecastFixture::shared();
  ASSERT_TRUE(ice.start()) << ice.error();
  const std::string mp3 = ice.url("/tone.mp3");
  ASSERT_TRUE(strHasPrefix(mp3, "http://"));
  const std::string upper = "HTTP://" + mp3.substr(7);
  http.on("GET", "/upper.pls", [upper](const HttpRequestInfo &, HttpReply &r) {
    r.body = "[playlist]\nFile1=" + upper + "\nNumberOfEntries=1\n";
  });
  for (const std::string &address : {upper, http.url("/upper.pls")}) {
    SCOPED_TRACE(address);
    expectPlays(address, mp3, IcecastFixture::kMP3Frequency);
  }
  std::atomic<int> firstByte{-1};
  RawSocketServer plain;
  ASSERT_TRUE(plain.start([&](RawSocketServer::Connection &c) {
    std::string head = c.read(1, 5.0);
    if (!head.empty())
      firstByte = static_cast<unsigned char>(head[0]);
    c.close();
  }));
  AlertView::dismissAllForTesting();
  const std::string secure = "Https://127.0.0.1:" + std::to_string(plain.port()) + "/live";
  player->doPlayWithURL_checkURL(secure, secure);
  EXPECT_TRUE(player->streamer());
  ASSERT_TRUE(waitFor([&] { return topAlertTag() == RadioPlayer::kReportAlertTag; }, 30));
  EXPECT_EQ(firstByte.load(), 0x16) << "a TLS handshake";
  plain.stop();
}

TEST_F(RadioApp, TheProblemReportIsComposedWithTheWholeBodyWhateverTheChannelIsCalled) {
  Settings::standard().set("currentRadioPlayName", Value("Radio #1 & Co? 100% +Jazz Über=Alles"));
  const std::string recipient = BuildSettings::value("RadioReportMailAddress").stringValue();
  auto report = [this] {
    player->alertMessageServerError();
    ASSERT_EQ(topAlertTag(), RadioPlayer::kReportAlertTag);
    player->alertView_willDismissWithButtonIndex(AlertView::topAlert(), 2); // "report"
    advance(1);
  };
  MailComposeViewController::setCanSendMail(true);
  ASSERT_NO_FATAL_FAILURE(report());
  auto top = app->rootNavController()->visibleViewController();
  auto composer = cast<MailComposeViewController>(top);
  ASSERT_TRUE(composer) << "the composer is presented on the visible screen";
  EXPECT_EQ(composer->mail().subject, Localization::localizedString("RADIO_REPORT_MAIL_TITLE"));
  EXPECT_EQ(composer->mail().to, std::vector<std::string>{recipient});
  EXPECT_EQ(composer->mail().body, player->problemReportBody());
  EXPECT_NE(composer->mail().body.find("Radio #1 & Co? 100% +Jazz Über=Alles"), std::string::npos);
  composer->finish_(MailComposeResult::Sent);
  advance(1);
  EXPECT_EQ(alertMessage(), Localization::localizedString("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND"));
  AlertView::dismissAllForTesting();

  MailComposeViewController::setCanSendMail(false);
  ASSERT_NO_FATAL_FAILURE(report());
  auto opened = Application::shared().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back(), "mailto:" + strPercentEscape(recipient));
  MailComposeViewController::setCanSendMail(true);
}

TEST_F(RadioApp, SilentReconnectsGoOnWithGrowingDelaysUntilTheUserStops) {
  auto &ice = IcecastFixture::shared();
  ASSERT_TRUE(ice.start()) << ice.error();
  // While the session is interrupted no queue can start (error 13): a silent reconnect each time.
  AudioSession::shared().simulateInterruption(true);
  RunLoop::main().run(0.05); // the application hears of it before the play starts
  player->doPlayWithURL_checkURL(ice.url("/tone.mp3"), ice.url("/tone.mp3"));
  std::vector<double> delays;
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(
        waitFor([&] { return player->hasPendingReconnect() && player->reconnectCount() == round; }, 30))
        << "round " << round << " count " << player->reconnectCount() << " streamer "
        << (player->streamer() ? player->streamer()->state() : -1) << "/"
        << (player->streamer() ? player->streamer()->errorCode() : -1) << " alert " << topAlertTag()
        << " interrupted " << AudioSession::shared().isInterrupted() << " events "
        << testing::PrintToString(marquee->events);
    EXPECT_EQ(topAlertTag(), -1); // silent
    double delay = std::min(RadioPlayer::kMaxReconnectDelay, std::pow(2.0, round - 1));
    delays.push_back(delay);
    RunLoop::main().advance(delay - 0.05);
    EXPECT_TRUE(player->hasPendingReconnect());
    RunLoop::main().advance(0.1);
    EXPECT_FALSE(player->hasPendingReconnect());
    EXPECT_TRUE(player->streamer()); // connecting again
  }
  ASSERT_TRUE(waitFor([&] { return player->hasPendingReconnect(); }, 30));
  player->stopRadioPlayStreamer();
  EXPECT_FALSE(player->hasPendingReconnect());
  RunLoop::main().advance(60);
  EXPECT_FALSE(player->streamer());
  EXPECT_EQ(player->reconnectCount(), 0);
  AudioSession::shared().simulateInterruption(false);
}

// A ring of an alarm whose sound is the station, through the ringing control.
Ref<CAlarmOnControl> ringRadioAlarm(const std::string &station) {
  auto data = make<AlarmData>();
  data->soundMode = Value("radioMode");
  data->soundName = Value(station);
  data->volumeLevel = Value(0.8);
  data->volumeCount = Value(5);
  auto control = make<CAlarmOnControl>();
  control->initWithAlarmData_alarmMode(data, 0);
  control->alarmOn();
  return control;
}

TEST_F(RadioApp, ARadioAlarmPlaysAndRampsTheVolumeHalfASecondAfterPlaying) {
  auto &ice = IcecastFixture::shared();
  ASSERT_TRUE(ice.start()) << ice.error();
  CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
  auto control = ringRadioAlarm(ice.url("/tone.mp3"));
  EXPECT_FALSE(RadioLoadingView::currentRadioLoadingView()); // no overlay while an alarm rings
  double rampAt = -1;
  ASSERT_TRUE(waitFor(
      [&] {
        if (rampAt < 0 && CommonSoundPlayer::sharedCommonSoundPlayer()->isRampRunning())
          rampAt = Clock::now();
        return rampAt >= 0 && !alarmNotices.empty();
      },
      10));
  ASSERT_GE(firstPlaying, 0);
  EXPECT_NEAR(alarmNotices[0] - firstPlaying, RadioPlayer::kAlarmNoticeDelay, 0.06);
  EXPECT_NEAR(rampAt - firstPlaying, RadioPlayer::kAlarmNoticeDelay, 0.08);
  EXPECT_TRUE(control->isSoundHeard());
  EXPECT_TRUE(player->isAlarmPlayOn());
  waitFor([] { return false; }, 1.0);
  EXPECT_EQ(alarmNotices.size(), 1u);
  // The station plays (its loudness follows the ramp, which starts from silence).
  auto sources = AudioOutput::shared().sourceNames();
  EXPECT_NE(std::find(sources.begin(), sources.end(), "AudioQueue .mp3"), sources.end());
  EXPECT_TRUE(std::none_of(marquee->events.begin(), marquee->events.end(), [](const std::string &e) {
    return e.rfind("input:", 0) == 0 || e.rfind("song:", 0) == 0;
  }));
  EXPECT_TRUE(rings().empty());
  control->alarmOff();
  EXPECT_FALSE(player->streamer());
  CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
}

TEST_F(RadioApp, ARadioAlarmWithItsStationDownRingsTheBuiltInSound) {
  RawSocketServer down;
  ASSERT_TRUE(down.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.close();
  }));
  auto control = ringRadioAlarm(down.url("/station"));
  ASSERT_TRUE(waitFor([&] { return !rings().empty(); }, 30));
  EXPECT_EQ(rings(), std::vector<std::string>{"A_08"});
  EXPECT_FALSE(player->streamer());
  EXPECT_TRUE(alarmNotices.empty());
  control->alarmOff();
  CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
}

// An MMS station that cannot play, however it fails: its ring sounds "A_08" within 3 s.
TEST_F(RadioApp, ARadioAlarmOnAnMmsStationThatCannotPlayRingsA08WithinThreeSeconds) {
  struct Case {
    const char *name;
    std::function<void(RawSocketServer::Connection &)> answer;
  } cases[] = {
      {"down", [](RawSocketServer::Connection &c) { c.close(); }},
      {"no answer", [](RawSocketServer::Connection &c) { c.waitForClose(20); }},
      {"garbage after the header",
       [](RawSocketServer::Connection &c) {
         c.readHead();
         c.write("HTTP/1.0 200 OK\r\nContent-Type: application/vnd.ms.wms-hdr.asfv1\r\n\r\n" +
                 std::string(64 * 1024, '\x5A'));
         c.waitForClose(20);
       }},
      {"no header",
       [](RawSocketServer::Connection &c) {
         c.readHead();
         c.write(std::string(64 * 1024, '\x17'));
         c.waitForClose(20);
       }},
      {"an oversized header",
       [](RawSocketServer::Connection &c) {
         c.readHead();
         c.write("HTTP/1.0 200 OK\r\nX-Pad: " + std::string(1024 * 1024, 'a'));
         c.waitForClose(20);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawSocketServer station;
    ASSERT_TRUE(station.start(c.answer));
    const std::string address = "mms://127.0.0.1:" + std::to_string(station.port()) + "/live";
    const double start = Clock::now();
    auto control = ringRadioAlarm(address);
    ASSERT_TRUE(waitFor([&] { return AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState(); }, 30));
    EXPECT_LT(Clock::now() - start, 3.0);
    EXPECT_EQ(AvSoundPlayer::sharedAvSoundPlayer()->fileName(), "A_08");
    control->alarmOff();
    EXPECT_FALSE(player->mmsStreamer());
    EXPECT_FALSE(player->hasPendingReconnect());
    station.stop();
  }
  CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
}

TEST_F(RadioApp, TheOverlayIsOneAtATimeAndItsCloseButtonStopsTheRadio) {
  Ref<View> host = hostView();
  auto first = RadioLoadingView::newRadioLoadingWithView_withWidth_withHeight_target_selector(
      host, 280, 64, nullptr, "", nullptr);
  auto second = RadioLoadingView::newRadioLoadingWithView_withWidth_withHeight_target_selector(
      host, 280, 64, nullptr, "", nullptr);
  EXPECT_EQ(RadioLoadingView::currentRadioLoadingView(), second);
  EXPECT_FALSE(first->superview());
  EXPECT_EQ(second->superview(), host);
  second->layoutIfNeeded();
  Rect box = second->borderView()->frame();
  EXPECT_EQ(box.size.width, 280);
  EXPECT_EQ(box.origin.y, std::floor((host->bounds().size.height - 64 - 20) * 0.5));
  // The bar jumps among its 120 places every half second.
  for (int i = 0; i < 6; ++i) {
    advance(0.5);
    double x = second->barImageView()->frame().origin.x;
    EXPECT_GE(x, 65);
    EXPECT_LE(x, 184);
  }
  // Closing with a target that lacks the action only hides the activity indicator.
  Application::shared().setNetworkActivityIndicatorVisible(true);
  second->barCloseBtnPressed();
  EXPECT_FALSE(Application::shared().isNetworkActivityIndicatorVisible());
  EXPECT_EQ(RadioLoadingView::currentRadioLoadingView(), second);
  // Removed with the fade: the bar stops at once, the view goes when the fade ends.
  RadioLoadingView::removeViewAnimated(true);
  EXPECT_FALSE(second->isBarMoving());
  EXPECT_EQ(RadioLoadingView::currentRadioLoadingView(), second);
  advance(0.5);
  EXPECT_FALSE(RadioLoadingView::currentRadioLoadingView());
  RadioLoadingView::removeView(); // nothing to remove
  RadioLoadingView::removeViewAnimated(false);

  // The player's overlay: its close button stops the play.
  RawSocketServer silent;
  ASSERT_TRUE(silent.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.waitForClose(10);
  }));
  player->setRadioPlayerDelegate(marquee); // the main screen may have taken it back meanwhile
  player->makeUpLoadinOnView(host);
  player->doPlayWithURL_checkURL(silent.url("/a"), silent.url("/a"));
  auto overlay = RadioLoadingView::currentRadioLoadingView();
  ASSERT_TRUE(overlay);
  ASSERT_TRUE(player->streamer());
  overlay->barCloseBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  EXPECT_FALSE(player->streamer());
  EXPECT_FALSE(RadioLoadingView::currentRadioLoadingView());
  ASSERT_FALSE(marquee->events.empty());
  EXPECT_EQ(marquee->events.back(), "stop");
}

TEST_F(RadioApp, TheFirstFavouriteOfTheDirectoryPlaysWithTheDeveloperKeyOnlyInItsRequest) {
  Value settings = BuildSettings::all();
  settings.set("DirectoryTuneInURL", http.url(""));
  settings.set("DirectoryDeveloperKey", "0123456789abcdef");
  BuildSettings::set(settings);
  http.on("GET", "/sbin/tunein-station.pls", [](const HttpRequestInfo &, HttpReply &r) {
    r.body = "[playlist]\nFile1=http://127.0.0.1:1/gone\nNumberOfEntries=1\n";
  });
  ASSERT_TRUE(Radio::createDatabase_radioID_url_type_name_genre(
      "Radio_a", "1002", XMLDataDownloader::tuneInAddress(), "audio/mpeg", "Baroque Mornings", "Baroque"));
  Settings::standard().set("currentRadioURL", Value(""));
  player->searchLastPlayedURL(hostView());
  auto tuneInRequests = [&] {
    std::vector<std::string> lines;
    for (auto &r : http.requests())
      if (r.path == "/sbin/tunein-station.pls")
        lines.push_back(r.requestLine());
    return lines;
  };
  ASSERT_TRUE(waitFor([&] { return !tuneInRequests().empty(); }, 30));
  EXPECT_EQ(tuneInRequests().front(), "GET /sbin/tunein-station.pls?id=1002&k=0123456789abcdef");
  // What is kept of the play carries no key.
  EXPECT_EQ(Settings::standard().get("currentRadioURL"), Value(http.url("/sbin/tunein-station.pls?id=1002")));
  EXPECT_EQ(Settings::standard().get("currentRadioPlayID"), Value("1002"));
  player->stopRadioPlayStreamer();
}

} // namespace
