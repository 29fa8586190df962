// The one audio kit of the tests: sound files made at test time (WAV written here, MP3 and M4A
// through FFmpeg's encoders, tone files of the ffmpeg tool), a recorder of a stream player's
// notifications, and the fixtures that listen to the output:
//  - audiotest::AudioTest: the platform's audio alone on the virtual clock with the capture
//    device and a scratch folder;
//  - StreamerFixture: the stream players on the system clock with the capture device;
//  - SoundTest: the application's sound classes in a fresh sandbox on the virtual clock with the
//    capture device and a fresh audio session at full volume;
//  - RingTest: the whole application launched to its main screen, with the built-in sounds in
//    place, for the ringing screen and its control.
#pragma once

#include "SandboxFixture.h"

#include "Platform/base/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AudioStreamer;
class Button;
class CAlarmOnViewControl_iPhone;

namespace audiotest {

// RMS level in dBFS of a sine of peak amplitude a.
double sineLevel(double a);
void put16(std::string &s, unsigned v);
void put32(std::string &s, unsigned v);
// A 16-bit PCM WAV file of a sine.
void writeWav(const std::string &path, double freq, double seconds, double amplitude = 0.5, int channels = 1,
              int rate = 44100);
// An encoded file of a sine (container from the file name: .mp3, .m4a, .aac), through FFmpeg.
bool encodeTone(const std::string &path, const char *encoder, double freq, double seconds,
                double amplitude = 0.5, int channels = 2, int rate = 44100);
// The bytes of a file, as bytes.
std::vector<uint8_t> readBytes(const std::string &path);

// The virtual clock at a fixed moment, the capture device, a fresh session and full volume,
// and a scratch folder.
class AudioTest : public ::testing::Test {
protected:
  static constexpr double kStart = 800000000.0;
  std::string dir;

  void SetUp() override;
  void TearDown() override;
  std::string file(const std::string &name) const { return dir + "/" + name; }
  static double now();
  static void advance(double s);
  static double level(double from, double to, int ch = -1);
  static double frequency(double from, double to);
};

} // namespace audiotest

// Everything one streamer posts, with the thread each came on.
class StreamerRecorder : public Object {
public:
  void observe(const Ref<AudioStreamer> &streamer);
  void forget();
  ~StreamerRecorder() override;

  std::vector<int> states() const;
  std::vector<std::optional<std::string>> titles() const;
  std::vector<int> alertCodes() const;
  bool statesOnMainThread() const;
  bool sawState(int state) const;

private:
  mutable std::mutex mutex_;
  std::vector<int> states_;
  std::vector<std::optional<std::string>> titles_;
  std::vector<int> alerts_;
  bool allMain_ = true;
  const Object *streamer_ = nullptr;
};

// The tone files of the tests, made with the ffmpeg tool once per process in a temporary folder.
struct ToneFiles {
  static const ToneFiles &get();
  std::string mp3;     // 880 Hz, 6 s, 128 kbit/s, 44.1 kHz stereo
  std::string mp3Mono; // 440 Hz, 2 s, 22.05 kHz mono
  std::string adts;    // 660 Hz, 6 s
  std::string wav;     // 1000 Hz, 2 s, 16-bit stereo
  std::string aiff;    // 1000 Hz, 2 s, 16-bit stereo big-endian
};

class StreamerFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Turns the main run loop until pred() holds or `seconds` of real time pass.
  bool runUntil(const std::function<bool()> &pred, double seconds);
  // Stops the streamer and waits until its thread has cleaned up (state 0).
  void stopAndWait(const Ref<AudioStreamer> &s);
};

class SoundTest : public AlarmFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  // An alarm rings (the ringing screen's settings flag, which the watcher answers from).
  void setRinging(bool on);
  // A built-in sound as the first-run pack leaves it: Library/Caches/data/alarmbasic/<key>.m4a.
  std::string installBuiltInSound(const std::string &key, double frequency, double seconds = 0.5);

  static double now();
  static double level(double from, double to);
  static double frequency(double from, double to);
  static bool silent(double from, double to);
};

class RingTest : public SoundTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // Launches at `moment` to the main screen with a 24-hour clock and the built-in sounds "A_13"
  // (880 Hz) and "A_08" (440 Hz) in place; the system volume is 0.5. The clock then stands at
  // the next whole second.
  void start(double moment);
  // A new alarm as the editing screen saves it, ringing "A_13" unless the changes say otherwise,
  // switched on and watched.
  std::string addAlarm(int hour, int minute,
                       std::initializer_list<std::pair<const char *, Value>> changes = {});
  // The ringing screen the watcher shows now (null when none).
  Ref<CAlarmOnViewControl_iPhone> screen();
  static void press(const Ref<Button> &b);
  static float volume();
};
