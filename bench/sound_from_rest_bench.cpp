// A sound's first audio on the sound server when the output was at rest (its stream corked, only
// the silent keep-alive's kind of source playing) against the same sound while the stream plays
// (something heard, silent, keeps it open), in one run and in turns, so that the machine's load
// falls on both alike.
//
//   bench_sound_from_rest [ROUNDS]
//     default 10 rounds, each one start from rest and one with the stream open (their order
//     alternates from round to round); about 4 s a round
//
// Everything runs in this process on a private PulseAudio and session bus (BenchDesktop),
// through the output's sound server device, as the program plays. A start is an alarm sound's
// start: the player made from an AAC file (decoded whole, as a short alarm sound is) and played;
// its first audio is the first sound on the sink's monitor after that moment (the monitor's own
// latency is in both alike). Before each start the bench checks the stream's state on the server
// (corked at rest, playing when open), so each figure is of the path it names. The monitor's
// recording keeps the sink itself from suspending, so a card's own wake-up from suspend is not in
// these figures (the null sink has none). Target: the median from rest within 30 ms of the median
// with the stream open; exits 1 when it is missed or a start is not heard.
//
// Then figures of a ring's sound, three rounds each: an alert's level set on a muted sink at 0 %
// while the journal's disk does not answer (its writes hang), until the server shows the sink at
// that level and unmuted (target 1 s); and a tone playing while the only sink is unloaded and,
// 10 s later, loaded again: from that load to the output back on the sink (target 2 s) and to
// the tone's first sound on the new sink's monitor, set against the server's own player started
// with the load (the null sink's first render on a new sink takes about 2 s; target the anchor's
// median + 0.3 s). About 50 s more.
//
// Last, the server itself going away, three rounds each: while a socket in its place takes
// connections and never answers (each try of the output waits for its deadline), the longest a
// post to the main thread waits to run, over 4 s of posts one after another, set against the same
// posts while the server answers (target 0.1 s: a try on the main thread would hold it for the
// try's deadline, 5 s); and the server killed while a tone plays, away 9 s (so that the output's
// waits between tries have grown long) and started again: from its start to the output back on
// it, beside the server's own first answer (target: within 1 s of that answer). About
// 45 s more.
#include "AudioTestKit.h"
#include "BenchProcess.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A source that plays silence: heard (it keeps the stream open) or not (the keep-alive's kind).
class Silence : public AudioSource {
public:
  explicit Silence(bool heard) : heard_(heard) {}
  void renderAudio(float *, size_t) override {}
  std::string audioSourceName() const override { return heard_ ? "heard silence" : "keep-alive"; }
  bool isHeard() const override { return heard_; }

private:
  bool heard_;
};

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Waits (at most `seconds`) until the program's stream is playing or not.
bool streamPlays(const BenchDesktop &desktop, bool plays, double seconds) {
  double end = benchWallClock() + seconds;
  do {
    if ((desktop.playingStreams() > 0) == plays)
      return true;
    sleepFor(0.05);
  } while (benchWallClock() < end);
  return false;
}

// How long a round of the two figures below waits for what it measures.
constexpr double kRoundWait = 30;
constexpr int kRounds = 3;

// A tone to be heard, for as long as it is added.
class Tone : public AudioSource {
public:
  void renderAudio(float *out, size_t frames) override {
    for (size_t i = 0; i < frames; ++i, ++n_)
      out[2 * i] = out[2 * i + 1] = 0.3f * float(std::sin(2 * M_PI * 880 * double(n_) / 44100));
  }
  std::string audioSourceName() const override { return "tone"; }

private:
  uint64_t n_ = 0;
};

// The journal's writes hang, as on a disk that does not answer, until let go.
class HungDisk : public SoundServer::JournalDisk {
public:
  bool replace(const std::string &) override {
    std::unique_lock<std::mutex> lock(mutex_);
    answered_.wait(lock, [&] { return !hung_; });
    return true;
  }
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    hung_ = false;
    answered_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable answered_;
  bool hung_ = true;
};

bool waitFor(const std::function<bool()> &done, double seconds) {
  double end = benchWallClock() + seconds;
  while (!done()) {
    if (benchWallClock() > end)
      return false;
    RunLoop::main().runUntilCondition([] { return false; }, 0.005);
  }
  return true;
}

