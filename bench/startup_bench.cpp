// Start-up on an existing home: the time from the program's exec to its console's first answer,
// as someone who types a command into a program they just started meets it. A first run makes
// the home (the first-run download included) and ends; then the program is started RUNS times
// headless with its console, the command `time` already waiting on its input, and each start's
// time is the arrival of the answer's closing "ok". Prints every start, the median and the
// spread beside the target (0.12 s); exits 1 when the median misses it.
//
//   bench_startup [RUNS] [--program PATH]
//     RUNS starts (default 9); --program: another build
#include "BenchProcess.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  BenchOptions options = benchOptions(argc, argv, 9);
  const int runs = int(options.number);
  BenchFolder folder;
  if (!folder.ok())
    return 1;
  const std::vector<std::string> common = {options.program, "--headless", "--home", folder.path() + "/home",
                                           "--bundle", LARKWAVE_BUNDLE_DIR};
  const std::vector<std::string> env = {"LARKWAVE_AUDIO=null"};
  {
    // The home, as the first launch leaves it.
    BenchProcess first;
    std::vector<std::string> args = common;
    args.push_back("--console");
    bool made = first.start(args, {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1"}, true) &&
                first.waitForLine("CUpdateViewController didCheckUpdate", 60);
    first.write("quit\n");
    first.waitForLine("no such line", 10);
    first.stop();
    if (!made) {
      std::fprintf(stderr, "bench: the first run did not finish its first-run download\n");
      return 1;
    }
  }
  std::vector<double> starts;
  for (int i = 0; i < runs; ++i) {
    BenchProcess p;
    std::vector<std::string> args = common;
    args.push_back("--console");
    double t0 = benchWallClock();
    if (!p.start(args, env, true))
      return 1;
    p.write("time\n");
    double at = 0;
    if (!p.waitForLine("ok", 30, &at)) {
      std::fprintf(stderr, "bench: start %d gave no answer\n", i + 1);
      return 1;
    }
    starts.push_back(at - t0);
    p.write("quit\n");
    p.waitForLine("no such line", 10);
    p.stop();
  }
  const double kTarget = 0.12;
  std::printf("start on an existing home, exec to the console's first answer (%d starts):\n ", runs);
  for (double s : starts)
    std::printf(" %.3f", s);
  double lowest = *std::min_element(starts.begin(), starts.end());
  double median = benchMedian(starts);
  std::printf("\n  median %.3f s (spread %.3f-%.3f), target %.2f s\n", median, lowest, benchMax(starts), kTarget);
  if (median > kTarget)
    std::printf("  NOT MET: the median start within %.2f s\n", kTarget);
  return median <= kTarget ? 0 : 1;
}
