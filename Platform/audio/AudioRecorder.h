// Records the sound input (AudioInput) as linear PCM into a Core Audio file (CAF): the file
// header, a "desc" chunk with the format and a "data" chunk, written as recording goes and
// completed when it stops. Recording is paced by the output device, so on the virtual clock a
// test that advances 2 s records 2 s.
//
// Metering gives the average (RMS) and peak power per channel in dB (0 full scale, -160 silence)
// over the input since the previous updateMeters.
#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/Object.h"

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

class AudioRecorder;

struct AudioRecorderSettings {
  uint32_t formatID = AudioFormatID::linearPCM; // only linear PCM
  double sampleRate = 44100;
  uint32_t numberOfChannels = 2; // 1 or 2
  uint32_t bitDepth = 16;        // 16 or 32 integer, 32 float
  bool bigEndian = false;
  bool isFloat = false;
  int quality = 127; // kept; linear PCM has no quality to choose
};

// Optional operations, as for the player: "audioRecorderDidFinishRecording:successfully:",
// "audioRecorderEncodeErrorDidOccur:error:", "audioRecorderBeginInterruption:",
// "audioRecorderEndInterruption:withFlags:", "audioRecorderEndInterruption:".
class AudioRecorderDelegate {
public:
  virtual ~AudioRecorderDelegate() = default;
  virtual void audioRecorderDidFinishRecording_successfully(const Ref<AudioRecorder> &, bool) {}
  virtual void audioRecorderEncodeErrorDidOccur_error(const Ref<AudioRecorder> &, const std::string &) {}
  virtual void audioRecorderBeginInterruption(const Ref<AudioRecorder> &) {}
  virtual void audioRecorderEndInterruption_withFlags(const Ref<AudioRecorder> &, unsigned) {}
  virtual void audioRecorderEndInterruption(const Ref<AudioRecorder> &) {}
};

class AudioRecorder : public Object, public AudioSource {
public:
  // A "file://" URL or a path; the file is created (emptied) now. Null (and *error) when the
  // settings are not ones we record or the file cannot be created.
  Ref<AudioRecorder> initWithURL_settings_error(const std::string &url, const AudioRecorderSettings &settings,
                                                std::string *error = nullptr);
  AudioRecorder();
  ~AudioRecorder() override;

  bool prepareToRecord();
  // Starts or resumes. False when the session's category does not record (record or
  // play-and-record), during an interruption, or after the file failed.
  bool record();
  // Records for that many seconds, then stops.
  bool recordForDuration(double seconds);
  void pause();
  // Completes the file, flushed to the disk on the file writer's thread; the delegate hears that
  // recording finished once the take is under its name.
  void stop();
  // Stops and removes the file.
  bool deleteRecording();
  bool isRecording() const;
  // Seconds recorded in this take; 0 once stopped.
  double currentTime() const;
  // Whether anything but digital silence came in since the file was created (a machine with no
  // microphone records only zeros).
  bool recordedSound() const;
  const std::string &url() const { return url_; }
  const AudioRecorderSettings &settings() const { return settings_; }

  void setMeteringEnabled(bool enabled);
  void updateMeters();
  float averagePowerForChannel(unsigned channel) const;
  float peakPowerForChannel(unsigned channel) const;

  void setDelegate(const Weak<AudioRecorderDelegate> &delegate);
  Ref<AudioRecorderDelegate> delegate() const;

  void renderAudio(float *out, size_t frames) override;
  std::string audioSourceName() const override { return "AudioRecorder"; }

  // The audio session's interruption: recording pauses; the delegate hears of it.
  static void sessionInterruption(bool begin);

  struct Writer;

private:
  bool openFileLocked(std::string *error);
  bool finishLocked(bool keep, std::function<void(bool)> whenInPlace);
  // Tells the delegate once the take is in place.
  std::function<void(bool)> notifyWhenInPlace();
  void notifyFinished(bool ok);
  mutable std::mutex mutex_;
  std::string url_, path_;
  AudioRecorderSettings settings_;
  std::unique_ptr<Writer> writer_;
  bool recording_ = false;
  bool interrupted_ = false;
  bool failed_ = false;
  bool capturing_ = false;
  int64_t framesRecorded_ = 0; // at the file's rate
  bool recordedSound_ = false;
  int64_t stopAfterFrames_ = -1;
  bool metering_ = false;
  double meterSumSq_[2] = {0, 0};
  float meterPeak_[2] = {0, 0};
  int64_t meterFrames_ = 0;
  float average_[2] = {-160, -160};
  float peak_[2] = {-160, -160};
  Weak<AudioRecorderDelegate> delegate_;
};
