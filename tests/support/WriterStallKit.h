// Holds the file writer's thread inside a write until released, as a disk that stalls would:
// what is handed to the writer meanwhile waits behind it.
#pragma once

#include "Platform/base/FileWriter.h"

#include <condition_variable>
#include <mutex>
#include <string>

struct WriterStall {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false, left = false;

  WriterStall() = default;
  WriterStall(const WriterStall &) = delete;
  WriterStall &operator=(const WriterStall &) = delete;
  // Lets a write it holds go, and waits until the writer's thread is out of it.
  ~WriterStall() {
    release();
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return !entered || left; });
  }

  // A write that holds the writer's thread until release(), then gives the text.
  FileWriter::Make make(const std::string &text) {
    return [this, text]() -> std::optional<Data> {
      std::unique_lock<std::mutex> lock(m);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
      left = true;
      cv.notify_all();
      return Data(text.begin(), text.end());
    };
  }
  // Holds the writer's thread in a write of that file (which then says "held").
  void hold(const std::string &path) {
    FileWriter::shared().write(path, make("held"));
    waitEntered();
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
};
