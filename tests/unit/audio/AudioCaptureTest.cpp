/*
 * Generated stereo sines go into AudioCapture at chosen times, and level, peak and dominant
 * frequency are then read back over windows of that same time line. Levels are RMS in dBFS, so a
 * full-scale sine reads -3.01 and one of amplitude 0.5 reads -9.03. The tests go from plain
 * measuring, through samples that age out while their levels stay, to frames taken back with
 * dropFrom.
 */
#include "Platform/audio/AudioCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

std::vector<float> sine(double freq, double amplitude, size_t frames, double rightGain = 1.0) {
  std::vector<float> s(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    float v = float(amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / 44100));
    s[2 * i] = v;
    s[2 * i + 1] = float(v * rightGain);
  }
  return s;
}

TEST(AudioCaptureTest, MeasuresLevelPeakAndFrequencyOverAWindow) {
  AudioCapture cap;
  auto s = sine(1234, 1.0, 44100, 0.5);
  // 44100 frames are 86 blocks of 512 and a last one of 68. Samples are interleaved, so frame `at`
  // starts at index 2 * at.
  for (size_t at = 0; at < 44100; at += 512) {
    size_t n = std::min<size_t>(512, 44100 - at);
    cap.append(100.0 + double(at) / 44100, s.data() + 2 * at, n, true);
  }
  EXPECT_NEAR(cap.levelDBFS(100, 101, 0), -3.01, 0.01);
  EXPECT_NEAR(cap.levelDBFS(100, 101, 1), -9.03, 0.01);
  EXPECT_NEAR(cap.levelDBFS(100.25, 100.75, 0), -3.01, 0.01) << "windows that cut blocks";
  EXPECT_NEAR(cap.peakDBFS(100, 101, 1), -6.02, 0.01);
  EXPECT_NEAR(cap.dominantFrequency(100.1, 100.6), 1234, 0.5);
  // Time that nothing covered counts as silence: half the window, half the power.
  EXPECT_NEAR(cap.levelDBFS(100.5, 101.5, 0), -6.02, 0.01);
  EXPECT_EQ(cap.levelDBFS(101, 102), -INFINITY);
  EXPECT_EQ(cap.dominantFrequency(101, 102), 0.0);
}

TEST(AudioCaptureTest, KeepsLevelsAfterTheSamplesAreDropped) {
  AudioCapture cap;
  cap.setRetention(1, 100);
  // 500 Hz makes 50 whole cycles in 4410 frames, so the repeated blocks join without a jump in
  // phase that would blur the frequency.
  auto s = sine(500, 0.5, 4410);
  for (int i = 0; i < 50; ++i)
    cap.append(double(i) * 0.1, s.data(), 4410, true); // 5 s
  EXPECT_NEAR(cap.levelDBFS(0, 1), -9.03, 0.01);
  EXPECT_EQ(cap.dominantFrequency(0, 1), 0.0) << "samples of the first second are gone";
  EXPECT_NEAR(cap.dominantFrequency(4.2, 5.0), 500, 1.0);
  // Silent blocks are merged and keep nothing.
  std::vector<float> zeros(2 * 512, 0.0f);
  // 100 blocks of 512 frames last 1.16 s, so silence covers the whole window from 5.0 to 6.0.
  for (int i = 0; i < 100; ++i)
    cap.append(5.0 + i * 512 / 44100.0, zeros.data(), 512, true);
  EXPECT_NEAR(cap.endTime(), 5.0 + 100 * 512 / 44100.0, 1e-9);
  EXPECT_EQ(cap.levelDBFS(5.0, 6.0), -INFINITY);
}

TEST(AudioCaptureTest, ARecordStartedAgainEarlierForgetsTheAbandonedFrames) {
  AudioCapture cap;
  auto s = sine(440, 0.5, 4410);
  for (int i = 0; i < 10; ++i)
    cap.append(10.0 + i * 0.1, s.data(), 4410, true); // 10 s to 11 s
  // 10.45 falls halfway through the block that began at 10.4, so that block must be cut and not
  // dropped whole.
  cap.dropFrom(10.45);
  EXPECT_NEAR(cap.endTime(), 10.45, 1.0 / 44100);
  EXPECT_NEAR(cap.levelDBFS(10.0, 10.45), -9.03, 0.01) << "what came before is kept";
  EXPECT_EQ(cap.levelDBFS(10.45, 11.0), -INFINITY) << "the abandoned frames read as nothing";
  EXPECT_NEAR(cap.dominantFrequency(10.2, 10.45), 440, 2.0);
  // A new sound at those times is what they read.
  auto t = sine(660, 0.5, 4410);
  cap.append(10.45, t.data(), 4410, true);
  EXPECT_NEAR(cap.dominantFrequency(10.5, 10.55), 660, 2.0);
  cap.dropFrom(0);
  EXPECT_EQ(cap.endTime(), 0.0);
}

} // namespace
