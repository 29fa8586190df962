// What a ring's sink policy (SinkLevelGuard) holds on the sound server: the sink the program's
// stream plays to as the program reads it, the server's other sinks, and the streams on it (the
// program's own and other programs'). The sound server's device is the real one (PulseSinkDevice);
// a test gives a server of its own.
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
  // One number per connection, and whether one is there now.
  virtual uint64_t connection() const = 0;
  virtual bool connected() const = 0;
  virtual int channelCount() const = 0;
  // What the server holds of the stream ahead of the sink, in microseconds.
  virtual uint64_t heldAhead() const = 0;

  // The sink played to, as the program reads it: its last report, and the program's volume and
  // mute there (what the program sent shows at once).
  virtual const SinkState &played() const = 0;
  virtual const pa_cvolume &playedVolume() const = 0;
  virtual bool playedMuted() const = 0;
  virtual float programVolume() const = 0;
  virtual void setProgramVolume(float volume) = 0;
  // The program's listener hears of its volume when it is no longer `before`.
  virtual void volumeMayHaveChanged(float before) = 0;
  // The program's own changes of the sink played to.
  virtual void sendVolume(const pa_cvolume &volume) = 0;
  virtual void setMute(bool on) = 0;
  // Any sink by name; the one played to reads the change at once.
  virtual void setSinkVolumeAndMute(const std::string &sink, const pa_cvolume &volume, bool mute) = 0;
  // A change of the sink played to is on its way: its reports say nothing of the volume until it
  // is settled (`fresh`: nor those asked for before now). Settled: true when no other is on its
  // way (the sink is then asked again).
  virtual void changeComing(bool fresh) = 0;
  virtual bool changeSettled() = 0;
  // A new report of the sink played to, while it is still `index`.
  virtual void askPlayed(uint32_t index) = 0;

  // The server's sinks: `fn` gets the sink, then null at the end (false: not asked, no answer).
  virtual bool sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) = 0;
  virtual bool sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) = 0;
  virtual void setSinkVolume(const std::string &name, const pa_cvolume &volume) = 0;
  virtual void setSinkMute(const std::string &name, bool on) = 0;

  // The program's own stream (UINT32_MAX: none), and every stream on the server.
  virtual bool hasStream() const = 0;
  virtual uint32_t streamInput() const = 0;
  // `fn` gets the stream (each of the server's for the list), then null at the end.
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
  // (false: no loop); those waiting with the loop's lock are woken; `fn` runs once every call
  // sent before was answered (false: not asked).
  virtual void after(uint64_t usec, std::function<void()> fn) = 0;
  virtual bool withLoop(const std::function<void()> &fn) = 0;
  virtual void signal() = 0;
  virtual bool afterAnswers(std::function<void()> fn) = 0;
};
