// The MMS streamer against real peers on loopback: VLC serving MMS over HTTP, hand-written
// listeners for the MMS-over-TCP retry, and the fixture HTTP server for AAC+ and broken streams.
// Everything runs on the system clock; what played is read back from the capture device.
#include "Classes/radio/MMSStreamer.h"
#include "HttpFixture.h"
#include "RawSocketServer.h"
#include "TextPattern.h"
#include "VlcMmsFixture.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class Recorder : public Object, public MMSStreamerDelegate {
public:
  void mmsStreamerChaneState(int state) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!RunLoop::isMainThread())
      offMain_ = true;
    states_.push_back(state);
  }
  void mmsStreamerErrorState_withMessage(int error, const std::optional<std::string> &message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!RunLoop::isMainThread())
      offMain_ = true;
    errors_.push_back({error, message});
  }
  std::vector<int> states() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  std::vector<std::pair<int, std::optional<std::string>>> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  bool heard(int state) const {
    auto s = states();
    return std::find(s.begin(), s.end(), state) != s.end();
  }
  size_t events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_.size() + errors_.size();
  }
  bool offMain() const { return offMain_; }

private:
  mutable std::mutex mutex_;
  std::vector<int> states_;
  std::vector<std::pair<int, std::optional<std::string>>> errors_;
  bool offMain_ = false;
};

// The tone generator's sine has a peak of 1/8: its RMS level in dBFS.
const double kToneLevel = 20 * std::log10(0.125) - 10 * std::log10(2.0);

double steadyNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Connecting, buffering for each of the first eleven packets, then playing.
std::vector<int> playSequence(int connects = 1) {
  std::vector<int> v(size_t(connects), kMMSStateConnecting);
  v.insert(v.end(), 11, kMMSStateBuffering);
  v.push_back(kMMSStatePlaying);
  return v;
}

bool pump(const std::function<bool()> &pred, double limitSeconds) {
  return RunLoop::main().runUntilCondition(pred, limitSeconds);
}

bool runTool(const std::string &cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

class MMSStreamerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("LARKWAVE_AUDIO", "capture", 0); // no desktop output is opened first
    RunLoop::setMainThread();
    Clock::useSystem();
    AudioSession::shared().reset();
    AudioOutput::shared().useCaptureDevice();
  }
  void TearDown() override {
    for (auto &s : streamers_)
      s->stopStreamer();
    for (auto &s : streamers_)
      pump([&] { return s->activeThreadCount() == 0; }, 10);
    RunLoop::main().resetForTesting();
    AudioSession::shared().reset();
    AudioOutput::shared().useNullDevice();
  }

  Ref<MMSStreamer> streamer(const std::string &url, const Ref<Recorder> &recorder) {
    auto s = make<MMSStreamer>();
    s->initWithStrURL(url);
    s->setMmsDelegate(recorder);
    streamers_.push_back(s);
    return s;
  }

  // Stops the way the radio controller does and checks that every thread ends and nothing is
  // heard afterwards.
  void stopAndExpectSilence(const Ref<MMSStreamer> &s, const Ref<Recorder> &r) {
    s->stopStreamer();
    EXPECT_FALSE(s->hasAudioQueue());
    EXPECT_EQ(s->mmsState(), kMMSStateStopped);
    size_t told = r->events();
    ASSERT_FALSE(r->states().empty());
    EXPECT_EQ(r->states().back(), kMMSStateStopped);
    s->cancelMMSStreammerThread();
    EXPECT_TRUE(pump([&] { return s->activeThreadCount() == 0; }, 10)) << "a decode thread did not end";
    RunLoop::main().run(0.3);
    EXPECT_EQ(r->events(), told) << "the delegate heard something after the stop";
    EXPECT_FALSE(r->offMain());
  }

  // The captured output over the last second: the dominant frequency of each channel.
  static std::pair<double, double> recentFrequencies() {
    double end = AudioOutput::shared().capturedUntil();
    return {AudioOutput::shared().dominantFrequency(end - 1.0, end, 0),
            AudioOutput::shared().dominantFrequency(end - 1.0, end, 1)};
  }

  // Turns the main run loop until the capture holds `seconds` past now: the stream's sound follows
  // its playing state once its queue starts, later on a busy machine.
  static bool captureHolds(double seconds) {
    double from = Clock::now();
    return pump([&] { return AudioOutput::shared().capturedUntil() > from + seconds; }, 30);
  }
  // A channel's level over the last second of the capture: its loudest tenth of a second. A
  // machine that held the process leaves a gap of silence in the capture (its pace goes on from
  // now), so a stretch is quieter than the stream, never louder.
  static double recentLevel(int channel) {
    double end = AudioOutput::shared().capturedUntil(), loudest = -INFINITY;
    for (double from = end - 1.0; from < end - 0.05; from += 0.1)
      loudest = std::max(loudest, AudioOutput::shared().levelDBFS(from, from + 0.1, channel));
    return loudest;
  }

  std::vector<Ref<MMSStreamer>> streamers_;
};

