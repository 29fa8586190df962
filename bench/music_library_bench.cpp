// The music library at the size of a large collection:
//   bench_music_library [FILES] [LIST]   (default 10000 song files, a list of 100 songs)
//
// Builds a library of FILES short generated songs in 100 folders (a handful of 0.5 s MP3 files
// made with the ffmpeg tool, copied under other names), then prints, each beside its target:
// the first scan, made on a thread of its own; a list of LIST songs resolved from their archived
// form, as a ring or the sleep timer resolves it (median of 11, and the slowest); how long a new
// file takes to be announced by the library (its watch, with nobody asking); and, with a 4 GB
// file added (sparse, so it takes no disk), how long that file holds the library's reading and
// how long a list takes meanwhile; last, a first scan of five times FILES (hard links), which
// should take five times as long. Exits 1 when a target is missed.
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/media/MediaItem.h"
#include "Platform/media/MediaLibrary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point t0) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

bool failed = false;

void report(const char *what, double figure, double target, const char *unit = "ms") {
  bool ok = figure <= target;
  failed |= !ok;
  std::printf("%-52s %9.1f %s   target %6.0f %s%s\n", what, figure, unit, target, unit,
              ok ? "" : "   MISSED");
}

// Waits on the main run loop for the library's change notice; milliseconds, or -1.
double untilNotice(const Ref<MediaLibrary> &library, Steady::time_point t0, double limitSeconds) {
  bool seen = false;
  Ref<Object> observer = make<Object>();
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), kMediaLibraryDidChangeNotification, [&](const Notification &) { seen = true; },
      library.get());
  bool ok = RunLoop::main().runUntilCondition([&] { return seen; }, limitSeconds);
  NotificationCenter::defaultCenter().removeObserver(observer.get());
  return ok ? msSince(t0) : -1;
}

} // namespace

int main(int argc, char **argv) {
  const size_t files = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 10000;
  const size_t listSize = argc > 2 ? size_t(std::strtoul(argv[2], nullptr, 10)) : 100;
  std::string top = (fs::temp_directory_path() / "lw-bench-music-XXXXXX").string();
  if (!mkdtemp(top.data()))
    return 2;
  std::string root = top + "/Music";
  fs::create_directories(root);

  // A few songs, then copies of them under other names.
  const int kKinds = 5;
  for (int k = 0; k < kKinds; ++k) {
    char cmd[512];
    std::snprintf(cmd, sizeof cmd,
                  "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=%d:duration=0.5 "
                  "-metadata title='Song %d' -metadata artist='Artist %d' -metadata album='Album' "
                  "-c:a libmp3lame -b:a 64k '%s/seed%d.mp3'",
                  300 + 100 * k, k, k % 3, top.c_str(), k);
    if (std::system(cmd) != 0) {
      std::fprintf(stderr, "bench_music_library: the ffmpeg tool could not make the songs\n");
      return 2;
    }
  }
  for (size_t i = 0; i < files; ++i) {
    std::string dir = root + "/Artist " + std::to_string(i % 100);
    fs::create_directories(dir);
    fs::copy_file(top + "/seed" + std::to_string(i % kKinds) + ".mp3",
                  dir + "/Track " + std::to_string(i) + ".mp3");
  }
  std::printf("library: %zu song files in 100 folders\n", files);

  auto library = MediaLibrary::defaultMediaLibrary();
  library->setFolder(root);
  library->beginGeneratingLibraryChangeNotifications();

  // The first scan, on a thread of its own (as the launch's library check makes it).
  auto scan = [&](size_t &songs) {
    double ms = 0;
    std::thread([&] {
      auto t0 = Steady::now();
      songs = library->items().size();
      ms = msSince(t0);
    }).join();
    return ms;
  };
  size_t songs = 0;
  double firstScan = scan(songs);
  std::printf("songs found: %zu\n", songs);
  report("first scan (off the main thread)", firstScan, 250);

  // A list as the picker saves it, resolved as a ring resolves it.
  auto all = library->items();
  std::vector<Ref<MediaItem>> picked;
  for (size_t i = 0; i < listSize && !all.empty(); ++i)
    picked.push_back(all[(i * 97) % all.size()]);
  Value archived = MediaItem::archivedArray(picked);
  std::vector<double> times;
  for (int run = 0; run < 11; ++run) {
    auto t0 = Steady::now();
    auto back = MediaItem::itemsWithArchivedArray(archived);
    times.push_back(msSince(t0));
    if (back.size() != picked.size() || back.front()->assetURL().empty()) {
      std::fprintf(stderr, "bench_music_library: the list did not resolve\n");
      return 2;
    }
  }
  std::sort(times.begin(), times.end());
  char what[96];
  std::snprintf(what, sizeof what, "a %zu-song list resolved (median of 11)", listSize);
  report(what, times[times.size() / 2], 20);
  std::snprintf(what, sizeof what, "a %zu-song list resolved (slowest)", listSize);
  report(what, times.back(), 20);

  // A new song, nobody asking: the watch finds it and tells.
  std::string fresh = root + "/Artist 7/New Song.mp3";
  fs::copy_file(top + "/seed1.mp3", top + "/new.mp3");
  auto t0 = Steady::now();
  fs::rename(top + "/new.mp3", fresh);
  double announced = untilNotice(library, t0, 10);
  uint64_t freshID = MediaLibrary::persistentIDForRelativePath("Artist 7/New Song.mp3");
  bool inIndex = !library->itemWithPersistentID(freshID)->assetURL().empty();
  report(inIndex ? "a new file in the index and announced" : "a new file in the index (NOT FOUND)",
         announced < 0 || !inIndex ? 1e9 : announced, 1000);

  // A 4 GB file: it is read for a bounded time on the watch's thread, and a list meanwhile
  // takes the index as it stands.
  std::string big = root + "/Artist 3/Huge.mp3";
  t0 = Steady::now();
  if (std::FILE *f = std::fopen((top + "/huge").c_str(), "w"))
    std::fclose(f);
  fs::resize_file(top + "/huge", uintmax_t(4) << 30);
  fs::rename(top + "/huge", big);
  std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the watch is reading it now
  auto l0 = Steady::now();
  MediaItem::itemsWithArchivedArray(archived);
  double listDuring = msSince(l0);
  double bigRead = untilNotice(library, t0, 60);
  report("a 4 GB file read and announced", bigRead < 0 ? 1e9 : bigRead, 3000);
  report("a list resolved while it is read", listDuring, 20);

  // Linear in the files: five times as many (hard links to the same songs) in a fresh folder,
  // scanned from nothing, within five times the target.
  library->endGeneratingLibraryChangeNotifications();
  std::string root5 = top + "/Music5";
  for (size_t i = 0; i < 5 * files; ++i) {
    std::string dir = root5 + "/Artist " + std::to_string(i % 100);
    fs::create_directories(dir);
    fs::create_hard_link(top + "/seed" + std::to_string(i % kKinds) + ".mp3",
                         dir + "/Track " + std::to_string(i) + ".mp3");
  }
  library->setFolder(root5);
  size_t largeSongs = 0;
  double largeScan = scan(largeSongs);
  std::snprintf(what, sizeof what, "first scan of %zu files (%zu found)", 5 * files, largeSongs);
  report(what, largeScan, 5 * 250);
  std::printf("%-52s %9.2f    (1.00 is linear)\n", "  per file, against the first scan", 
              firstScan > 0 ? largeScan / (5 * firstScan) : 0.0);

  library->setFolder("");
  fs::remove_all(top);
  return failed ? 1 : 0;
}
