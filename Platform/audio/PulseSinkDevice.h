// The sound server's device as a ring's sink policy holds it: the sink played to as the device
// reads it (SoundServer::Impl), and the server through its client (PulseClient).
#pragma once

#include "Platform/audio/SinkDevice.h"
#include "Platform/audio/SoundServer.h"

// Adds no state of its own: what it reports is read from d_ at the time of the call, so two calls
// agree only while the mutex is held between them.
class PulseSinkDevice : public SinkDevice {
public:
  explicit PulseSinkDevice(SoundServer::Impl &d) : d_(d) {}

  std::mutex &mutex() override;
  uint64_t connection() const override;
  int channelCount() const override;
  uint64_t heldAhead() const override;

  // Returned by value, as a snapshot: later changes to the device do not show in it.
  SinkReading played() const override;
  void setProgramVolume(float volume, bool tell) override;
  void setSinkVolume(const std::string &name, const pa_cvolume &volume) override;
  void setSinkMute(const std::string &name, bool on) override;
  // Unlike the other calls, this one locks mutex() itself.
  void askPlayed(uint32_t index) override;
  bool sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) override;
  bool sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) override;

  uint32_t streamInput() const override;
  bool inputInfo(uint32_t input, std::function<void(const InputReading *)> fn) override;
  bool inputList(std::function<void(const InputReading *)> fn) override;
  void setInputVolume(uint32_t input, const pa_cvolume &volume) override;
  void setInputMute(uint32_t input, bool on) override;
  void showRing(const std::string &text) override;
  void flush() override;
  void watchInputs(std::function<void(uint32_t)> fn) override;

  void after(uint64_t usec, std::function<void()> fn) override;
  bool withLoop(const std::function<void()> &fn) override;

private:
  // Not owned: the Impl has to outlive this object, and mutex() hands out the Impl's own mutex
  // rather than a second one.
  SoundServer::Impl &d_;
};
