#include "Platform/base/FileWriter.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"

#include <algorithm>
#include <chrono>
#include <thread>

FileWriter &FileWriter::shared() {
  // Never taken down: its thread may still write while the process ends.
  static FileWriter *writer = new FileWriter;
  return *writer;
}

void FileWriter::write(const std::string &path, Make make) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, fresh] = waiting_.insert_or_assign(path, std::move(make));
  (void)it;
  if (fresh)
    order_.push_back(path);
  if (!running_) {
    running_ = true;
    std::thread([this] { work(); }).detach();
  }
  changed_.notify_all();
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

void FileWriter::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !order_.empty(); });
    std::string path = std::move(order_.front());
    order_.pop_front();
    Make make = std::move(waiting_.at(path));
    waiting_.erase(path);
    writing_ = path;
    lock.unlock();
    std::optional<Data> bytes = make();
    std::string error;
    if (bytes && !writeDurably(path, *bytes, &error))
      Log::line("file writer: " + error);
    lock.lock();
    writing_.clear();
    changed_.notify_all();
  }
}

bool FileWriter::writeDurably(const std::string &path, const Data &data, std::string *error) {
  return FileManager::writeDataAtomically(path, data, error, FileManager::Sync::durable);
}
