// A device no one hears (the null device, the capture device on the system clock): a thread of
// its own asks for the mix in real time, `blocksPerWake` blocks of `blockFrames` frames a wake,
// while `busy` says there is something to play; asleep otherwise, until wake(), and not started
// before there is something to play. Behind by more
// than 200 ms (a machine that slept), it goes on from now rather than in a burst.
#pragma once

#include "Platform/audio/AudioDevice.h"

#include <condition_variable>
#include <functional>
#include <mutex>

class PacedDevice : public AudioDevice {
public:
  PacedDevice(const char *name, size_t blockFrames, int blocksPerWake, std::function<bool()> busy);
  PacedDevice(const PacedDevice &) = delete;
  PacedDevice &operator=(const PacedDevice &) = delete;

  const char *name() const override { return name_; }
  // Never fails: the pacing starts when there is something to play.
  bool open(const Format &format, AudioDeviceListener &listener, std::string &why) override;
  void close() override;
  SystemOutput *systemOutput() override { return nullptr; }
  // Something to play may have come (or `busy` may say otherwise now).
  void wake();

private:
  void run();
  const char *name_;
  const size_t blockFrames_;
  const int blocksPerWake_;
  const std::function<bool()> busy_;
  std::mutex mutex_; // what follows
  std::condition_variable cv_;
  uint64_t wakes_ = 0;
  bool open_ = false;
  bool started_ = false;
  Format format_{};
  std::mutex rendering_; // held while the thread renders: a close waits for it
};
