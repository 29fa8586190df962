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
#include "AudioTestKit.h"
#include "BenchProcess.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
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
  return met ? 0 : 1;
}
