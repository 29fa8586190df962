// The inside of AudioOutput, shared by the files that make it up: the mix and its sources
// (AudioOutput.cpp), the devices and their reports (AudioOutputDevices.cpp), and the way back to
// the sound server after it failed (AudioOutputRetry.cpp). No one else includes it.
#pragma once

#include "Platform/audio/AudioCapture.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/PacedDevice.h"
#include "Platform/audio/SdlDevice.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/base/EventWait.h"
#include "Platform/base/Object.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace audio_output {
inline constexpr size_t kBlockFrames = 512; // one mixing block, about 11.6 ms
inline constexpr int kPacedBlocks = 2;      // blocks per wake of the pacing thread: SDL's period
// The null device, which no one hears, mixes one block of its own a wake, about 186 ms: few wakes
// and one mix for each.
inline constexpr size_t kNullBlockFrames = 16 * kBlockFrames;
// Back to the sound server after it failed: the waits between tries, the last repeated.
inline constexpr int kRetrySeconds[] = {1, 2, 5, 10, 30};
// After the server stood still: how long a server that answers again has to play of its stream
// before it is let go (and tried again after the next wait). Longer than its stream takes to be
// made anew and to stand still again.
inline constexpr int kPlayedWithinSeconds = 10;
inline constexpr double kTickInterval = 0.02; // the virtual-clock perform while sources play
inline constexpr double kNullStepLimit = 1.0; // the null device renders at most this much of one move
// Set while a device's thread renders the mix: a source that leaves then has played to its end.
inline thread_local bool tRendering = false;

// Tells the observer, when there is one, outside the observer's lock.
void tellObserver(const std::function<void(AudioOutputObserver &)> &tell);
} // namespace audio_output

struct AudioOutput::State {
  State();

  mutable std::mutex sourcesMutex;
  struct Entry {
    const AudioSource *key;
    std::weak_ptr<AudioSource> source;
    bool heard; // AudioSource::isHeard when it was added
  };
  std::vector<Entry> sources;
  bool haveSources() const {
    std::lock_guard<std::mutex> lock(sourcesMutex);
    return !sources.empty();
  }
  // Whether a source to be heard is among them (the devices read it while they render): with
  // none, no device plays, and the server's stream rests.
  std::atomic<bool> heard{false};
  void sourcesChangedLocked() {
    heard = std::any_of(sources.begin(), sources.end(), [](const Entry &e) { return e.heard; });
  }

  std::mutex renderMutex; // one mix at a time
  std::vector<float> scratch;

  std::atomic<Device> device{Device::null};
  AudioCapture capture; // the capture device's record
  AudioCapture meter;   // levels of the last seconds, every device

  // Timeline of the capture device: frame n is at origin + n / rate.
  double origin = 0;
  int64_t frames = 0;
  double lastObserved = 0;

  // The devices, in order of preference for the desktop, then the ones no one hears. The null
  // device, and the capture device on the system clock, are paced by threads of their own.
  SoundServer &server = SoundServer::shared();
  SdlDevice sdl;
  std::atomic<bool> nullInStep{false}; // the null device follows the virtual clock
  PacedDevice null{"null", audio_output::kNullBlockFrames, 1,
                   [this] { return !(nullInStep.load() && Clock::isVirtual()) && heard.load(); }};
  PacedDevice capturing{"capture", audio_output::kBlockFrames, audio_output::kPacedBlocks,
                        [this] { return !Clock::isVirtual() && haveSources(); }};
  AudioDevice *given = nullptr; // a device of the caller's (useDevice)
  AudioDevice &deviceFor(Device d) {
    switch (d) {
    case Device::given:
      return given ? *given : null;
    case Device::null:
      return null;
    case Device::capture:
      return capturing;
    case Device::sdl:
      return sdl;
    case Device::server:
      return server;
    }
    return null;
  }
  // What each device tells comes here, as from that device.
  struct Reports : AudioDeviceListener {
    State *s;
    Device from;
    Reports(State *s, Device from) : s(s), from(from) {}
    void audioDeviceDidOpen(AudioPort route) override;
    void audioDeviceDidFail(const std::string &why) override;
    void audioDeviceRouteDidChange(AudioPort route, AudioRouteChangeReason reason, bool otherOutput) override;
    void audioDeviceVolumeDidChange(float volume) override;
    void audioDeviceOutputsDidChange() override;
  };
  Reports reports[5] = {{this, Device::null},
                        {this, Device::capture},
                        {this, Device::sdl},
                        {this, Device::server},
                        {this, Device::given}};
  // What `d` is opened with: the output's format and `d`'s render.
  AudioDevice::Format formatFor(Device d);
  // Opens `d` with its render; the caller makes it the current device.
  bool open(Device d, std::string &why);
  // Closes every device but `keep` (never with the render lock: a device's thread may be waiting
  // for it).
  void closeAllBut(const AudioDevice *keep);
  // Closes every device: nothing plays (the device is null) until the caller opens one.
  void closeAll();
  // Closes the others and plays through `d` (the device lock held); when it cannot be opened,
  // the null device plays instead and `why` says why.
  bool use(Device d, std::string &why);
  // The same with the device lock; when it cannot be opened, a log line says that there is no
  // `logged` (and `fallback`) and unavailableReason what was `tried` and why.
  bool useOrSay(Device d, const std::string &tried, const std::string &logged, const std::string &fallback);
  void deviceDidFail(Device from, const std::string &why);
  // The next output after the server stood still: SDL, or a test's stand-in (played as the given
  // device); one opening at a time (under retryMutex).
  void openNextOutput();
  AudioDevice *nextStandIn = nullptr; // under deviceMutex
  bool nextOpening = false;
  void wakePacers() {
    null.wake();
    capturing.wake();
  }

