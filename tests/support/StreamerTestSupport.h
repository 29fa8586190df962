// Shared pieces of the radio tests: a recorder of a stream player's notifications, tone files
// made once per process, and a fixture on the system clock with the capture device.
#pragma once

#include "Classes/radio/AudioStreamer.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
  static std::string readAll(const std::string &path);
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
