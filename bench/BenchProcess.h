// What the benchmarks need to run the whole program (or a tool beside it) as a user would: a
// child process whose standard output and error come back as lines, each with the moment it
// arrived on the system clock; its CPU time and memory read from /proc; and a virtual X server
// for the runs in a window.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

class BenchProcess {
public:
  BenchProcess() = default;
  ~BenchProcess() { stop(); }
  BenchProcess(const BenchProcess &) = delete;
  BenchProcess &operator=(const BenchProcess &) = delete;

  // Starts argv[0] (a path) with the environment plus `env` ("KEY=VALUE" entries, replacing
  // ones of the same name; a bare "KEY" removes it). It ends with the benchmark's process. Standard input is
  // a pipe when withInput, else /dev/null; standard output and error share one pipe, unless errors go to
  // /dev/null (a tool whose output is data, which its messages must not mix with).
  enum class Errors { withOutput, discarded };
  bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
             bool withInput = false, Errors errors = Errors::withOutput);
  pid_t pid() const { return pid_; }
  bool isRunning() const { return pid_ > 0; }

  // The next line it printed, with its arrival in seconds since 1970 (system clock). False
  // when none came within timeoutSeconds or the output has ended.
  bool readLine(std::string &line, double &arrivedAt, double timeoutSeconds);
  // Waits for any output at all (bytes, not a line: a tool writing data); false on time-out or
  // end. What came stays for readLine.
  bool waitForOutput(double timeoutSeconds);
  // What it wrote since the last read (bytes: a tool writing data), with the moment the last of
  // it arrived; false when nothing came within timeoutSeconds or the output has ended.
  bool readData(std::string &data, double &arrivedAt, double timeoutSeconds);
  // Reads lines until one contains `text`; false on time-out or end.
  bool waitForLine(const std::string &text, double timeoutSeconds, double *arrivedAt = nullptr);
  // Writes to its standard input (started withInput).
  void write(const std::string &text);

  // User plus system CPU seconds of the process so far (its threads, not its children), in
  // clock ticks (10 ms).
  double cpuSeconds() const;
  // The same to the nanosecond, from the scheduler's count of each thread still running (a
  // thread that ended is not counted: for an idle program, whose threads stay).
  double cpuSecondsOfLiveThreads() const;
  // How often its threads still running went to sleep so far (the scheduler's voluntary
  // switches): each is a wake-up later.
  long wakeups() const;
  // Each running thread's scheduler counts: CPU seconds (to the nanosecond) and voluntary
  // switches, by thread id.
  struct ThreadCounts {
    std::map<long, std::pair<double, long>> byThread;
  };
  ThreadCounts threadCounts() const;
  // CPU seconds and wake-ups since `before`, over the threads running now: a thread that ended
  // meanwhile drops out rather than taking its earlier counts off the sum (a program whose
  // start-up workers end after a while), and one that began counts whole.
  struct Since {
    double cpuSeconds = 0;
    long wakeups = 0;
  };
  Since since(const ThreadCounts &before) const;
  // Resident memory now and its peak, in KiB (VmRSS, VmHWM).
  long rssKiB() const;
  long peakRSSKiB() const;

  // Sends a signal (the output can still be read afterwards).
  void signal(int sig);
  // SIGTERM, then SIGKILL after `graceSeconds`; waits for it. Returns the exit status.
  int stop(double graceSeconds = 5);

private:
  enum class Read { Some, Nothing, Ended, TimedOut };
  Read readSome(std::chrono::steady_clock::time_point end);
  long statusField(const char *name) const;
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string pending_;
};

// A virtual X server on a free display number, for the runs in a window.
class BenchXvfb {
public:
  ~BenchXvfb() { stop(); }
  // Starts Xvfb with one screen of that size; false when it is missing or does not come up.
  bool start(const std::string &screen = "800x1000x24");
  // "DISPLAY=:N" for BenchProcess::start.
  std::string displayEnv() const { return "DISPLAY=:" + std::to_string(display_); }
  void stop();

private:
  BenchProcess server_;
  int display_ = -1;
};