// An alert begins on a muted sink at 0 % while the journal's disk does not answer: the time from
// its level set (as the ring's second sets it) to the sink showing it, unmuted, on the server.
std::vector<double> alertLevelWithTheDiskHung(BenchDesktop &desktop) {
  std::vector<double> figures;
  HungDisk disk;
  SoundServer::shared().useJournalDisk(&disk);
  const std::string sink = BenchDesktop::sink();
  for (int round = 0; round < kRounds; ++round) {
    desktop.pactl("set-sink-volume " + sink + " 0%");
    desktop.pactl("set-sink-mute " + sink + " 1");
    waitFor([] { return SoundServer::shared().isMuted() && SystemVolume::volume() == 0; }, kRoundWait);
    double start = benchWallClock();
    SystemVolume::beginAlert();
    SystemVolume::setVolume(0.8f);
    bool raised = waitFor(
        [&] { return !desktop.sinkMuted() && std::abs(desktop.sinkVolume() - 0.8) < 0.002; }, kRoundWait);
    figures.push_back(raised ? benchWallClock() - start : -1);
    SystemVolume::endAlert(0.5f);
    waitFor([&] { return std::abs(desktop.sinkVolume() - 0.5) < 0.002; }, kRoundWait);
  }
  disk.letGo();
  SoundServer::shared().useJournalDisk(nullptr);
  SoundServer::shared().endAlertBeforeExit(2.0); // the journal's writes drained
  return figures;
}

// The only sink unloaded and, `away` seconds later, loaded again: from the load to the first
// sound on its monitor (the monitor's recording starts as the sink is loaded, so its own start is
// in the figure, as is the server's first render on a new sink). Played by the program (a tone
// it keeps playing; also when the output is on the sink again) or, the anchor, by the server's
// own player started with the load (paplay, the program's sources silent meanwhile).
struct SinkBack {
  std::vector<double> heard, onIt;
};
SinkBack soundWithTheSinkBack(BenchDesktop &desktop, const std::string &wav, bool program, double away) {
  SinkBack figures;
  AudioOutput &output = AudioOutput::shared();
  auto tone = std::make_shared<Tone>();
  if (program)
    output.addSource(tone);
  const std::string sink = BenchDesktop::sink();
  for (int round = 0; round < kRounds; ++round) {
    waitFor([&] { return output.device() == AudioOutput::Device::server; }, kRoundWait);
    desktop.pactl("unload-module module-null-sink");
    if (program)
      waitFor([&] { return output.device() == AudioOutput::Device::null; }, kRoundWait);
    waitFor([] { return false; }, away);
    double start = benchWallClock();
    desktop.pactl("load-module module-null-sink sink_name=" + sink);
    BenchMonitor monitor;
    BenchProcess player;
    if (!program)
      player.start({"/usr/bin/paplay", "-d", sink, wav}, {}, false, BenchProcess::Errors::discarded);
    double heard = 0, onIt = 0;
    if (monitor.start(sink))
      waitFor(
          [&] {
            if (!onIt && output.device() == AudioOutput::Device::server)
              onIt = benchWallClock();
            return (heard = monitor.firstSound()) > 0;
          },
          kRoundWait);
    figures.heard.push_back(heard > 0 ? heard - start : -1);
    figures.onIt.push_back(onIt > 0 ? onIt - start : -1);
    monitor.stop();
  }
  if (program)
    output.removeSource(tone.get());
  return figures;
}

// The longest a post from another thread waits for the main thread to run it, over `seconds` of
// posts one after another.
double longestPostWait(double seconds) {
  double longest = 0, end = benchWallClock() + seconds;
  while (benchWallClock() < end) {
    std::atomic<bool> ran{false};
    double posted = benchWallClock();
    std::thread([&ran] { RunLoop::main().post([&ran] { ran = true; }); }).join();
    RunLoop::main().runUntilCondition([&] { return ran.load(); }, 10);
    longest = std::max(longest, benchWallClock() - posted);
  }
  return longest;
}

// The main thread while the server hangs: the server killed and, in its place, a socket that
// takes connections and never answers; the longest post wait over 4 s (`answering`: the same with
// the server up, the anchor). The server is started again after each round. -1 when a round could
// not be set up.
std::vector<double> mainThreadWithTheServerHung(BenchDesktop &desktop, bool answering) {
  std::vector<double> figures;
  AudioOutput &output = AudioOutput::shared();
  for (int round = 0; round < kRounds; ++round) {
    if (answering) {
      figures.push_back(longestPostWait(4.0));
      continue;
    }
    std::vector<std::string> sockets = SoundServer::socketPaths();
    desktop.crashServer();
    if (sockets.size() != 1 ||
        !waitFor([&] { return output.device() == AudioOutput::Device::null; }, kRoundWait)) {
      figures.push_back(-1);
      desktop.startServerAgain();
      continue;
    }
    std::filesystem::remove(sockets[0]);
    int hung = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sockets[0].c_str());
    bool listening = hung >= 0 && ::bind(hung, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                     ::listen(hung, 8) == 0;
    figures.push_back(listening ? longestPostWait(4.0) : -1);
    if (hung >= 0)
      ::close(hung);
    std::filesystem::remove(sockets[0]);
    if (!desktop.startServerAgain())
      break;
    waitFor([&] { return output.device() == AudioOutput::Device::server; }, kRoundWait);
  }
  return figures;
}

