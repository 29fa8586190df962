// The HTTP stream player against the ffmpeg tool on one Icecast stream, in one run:
//   time to first audio (start to playing; for ffmpeg, start to the first PCM byte) and
//   CPU seconds per minute of playback, each reported as larkwave / ffmpeg.
//
//   bench_radio_stream [SECONDS]   (playback measured per player, default 20)
//
// Both are paced by the stream (the server sends in real time after its burst); larkwave plays
// into the null output device, ffmpeg decodes to 16-bit PCM on a pipe that is read and dropped.
#include "Classes/radio/AudioStreamer.h"
#include "IcecastFixture.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double cpuSeconds(const rusage &r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double selfCPU() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return cpuSeconds(r);
}

struct Result {
  double firstAudio = -1; // seconds
  double cpuPerMinute = -1;
};

Result larkwave(const std::string &url, double playSeconds) {
  Result r;
  auto s = make<AudioStreamer>();
  s->initWithURL(url);
  auto t0 = Steady::now();
  s->start();
  bool playing = RunLoop::main().runUntilCondition([&] { return s->state() == AudioStreamerPlaying; }, 15);
  if (!playing) {
    std::fprintf(stderr, "larkwave: no sound (state %d, error %d)\n", s->state(), s->errorCode());
    return r;
  }
  r.firstAudio = seconds(Steady::now() - t0);
  double cpu0 = selfCPU();
  auto p0 = Steady::now();
  RunLoop::main().run(playSeconds);
  double wall = seconds(Steady::now() - p0);
  r.cpuPerMinute = (selfCPU() - cpu0) / wall * 60;
  s->stop();
  RunLoop::main().runUntilCondition([&] { return s->state() == AudioStreamerInitialized; }, 5);
  return r;
}

Result ffmpeg(const std::string &url, double playSeconds) {
  Result r;
  int fds[2];
  if (pipe(fds) != 0)
    return r;
  std::string tool = IcecastFixture::ffmpegPath();
  std::vector<std::string> args = {tool, "-hide_banner", "-loglevel", "error", "-nostdin", "-i", url, "-f", "s16le", "-"};
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  auto t0 = Steady::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[65536];
  ssize_t n = read(fds[0], buf, sizeof buf);
  if (n > 0) {
    r.firstAudio = seconds(Steady::now() - t0);
    auto p0 = Steady::now();
    while (seconds(Steady::now() - p0) < playSeconds && read(fds[0], buf, sizeof buf) > 0) {
    }
    double wall = seconds(Steady::now() - t0);
    kill(pid, SIGTERM);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.cpuPerMinute = cpuSeconds(ru) / wall * 60;
  } else {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return r;
}

} // namespace

int main(int argc, char **argv) {
  double playSeconds = argc > 1 ? std::atof(argv[1]) : 20;
  if (playSeconds <= 0)
    playSeconds = 20;
  RunLoop::setMainThread();
  Clock::useSystem();
  AudioOutput::shared().useNullDevice();
  IcecastFixture ice;
  if (!ice.start()) {
    std::fprintf(stderr, "bench: %s\n", ice.error().c_str());
    return 1;
  }
  std::string url = ice.url("/tone.mp3");
  Result ours = larkwave(url, playSeconds);
  Result theirs = ffmpeg(url, playSeconds);
  ice.stop();
  if (ours.firstAudio < 0 || theirs.firstAudio < 0) {
    std::fprintf(stderr, "bench: a player did not play\n");
    return 1;
  }
  std::printf("stream: MP3 128 kbit/s from Icecast on loopback, %.0f s of playback each\n", playSeconds);
  std::printf("%-28s %12s %12s %8s\n", "", "larkwave", "ffmpeg", "ratio");
  std::printf("%-28s %11.3fs %11.3fs %8.2f\n", "time to first audio", ours.firstAudio, theirs.firstAudio,
              ours.firstAudio / theirs.firstAudio);
  std::printf("%-28s %11.3fs %11.3fs %8.2f\n", "CPU per minute of playback", ours.cpuPerMinute, theirs.cpuPerMinute,
              theirs.cpuPerMinute > 0 ? ours.cpuPerMinute / theirs.cpuPerMinute : 0.0);
  return 0;
}