// weston on a virtual X server (its x11 back end, which gives it a seat: the X server's keyboard
// and pointer), drawing in software, its socket in a runtime folder of its own; for the runs on a
// Wayland desktop.
class BenchWeston {
public:
  ~BenchWeston() { stop(); }
  // Starts weston with that shell ("desktop-shell.so", "kiosk-shell.so") and an output of that
  // size on the X server that xDisplayEnv ("DISPLAY=:N") names; false when it is missing or does
  // not come up. With blankAfter, the desktop blanks after that many seconds without input (the
  // desktop shell's screen saver, without its lock), and its windows are asked for no frame.
  bool start(const std::string &xDisplayEnv, const std::string &shell, int width, int height,
             int blankAfter = 0);
  // For BenchProcess::start: the compositor's socket by its path, and no X display.
  std::vector<std::string> displayEnv() const { return {"DISPLAY", "WAYLAND_DISPLAY=" + socket_}; }
  void stop();

private:
  BenchProcess server_;
  std::string dir_, socket_;
};

// A fresh folder under /tmp for one run's home and files, removed with everything in it. From
// its making on, the user's configuration and runtime folders (XDG_CONFIG_HOME, XDG_RUNTIME_DIR)
// of the programs the benchmark starts lie inside it.
class BenchFolder {
public:
  BenchFolder();
  ~BenchFolder();
  BenchFolder(const BenchFolder &) = delete;
  BenchFolder &operator=(const BenchFolder &) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }

private:
  std::string path_;
};

// The command line every benchmark takes: [--window] [--program PATH] [NUMBER].
struct BenchOptions {
  bool window = false;
  std::string program; // the larkwave to run (default: the one built beside the benchmark)
  double number = 0;   // the benchmark's own count or seconds (default: its own)
};
BenchOptions benchOptions(int argc, char **argv, double defaultNumber);

// Seconds since 1970 on the system clock.
// The fields of /proc/PID/stat after the command's name, from the state on; empty once it is gone.
std::vector<std::string> procStatFields(pid_t pid);
double benchWallClock();
// Median and largest of some values (0 for none).
double benchMedian(std::vector<double> values);
double benchMax(const std::vector<double> &values);

// A desktop's session of the benchmark's own, as the tests have them: a private PulseAudio (one
// null sink, the default, suspended after a second without a playing stream), or with
// LARKWAVE_BENCH_SOUND_SERVER=pipewire a private PipeWire (pipewire, wireplumber and
// pipewire-pulse; the sink suspended as WirePlumber suspends it, after 5 s; the server's load is
// the three's), and a private session bus. While it runs, the programs the benchmark starts find the sound server (PULSE_SERVER
// is set in this process); env() adds the bus and a service manager's command that does nothing.
class BenchDesktop {
public:
  BenchDesktop();
  ~BenchDesktop();
  BenchDesktop(const BenchDesktop &) = delete;
  BenchDesktop &operator=(const BenchDesktop &) = delete;
  // False, with the reason on standard error, when the server or the bus does not start.
  bool start();
  void stop();
  // The sound server dies at once, as in a crash; started again, it listens on the same socket
  // (false, with the reason on standard error, when it does not come up). Its idle suspension is
  // loaded again too.
  void crashServer();
  bool startServerAgain();
  std::vector<std::string> env() const;
  // The sound server's CPU seconds so far (its threads, to the nanosecond), and how often its
  // threads went to sleep so far (each a wake-up later).
  double serverCPUSeconds() const;
  long serverWakeups() const;
  // The sink's latency now, in milliseconds, as the server reports it (-1 when unknown).
  double sinkLatencyMs() const;
  // The sink's state ("RUNNING", "IDLE", "SUSPENDED") and the streams playing on it (not corked).
  std::string sinkState() const;
  int playingStreams() const;
  static const char *sink();
  // pactl on the server with these arguments: its standard output, or nothing when it failed.
  std::optional<std::string> pactl(const std::string &args) const;
  // The sink's volume as the desktop shows it (100 % is 1) and its mute.
  double sinkVolume() const;
  bool sinkMuted() const;

private:
  struct Parts;
  Parts *p_;
};

// A sink's monitor, recorded (parec) on a thread of its own: the moments a sound begins after at
// least 0.3 s of digital silence (a stream at rest, or playing silence, reads as zeros), each
// placed before its chunk's arrival by the samples after it.
class BenchMonitor {
public:
  ~BenchMonitor() { stop(); }
  bool start(const std::string &sink);
  void stop();
  // The first onset in [from, to), 0 when there is none.
  double firstBetween(double from, double to) const;
  // The moment of the first sound recorded (silence before it or not), 0 before any.
  double firstSound() const;

private:
  void run();
  BenchProcess parec_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  mutable std::mutex mutex_;
  std::vector<double> onsets_;
  double firstSound_ = 0;
};
