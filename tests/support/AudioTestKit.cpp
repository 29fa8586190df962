/*
 * Makes sine-wave sound files, records what a stream player posts, and brings the process-wide
 * audio objects into a known state around each test. Tones come by three routes: WAV bytes
 * assembled by hand, FFmpeg's encoders called in process, and ToneFiles, which asks IcecastFixture
 * for a set once and shares it. The fixtures select the capture device, so level and frequency
 * questions are answered from recorded output over a span of clock time. SoundTest and RingTest
 * each run their base SetUp first and their base TearDown last, so sound objects are reset while
 * the application fixture still stands. StreamerRecorder guards its lists with one mutex, since
 * notices may come on other threads.
 */
#include "AudioTestKit.h"

#include "IcecastFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/FlashLight.h"
#include "Classes/alarm/ShakeSoundPlayer.h"
#include "Classes/core/DebugControlTower.h"
#include "Classes/radio/AudioStreamer.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/device/Torch.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Button.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace audiotest {

// RMS level in dBFS of a sine of peak amplitude a.
double sineLevel(double a) { return 20 * std::log10(a) - 10 * std::log10(2.0); }

// Appends the low byte first whatever the host's byte order, as RIFF fields require: 44100 is
// 0xAC44 and goes out as 44 AC. Bits above the low 16 are dropped.
void put16(std::string &s, unsigned v) {
  s += char(v & 0xff);
  s += char((v >> 8) & 0xff);
}
// The low half goes first, which keeps all four bytes little-endian.
void put32(std::string &s, unsigned v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// A 16-bit PCM WAV file of a sine.
void writeWav(const std::string &path, double freq, double seconds, double amplitude, int channels,
              int rate) {
  // Rounds to whole frames, one frame holding a sample for each channel: 0.5 s at 44100 Hz gives
  // 22050 frames.
  size_t frames = size_t(std::llround(seconds * rate));
  std::string data;
  for (size_t i = 0; i < frames; ++i) {
    // Full scale is 32767, so the amplitude must stay within 0 to 1 or the value no longer fits 16
    // bits. At 0.5 the peak is 16383.5, rounded to 16384; the trough of -16384 is masked below to
    // 0xC000, its two's complement form.
    int v = int(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * freq * double(i) / rate)));
    for (int c = 0; c < channels; ++c)
      put16(data, unsigned(v) & 0xffff);
  }
  std::string h = "RIFF";
  // The RIFF size leaves out its own 8 leading bytes: the header is 44 bytes, so 36 of them count,
  // plus the samples.
  put32(h, unsigned(36 + data.size()));
  h += "WAVEfmt ";
  // The format chunk has 16 bytes; the 1 that follows marks plain PCM.
  put32(h, 16);
  put16(h, 1);
  put16(h, unsigned(channels));
  put32(h, unsigned(rate));
  // Bytes per second, then bytes per frame: mono at 44100 Hz gives 88200 and 2.
  put32(h, unsigned(rate * channels * 2));
  put16(h, unsigned(channels * 2));
  put16(h, 16);
  h += "data";
  put32(h, unsigned(data.size()));
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << h << data;
}

