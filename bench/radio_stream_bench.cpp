// The HTTP stream player against the ffmpeg tool on one Icecast stream, in one run.
//
//   bench_radio_stream [SECONDS] [--program PATH]
//     SECONDS of playback measured per player (default 30); --program: another larkwave build
//
// Time to first audio (start to playing), as the median of several starts, set against the
// server's own first byte (a plain socket asks for the same mount): the head's first byte and
// the body's first byte. The player's start is cut into its steps: the first audio byte handed
// to the parser, the first buffer queued, and the 23rd (the start rule). The first start comes
// right after the station's source started, when the server's burst holds less than 23 buffers
// take (about 1.2 s of 128 kbit/s MP3); the others come once the burst is full, as on a station
// that has been on the air for a while.
//
// CPU per minute of playback: the stream player alone (in this process, into the null output
// device), the whole program (larkwave, headless, launched by the notification of an alarm whose
// sound is the station) and ffmpeg decoding the stream to nothing (`ffmpeg -i URL -f null -`, the
// anchor); the whole program again on a sound server and session bus of the benchmark's own,
// with the server's CPU for it and the ring's first audio on the sink's monitor. All are paced by
// the stream (after its burst the server sends in real time). Exits 1 when the player or the
// program misses its target ratio to ffmpeg, or the ring is not heard on the server.
#include "BenchProcess.h"
#include "Classes/radio/AudioStreamer.h"
#include "IcecastFixture.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Steady = std::chrono::steady_clock;

double seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

double selfCPU() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The server's own answer to a plain GET of the mount: seconds to the first byte of the head
// and to the first byte of the body (-1 when it did not come).
struct ServerTimes {
  double head = -1, body = -1;
};

ServerTimes serverFirstBytes(int port, const std::string &mount) {
  ServerTimes t;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return t;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto t0 = Steady::now();
  std::string request = "GET " + mount + " HTTP/1.1\r\nHost: 127.0.0.1\r\nIcy-MetaData: 1\r\n\r\n";
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      send(fd, request.data(), request.size(), 0) != ssize_t(request.size())) {
    close(fd);
    return t;
  }
  std::string got;
  while (t.body < 0 && seconds(Steady::now() - t0) < 5) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    double at = seconds(Steady::now() - t0);
    if (t.head < 0)
      t.head = at;
    got.append(buf, size_t(n));
    size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos && got.size() > end + 4)
      t.body = at;
  }
  close(fd);
  return t;
}

struct Start {
  double firstAudio = -1, firstParserByte = -1, firstBuffer = -1, startBuffers = -1;
};

// One start of the stream player: start to playing, with its steps. Stopped again unless it is
// to go on playing (the caller then measures and stops it).
Start startPlayer(const Ref<AudioStreamer> &s) {
  Start r;
  auto t0 = Steady::now();
  std::atomic<double> firstByte{-1};
  s->setParserInputObserver([&firstByte, t0](const uint8_t *, size_t) {
    if (firstByte.load() < 0)
      firstByte = seconds(Steady::now() - t0);
  });
  s->start();
  // The buffer count is polled in fine steps to see when the queue fills.
  while (seconds(Steady::now() - t0) < 15) {
    int used = s->buffersUsed();
    double at = seconds(Steady::now() - t0);
    if (used >= 1 && r.firstBuffer < 0)
      r.firstBuffer = at;
    if (used >= AudioStreamer::kBuffersToStart && r.startBuffers < 0)
      r.startBuffers = at;
    if (s->state() == AudioStreamerPlaying) {
      r.firstAudio = at;
      if (r.startBuffers < 0)
        r.startBuffers = at; // filled and started between two looks
      break;
    }
    RunLoop::main().run(0.001);
  }
  r.firstParserByte = firstByte;
  s->setParserInputObserver(nullptr);
  return r;
}

void stopPlayer(const Ref<AudioStreamer> &s) {
  s->stop();
  RunLoop::main().runUntilCondition([&] { return s->state() == AudioStreamerInitialized; }, 5);
}

// The stream player alone: CPU seconds per minute of playback.
double playerCPU(const std::string &url, double playSeconds) {
  auto s = make<AudioStreamer>();
  s->initWithURL(url);
  if (startPlayer(s).firstAudio < 0) {
    stopPlayer(s);
    return -1;
  }
  double cpu0 = selfCPU();
  auto p0 = Steady::now();
  RunLoop::main().run(playSeconds);
  double cpu = (selfCPU() - cpu0) / seconds(Steady::now() - p0) * 60;
  stopPlayer(s);
  return cpu;
}