// --- Addresses ------------------------------------------------------------------------------

TEST(MMSStreamerAddress, SchemeIsReplacedAfterTheLastSeparatorAndNullTextIsDropped) {
  struct Case {
    const char *address, *protocol, *expected;
  } cases[] = {
      {"mms://radio.example/live", "mmsh://", "mmsh://radio.example/live"},
      {"mms://radio.example/live", "mmst://", "mmst://radio.example/live"},
      {"mms://(null)radio.example/live(null)", "mmsh://", "mmsh://radio.example/live"},
      {"radio.example/live", "mmst://", "mmst://radio.example/live"},
      {"rtsp://a/mms://b/c", "mmsh://", "mmsh://b/c"},
      {"mms:(null)//host/p", "mmst://", "mmst://host/p"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MMSStreamer::changeMMSTAddress_withProtocal(c.address, c.protocol), c.expected) << c.address;
}

// --- AAC+ and broken streams over plain HTTP --------------------------------------------------

class MMSStreamerHttpTest : public MMSStreamerTest {
protected:
  static void SetUpTestSuite() {
    folder_ = fs::temp_directory_path() / ("lw-mms-http-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    const std::string f = folder_.string();
    // Left 440 Hz, right 660 Hz: a stereo source must keep its channels apart.
    ok_ =
        runTool("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100 -f lavfi -i "
                "sine=frequency=660:sample_rate=44100 -filter_complex \"[0:a][1:a]amerge=inputs=2[a]\" -map "
                "\"[a]\" -t 8 -c:a aac -b:a 128k -f adts " +
                f + "/stereo.aac") &&
        runTool("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=22050 -t 8 -ac 1 -c:a aac -f "
                "adts " +
                f + "/mono.aac") &&
        runTool("ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 -ac 2 -c:a aac "
                "-b:a 128k "
                "-f adts " +
                f + "/short.aac") &&
        runTool(
            "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -c:a aac -f matroska " +
            f + "/tone.mka");
    if (!ok_)
      return;
    std::string mka = slurp(f + "/tone.mka");
    // No decoder for the first stream: an unknown codec name of the same length.
    std::string nodec = mka;
    size_t at = nodec.find("A_AAC");
    ok_ = at != std::string::npos;
    if (!ok_)
      return;
    nodec.replace(at, 5, "A_ZZZ");
    spit(f + "/nodecoder.mka", nodec);
    // A decoder that cannot open: the codec set-up data names an unknown object type.
    std::string badopen = mka;
    at = badopen.find("\x63\xa2");
    ok_ = at != std::string::npos;
    if (!ok_)
      return;
    size_t size = size_t(uint8_t(badopen[at + 2]) & 0x7f);
    for (size_t k = 0; k < size; ++k)
      badopen[at + 3 + k] = k == 0 ? char(0xF8) : char(0);
    spit(f + "/badopen.mka", badopen);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void SetUp() override {
    MMSStreamerTest::SetUp();
    if (!ok_)
      GTEST_SKIP() << "the ffmpeg tool could not make the test streams";
    http_.serveFolder(folder_.string(), "/");
    ASSERT_TRUE(http_.start());
  }

  static std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void spit(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The ADTS frames of a file, each with its header.
  static std::vector<std::string> adtsFrames(const std::string &bytes) {
    std::vector<std::string> frames;
    for (size_t i = 0; i + 7 <= bytes.size();) {
      auto b = [&](size_t k) { return unsigned(uint8_t(bytes[i + k])); };
      if (b(0) != 0xFF || (b(1) & 0xF0) != 0xF0)
        break;
      size_t len = ((b(3) & 3) << 11) | (b(4) << 3) | (b(5) >> 5);
      if (len < 7 || i + len > bytes.size())
        break;
      frames.push_back(bytes.substr(i, len));
      i += len;
    }
    return frames;
  }
  // An element that names a channel pair never set up: the decoder rejects the frame.
  static std::string spoiled(std::string frame) {
    for (size_t k = 7; k < frame.size(); ++k)
      frame[k] = char(0x5A);
    return frame;
  }

  static inline fs::path folder_;
  static inline bool ok_ = false;
  HttpFixture http_;
};

TEST_F(MMSStreamerHttpTest, AacPlaysAtItsOwnRateWithStereoKeptAsStereo) {
  struct Case {
    const char *file;
    double rate;
    int channels;
    double left, right;
  } cases[] = {{"/stereo.aac", 44100, 2, 440, 660}, {"/mono.aac", 22050, 1, 440, 440}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    auto r = make<Recorder>();
    auto s = streamer(http_.url(c.file), r);
    s->startHTTPStreamer();
    ASSERT_TRUE(pump([&] { return r->heard(kMMSStatePlaying) || !r->errors().empty(); }, 10));
    EXPECT_EQ(r->states(), playSequence());
    EXPECT_TRUE(r->errors().empty());
    EXPECT_TRUE(s->isPlaying());
    AudioFormat f = s->dataFormat();
    EXPECT_EQ(f.sampleRate, c.rate);
    EXPECT_EQ(f.channelsPerFrame, 2u);
    EXPECT_EQ(f.bitsPerChannel, 16u);
    EXPECT_EQ(f.formatFlags, 12u);
    EXPECT_EQ(s->sourceChannels(), c.channels);

    EXPECT_TRUE(captureHolds(1.5));
    auto [left, right] = recentFrequencies();
    EXPECT_NEAR(left, c.left, 8);
    EXPECT_NEAR(right, c.right, 8);
    EXPECT_NEAR(recentLevel(0), kToneLevel, 1.5);
    EXPECT_NEAR(recentLevel(1), kToneLevel, 1.5);
    stopAndExpectSilence(s, r);
  }
}

TEST_F(MMSStreamerHttpTest, FailuresToOpenOrDecodeAreReportedOnceWithTheirMessage) {
  struct Case {
    const char *file;
    const char *messagePattern; // null: no message
  } cases[] = {
      {"/missing.aac", "av_open_input_file -[0-9]+"},
      {"/nodecoder.mka", nullptr},
      {"/badopen.mka", "avcodec_open -[0-9]+"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    auto r = make<Recorder>();
    auto s = streamer(http_.url(c.file), r);
    s->startHTTPStreamer();
    ASSERT_TRUE(pump([&] { return !r->errors().empty(); }, 10));
    RunLoop::main().run(0.2);
    ASSERT_EQ(r->errors().size(), 1u);
    auto [error, message] = r->errors()[0];
    EXPECT_EQ(error, kMMSErrorFailed);
    EXPECT_EQ(s->errorState(), kMMSErrorFailed);
    if (c.messagePattern) {
      ASSERT_TRUE(message.has_value());
      EXPECT_TRUE(TextPattern(c.messagePattern).matches(*message)) << *message;
    } else {
      EXPECT_FALSE(message.has_value());
    }
    EXPECT_EQ(r->states(), std::vector<int>{kMMSStateConnecting});
    EXPECT_FALSE(s->isPlaying());
    stopAndExpectSilence(s, r);
  }
}

TEST_F(MMSStreamerHttpTest, AnAudioQueueThatCannotStartIsReportedNotPlayedSilently) {
  AudioSession::shared().simulateInterruption(true);
  auto r = make<Recorder>();
  auto s = streamer(http_.url("/stereo.aac"), r);
  s->startHTTPStreamer();
  ASSERT_TRUE(pump([&] { return !r->errors().empty(); }, 10));
  RunLoop::main().run(0.3);
  ASSERT_EQ(r->errors().size(), 1u);
  EXPECT_EQ(r->errors()[0].first, kMMSErrorFailed);
  auto states = r->states();
  EXPECT_EQ(std::count(states.begin(), states.end(), kMMSStatePlaying), 0);
  EXPECT_FALSE(s->hasAudioQueue());
  EXPECT_EQ(s->activeThreadCount(), 0) << "decoding goes on without an output";
  AudioSession::shared().simulateInterruption(false);
  stopAndExpectSilence(s, r);
}

TEST_F(MMSStreamerHttpTest, RejectedPacketsBreakThePlayOffOnlyPastTheLimitSinceTheLastGoodOne) {
  std::vector<std::string> frames = adtsFrames(slurp(folder_.string() + "/short.aac"));
  ASSERT_GT(frames.size(), 120u);
  struct Case {
    const char *name;
    std::vector<std::pair<size_t, size_t>> spoiledRuns; // [first, first + count)
    bool breaksOff;
  } cases[] = {
      {"/twelve-in-a-row.aac", {{30, 12}}, true},
      {"/eleven-twice.aac", {{30, 11}, {46, 11}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (size_t i = 0; i < frames.size(); ++i) {
      bool spoil = false;
      for (auto [first, count] : c.spoiledRuns)
        spoil = spoil || (i >= first && i < first + count);
      bytes += spoil ? spoiled(frames[i]) : frames[i];
    }
    spit(folder_.string() + c.name, bytes);

    auto r = make<Recorder>();
    auto s = streamer(http_.url(c.name), r);
    s->startHTTPStreamer();
    ASSERT_TRUE(pump([&] { return r->heard(kMMSStatePlaying); }, 10));
    // The whole file arrives at once, so decoding has passed the spoiled frames long before this.
    pump([&] { return !r->errors().empty(); }, c.breaksOff ? 30 : 2.0);
    if (c.breaksOff) {
      ASSERT_EQ(r->errors().size(), 1u);
      EXPECT_EQ(r->errors()[0],
                (std::pair<int, std::optional<std::string>>{kMMSErrorBrokenOff, std::nullopt}));
      EXPECT_EQ(s->errorState(), kMMSErrorBrokenOff);
      EXPECT_FALSE(s->hasAudioQueue());
    } else {
      EXPECT_TRUE(r->errors().empty());
      EXPECT_TRUE(s->hasAudioQueue());
      EXPECT_EQ(s->limtedPacketErrorCnt(), 0u);
    }
    EXPECT_EQ(r->states(), playSequence());
    stopAndExpectSilence(s, r);
  }
}

// A live station whose packets come in bursts, the queue running dry between them: each burst
// starts the count of starved buffers again, so a healthy stream is never broken off.
TEST_F(MMSStreamerHttpTest, ALiveStreamThatStarvesBetweenBurstsKeepsPlaying) {
  std::vector<std::string> frames = adtsFrames(slurp(folder_.string() + "/stereo.aac"));
  ASSERT_GT(frames.size(), 300u);
  RawSocketServer live;
  ASSERT_TRUE(live.start([&](RawSocketServer::Connection &c) {
    if (c.readHead().empty())
      return;
    c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/aacp\r\n\r\n");
    // 0.3 s of sound every 0.5 s: the output catches up with the stream at every gap.
    for (size_t i = 0; i < frames.size() && !c.stopping(); i += 13) {
      std::string burst;
      for (size_t k = i; k < std::min(frames.size(), i + 13); ++k)
        burst += frames[k];
      if (!c.write(burst) || c.waitForClose(0.5))
        return;
    }
  }));
  auto r = make<Recorder>();
  auto s = streamer(live.url("/live"), r);
  s->startHTTPStreamer();
  ASSERT_TRUE(pump([&] { return r->heard(kMMSStatePlaying); }, 10));
  pump([&] { return !r->errors().empty(); }, 9.0);
  EXPECT_TRUE(r->errors().empty()) << "broken off after " << s->limtedHandleErrorCnt() << " starved buffers";
  EXPECT_TRUE(s->hasAudioQueue());
  stopAndExpectSilence(s, r);
  live.stop();
}

// --- MMS over TCP, after MMS over HTTP --------------------------------------------------------

// A listener that answers HTTP (after `httpDelay` seconds, with a refusal) and records when a
// binary MMS command arrives and whether its sender hangs up.
struct MmsListener {
  double httpDelay = 0;
  bool holdBinary = false;
  std::mutex mutex;
  std::vector<std::string> httpRequests;
  std::string command;
  double commandAt = 0, commandClosedAt = 0, httpAnsweredAt = 0;
  RawSocketServer server;

  bool start() {
    return server.start([this](RawSocketServer::Connection &c) {
      std::string first = c.read(65536, 10.0);
      if (first.empty())
        return;
      if (first.rfind("GET ", 0) == 0) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          httpRequests.push_back(first);
        }
        if (httpDelay > 0 && c.waitForClose(httpDelay))
          return;
        c.write("HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        std::lock_guard<std::mutex> lock(mutex);
        httpAnsweredAt = steadyNow();
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        command = first;
        commandAt = steadyNow();
      }
      if (holdBinary && c.waitForClose(20.0)) {
        std::lock_guard<std::mutex> lock(mutex);
        commandClosedAt = steadyNow();
      }
    });
  }
  double at() {
    std::lock_guard<std::mutex> lock(mutex);
    return commandAt;
  }
};

TEST_F(MMSStreamerTest, TcpIsTriedFiveSecondsAfterHttpUnlessStoppedAndTheAttemptThatDecidesWins) {
  // a: HTTP refused at once; the TCP command comes at once and fails: error 1.
  // b: HTTP answers slowly and the play is stopped after 1 s: the retry never comes.
  // c: HTTP refused only after 9 s, while the TCP attempt is still connecting: that late
  //    failure must not end the play; the TCP attempt decides it.
  MmsListener a, b, c;
  c.httpDelay = 9.0;
  c.holdBinary = true;
  b.httpDelay = 3.0;
  ASSERT_TRUE(a.start() && b.start() && c.start());
  auto ra = make<Recorder>(), rb = make<Recorder>(), rc = make<Recorder>();
  auto sa = streamer("mms://127.0.0.1:" + std::to_string(a.server.port()) + "/live", ra);
  auto sb = streamer("mms://127.0.0.1:" + std::to_string(b.server.port()) + "/live", rb);
  auto sc = streamer("mms://127.0.0.1:" + std::to_string(c.server.port()) + "/live", rc);
  const double t0 = steadyNow();
  sa->startMMSStreamer();
  sb->startMMSStreamer();
  sc->startMMSStreamer();

  pump([&] { return steadyNow() - t0 >= 1.0; }, 2);
  sb->stopStreamer();
  EXPECT_EQ(rb->states(), (std::vector<int>{kMMSStateConnecting, kMMSStateStopped}));

  // "At once" is before the TCP attempt's own time: a station that waited for it would be
  // reported kTCPRetryDelay after the start at the earliest.
  const double atOnce = MMSStreamer::kTCPRetryDelay - 0.5;
  ASSERT_TRUE(pump([&] { return !ra->errors().empty(); }, 30));
  EXPECT_LT(steadyNow() - t0, atOnce) << "a station that is down is reported at once";
  // c's TCP command has come and its HTTP refusal has gone out; then the refusal is given the
  // time a look at the socket takes to come to nothing.
  ASSERT_TRUE(pump(
      [&] {
        std::lock_guard<std::mutex> l(c.mutex);
        return c.commandAt > 0 && c.httpAnsweredAt > 0;
      },
      30));
  pump([] { return false; }, 1.0);
  // a: one HTTP request under the same host and path, then the binary command of MMS over TCP.
  {
    std::lock_guard<std::mutex> lock(a.mutex);
    ASSERT_FALSE(a.httpRequests.empty());
    EXPECT_EQ(a.httpRequests[0].rfind("GET /live ", 0), 0u) << a.httpRequests[0];
    ASSERT_GE(a.command.size(), 8u);
    EXPECT_EQ(a.command.substr(4, 4), std::string("\xCE\xFA\x0B\xB0")) << "MMS command signature";
    EXPECT_LT(a.commandAt - t0, atOnce);
  }
  EXPECT_EQ(ra->states(), (std::vector<int>{kMMSStateConnecting, kMMSStateConnecting}));
  ASSERT_EQ(ra->errors().size(), 1u);
  EXPECT_EQ(ra->errors()[0].first, kMMSErrorFailed);
  EXPECT_TRUE(TextPattern("av_open_input_file -[0-9]+").matches(ra->errors()[0].second.value_or("")));

  // b: no command ever arrived.
  EXPECT_EQ(b.at(), 0.0);
  EXPECT_EQ(sb->activeThreadCount(), 0);
  EXPECT_TRUE(rb->errors().empty());

  // c: the late HTTP failure was silent and the TCP attempt still waits for the station.
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    EXPECT_GE(c.commandAt - t0, MMSStreamer::kTCPRetryDelay - 0.1) << "not before its time";
    EXPECT_LT(c.commandAt, c.httpAnsweredAt) << "while the HTTP attempt still waited";
    EXPECT_EQ(c.commandClosedAt, 0.0);
  }
  EXPECT_TRUE(rc->errors().empty());
  EXPECT_EQ(rc->states(), (std::vector<int>{kMMSStateConnecting, kMMSStateConnecting}));
  EXPECT_EQ(sc->activeThreadCount(), 1);
  // A stop ends the blocked attempt: it hangs up.
  stopAndExpectSilence(sc, rc);
  EXPECT_TRUE(pump(
      [&] {
        std::lock_guard<std::mutex> l(c.mutex);
        return c.commandClosedAt > 0;
      },
      3));
  stopAndExpectSilence(sa, ra);
  stopAndExpectSilence(sb, rb);
}

// --- MMS over HTTP from VLC -------------------------------------------------------------------

class MMSStreamerVlcTest : public MMSStreamerTest {
protected:
  void SetUp() override {
    MMSStreamerTest::SetUp();
    if (!VlcMmsFixture::available())
      GTEST_SKIP() << "VLC or the ffmpeg tool is not installed";
    ASSERT_TRUE(vlc_.start(440)) << vlc_.log();
  }
  VlcMmsFixture &vlc_ = VlcMmsFixture::shared();
};

TEST_F(MMSStreamerVlcTest, AnMmsStationPlaysItsToneInBothChannelsAndStopsCleanly) {
  auto r = make<Recorder>();
  auto s = streamer(vlc_.url("mms://", "/"), r);
  s->startMMSStreamer();
  ASSERT_TRUE(pump([&] { return r->heard(kMMSStatePlaying) || !r->errors().empty(); }, 15)) << vlc_.log();
  EXPECT_EQ(r->states(), playSequence());
  EXPECT_TRUE(r->errors().empty());
  EXPECT_EQ(s->dataFormat().sampleRate, 44100);
  EXPECT_EQ(s->sourceChannels(), 2);

  EXPECT_TRUE(captureHolds(1.5));
  auto [left, right] = recentFrequencies();
  EXPECT_NEAR(left, 440, 8);
  EXPECT_NEAR(right, 440, 8);
  // The station's encoder spreads the mono tone over two channels at -3 dB each.
  const double level = kToneLevel - 10 * std::log10(2.0);
  EXPECT_NEAR(recentLevel(0), level, 1.5);
  EXPECT_NEAR(recentLevel(1), level, 1.5);
  stopAndExpectSilence(s, r);
  // The station keeps serving others.
  EXPECT_TRUE(vlc_.isRunning());
}

} // namespace
