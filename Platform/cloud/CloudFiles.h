// What the documents and the metadata query share: how a file in the container is told apart
// from its earlier versions, whole-file reads and writes that say which version they saw, and
// the poll on the main run loop by which they notice what other programs changed.
#pragma once

#include "Platform/base/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace cloudfiles {

// One version of a file: its identity, size and modification time. Every whole write makes a
// new file (a rename), so a changed file always shows a changed signature.
struct Signature {
  bool exists = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const Signature &) const = default;
};

Signature signatureOf(const std::string &path);

// The largest document read; a larger file is refused rather than read into memory.
constexpr uint64_t kMaxDocumentBytes = 16ull << 20;

struct ReadResult {
  std::optional<Data> data; // nothing: missing, unreadable or too large
  bool tooLarge = false;    // refused for its size
  Signature signature;      // of the version read
};
ReadResult readWhole(const std::string &path);

// Writes the file whole through a hidden temporary file beside it (flushed to disk) and a
// rename, making the folder first; the signature of the version written, or nothing.
std::optional<Signature> writeWhole(const std::string &path, const Data &data, std::string *error);

// Whether a name in the container is one of these temporary files (or any hidden file).
bool isHiddenName(const std::string &name);

// Calls fn on the main run loop every kPollInterval seconds until unwatch(id). Main thread.
constexpr double kPollInterval = 0.5;
int watch(std::function<void()> fn);
void unwatch(int id);

} // namespace cloudfiles
