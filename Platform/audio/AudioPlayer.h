// A player of one audio file (WAV, AIFF, CAF, MP3, M4A...) through the output device.
//
// Short files are decoded whole when the player is made; long ones are read as they play.
// A player plays while someone holds it, as on the phone: releasing the last reference to a
// player that loops without end stops it. A player with a finite number of loops keeps itself
// alive until it has finished, so a sound started and forgotten still plays to its end.
// The delegate is called on the main run loop.
#pragma once

#include "Platform/audio/AudioOutput.h"
#include "Platform/base/Object.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class AudioFileDecoder;
class AudioPlayer;

// Every operation is optional: a delegate that is an Object answers respondsToSelector for the
// ones it implements ("audioPlayerDidFinishPlaying:successfully:", "audioPlayerBeginInterruption:",
// "audioPlayerEndInterruption:withFlags:", "audioPlayerEndInterruption:",
// "audioPlayerDecodeErrorDidOccur:error:").
class AudioPlayerDelegate {
public:
  virtual ~AudioPlayerDelegate() = default;
  virtual void audioPlayerDidFinishPlaying_successfully(const Ref<AudioPlayer> &, bool) {}
  virtual void audioPlayerBeginInterruption(const Ref<AudioPlayer> &) {}
  // Sent at the end of an interruption when the delegate answers it; otherwise the one without flags.
  virtual void audioPlayerEndInterruption_withFlags(const Ref<AudioPlayer> &, unsigned) {}
  virtual void audioPlayerEndInterruption(const Ref<AudioPlayer> &) {}
};

class AudioPlayer : public Object, public AudioSource {
public:
  // Flag of audioPlayerEndInterruption_withFlags: the player may play again.
  static constexpr unsigned kInterruptionFlagShouldResume = 1;

  // A "file://" URL or a path. Returns this player, or null (and *error) when the file cannot be
  // opened or holds no audio we decode.
  Ref<AudioPlayer> initWithContentsOfURL(const std::string &url, std::string *error = nullptr);
  AudioPlayer();
  ~AudioPlayer() override;

  bool prepareToPlay();
  // Plays from the current time; false while the audio session is interrupted.
  bool play();
  // Stops playing and keeps the position.
  void pause();
  // Stops playing; the position is kept too (set currentTime to 0 to start over).
  void stop();
  bool isPlaying() const;

  // How many times the file plays again after the first: 0 once, -1 without end.
  int numberOfLoops() const;
  void setNumberOfLoops(int loops);
  // The player's own gain, 0...1 (the system volume applies on top).
  float volume() const;
  void setVolume(float volume);
  // A player no one is to hear (a silent keep-alive), set before it plays: it plays on as a
  // player, but the output starts no device for it (AudioSource::isHeard).
  void setInaudible(bool on);
  bool isHeard() const override;
  // Seconds.
  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  const std::string &url() const { return url_; }

  void setDelegate(const Weak<AudioPlayerDelegate> &delegate);
  Ref<AudioPlayerDelegate> delegate() const;

  void renderAudio(float *out, size_t frames) override;
  std::string audioSourceName() const override;

  // The audio session's interruption: playing players pause and their delegates hear of it.
  static void sessionInterruption(bool begin);

private:
  void updateHoldLocked();
  void startKeptPassLocked();
  mutable std::mutex mutex_;
  std::string url_;
  std::shared_ptr<const std::vector<float>> clip_; // the whole file once read, or null while read
  std::unique_ptr<AudioFileDecoder> decoder_;      // while the file is read as it plays
  bool keepPass_ = false;                          // a short file: its first whole pass is kept
  bool keeping_ = false;                           // this pass, read from its start, is being kept
  std::vector<float> kept_;                        // what this pass read so far
  bool rewindDecoder_ = false;
  double duration_ = 0;
  int64_t position_ = 0; // frames into the current pass
  int loopsDone_ = 0;
  int numberOfLoops_ = 0;
  float volume_ = 1.0f;
  bool inaudible_ = false;
  bool playing_ = false;
  bool interrupted_ = false;
  Ref<AudioPlayer> hold_; // itself, while a finite play runs
  Weak<AudioPlayerDelegate> delegate_;
};
