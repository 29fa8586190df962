#include "Platform/audio/FFmpegLibraries.h"

#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace {

FFmpegLibraries::Sonames &sonames() {
  static FFmpegLibraries::Sonames names = FFmpegLibraries::headerSonames();
  return names;
}

std::string soname(const char *library, int major) {
  return "lib" + std::string(library) + ".so." + std::to_string(major);
}

std::once_flag gLoadOnce;
const FFmpegFunctions *gFunctions = nullptr; // written once, inside gLoadOnce
std::string gFailure;                        // likewise

// One library: opened, its functions found, or the one line that says why not.
struct Library {
  const char *name;
  const std::string &soname;
  void *handle = nullptr;

  bool open() {
    // Every symbol bound now: a library whose dependencies lack one fails here, not in the
    // middle of a decode.
    handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle || failed(::dlerror());
  }

  template <typename Pointer> bool resolve(Pointer &slot, const char *function) {
    ::dlerror();
    void *symbol = ::dlsym(handle, function);
    if (!symbol)
      return failed(::dlerror());
    static_assert(sizeof slot == sizeof symbol);
    std::memcpy(&slot, &symbol, sizeof slot);
    return true;
  }

  bool failed(const char *why) const {
    gFailure = std::string("cannot load FFmpeg's ") + name + " (" + soname +
               "): " + (why ? why : "unknown error") + "; no sound file or stream can be decoded";
    Log::line("audio: " + gFailure);
    return false;
  }
};

// The four libraries in the order they stand on each other, each function from its own library.
// What was opened before a failure stays open: unloading libraries whose constructors may have
// started threads or registered handlers is not safe, and the process does not ask again.
const FFmpegFunctions *load() {
  static FFmpegFunctions table;
  const FFmpegLibraries::Sonames &names = sonames();
  Library avutil{"libavutil", names.avutil}, swresample{"libswresample", names.swresample},
      avcodec{"libavcodec", names.avcodec}, avformat{"libavformat", names.avformat};
  Library *from = nullptr;
#define LW_RESOLVE(function) &&from->resolve(table.function, #function)
  bool ok = (from = &avutil)->open() LW_FFMPEG_AVUTIL_FUNCTIONS(LW_RESOLVE) &&
            (from = &swresample)->open() LW_FFMPEG_SWRESAMPLE_FUNCTIONS(LW_RESOLVE) &&
            (from = &avcodec)->open() LW_FFMPEG_AVCODEC_FUNCTIONS(LW_RESOLVE) &&
            (from = &avformat)->open() LW_FFMPEG_AVFORMAT_FUNCTIONS(LW_RESOLVE);
#undef LW_RESOLVE
  return ok ? &table : nullptr;
}

} // namespace

FFmpegLibraries::Sonames FFmpegLibraries::headerSonames() {
  return {soname("avutil", LIBAVUTIL_VERSION_MAJOR), soname("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
          soname("avcodec", LIBAVCODEC_VERSION_MAJOR), soname("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

void FFmpegLibraries::useSonamesForTesting(const Sonames &names) { sonames() = names; }

const FFmpegFunctions *FFmpegLibraries::functions() {
  std::call_once(gLoadOnce, [] { gFunctions = load(); });
  return gFunctions;
}

void FFmpegLibraries::loadInBackground(std::function<void(const std::string &why)> onFailure) {
  static std::once_flag started;
  // Not waited for at the end: a process that ends before the load has nothing of it to finish.
  std::call_once(started, [&] {
    detachNewThread(
        [onFailure = std::move(onFailure)] {
          if (!functions() && onFailure)
            onFailure(gFailure);
        },
        "audio libraries", DetachedThreadEnd::NotWaited);
  });
}