  // The volume: the current device's where it carries the system's, else the program's own.
  SystemOutput *systemOutput() { return deviceFor(device.load()).systemOutput(); }
  mutable std::mutex volumeMutex; // what follows
  float ownVolumes[3] = {1.0f, 1.0f, 1.0f};
  int ownCurrent = 0; // the route whose own volume applies now
  AudioPort port = AudioPort::speaker;
  std::string routeName = "Speaker";
  std::atomic<float> ownGain{1.0f};
  float gain() { return systemOutput() ? 1.0f : ownGain.load(); }
  float volume();
  // The system volume is another one when the device changed: the observer hears it.
  void volumeSourceChanged(float before);

  // Back to the sound server: after it failed, or when the desktop's output opened without it, a
  // thread of its own connects again (after 1, 2, 5, 10, then every 30 s, and at once when its
  // socket appears) until the server answers or another device is chosen.
  std::mutex retryMutex;
  std::condition_variable retryCv;
  uint64_t retryGeneration = 0; // under retryMutex: each start and stop makes a new one
  bool retrying = false;
  bool retryThread = false;
  EventWait retryWait; // the retry's wait for its moment, ended by a stop or a try at once
  bool tryNow = false; // under retryMutex: the next try without waiting
  // After the server stood still (`stalled`), the server is taken back only once it played of
  // its stream again: one that answers but plays nothing would only stand still once more.
  void startRetry(bool stalled = false);
  void stopRetry();
  bool retryAfterStall = false; // under retryMutex
  // A try in progress or waiting is followed by one at once.
  void retryAtOnce();
  bool takeTryNow() {
    std::lock_guard<std::mutex> lock(retryMutex);
    return std::exchange(tryNow, false);
  }
  void retry(uint64_t generation);
  bool retryWanted(uint64_t generation) {
    std::lock_guard<std::mutex> lock(retryMutex);
    return retrying && retryGeneration == generation;
  }
  // After a stall, whether the server opened again plays of its stream (waited for, at most
  // kPlayedWithinSeconds); otherwise at once.
  bool playedAgain(uint64_t generation);
  bool adoptServer(uint64_t generation);
  std::string unavailable; // why the desktop's output could not be opened, when it was tried
  std::mutex deviceMutex;  // device switches

  Ref<Object> tickTarget = make<Object>();
  std::mutex tickMutex;
  bool tickArmed = false;
  double tickAt = 0;
  void armTick();

  // When the sources last made a sound, before the volume (see lastSoundTime).
  std::atomic<double> lastSoundAt{-std::numeric_limits<double>::infinity()};
  // See AudioOutput::playsNowhereSince (written under deviceMutex).
  std::atomic<double> nowhereSince{std::numeric_limits<double>::quiet_NaN()};
  // The start of the first output with a sound since the device was opened.
  std::atomic<double> firstSoundAt{-std::numeric_limits<double>::infinity()};

  double timelineEnd() const { return origin + double(frames) / kSampleRate; }
  // Mixes n frames whose output ends at endTime (process clock).
  std::vector<std::shared_ptr<AudioSource>> mixing; // under renderMutex: the sources of one mix
  void mix(float *out, size_t n, double endTime);
  void mixInto(AudioCapture &record, int64_t n, bool keepSamples);
  void renderCaptureBlocks(int64_t n, bool haveSources);
  // The null device on the virtual clock: renders the last (at most kNullStepLimit) seconds of a
  // move of the clock into the meter.
  void renderNullBlocks(int64_t n, bool haveSources);
  // Leaves the desktop's output for a device on the program's own timeline (the null device or
  // the capture), which starts at this moment.
  void useOwnTimeline(Device d);
};

inline AudioOutput::State::State() { meter.setRetention(0, 10); }
