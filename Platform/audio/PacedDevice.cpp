#include "Platform/audio/PacedDevice.h"

#include <chrono>
#include <thread>
#include <vector>

PacedDevice::PacedDevice(const char *name, size_t blockFrames, int blocksPerWake, std::function<bool()> busy)
    : name_(name), blockFrames_(blockFrames), blocksPerWake_(blocksPerWake), busy_(std::move(busy)) {}

bool PacedDevice::open(const Format &format, AudioDeviceListener &, std::string &) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    format_ = format;
    open_ = true;
  }
  wake();
  return true;
}

void PacedDevice::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
    ++wakes_;
  }
  cv_.notify_all();
  std::lock_guard<std::mutex> wait(rendering_);
}

void PacedDevice::wake() {
  bool busy = busy_(); // not under the lock: it reads the output's sources
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
    // The thread starts with the first thing to play: a device that never has one costs nothing.
    if (busy && open_ && !started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
  }
  cv_.notify_all();
}

void PacedDevice::run() {
  using steady = std::chrono::steady_clock;
  std::vector<float> block;
  bool pacing = false;
  steady::time_point next;
  for (;;) {
    uint64_t seen;
    bool open;
    Format format;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = wakes_;
      open = open_;
      format = format_;
    }
    if (!open || !busy_()) {
      // Asleep until a sound comes, or the device opens again.
      pacing = false;
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return wakes_ != seen; });
      continue;
    }
    if (!pacing) {
      pacing = true;
      next = steady::now();
    }
    block.resize(size_t(format.channels) * blockFrames_);
    {
      std::lock_guard<std::mutex> rendering(rendering_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_)
          continue; // closed meanwhile: nothing renders after close
      }
      for (int i = 0; i < blocksPerWake_; ++i)
        format.render(format.data, block.data(), blockFrames_);
    }
    next += std::chrono::microseconds(int64_t(1e6 * blocksPerWake_ * double(blockFrames_) / format.rate));
    auto now = steady::now();
    if (now - next > std::chrono::milliseconds(200))
      next = now; // fell behind: do not burst
    std::this_thread::sleep_until(next);
  }
}
