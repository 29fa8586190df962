/*
 * Keeps at most one waiting step per path and runs the steps one at a time on a single detached
 * thread. write and commit wrap their work in a closure for perform, which queues it; work takes
 * the paths in order and runs each step with mutex_ released. changed_ wakes both the worker and
 * the waiters.
 */
#include "Platform/base/FileWriter.h"

#include "Platform/base/Log.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

FileWriter &FileWriter::shared() {
  // Never taken down: its thread may still write while the process ends.
  static FileWriter *writer = new FileWriter;
  return *writer;
}

void FileWriter::write(const std::string &path, Make make) {
  perform(path, [path, make = std::move(make)] {
    std::optional<Data> bytes = make();
    std::string error;
    if (bytes && !writeDurably(path, *bytes, &error))
      Log::line("file writer: " + error);
  });
}

void FileWriter::perform(const std::string &path, Step step) {
  Step replaced; // let go of outside the lock: it may hold a temporary file to remove
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(path);
    if (it != waiting_.end()) {
      // The path keeps its place in order_: handing A, B, then A again runs A's newer step first,
      // then B.
      replaced = std::exchange(it->second, std::move(step));
    } else {
      waiting_.emplace(path, std::move(step));
      order_.push_back(path);
    }
    if (!running_) {
      running_ = true;
      std::thread([this] { work(); }).detach();
    }
    // Waiters share this condition with the worker, so waking just one thread could miss the
    // worker.
    changed_.notify_all();
  }
}

void FileWriter::commit(std::unique_ptr<FileManager::ReplacingFile> file, Done done) {
  std::string path = file->path();
  // Step must be copyable, which a unique_ptr capture is not. If a newer step replaces this one,
  // the last reference goes, the temporary file is removed and `done` is not called.
  std::shared_ptr<FileManager::ReplacingFile> held(std::move(file));
  perform(path, [held, done = std::move(done)] {
    std::string error;
    bool written = held->commit(FileManager::Sync::durable, &error);
    if (done)
      done(written, error);
  });
}

bool FileWriter::isPending(const std::string &path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writing_ == path || waiting_.count(path);
}

bool FileWriter::waitUntilWritten(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return order_.empty() && writing_.empty(); });
}

bool FileWriter::waitUntilWritten(const std::string &path, double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return writing_ != path && !waiting_.count(path); });
}

void FileWriter::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !order_.empty(); });
    std::string path = std::move(order_.front());
    order_.pop_front();
    Step step = std::move(waiting_.at(path));
    waiting_.erase(path);
    // Set under the same lock that empties waiting_, so isPending sees no gap.
    writing_ = path;
    lock.unlock();
    step();
    // Destroys the captures before the write counts as done, and outside the lock.
    step = nullptr;
    lock.lock();
    writing_.clear();
    changed_.notify_all();
  }
}

bool FileWriter::writeDurably(const std::string &path, const Data &data, std::string *error) {
  return FileManager::writeDataAtomically(path, data, error, FileManager::Sync::durable);
}