// The whole program ringing an alarm whose sound is the station, as a user meets it: a first run
// makes the alarm (console script), the second is launched by its notification on the system
// clock, without the console. CPU seconds per minute from a few seconds after the ring started;
// on the desktop's services (a sound server and session bus) also the server's own CPU seconds a
// minute for it, and the ring's first audio on the sink's monitor after its "alarmOn" line.
struct Ring {
  double cpu = -1, serverCPU = -1, firstAudio = -1;
  double serverWakeups = -1, sinkLatencyMs = -1; // wake-ups a second; the sink's latency midway
};

// The sound server's share while something plays on it for `playSeconds`: CPU seconds a minute,
// wake-ups a second and the sink's latency halfway through.
template <class Wait> void measureServer(BenchDesktop &desktop, double playSeconds, Ring &r, Wait wait) {
  double server0 = desktop.serverCPUSeconds(), w0 = benchWallClock();
  long wake0 = desktop.serverWakeups();
  wait(playSeconds / 2);
  r.sinkLatencyMs = desktop.sinkLatencyMs();
  wait(playSeconds / 2);
  double wall = benchWallClock() - w0;
  r.serverCPU = (desktop.serverCPUSeconds() - server0) / wall * 60;
  r.serverWakeups = double(desktop.serverWakeups() - wake0) / wall;
}

Ring programCPU(const std::string &binary, const std::string &url, double playSeconds, BenchDesktop *desktop,
                bool monitored = true) {
  Ring r;
  BenchFolder folder;
  if (!folder.ok())
    return r;
  std::string dir = folder.path(), script = dir + "/alarm.lw";
  const std::string uid = "alarmDB_BENCHRADIO";
  // A launch by an alarm's notification rings it only once it is due: the alarm is set for a
  // whole minute after the setup's end (it takes up to 35 s), and the launch waits for it.
  const double due = std::ceil((benchWallClock() + 40) / 60) * 60;
  {
    const long minuteOfDay = long(std::fmod(due, 86400) / 60);
    char at[16];
    std::snprintf(at, sizeof at, "%02ld:%02ld", minuteOfDay / 60, minuteOfDay % 60);
    std::ofstream out(script);
    out << "setting wifiOnly false\nalarm add " << at << " alarmUID=\"" << uid
        << "\" alarmSoundMode=\"radioMode\" alarmVolumeCount=0 alarmSoundName=\"" << url << "\"\n";
  }
  std::vector<std::string> common = {binary,        "--headless", "--home", dir + "/home", "--bundle",
                                     LARKWAVE_BUNDLE_DIR, "--tz", "UTC"};
  std::vector<std::string> env = {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1"};
  {
    BenchProcess setup;
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--script", script});
    bool made = setup.start(args, env) && setup.waitForLine("AlarmManager watching", 60);
    setup.waitForLine("no such line", 30); // until the script's end closes its output
    setup.stop();
    if (!made)
      return r;
  }
  while (benchWallClock() < due + 0.5)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  BenchMonitor monitor;
  if (desktop) {
    env = desktop->env();
    env.push_back("LARKWAVE_LOG=1");
    if (monitored && !monitor.start(BenchDesktop::sink()))
      return r;
  }
  BenchProcess p;
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--notification", uid + ":0"});
  double rang = 0;
  if (p.start(args, env) && p.waitForLine("CAlarmOnControl alarmOn radioMode", 60, &rang)) {
    p.waitForLine("no such line", 3); // the stream connects and starts
    double cpu0 = p.cpuSeconds(), w0 = benchWallClock();
    auto wait = [&p](double s) { p.waitForLine("no such line", s); };
    if (desktop)
      measureServer(*desktop, playSeconds, r, wait);
    else
      wait(playSeconds);
    double wall = benchWallClock() - w0;
    r.cpu = (p.cpuSeconds() - cpu0) / wall * 60;
    if (desktop && monitored) {
      if (double heard = monitor.firstBetween(rang - 0.5, benchWallClock()); heard > 0)
        r.firstAudio = heard - rang;
    }
  }
  p.stop();
  return r;
}

// mpv playing the stream on the same sound server, nothing recording the sink's monitor (whose
// few milliseconds of latency would set the sink's pace for both): the server's share for it, the
// anchor of the server's figures beside the same run of the ring.
std::string mpvPath() {
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!dir.empty() && ::access((dir + "/mpv").c_str(), X_OK) == 0)
      return dir + "/mpv";
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return "";
}

