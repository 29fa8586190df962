/*
 * Records what a streamer posts, makes the tone files and drives the main run loop for the radio
 * tests. A StreamerRecorder subscribes in observe(), its handlers append to lists under a mutex,
 * and the accessors read those lists under the same mutex. ToneFiles::get() builds its files on
 * the first call and hands out the same paths afterwards. StreamerFixture resets the run loop
 * around each test and waits by turning it.
 */
#include "StreamerTestSupport.h"

#include "IcecastFixture.h"
#include "Platform/audio/AudioSession.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

void StreamerRecorder::observe(const Ref<AudioStreamer> &streamer) {
  // Kept as a raw pointer and passed to each addObserver call as the sender to listen to, so
  // another streamer's notifications stay out of the lists.
  streamer_ = streamer.get();
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(
      this, ASStatusChangedNotification,
      [this](const Notification &n) {
        // The handler may run on a thread other than the one reading the lists, which is why it
        // also notes the thread. One state off the main thread turns allMain_ false for good.
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(int(n.userInfo.get("state").intValue()));
        if (!RunLoop::isMainThread()) allMain_ = false;
      },
      streamer_);
  nc.addObserver(
      this, ASUpdateMetadataNotification,
      [this](const Notification &n) {
        std::lock_guard<std::mutex> lock(mutex_);
        Value t = n.userInfo.get("title");
        // An update whose title is not a string is kept as nullopt, so the list still has one
        // entry for each metadata notification.
        titles_.push_back(t.isString() ? std::optional<std::string>(t.stringValue()) : std::nullopt);
      },
      streamer_);
  nc.addObserver(
      this, ASPresentAlertWithTitleNotification,
      [this](const Notification &n) {
        std::lock_guard<std::mutex> lock(mutex_);
        alerts_.push_back(int(n.userInfo.get("errorCode").intValue()));
      },
      streamer_);
}

// Removal goes by observer, so one call ends all three subscriptions. The destructor needs it
// because the handlers capture `this`.
void StreamerRecorder::forget() { NotificationCenter::defaultCenter().removeObserver(this); }
StreamerRecorder::~StreamerRecorder() { forget(); }

// Returns a copy made under the lock, so the caller can walk it while more states arrive.
std::vector<int> StreamerRecorder::states() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return states_;
}
std::vector<std::optional<std::string>> StreamerRecorder::titles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_;
}
std::vector<int> StreamerRecorder::alertCodes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alerts_;
}
// Also true when no state has been recorded yet, so a test should check that states() is not empty
// as well.
bool StreamerRecorder::statesOnMainThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allMain_;
}
bool StreamerRecorder::sawState(int state) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int s : states_)
    if (s == state) return true;
  return false;
}

std::string ToneFiles::readAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const ToneFiles &ToneFiles::get() {
  // A function-local static runs its initializer once, even with several threads calling, so the
  // encoding is paid for once per process.
  static ToneFiles files = [] {
    ToneFiles f;
    std::string base = std::filesystem::temp_directory_path().string() + "/larkwave-tones-XXXXXX";
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back('\0');
    std::string dir = mkdtemp(tmpl.data()) ? tmpl.data() : std::filesystem::temp_directory_path().string();
    f.mp3 = dir + "/tone.mp3";
    f.mp3Mono = dir + "/mono.mp3";
    f.adts = dir + "/tone.aac";
    f.wav = dir + "/tone.wav";
    f.aiff = dir + "/tone.aiff";
    // The chain stops at the first file that can't be made, and then all paths are cleared: an
    // empty path means no tones are available, never a partial set.
    bool ok = IcecastFixture::makeToneFile(f.mp3, "mp3", 880, 6, {"-ac", "2"}) &&
              IcecastFixture::makeToneFile(f.mp3Mono, "mp3", 440, 2, {"-ac", "1", "-ar", "22050"}) &&
              IcecastFixture::makeToneFile(f.adts, "adts", 660, 6, {"-ac", "2"}) &&
              IcecastFixture::makeToneFile(f.wav, "wav", 1000, 2, {"-ac", "2"}) &&
              IcecastFixture::makeToneFile(f.aiff, "aiff", 1000, 2, {"-ac", "2"});
    if (!ok) f = ToneFiles{};
    // The folder goes with the process.
    static std::string keep = dir;
    // atexit takes a function without captures, hence the static `keep`. It is constructed before
    // the handler is registered, so it is destroyed only after the handler has run.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return f;
  }();
  return files;
}

void StreamerFixture::SetUp() {
  RunLoop::setMainThread();
  RunLoop::main().resetForTesting();
  Clock::useSystem();
  AudioSession::shared().reset();
  AudioOutput::shared().useCaptureDevice();
}

void StreamerFixture::TearDown() { RunLoop::main().resetForTesting(); }

bool StreamerFixture::runUntil(const std::function<bool()> &pred, double seconds) {
  return RunLoop::main().runUntilCondition(pred, seconds);
}

void StreamerFixture::stopAndWait(const Ref<AudioStreamer> &s) {
  s->forceStop();
  s->stop();
  // The wait turns the main run loop for at most 5 seconds and its result is dropped, so a test
  // that depends on the final state has to check it itself.
  runUntil([&] { return s->state() == AudioStreamerInitialized; }, 5);
  // The state notifications travel to the main thread after the state changed: deliver the
  // ones still on their way.
  RunLoop::main().runPending();
}
