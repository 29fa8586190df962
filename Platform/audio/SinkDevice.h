// What a ring's sink policy (SinkLevelGuard) holds on the sound server: the sink the program's
// stream plays to as the program reads it, the server's other sinks, and the streams on it (the
// program's own and other programs'). The sound server's device is the real one (PulseSinkDevice);
// a test gives a server of its own. The device tells the policy of the sinks' reports and changes
// (SinkLevelGuard::sinkReported, otherSinkChanged); the policy keeps its own count of what it
// changed.
//
// Every call is made with the device's mutex, and with its loop's lock while it is connected.
// Answers and timers run later on the device's loop, with the loop's lock but without the mutex
// (they take it); each is dropped unrun when its connection ends first.
#pragma once

#include "Platform/audio/SinkRoute.h"

#include <pulse/volume.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The desktop's volume scale: 100 % (PA_VOLUME_NORM) is the sink's normal volume; a sink louder
// than that reads as 1, the loudest the program sets.
pa_volume_t rawOf(float v);
float volumeOf(pa_volume_t raw);

// A sink as the server reports it.
struct SinkReading {
  SinkState sink;
  pa_cvolume volume{};
  bool muted = false;
};

// A stream as the server reports it: the sink it plays to, its link group (SinkState::linkGroup;
// empty: none) and the ring property (SinkLevelGuard::kRingProperty) it carries (empty: none).
struct InputReading {
  uint32_t index = UINT32_MAX;
  uint32_t sink = UINT32_MAX;
  std::string linkGroup;
  pa_cvolume volume{};
  bool muted = false;
  std::string ring;
};

class SinkDevice {
public:
  virtual ~SinkDevice() = default;

  virtual std::mutex &mutex() = 0;
  // One number per connection (0: none now).
  virtual uint64_t connection() const = 0;
  virtual int channelCount() const = 0;
  // What the server holds of the stream ahead of the sink, in microseconds.
  virtual uint64_t heldAhead() const = 0;

  // The sink played to, as the program reads it: its last report, with the program's own changes
  // (what the program sent shows at once).
  virtual SinkReading played() const = 0;
  // The volume the program reads, and tells its listener of when `tell` and it changed.
  virtual void setProgramVolume(float volume, bool tell = false) = 0;
  // Any sink by name; the sink played to counts them as the program's own changes, and reads
  // them at once.
  virtual void setSinkVolume(const std::string &name, const pa_cvolume &volume) = 0;
  virtual void setSinkMute(const std::string &name, bool on) = 0;
  // A new report of the sink played to, while it is still `index`, unless one of the device's own
  // changes is still on its way (its answer asks then). Without the mutex: it takes it.
  virtual void askPlayed(uint32_t index) = 0;
  // The server's sinks: `fn` gets the sink, then null at the end (false: not asked, no answer).
  virtual bool sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) = 0;
  virtual bool sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) = 0;

  // The program's own stream (UINT32_MAX: none), and every stream on the server: `fn` gets the
  // stream (each of the server's for the list), then null at the end.
  virtual uint32_t streamInput() const = 0;
  virtual bool inputInfo(uint32_t input, std::function<void(const InputReading *)> fn) = 0;
  virtual bool inputList(std::function<void(const InputReading *)> fn) = 0;
  virtual void setInputVolume(uint32_t input, const pa_cvolume &volume) = 0;
  virtual void setInputMute(uint32_t input, bool on) = 0;
  // The ring property of the program's stream, set (empty: removed).
  virtual void showRing(const std::string &text) = 0;
  // What the server holds of the program's stream is dropped.
  virtual void flush() = 0;
  // `fn` hears of every stream on the server that comes, changes or goes, by its index.
  virtual void watchInputs(std::function<void(uint32_t)> fn) = 0;

  // The loop: `fn` runs `usec` from now; `fn` runs with the loop's lock from another thread
  // (false: no loop).
  virtual void after(uint64_t usec, std::function<void()> fn) = 0;
  virtual bool withLoop(const std::function<void()> &fn) = 0;
};