Ring mpvOnServer(const std::string &mpv, const std::string &url, double playSeconds, BenchDesktop &desktop) {
  Ring r;
  BenchFolder folder; // its configuration and cache folders
  if (!folder.ok())
    return r;
  BenchProcess p;
  if (!p.start({mpv, "--no-config", "--no-video", "--ao=pulse", "--really-quiet", url},
               {"HOME=" + folder.path()}))
    return r;
  p.waitForLine("no such line", 3); // it connects and starts
  double cpu0 = p.cpuSeconds(), w0 = benchWallClock();
  measureServer(desktop, playSeconds, r, [&p](double s) { p.waitForLine("no such line", s); });
  r.cpu = (p.cpuSeconds() - cpu0) / (benchWallClock() - w0) * 60;
  p.stop();
  return r;
}

// ffmpeg decoding the stream: seconds to its first PCM byte on a pipe (its start, which probes
// the stream first, is no player's start rule), read from the audio pipe alone (its messages go
// elsewhere), and CPU seconds per minute decoding to nothing (`-f null -`), the anchor.
struct Tool {
  double firstPCM = -1, cpuPerMinute = -1;
};

Tool ffmpeg(const std::string &url, double playSeconds) {
  Tool r;
  {
    BenchProcess p;
    auto t0 = Steady::now();
    if (!p.start({IcecastFixture::ffmpegPath(), "-hide_banner", "-loglevel", "error", "-nostdin", "-i", url,
                  "-f", "s16le", "-"},
                 {}, false, BenchProcess::Errors::discarded))
      return r;
    // PCM comes as bytes, not lines: the first bytes of any kind are the first audio.
    if (p.waitForOutput(15))
      r.firstPCM = seconds(Steady::now() - t0);
    p.stop();
  }
  BenchProcess p;
  if (!p.start({IcecastFixture::ffmpegPath(), "-hide_banner", "-loglevel", "error", "-nostdin", "-i", url,
                "-f", "null", "-"},
               {}, false, BenchProcess::Errors::discarded))
    return r;
  p.waitForLine("no such line", 3); // it connects and probes
  double cpu0 = p.cpuSeconds(), w0 = benchWallClock();
  p.waitForLine("no such line", playSeconds);
  r.cpuPerMinute = (p.cpuSeconds() - cpu0) / (benchWallClock() - w0) * 60;
  p.stop();
  return r;
}

} // namespace