// An encoded file of a sine (container from the file name: .mp3, .m4a, .aac), through FFmpeg.
bool encodeTone(const std::string &path, const char *encoder, double freq, double seconds, double amplitude,
                int channels, int rate) {
  const FFmpegFunctions *ff = FFmpegLibraries::functions();
  if (!ff)
    return false;
  AVFormatContext *oc = nullptr;
  if (ff->avformat_alloc_output_context2(&oc, nullptr, nullptr, path.c_str()) < 0 || !oc)
    return false;
  const AVCodec *codec = ff->avcodec_find_encoder_by_name(encoder);
  if (!codec)
    return false;
  AVStream *st = ff->avformat_new_stream(oc, nullptr);
  AVCodecContext *c = ff->avcodec_alloc_context3(codec);
  // Planar float keeps each channel in its own data plane, which the sample loop below relies on.
  // The named encoder has to accept this format.
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = rate;
  ff->av_channel_layout_default(&c->ch_layout, channels);
  c->bit_rate = 160000;
  // One tick is one sample, so a frame's pts is simply the number of samples before it.
  c->time_base = AVRational{1, rate};
  st->time_base = c->time_base;
  // Some containers, MP4 among them, keep the codec's setup data in the file header instead of in
  // the stream. The encoder must know this before it is opened.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The order matters: opening the encoder settles its parameters, the stream copies them, and the
  // header is written from the stream into the opened file. The first failure skips the rest, and
  // the encoding loop then does not run.
  bool ok = ff->avcodec_open2(c, codec, nullptr) >= 0 &&
            ff->avcodec_parameters_from_context(st->codecpar, c) >= 0 &&
            ff->avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
            ff->avformat_write_header(oc, nullptr) >= 0;
  AVFrame *frame = ff->av_frame_alloc();
  AVPacket *pkt = ff->av_packet_alloc();
  // An encoder that reports 0 sets no frame size of its own; 1024 samples are used then.
  int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
  // One frame sent in may yield no packet or several, so this takes packets until the encoder has
  // none ready. Writing the header may change the stream's time base, hence the rescaling from the
  // encoder's ticks.
  auto drain = [&] {
    while (ff->avcodec_receive_packet(c, pkt) == 0) {
      ff->av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      ff->av_interleaved_write_frame(oc, pkt);
    }
  };
  int64_t total = std::llround(seconds * rate), done = 0;
  while (ok && done < total) {
    // Releases the last buffer, which the encoder may still hold by reference, and clears the
    // frame's fields. That is why format, rate and layout are set again on each turn.
    ff->av_frame_unref(frame);
    // The last frame may be short: 0.5 s at 44100 Hz is 22050 samples, or 21 frames of 1024 and
    // one of 546.
    frame->nb_samples = int(std::min<int64_t>(frameSize, total - done));
    frame->format = c->sample_fmt;
    frame->sample_rate = rate;
    ff->av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
    if (ff->av_frame_get_buffer(frame, 0) < 0)
      break;
    for (int ch = 0; ch < channels; ++ch) {
      float *p = reinterpret_cast<float *>(frame->data[ch]);
      // The phase runs on from done, so the sine has no jump at a frame's edge that would add
      // other frequencies.
      for (int i = 0; i < frame->nb_samples; ++i)
        p[i] = float(amplitude * std::sin(2 * std::numbers::pi * freq * double(done + i) / rate));
    }
    frame->pts = done;
    done += frame->nb_samples;
    if (ff->avcodec_send_frame(c, frame) < 0)
      ok = false;
    drain();
  }
  // A null frame tells the encoder that the input has ended; the drain after it collects the
  // packets still held back for delay.
  ff->avcodec_send_frame(c, nullptr);
  drain();
  if (ok)
    ff->av_write_trailer(oc);
  ff->av_frame_free(&frame);
  ff->av_packet_free(&pkt);
  ff->avcodec_free_context(&c);
  // The file was opened separately with avio_open, so freeing the format context would not close
  // it.
  ff->avio_closep(&oc->pb);
  ff->avformat_free_context(oc);
  return ok;
}