// The server killed while a tone plays, away `away` seconds, and started again: from its start
// to the output back on it (watched from a thread of its own, since the start holds this one),
// beside the server's own first answer (the start returns once it answers: the anchor).
struct ServerBack {
  std::vector<double> answered, onIt;
};
ServerBack outputBackOnTheServer(BenchDesktop &desktop, double away) {
  ServerBack figures;
  AudioOutput &output = AudioOutput::shared();
  auto tone = std::make_shared<Tone>();
  output.addSource(tone);
  for (int round = 0; round < kRounds; ++round) {
    waitFor([&] { return output.device() == AudioOutput::Device::server; }, kRoundWait);
    desktop.crashServer();
    waitFor([&] { return output.device() == AudioOutput::Device::null; }, kRoundWait);
    waitFor([] { return false; }, away);
    std::atomic<double> onIt{0};
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done && !onIt) {
        if (output.device() == AudioOutput::Device::server)
          onIt = benchWallClock();
        sleepFor(0.001);
      }
    });
    double start = benchWallClock();
    bool started = desktop.startServerAgain();
    double answered = benchWallClock();
    if (started)
      waitFor([&] { return onIt > 0; }, kRoundWait);
    done = true;
    watch.join();
    if (!started)
      break;
    figures.answered.push_back(answered - start);
    figures.onIt.push_back(onIt > 0 ? onIt - start : -1);
  }
  output.removeSource(tone.get());
  return figures;
}

struct Path {
  const char *name;
  bool open; // the stream plays before the start
  std::vector<double> first;
  int unheard = 0, wrongState = 0;
};

} // namespace

