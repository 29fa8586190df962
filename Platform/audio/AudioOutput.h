// The one output: every player, queue and system sound is a source that it mixes into 44.1 kHz
// stereo float, scaled by the system volume of the route the sound goes to, and plays through one
// of its devices (AudioDevice: SoundServer, SdlDevice, and PacedDevice for the two no one hears),
// which report to it through one listener; it passes their route and volume on to its observer
// (the audio session).
//
// Devices:
//  - server: the desktop's sound server (SoundServer), whose sink's volume, mute and route are the
//    system's; the server's thread paces it.
//  - SDL: the desktop's sound without a sound server (SDL picks PipeWire or ALSA), at the
//    program's own volume; SDL's thread paces it.
//  - null: no sound; a thread of its own paces the mix in real time and throws it away, while a
//    source to be heard plays. The
//    program on a virtual clock has it follow virtual time instead, as the capture device does
//    (each move of the clock renders up to its last second), so that what the console says of
//    the output holds for every kind of source.
//  - capture: records every frame with its time on the process clock, so a test can ask what
//    played, when and how loud. On the system clock a thread paces it in real time; on the
//    virtual clock it follows virtual time: whenever the clock moves, the output up to the new
//    moment is rendered at once, so a test that advances 5 s hears 5 s of a looping player.
//    While sources play it keeps a 20 ms perform on the main run loop, so that long advances
//    move in steps and what the audio posts (a player's end) runs near its time.
// The default is the sound server, else SDL, else the null device; LARKWAVE_AUDIO=null picks the
// null device and "capture" the capture device. While the desktop's output plays without the
// server (it went away, or was not there at the start), a thread of its own tries the server
// again, after 1, 2, 5, 10 and then every 30 s, and at once when its socket appears or a sink
// comes to a server that answered without one; the output switches back to it when it answers. A server
// that answers but plays nothing of the program's stream (SoundServer::standsStill) has SDL on
// PipeWire directly as the next output, opened on a thread of its own, the null device playing
// until it plays; the server is then taken back only once it plays of its stream again, not
// merely when it answers. Nothing of this waits on the main thread.
//
// The volume is the output's: the current device's own where it carries the system's (the
// server's sink), else the program's own, one per route, by which the output scales its mix.
#pragma once

#include "Platform/audio/AudioRoute.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Something the output mixes. The output holds sources weakly: a source plays while its owner
// keeps it and it is added.
class AudioSource {
public:
  virtual ~AudioSource() = default;
  // Writes (or adds) `frames` interleaved stereo 44.1 kHz float frames into `out`, which comes
  // zeroed. Called on the output's thread, never for two sources at once. It must not block,
  // except while AudioOutput::isRenderingInStep() is true, when it may wait briefly for its
  // producer (an audio queue waits for its callback to refill it).
  virtual void renderAudio(float *out, size_t frames) = 0;
  // A short name for the console ("alarm.m4a").
  virtual std::string audioSourceName() const = 0;
  // False for a source no one is to hear (a silent keep-alive), read when it is added: it plays
  // on as a source, mixed while something heard plays, but no device plays for it alone.
  virtual bool isHeard() const { return true; }
};

class AudioDevice;

// What the output's devices tell, passed on (the audio session), on the main thread.
class AudioOutputObserver {
public:
  virtual ~AudioOutputObserver() = default;
  // A device opened, playing through `route`.
  virtual void audioOutputDidOpen(AudioPort route) = 0;
  virtual void audioOutputRouteDidChange(AudioPort route, AudioRouteChangeReason reason,
                                         bool otherOutput) = 0;
  // The system volume changed other than by setVolume (the desktop, or another device's volume).
  virtual void audioOutputVolumeDidChange(float volume) = 0;
};

class AudioOutput {
public:
  // `given`: a device of the caller's (useDevice).
  enum class Device { null, capture, sdl, server, given };
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;

  static AudioOutput &shared();

