// A record of output frames with their times, and what can be measured on it: the level over a
// window in dBFS, the dominant frequency over a window, the samples themselves.
//
// Frames are 44.1 kHz stereo float. Each appended block keeps its sum of squares and peak per
// channel for as long as levels are kept, and its samples for as long as samples are kept (a
// shorter time, they are large); runs of silence keep neither. Time not covered by any block
// counts as silence. Thread-safe.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

class AudioCapture {
public:
  static constexpr int kSampleRate = 44100;

  // Appends `frames` interleaved stereo frames, the first at time t0 (seconds on the owner's clock).
  void append(double t0, const float *stereo, size_t frames, bool keepSamples);
  void clear();
  // Forgets what was recorded at times from t on (a clock set back starts its record again there:
  // the frames of the abandoned timeline are not read as what sounded at those times).
  void dropFrom(double t);
  // How long (seconds, back from the newest frame) samples and levels are kept.
  void setRetention(double samplesSeconds, double levelsSeconds);

  // RMS level over the frames at times in [from, to), in dBFS (20 log10 of the RMS, so a full-scale
  // square wave reads 0 and a full-scale sine -3.01); channel 0 left, 1 right, -1 both.
  // -infinity for silence or an empty window.
  double levelDBFS(double from, double to, int channel = -1) const;
  // The largest absolute sample over the window, in dBFS; -infinity for silence.
  double peakDBFS(double from, double to, int channel = -1) const;
  // The frequency (Hz) with the most energy over the window, 0 when silent or when the samples
  // are no longer kept; channel -1 takes the mean of both channels.
  double dominantFrequency(double from, double to, int channel = -1) const;
  // The samples of one channel (or the mean of both, channel -1) over the window; silence and
  // uncovered time read as zeros, frames whose samples were dropped too.
  std::vector<float> samples(double from, double to, int channel = -1) const;
  // Time just after the newest frame (0 when empty).
  double endTime() const;

private:
  struct Block {
    double t0 = 0;
    size_t frames = 0;
    double sumSq[2] = {0, 0};
    float peak[2] = {0, 0};
    bool silent = false;
    std::vector<float> samples; // interleaved stereo; empty when dropped or silent
  };
  void trimLocked();
  mutable std::mutex mutex_;
  std::deque<Block> blocks_;
  // Blocks before this index hold no samples any more: trimming starts here.
  size_t samplesFrom_ = 0;
  double samplesRetention_ = 60;
  double levelsRetention_ = 3600;
};