int main(int argc, char **argv) {
  BenchOptions options = benchOptions(argc, argv, 10);
  const int rounds = std::max(1, int(options.number));
  BenchDesktop desktop;
  if (!desktop.start())
    return 1;
  BenchFolder folder;
  std::string sound = folder.path() + "/alarm.m4a";
  if (!audiotest::encodeTone(sound, "aac", 880, 2.0, 0.5)) {
    std::fprintf(stderr, "bench: the sound could not be made\n");
    return 1;
  }
  AudioOutput &output = AudioOutput::shared();
  if (!output.useSoundServer()) {
    std::fprintf(stderr, "bench: no sound server: %s\n", output.unavailableReason().c_str());
    return 1;
  }
  BenchMonitor monitor;
  if (!monitor.start(BenchDesktop::sink())) {
    std::fprintf(stderr, "bench: the sink's monitor could not be recorded\n");
    return 1;
  }
  auto keepAlive = std::make_shared<Silence>(false);
  output.addSource(keepAlive);

  Path rest{"from rest (stream corked)", false, {}}, open{"stream open (playing silence)", true, {}};
  std::printf(
      "%d rounds, each a start from rest and one with the stream open; first audio after the start:\n",
      rounds);
  for (int round = 0; round < rounds; ++round) {
    for (Path *path : round % 2 ? std::vector<Path *>{&open, &rest} : std::vector<Path *>{&rest, &open}) {
      std::shared_ptr<Silence> keeper;
      if (path->open)
        output.addSource(keeper = std::make_shared<Silence>(true));
      // Long enough for a stream that rests to cork (0.5 s of nothing heard) and for the monitor to
      // hear the 0.3 s of silence an onset needs; an open one plays steadily by then.
      sleepFor(1.2);
      if (!streamPlays(desktop, path->open, 2.0))
        ++path->wrongState;
      RunLoop::main().runPending();
      double start = benchWallClock();
      auto player = make<AudioPlayer>()->initWithContentsOfURL(sound);
      if (player)
        player->play();
      double heard = 0;
      while (!heard && benchWallClock() < start + 3) {
        sleepFor(0.01);
        heard = monitor.firstBetween(start - 0.01, start + 3);
      }
      if (heard > 0) {
        path->first.push_back(heard - start);
        std::printf("  round %2d  %-31s %7.1f ms\n", round + 1, path->name, (heard - start) * 1000);
      } else {
        ++path->unheard;
        std::printf("  round %2d  %-31s not heard\n", round + 1, path->name);
      }
      if (player)
        player->stop();
      if (keeper)
        output.removeSource(keeper.get());
      RunLoop::main().runPending();
    }
  }
  output.removeSource(keepAlive.get());
  monitor.stop();
  std::vector<double> raised = alertLevelWithTheDiskHung(desktop);
  std::string wav = folder.path() + "/tone.wav";
  audiotest::writeWav(wav, 880, 4.0, 0.3, 2);
  SinkBack anchor = soundWithTheSinkBack(desktop, wav, false, 1.0);
  SinkBack back = soundWithTheSinkBack(desktop, wav, true, 10.0);
  std::vector<double> postsAnswering = mainThreadWithTheServerHung(desktop, true);
  std::vector<double> postsHung = mainThreadWithTheServerHung(desktop, false);
  ServerBack serverBack = outputBackOnTheServer(desktop, 9.0);
  output.useNullDevice();
  desktop.stop();

  std::printf("%-31s %6s %10s %10s %10s %9s %12s\n", "", "starts", "median ms", "best ms", "worst ms",
              "unheard", "wrong state");
  for (const Path *p : {&rest, &open}) {
    double best = p->first.empty() ? 0 : *std::min_element(p->first.begin(), p->first.end());
    std::printf("%-31s %6zu %10.1f %10.1f %10.1f %9d %12d\n", p->name, p->first.size(),
                benchMedian(p->first) * 1000, best * 1000, benchMax(p->first) * 1000, p->unheard,
                p->wrongState);
  }
  const double target = 30; // ms, from rest against the stream open
  double gap = (benchMedian(rest.first) - benchMedian(open.first)) * 1000;
  std::printf("from rest minus stream open, medians: %+.1f ms (target at most %+.0f ms)\n", gap, target);
  bool met = rest.unheard == 0 && open.unheard == 0 && rest.wrongState == 0 && open.wrongState == 0 &&
             !rest.first.empty() && !open.first.empty() && gap <= target;
  if (rest.unheard || open.unheard || rest.first.empty() || open.first.empty())
    std::printf("NOT MET: every start heard\n");
  if (rest.wrongState || open.wrongState)
    std::printf("NOT MET: the stream in the state each start is of\n");
  if (gap > target)
    std::printf("NOT MET: from rest within %+.0f ms of the stream open\n", target);
  // Each figure below is -1 when it did not come within its round's wait.
  auto report = [&](const char *what, const std::vector<double> &figures, double within) {
    std::printf("%s:", what);
    bool all = !figures.empty();
    for (double f : figures) {
      if (f < 0)
        std::printf("  not within %.0f s", kRoundWait);
      else
        std::printf("  %.1f ms", f * 1000);
      all = all && f >= 0 && f <= within;
    }
    std::printf("  (target within %.0f ms)\n", within * 1000);
    if (!all)
      std::printf("NOT MET: %s within %.0f ms\n", what, within * 1000);
    return all;
  };
  met = report("the alert's level on a muted 0 % sink, the journal's disk hung", raised, 1.0) && met;
  std::printf("the only sink loaded again, until the first sound on its monitor:\n");
  bool anchored = report("  the server's own player started with the load (the anchor)", anchor.heard, kRoundWait);
  met = report("  the program, the sink 10 s away: its output back on the sink", back.onIt, 2.0) && met;
  bool heard = report("  the program, the sink 10 s away: heard", back.heard, kRoundWait);
  if (anchored) {
    double late = (benchMedian(back.heard) - benchMedian(anchor.heard)) * 1000;
    std::printf("  the program heard after the anchor, medians: %+.0f ms (target at most +300 ms)\n", late);
    met = met && heard && late <= 300;
  } else {
    // PipeWire's monitor of a null sink loaded again through its PulseAudio interface records
    // nothing of any player, the server's own too: there is nothing to hold the program to.
    std::printf("  no figure: the monitor of the sink loaded again hears not even the server's own player\n");
  }
  std::printf("the main thread, the longest a post waited to run over 4 s of posts:\n");
  report("  the server answering (the anchor)", postsAnswering, kRoundWait);
  met = report("  a socket in the server's place that never answers", postsHung, 0.1) && met;
  std::printf("the server away 9 s and started again, from its start:\n");
  report("  its first answer, with its idle suspension loaded (the anchor)", serverBack.answered, kRoundWait);
  report("  the output back on it", serverBack.onIt, kRoundWait);
  // Against the server's own answer, round by round: the output may be on it before its start
  // returns.
  std::vector<double> afterAnswer;
  for (size_t i = 0; i < serverBack.onIt.size(); ++i)
    afterAnswer.push_back(serverBack.onIt[i] < 0 ? kRoundWait + 1
                                                 : serverBack.onIt[i] - serverBack.answered[i]);
  std::printf("  the output back on it minus the server's first answer:");
  bool soon = !afterAnswer.empty();
  for (double d : afterAnswer) {
    std::printf("  %+.1f ms", d * 1000);
    soon = soon && d <= 1.0;
  }
  std::printf("  (target at most +1000 ms)\n");
  if (!soon)
    std::printf("NOT MET: the output back on the server within 1000 ms of its first answer\n");
  met = met && soon;
  return met ? 0 : 1;
}
