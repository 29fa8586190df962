// The journal of the sinks an alert changed, in the home, so that a start after a process that
// did not end in order (killed mid-alert) can put them back: each sink's own volume (above 100 %
// too) and mute, and the levels the alert may have left there. It is written on a worker of its
// own, never under the sound server's loop lock or any other; what waits for a write waits on
// that worker.
#pragma once

#include "Platform/base/Object.h"

#include <pulse/volume.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class OperationQueue;

// A sink the alert changed, as written down before it changed it.
struct KeptSink {
  std::string sink;
  pa_cvolume volume{};
  bool muted = false;
  // The levels the alert may have left there: the last it set and the one before, whose change
  // may not have reached the server. A sink shows one of them while the alert's change stands.
  pa_volume_t before = PA_VOLUME_INVALID, last = PA_VOLUME_INVALID;
  // No levels known (a journal written while the server was away): the sink is put back whatever
  // it shows.
  bool putBackWhateverShown = false;
  // Not written down: when the ring began to hold the sink (microseconds of the wall clock, as
  // rings of other processes compare it), and whether its own volume and mute are what an
  // earlier ring of the program found there (the user's, then, not what this ring found).
  int64_t heldSince = 0;
  bool adopted = false;
  // A master whose volume is this filter sink's (an echo canceller's): it shows the levels the
  // alert sets there, and is written down with them.
  std::string sharesVolumeOf;
};

class SinkJournal {
public:
  SinkJournal();
  ~SinkJournal();

  // Its file in the home, once the program has one (a process without one, a test of the output
  // alone, keeps no journal rather than make the default home); empty without.
  static std::string path();
  // One line a sink: its mute, its channels' volumes, "set" and the two levels the alert may have
  // left there (a line without them is put back whatever the sink shows), and its name.
  static std::string text(const std::vector<KeptSink> &kept);
  // The sinks a journal's text names: a line that does not read whole is left out, and a volume
  // above the desktop's loudest (PA_VOLUME_UI_MAX) is held to it.
  static std::vector<KeptSink> fromText(const std::string &text);
  static std::vector<std::string> sinks(const std::string &text);
  // What the file names: only a regular file is read, not through a link, and no more of it than
  // a journal holds. Slow (a disk): never on the main thread.
  static std::vector<KeptSink> read();

  // Where the journal is written: its file, or a test's stand-in (a disk that does not answer)
  // while one is given (null: the file again).
  class Disk {
  public:
    virtual ~Disk() = default;
    // The journal's whole text in place of what it held, made durable (empty: no journal). False
    // when it could not be.
    virtual bool replace(const std::string &text) = 0;
  };
  static void useDisk(Disk *disk);

  // Any thread: `kept` is written on the worker, after what was asked before (empty: the journal
  // goes).
  void save(std::vector<KeptSink> kept);
  // Any thread: `fn` runs on the worker once what was asked before is written.
  void afterSaved(std::function<void()> fn);
  // Writes asked for and not yet done.
  bool pending() const;

private:
  Ref<OperationQueue> queue_;
  // The newest version not yet taken by a write: versions that come while a write waits for the
  // disk are folded into the next one, so that a slow disk is one write behind, not one a change.
  struct Next {
    std::mutex mutex;
    std::vector<KeptSink> kept;
    bool queued = false;
  };
  std::shared_ptr<Next> next_ = std::make_shared<Next>();
};
