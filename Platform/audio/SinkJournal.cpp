/*
 * Turns the list of changed sinks into text and back, and writes it from a queue. save() leaves
 * the newest list in a shared slot and queues a write only when none is waiting; that write
 * empties the slot when it runs and hands the text to the current disk. read() takes the file the
 * other way, through fromText.
 */
#include "Platform/audio/SinkJournal.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/OperationQueue.h"
#include "Platform/base/Sandbox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

namespace {
// The journal's file, written whole by the home's one writer and made durable before it
// replaces the journal, so that a power cut leaves the old journal or the new one; a link at its
// name is replaced, never written through.
class JournalFile : public SinkJournal::Disk {
public:
  // No path counts as success, so a process without a home logs no failure. Empty text deletes the
  // file, and a file already gone (ENOENT) is success too.
  bool replace(const std::string &text) override {
    std::string path = SinkJournal::path();
    if (path.empty())
      return true;
    if (text.empty())
      return std::remove(path.c_str()) == 0 || errno == ENOENT;
    return FileManager::writeDataAtomically(path, text, nullptr, FileManager::Sync::durable);
  }
};

JournalFile gJournalFile;
// Atomic because useDisk may swap it while the worker loads it for a write.
std::atomic<SinkJournal::Disk *> gJournalDisk{&gJournalFile};
} // namespace

SinkJournal::SinkJournal() : queue_(make<OperationQueue>()) {}

SinkJournal::~SinkJournal() = default;

std::string SinkJournal::path() {
  return Sandbox::hasHome() ? Sandbox::libraryDirectory() + "/SoundServer.journal" : std::string();
}

// A muted stereo sink at 65536 with levels 32768 and 49152 gives "1 2 65536 65536 set 32768 49152
// name". The name goes last and must hold no space, as fromText reads it as one word.
std::string SinkJournal::text(const std::vector<KeptSink> &kept) {
  std::string text;
  for (const KeptSink &k : kept) {
    text += k.muted ? "1 " : "0 ";
    text += std::to_string(k.volume.channels);
    for (unsigned i = 0; i < k.volume.channels; ++i)
      text += " " + std::to_string(k.volume.values[i]);
    if (!k.putBackWhateverShown)
      text += " set " + std::to_string(k.before) + " " + std::to_string(k.last);
    text += " " + k.sink + "\n";
  }
  return text;
}

std::vector<KeptSink> SinkJournal::fromText(const std::string &text) {
  std::vector<KeptSink> kept;
  std::istringstream in(text);
  std::string line;
  auto held = [](unsigned long v) { return pa_volume_t(std::min<unsigned long>(v, PA_VOLUME_UI_MAX)); };
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int muted = 0;
    unsigned channels = 0;
    // The channel count is checked before the loop below uses it to index the fixed array of
    // PA_CHANNELS_MAX values.
    if (!(fields >> muted >> channels) || channels == 0 || channels > PA_CHANNELS_MAX)
      continue;
    KeptSink k;
    k.muted = muted != 0;
    k.volume.channels = uint8_t(channels);
    bool whole = true;
    for (unsigned i = 0; i < channels && whole; ++i) {
      unsigned long v = 0;
      whole = bool(fields >> v);
      k.volume.values[i] = held(v);
    }
    std::string word;
    // This word is either the marker "set" or, on a line without levels, already the sink's name.
    fields >> word;
    if (word == "set") {
      unsigned long before = 0, last = 0;
      whole = whole && bool(fields >> before >> last >> k.sink);
      k.before = held(before);
      k.last = held(last);
    } else {
      k.putBackWhateverShown = true;
      k.sink = word;
    }
    if (whole && !k.sink.empty() && pa_cvolume_valid(&k.volume))
      kept.push_back(std::move(k));
  }
  return kept;
}

std::vector<std::string> SinkJournal::sinks(const std::string &text) {
  std::vector<std::string> sinks;
  for (const KeptSink &k : fromText(text))
    sinks.push_back(k.sink);
  return sinks;
}

std::vector<KeptSink> SinkJournal::read() {
  constexpr size_t kMaxJournal = 64 * 1024;
  std::string path = SinkJournal::path();
  if (path.empty())
    return {};
  auto bytes = FileManager::readData(path, kMaxJournal);
  return bytes ? fromText(std::string(bytes->begin(), bytes->end())) : std::vector<KeptSink>{};
}

void SinkJournal::useDisk(Disk *disk) { gJournalDisk = disk ? disk : &gJournalFile; }

void SinkJournal::save(std::vector<KeptSink> kept) {
  {
    std::lock_guard<std::mutex> lock(next_->mutex);
    next_->kept = std::move(kept);
    // Three saves while one write waits make one write, of the third list.
    if (std::exchange(next_->queued, true))
      return; // the write queued already takes this version
  }
  // The block shares ownership of the slot, so it does not depend on the journal object still
  // being there.
  queue_->addOperationWithBlock([next = next_] {
    std::vector<KeptSink> newest;
    {
      std::lock_guard<std::mutex> lock(next->mutex);
      newest = std::move(next->kept);
      next->kept.clear();
      // Cleared under the same lock that takes the list, and before the slow write: a save that
      // comes during replace() then queues a write of its own instead of being lost.
      next->queued = false;
    }
    if (!gJournalDisk.load()->replace(text(newest)))
      Log::line(std::string("audio: the sinks' volumes could not be written down: ") + std::strerror(errno));
  });
}

void SinkJournal::afterSaved(std::function<void()> fn) { queue_->addOperationWithBlock(std::move(fn)); }

// Blocks from afterSaved share the queue, so one of them still waiting counts here as well.
bool SinkJournal::pending() const { return queue_->operationCount() > 0; }