std::vector<uint8_t> readBytes(const std::string &path) {
  std::string bytes = readFile(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void AudioTest::SetUp() {
  // The final 0 leaves a value already present in the environment as it is.
  setenv("LARKWAVE_AUDIO", "capture", 0); // the first use of the output picks no desktop device
  RunLoop::setMainThread();
  Clock::useVirtual(kStart);
  AudioSession::shared().reset();
  SystemVolume::reset(1.0f);
  AudioOutput::shared().useCaptureDevice();
  RunLoop::main().runPending();
  dir = makeTempDir("lw-audio");
  ASSERT_FALSE(dir.empty());
}

// Queued work runs first, so a source due to be detached by it is not counted as still playing.
// Removal reports through ec, so a failure there does not throw.
void AudioTest::TearDown() {
  RunLoop::main().runPending();
  EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u) << "a test left something playing";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

double AudioTest::now() { return Clock::now(); }
void AudioTest::advance(double s) { RunLoop::main().advance(s); }
double AudioTest::level(double from, double to, int ch) {
  return AudioOutput::shared().levelDBFS(from, to, ch);
}
double AudioTest::frequency(double from, double to) {
  return AudioOutput::shared().dominantFrequency(from, to);
}

} // namespace audiotest

// ---- stream players ------------------------------------------------------------------------------

void StreamerRecorder::observe(const Ref<AudioStreamer> &streamer) {
  // A plain pointer that keeps nothing alive; it serves as the sender filter, so notices of other
  // streamers are not recorded.
  streamer_ = streamer.get();
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(
      this, ASStatusChangedNotification,
      [this](const Notification &n) {
        // The notice may arrive on a streamer's thread while the test reads the lists.
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(int(n.userInfo.get("state").intValue()));
        if (!RunLoop::isMainThread())
          allMain_ = false;
      },
      streamer_);
  nc.addObserver(
      this, ASUpdateMetadataNotification,
      [this](const Notification &n) {
        std::lock_guard<std::mutex> lock(mutex_);
        Value t = n.userInfo.get("title");
        // An update without a text title is kept as nullopt, so the list still shows how many
        // updates came and in which order.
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

void StreamerRecorder::forget() { NotificationCenter::defaultCenter().removeObserver(this); }
// The observers capture this, so they must be gone before the lists and the mutex are destroyed.
StreamerRecorder::~StreamerRecorder() { forget(); }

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
// Also true while no state has been recorded. One state posted off the main thread makes it false
// for good; titles and alerts are not considered.
bool StreamerRecorder::statesOnMainThread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allMain_;
}
// Searches the whole history, so a state the streamer has already left still counts.
bool StreamerRecorder::sawState(int state) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int s : states_)
    if (s == state)
      return true;
  return false;
}

// The first call builds the files and later calls return the same object. If one file cannot be
// made, every path is left empty, and that result is kept for the rest of the process.
const ToneFiles &ToneFiles::get() {
  static ToneFiles files = [] {
    ToneFiles f;
    std::string base = std::filesystem::temp_directory_path().string() + "/larkwave-tones-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> tmpl(base.begin(), base.end());
    tmpl.push_back('\0');
    std::string dir = mkdtemp(tmpl.data()) ? tmpl.data() : std::filesystem::temp_directory_path().string();
    f.mp3 = dir + "/tone.mp3";
    f.mp3Mono = dir + "/mono.mp3";
    f.adts = dir + "/tone.aac";
    f.wav = dir + "/tone.wav";
    f.aiff = dir + "/tone.aiff";
    bool ok = IcecastFixture::makeToneFile(f.mp3, "mp3", 880, 6, {"-ac", "2"}) &&
              IcecastFixture::makeToneFile(f.mp3Mono, "mp3", 440, 2, {"-ac", "1", "-ar", "22050"}) &&
              IcecastFixture::makeToneFile(f.adts, "adts", 660, 6, {"-ac", "2"}) &&
              IcecastFixture::makeToneFile(f.wav, "wav", 1000, 2, {"-ac", "2"}) &&
              IcecastFixture::makeToneFile(f.aiff, "aiff", 1000, 2, {"-ac", "2"});
    if (!ok)
      f = ToneFiles{};
    // The folder goes with the process.
    static std::string keep = dir;
    // atexit takes a plain function, so the lambda cannot capture the folder and reads the static
    // instead. Registering after that static is built makes the handler run before it is
    // destroyed.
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
  // Waits at most 5 s and does not report a timeout; a test that depends on the final state has to
  // check it.
  runUntil([&] { return s->state() == AudioStreamerInitialized; }, 5);
  // The state's notice was posted before the state could be read: it arrives now.
  RunLoop::main().runPending();
}

// ---- the application's sound classes -------------------------------------------------------------

void SoundTest::SetUp() {
  // Must precede the application fixture, whose start could otherwise be the first use of the
  // output.
  setenv("LARKWAVE_AUDIO", "capture", 0);
  AlarmFixture::SetUp();
  AudioSession::shared().reset();
  SystemVolume::reset(1.0f);
  AudioInput::useSilence();
  AudioOutput::shared().useCaptureDevice();
  CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
  DebugControlTower::sharedDebugControlTower()->resetForTesting();
  RunLoop::main().runPending();
}

void SoundTest::TearDown() {
  // Players are stopped and overrides lifted before the base TearDown, and the pending work they
  // leave is run while the application fixture is still in place.
  AvSoundPlayer::sharedAvSoundPlayer()->stopAvPlayer();
  RadioPlayer::sharedRadioPlayer()->resetForTesting();
  ShakeSoundPlayer::stopRadioConnectionSoundPlayer();
  EffectSoundPlayer::sharedEffectSoundPlayer()->stopEffectPlayer();
  CommonSoundPlayer::sharedCommonSoundPlayer()->resetForTesting();
  DebugControlTower::sharedDebugControlTower()->resetForTesting();
  Reachability::setOverride(std::nullopt);
  AlertView::dismissAllForTesting();
  RunLoop::main().runPending();
  AlarmFixture::TearDown();
}

// Sets just the flag; no alarm is started and no screen is built.
void SoundTest::setRinging(bool on) { Settings::standard().set("globelNowAlarmState", on); }

// Returns the path even when encoding fails; the failure shows as a failed expectation.
std::string SoundTest::installBuiltInSound(const std::string &key, double frequency, double seconds) {
  std::string folder = Sandbox::cachesDirectory() + "/data/alarmbasic";
  FileManager::createDirectory(folder, true);
  std::string path = folder + "/" + key + ".m4a";
  EXPECT_TRUE(audiotest::encodeTone(path, "aac", frequency, seconds, 0.5, 2));
  return path;
}

double SoundTest::now() { return Clock::now(); }
double SoundTest::level(double from, double to) { return AudioOutput::shared().levelDBFS(from, to); }
double SoundTest::frequency(double from, double to) {
  return AudioOutput::shared().dominantFrequency(from, to);
}
// Digital silence has a level of minus infinity, so even a very faint signal, say -90 dBFS, does
// not count as silent.
bool SoundTest::silent(double from, double to) { return std::isinf(level(from, to)); }

// ---- the ringing screen --------------------------------------------------------------------------

void RingTest::SetUp() {
  SoundTest::SetUp();
  Accelerometer::sharedAccelerometer().resetForTesting();
  Torch::shared().resetForTesting();
  SystemSound::resetVibrationCount();
}

void RingTest::TearDown() {
  // The ringing screen is taken down first, before the watcher and the sound objects it works with
  // are reset.
  if (auto v = screen())
    v->accessRemoveAlarmOnViewiPhone();
  FlashLight::hideUseFlashLight();
  AlarmManager::sharedAlarmManager()->resetForTesting();
  Accelerometer::sharedAccelerometer().resetForTesting();
  SoundTest::TearDown();
}

void RingTest::start(double moment) {
  // Named with its class because this start hides the inherited one. The volume is lowered after
  // the launch, replacing the full volume left by SetUp.
  AlarmFixture::start(moment);
  installBuiltInSound("A_13", 880);
  installBuiltInSound("A_08", 440);
  SystemVolume::setVolume(0.5f);
}

std::string RingTest::addAlarm(int hour, int minute,
                               std::initializer_list<std::pair<const char *, Value>> changes) {
  // The defaults stand first and the caller's changes follow, so a key in both, such as
  // alarmSoundName, appears twice with the caller's value later.
  std::vector<std::pair<std::string, Value>> all = {{"alarmSoundMode", Value("basicMode")},
                                                    {"alarmSoundName", Value("A_13")}};
  for (const auto &[key, value] : changes)
    all.emplace_back(key, value);
  std::string uid = AlarmFixture::addAlarm(hour, minute, all);
  AlarmManager::sharedAlarmManager()->startAlarmManager();
  return uid;
}

Ref<CAlarmOnViewControl_iPhone> RingTest::screen() {
  return cast<CAlarmOnViewControl_iPhone>(AlarmManager::sharedAlarmManager()->ringingView());
}

// A failed assertion leaves only this function, not the calling test. The event goes straight to
// the button's actions, without a touch at a screen position.
void RingTest::press(const Ref<Button> &b) {
  ASSERT_TRUE(b);
  ASSERT_FALSE(b->isHidden());
  b->sendActionsForControlEvents(ControlEventTouchUpInside);
}

float RingTest::volume() { return SystemVolume::volume(); }