  void useNullDevice();
  // Whether the null device follows the virtual clock (the program's console) or real time.
  void setNullDeviceFollowsVirtualClock(bool on);
  // Switches to the capture device with an empty record (and no sound yet), its timeline
  // starting now.
  void useCaptureDevice();
  // Opens the desktop's output: the sound server, else SDL; false (and the null device) when
  // there is neither.
  bool useDesktopOutput();
  // Plays through the sound server alone, or through SDL alone; false (and the null device) when
  // it cannot be opened.
  bool useSoundServer();
  bool useSDL();
  // Plays through a device of the caller's (a test's stand-in for a desktop device), which stays
  // the caller's and must outlive its use; false (and the null device) when it cannot be opened.
  // A failure it reports falls back to the null device and tries the sound server again, as the
  // server's own does.
  bool useDevice(AudioDevice &device);
  // Tests: the next output after the server stood still is `device` in place of SDL (played as
  // the given device; it must outlive its use); null: SDL again.
  void useNextOutput(AudioDevice *device);
  Device device() const;
  std::string deviceName() const;
  // When the desktop's output was tried and could not be opened (the null device plays instead):
  // what was tried and why it failed; empty otherwise.
  std::string unavailableReason() const;

  // Sources: added when they start playing, removed when they stop (any thread).
  void addSource(const std::shared_ptr<AudioSource> &source);
  void removeSource(const AudioSource *source);
  bool containsSource(const AudioSource *source) const;
  std::vector<std::string> sourceNames() const;
  size_t sourceCount() const;

  // What the capture device recorded, times on the process clock (AudioCapture explains).
  double levelDBFS(double from, double to, int channel = -1) const;
  double dominantFrequency(double from, double to, int channel = -1) const;
  std::vector<float> capturedSamples(double from, double to, int channel = -1) const;
  // Time just after the last frame the capture device rendered.
  double capturedUntil() const;

  // Any device: the level of the last `seconds` of output, and whether anything was heard.
  double recentLevelDBFS(double seconds = 1.0) const;
  bool isAudible(double seconds = 1.0) const;
  // Any device: when the sources last made a sound (above -80 dBFS), before the system volume
  // scales it, so a sound turned down (a volume ramp starting from silence) still counts; the
  // process-clock time of the end of that output, -infinity before any. On the sound server only
  // as far as the server played the program's stream by its own timing of it; on the null device
  // standing in for a device that failed in use, nothing after the failure.
  double lastSoundTime() const;
  // Since when (process clock) the output has played nowhere: the null device standing in for a
  // device that failed while in use, until a device plays again (the server back, the next
  // output, a device chosen); NaN while a device plays or the null device was chosen.
  double playsNowhereSince() const;
  // For the console: "playing" or "silent", the sources, the level of the last second, the
  // system volume and the route, one per line; on the capture device also the moment (seconds
  // since 2001 on the process clock) its first sound began.
  std::string describe() const;

  // Who hears what the devices tell (any thread; one, the audio session). The route a device
  // told before there was one is told to it at once, as an opening.
  static void setObserver(AudioOutputObserver *observer);

  // The system volume, 0 to 1: the current device's own where it carries the system's, else the
  // program's own of the current route.
  float volume() const;
  // False when it was that already (clamped to 0...1; NaN changes nothing).
  bool setVolume(float volume);
  // The program's own volume of a route.
  float ownVolumeForPort(AudioPort port) const;
  // The factor the mix is scaled by now (any thread).
  float gain() const;
  // The route the sound goes to (the audio session tells it at each change) and its name.
  void setRoute(AudioPort port, const std::string &name);
  // The route changed: the program's own volume of the new one applies; that volume when it is
  // another one than before.
  std::optional<float> followRoute();
  // Every route's own volume back to `volume` (tests), without notices; the alert dropped.
  void resetVolume(float volume);
  // The session's speaker override, for the current device where it carries the route.
  void setSpeakerOverride(bool on);
  // An alert that must be heard (an alarm) begins or ends on the sound server, which keeps what
  // it changed across its own restarts (SoundServer::beginAlert and endAlert).
  void beginAlert();
  bool endAlert(float volume);
  // From then on what the user sets on the sink the alert plays to stands (its volume ramp ended).
  void releaseAlertVolume();
  // While on (a fade), the program's last volume goes to a sound server that comes back.
  void carryVolume(bool on);

  // True on the thread that renders in step with the virtual clock (see AudioSource).
  static bool isRenderingInStep();

  struct State;

private:
  AudioOutput();
  ~AudioOutput() = delete;
  std::unique_ptr<State> s_;
};