int main(int argc, char **argv) {
  BenchOptions options = benchOptions(argc, argv, 30);
  const double playSeconds = options.number;
  const std::string binary = options.program;
  RunLoop::setMainThread();
  Clock::useSystem();
  AudioOutput::shared().useNullDevice();
  IcecastFixture ice;
  if (!ice.start()) {
    std::fprintf(stderr, "bench: %s\n", ice.error().c_str());
    return 1;
  }
  const std::string mount = "/tone.mp3", url = ice.url(mount);

  // Right after the source started, then with the burst full (65535 bytes: 4 s of 128 kbit/s).
  auto s = make<AudioStreamer>();
  s->initWithURL(url);
  Start fresh = startPlayer(s);
  stopPlayer(s);
  sleep(5);
  const int kStarts = 5;
  std::vector<double> head, body, audio, parser, buffer, full;
  for (int i = 0; i < kStarts; ++i) {
    ServerTimes t = serverFirstBytes(ice.port(), mount);
    head.push_back(t.head);
    body.push_back(t.body);
    auto p = make<AudioStreamer>();
    p->initWithURL(url);
    Start st = startPlayer(p);
    stopPlayer(p);
    if (st.firstAudio < 0) {
      std::fprintf(stderr, "bench: the stream player did not play (error %d)\n", p->errorCode());
      return 1;
    }
    audio.push_back(st.firstAudio);
    parser.push_back(st.firstParserByte);
    buffer.push_back(st.firstBuffer);
    full.push_back(st.startBuffers);
  }

  double player = playerCPU(url, playSeconds);
  double program = programCPU(binary, url, playSeconds, nullptr).cpu;
  BenchDesktop desktop;
  Ring onServer;
  // The server's share: the ring and mpv in turns, twice, nothing recording the monitor.
  std::vector<Ring> ringShares, mpvShares;
  const std::string mpv = mpvPath();
  if (desktop.start()) {
    onServer = programCPU(binary, url, playSeconds, &desktop);
    for (int round = 0; round < 2; ++round) {
      ringShares.push_back(programCPU(binary, url, playSeconds, &desktop, false));
      if (!mpv.empty())
        mpvShares.push_back(mpvOnServer(mpv, url, playSeconds, desktop));
    }
  }
  desktop.stop();
  Tool tool = ffmpeg(url, playSeconds);
  ice.stop();

  std::printf("stream: MP3 128 kbit/s from Icecast on loopback\n\n");
  std::printf("time to first audio, median of %d starts (seconds from the request):\n", kStarts);
  std::printf("  server, plain socket: head %.3f, body %.3f\n", benchMedian(head), benchMedian(body));
  std::printf("  larkwave: first audio byte to the parser %.3f, first buffer queued %.3f, %d buffers %.3f, "
              "playing %.3f\n",
              benchMedian(parser), benchMedian(buffer), AudioStreamer::kBuffersToStart, benchMedian(full),
              benchMedian(audio));
  std::printf(
      "  larkwave, playing after the server's first byte: %.3f (head), %.3f (body); worst start %.3f\n",
      benchMedian(audio) - benchMedian(head), benchMedian(audio) - benchMedian(body), benchMax(audio));
  std::printf("  the station's source just started (burst below %d buffers): parser %.3f, %d buffers %.3f, "
              "playing %.3f\n",
              AudioStreamer::kBuffersToStart, fresh.firstParserByte, AudioStreamer::kBuffersToStart,
              fresh.startBuffers, fresh.firstAudio);
  std::printf("  ffmpeg: first PCM byte %.3f (it probes the stream before it decodes)\n\n", tool.firstPCM);
  std::printf("CPU seconds per minute of playback (%.0f s each):\n", playSeconds);
  std::printf("  %-34s %7.3f\n", "stream player (in this process)", player);
  std::printf("  %-34s %7.3f\n", "whole program (radio alarm rings)", program);
  std::printf("  %-34s %7.3f\n", "the same on a sound server and bus", onServer.cpu);
  std::printf("  %-34s %7.3f (its monitor recorded at 5 ms)\n", "the sound server, for it",
              onServer.serverCPU);
  std::printf(
      "the sound server's share, nothing recording its monitor (CPU seconds a minute, wake-ups a second, "
      "the sink's latency):\n");
  double ringShare = 0, mpvShare = 0;
  for (size_t i = 0; i < ringShares.size(); ++i) {
    const Ring &a = ringShares[i];
    std::printf("  round %zu: for the ring %.3f, %.0f/s, %.1f ms", i + 1, a.serverCPU, a.serverWakeups,
                a.sinkLatencyMs);
    ringShare += a.serverCPU;
    if (i < mpvShares.size()) {
      const Ring &b = mpvShares[i];
      std::printf("; for mpv %.3f, %.0f/s, %.1f ms (mpv itself %.3f)", b.serverCPU, b.serverWakeups,
                  b.sinkLatencyMs, b.cpu);
      mpvShare += b.serverCPU;
    }
    std::printf("\n");
  }
  if (mpv.empty())
    std::printf("  mpv is missing (apt-get install mpv): the sound server's anchor is not measured\n");
  else if (mpvShare > 0)
    std::printf("  the sound server's CPU for the ring %.2f x its CPU for mpv (target 1.00)\n",
                ringShare / mpvShare);
  if (onServer.firstAudio >= 0)
    std::printf("  on the sound server, the ring's first audio %.3f s after its \"alarmOn\" line\n",
                onServer.firstAudio);
  else
    std::printf("  on the sound server, the ring was not heard on the sink's monitor\n");
  std::printf("  %-34s %7.3f\n", "ffmpeg -i URL -f null - (anchor)", tool.cpuPerMinute);
  if (player < 0 || program < 0 || onServer.cpu < 0 || onServer.firstAudio < 0 || tool.cpuPerMinute <= 0)
    return 1;
  const double kPlayerTarget = 1.0, kProgramTarget = 1.15;
  double playerRatio = player / tool.cpuPerMinute, programRatio = program / tool.cpuPerMinute;
  std::printf("  ratios to ffmpeg: stream player %.2f (target %.2f), whole program %.2f (target %.2f)\n",
              playerRatio, kPlayerTarget, programRatio, kProgramTarget);
  bool met = playerRatio <= kPlayerTarget && programRatio <= kProgramTarget;
  if (playerRatio > kPlayerTarget)
    std::printf("  NOT MET: the stream player within %.2f x ffmpeg\n", kPlayerTarget);
  if (programRatio > kProgramTarget)
    std::printf("  NOT MET: the whole program within %.2f x ffmpeg\n", kProgramTarget);
  return met ? 0 : 1;
}
