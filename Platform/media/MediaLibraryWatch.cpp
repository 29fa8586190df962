#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/media/MediaLibraryTracker.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

using media_library::statPath;

MediaLibrary::Tracker::Tracker() { inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

MediaLibrary::Tracker::~Tracker() {
  if (inotifyFd >= 0)
    ::close(inotifyFd);
}

// Moves what the folder said into `events`; true when there was something.
bool MediaLibrary::Tracker::drainLocked() {
  bool any = false;
  alignas(struct inotify_event) char buf[16384];
  ssize_t n;
  while (inotifyFd >= 0 && (n = ::read(inotifyFd, buf, sizeof buf)) > 0) {
    for (char *at = buf; at < buf + n;) {
      auto *e = reinterpret_cast<struct inotify_event *>(at);
      at += sizeof(struct inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        any = overflow = true;
        continue;
      }
      std::string name = e->len ? std::string(e->name) : std::string();
      if ((aboveWd >= 0 && e->wd == aboveWd) || retired.count(e->wd)) {
        // The folder above a missing one tells of every name made in it: only the way down
        // (or the folder itself) is news.
        if (e->mask & IN_IGNORED)
          retired.erase(e->wd);
        if (e->wd == aboveWd && (name.empty() || name == aboveNext))
          any = aboveSaid = true;
        continue;
      }
      any = true;
      events.push_back({e->wd, e->mask, std::move(name)});
    }
  }
  return any;
}

void MediaLibrary::Tracker::watchFolder(const std::string &rel) {
  if (inotifyFd < 0)
    return;
  int wd = ::inotify_add_watch(inotifyFd, (rel.empty() ? root : root + "/" + rel).c_str(), kMask);
  if (wd >= 0)
    folders[wd] = rel;
  else if (rel.empty())
    walkAgain = true; // no events for the top: every look walks it
}

void MediaLibrary::Tracker::unwatchAbove() {
  std::lock_guard<std::mutex> l(eventsLock);
  if (aboveWd >= 0 && ::inotify_rm_watch(inotifyFd, aboveWd) == 0)
    retired.insert(aboveWd);
  aboveWd = -1;
  aboveNext.clear();
}

// For a missing folder: watches the nearest folder above it that exists, so that the watch
// thread looks again only when the next name on the way down is made or moved in there, or
// when that folder goes. Unwatchable when the way down cannot be followed with a watch (no
// inotify or no watch left, a folder that cannot be searched, a link that leads nowhere, a
// relative path); Changed when the way down changed while the watch was being set.
MediaLibrary::Tracker::Above MediaLibrary::Tracker::watchAbove() {
  std::string up = root, next;
  struct stat st;
  while (!statPath(up, st)) {
    size_t slash = up.rfind('/');
    if ((errno != ENOENT && errno != ENOTDIR) || ::lstat(up.c_str(), &st) == 0 ||
        slash == std::string::npos) {
      unwatchAbove();
      return Above::Unwatchable;
    }
    next = up.substr(slash + 1);
    up = slash == 0 ? "/" : up.substr(0, slash);
  }
  if (next.empty())
    return Above::Changed; // the folder is there now
  int wd = inotifyFd < 0 ? -1 : ::inotify_add_watch(inotifyFd, up.c_str(), kAboveMask);
  if (wd < 0) {
    unwatchAbove();
    return Above::Unwatchable;
  }
  {
    std::lock_guard<std::mutex> l(eventsLock);
    if (aboveWd >= 0 && aboveWd != wd && ::inotify_rm_watch(inotifyFd, aboveWd) == 0)
      retired.insert(aboveWd);
    aboveWd = wd;
    aboveNext = next;
  }
  // A name made before the watch stood says nothing: look at it once more.
  return ::lstat((up + "/" + next).c_str(), &st) == 0 ? Above::Changed : Above::Watched;
}

// The watch thread: makes the first scan, then queues the folder's events and, 0.2 s after the
// last one, applies them and tells the askers; it sleeps in between.
void MediaLibrary::Tracker::run(const std::shared_ptr<Tracker> &t) {
  {
    // The first scan is made here, so that whoever asked first waits for this thread rather
    // than reading the folder on its own (the main thread).
    std::lock_guard<std::timed_mutex> l(t->scan);
    if (!t->published())
      t->bringUpToDate();
  }
  bool pending = false;
  auto last = std::chrono::steady_clock::now();
  for (;;) {
    // Where no watch can be made (on the top, or for a missing top on the folder above it) it
    // looks again every second, as if the folder had said something.
    int timeout = t->walkAgain ? 1000 : -1;
    if (pending) {
      auto waited = std::chrono::steady_clock::now() - last;
      timeout = std::max(0, int(200 - std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
    }
    EventWait::Result woke = t->waits.wait({t->inotifyFd}, timeout);
    if (woke.stopped)
      break;
    if (woke.failed) {
      // Nothing was waited for: the folder is looked at again after a second, as with no watch.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      woke.timedOut = true;
    }
    if (woke.woken || woke.ready) {
      if (woke.readable(0)) {
        std::lock_guard<std::mutex> l(t->eventsLock);
        if (t->drainLocked())
          t->seen = true;
      }
      if (t->seen.exchange(false)) {
        pending = true;
        last = std::chrono::steady_clock::now();
      }
      ++t->wakes; // counted once what woke it is taken
      continue;
    }
    if (woke.timedOut && !pending) {
      // The look again: news only when the folder came or went, or changed meanwhile.
      std::shared_ptr<const Index> before = t->published();
      std::lock_guard<std::timed_mutex> l(t->scan);
      t->bringUpToDate();
      ++t->wakes;
      std::shared_ptr<const Index> after = t->published();
      pending = before && after &&
                (before->present != after->present || before->lastModified != after->lastModified ||
                 before->items.size() != after->items.size());
      if (!pending)
        continue;
    }
    if (pending && woke.timedOut) {
      pending = false;
      {
        std::lock_guard<std::timed_mutex> l(t->scan);
        t->bringUpToDate();
      }
      t->seen = false;
      Weak<MediaLibrary> weak = t->library;
      RunLoop::main().post([weak] {
        if (auto lib = weak.lock(); lib && lib->isGeneratingLibraryChangeNotifications())
          NotificationCenter::defaultCenter().post(kMediaLibraryDidChangeNotification, lib);
      });
    }
  }
}
