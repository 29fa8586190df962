/*
 * Starts the programs a bench measures, reads their output through a pipe and takes their CPU
 * time, wakeups and memory from /proc. All output passes through readSome into pending_, from
 * which the line and data readers take, so bytes read beyond one line wait for the next call. The
 * /proc figures need a running child and have to be taken before stop(). The display servers and
 * the sound recorder run on the same process class, while the desktop supplies a sound server and
 * a session bus, reached through its env(). The monitor reads its recorder on a thread of its own
 * and shares the sound times under a mutex.
 */
#include "BenchProcess.h"

#include "SecretServiceFixture.h"
#include "SoundServerFixture.h"
#include "TestChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The variables are set in the bench's own process, so this object has to exist before the
// programs that should use the folder are started. If mkdtemp fails, path_ stays empty and the
// environment is left alone.
BenchFolder::BenchFolder() {
  char tmpl[] = "/tmp/larkwave-bench-XXXXXX";
  if (!mkdtemp(tmpl))
    return;
  path_ = tmpl;
  // The programs it starts keep their units for the user's service manager and their sockets
  // here, not in the user's folders.
  std::filesystem::create_directories(path_ + "/runtime");
  ::chmod((path_ + "/runtime").c_str(), 0700);
  ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (path_ + "/runtime").c_str(), 1);
}

BenchFolder::~BenchFolder() {
  // The error_code form of remove_all reports a failure here instead of throwing out of the
  // destructor.
  std::error_code ec;
  if (!path_.empty())
    std::filesystem::remove_all(path_, ec);
}

// Anything that is neither an option nor a positive number is ignored, so "0" or "abc" leaves the
// default. The last number wins, and "--program" as the last word, with no value after it, changes
// nothing.
BenchOptions benchOptions(int argc, char **argv, double defaultNumber) {
  BenchOptions o;
  o.program = LARKWAVE_BINARY;
  o.number = defaultNumber;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--window") == 0)
      o.window = true;
    else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
      o.program = argv[++i];
    else if (std::atof(argv[i]) > 0)
      o.number = std::atof(argv[i]);
  }
  return o;
}

// Wall time suits moments that are compared between processes; the timeouts below use
// steady_clock, which a change of the system's time does not move.
double benchWallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, {4, 1, 3, 2} gives
// (2 + 3) / 2 = 2.5, and no values give 0.
double benchMedian(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double benchMax(const std::vector<double> &values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

bool BenchProcess::start(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         bool withInput, Errors errors) {
  // One object holds one child at a time; stop() has to come before another start.
  if (argv.empty() || pid_ > 0)
    return false;
  // Close-on-exec: the child keeps only the ends given as its standard streams.
  int out[2], in[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0)
    return false;
  if (withInput && pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  pid_ = test_child::start(test_child::Spec(argv)
                               .withEnvironment(test_child::environmentWith(env))
                               .withStreams(withInput ? in[0] : test_child::kNull, out[1],
                                            errors == Errors::withOutput ? out[1] : test_child::kNull));
  // The parent must drop its copies of the child's ends. With out[1] still open here, the pipe
  // would never report its end after the child exits.
  close(out[1]);
  if (withInput)
    close(in[0]);
  if (pid_ <= 0) {
    pid_ = -1;
    close(out[0]);
    if (withInput)
      close(in[1]);
    return false;
  }
  out_ = out[0];
  in_ = withInput ? in[1] : -1;
  return true;
}

// One wait of at most a second (and not past the deadline) for the child's output; what comes is
// added to pending_.
BenchProcess::Read BenchProcess::readSome(std::chrono::steady_clock::time_point end) {
  double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
  if (left <= 0)
    return Read::TimedOut;
  pollfd p{out_, POLLIN, 0};
  // The added millisecond keeps a short remainder from becoming a zero wait that spins: 0.0004 s
  // left gives int(0.4) + 1 = 1 ms.
  int r = poll(&p, 1, int(std::min(left, 1.0) * 1000) + 1);
  // A signal that interrupts the wait counts as Nothing, so callers loop and work out the time
  // left anew. Other poll errors are given as TimedOut, which ends their loops.
  if (r < 0 && errno != EINTR)
    return Read::TimedOut;
  if (r <= 0)
    return Read::Nothing;
  char buf[4096];
  ssize_t n = ::read(out_, buf, sizeof buf);
  if (n <= 0)
    return Read::Ended;
  pending_.append(buf, size_t(n));
  return Read::Some;
}

// Lines already in pending_ are handed out first, without a look at the deadline. arrivedAt is set
// only by a read: after "a\nb\n" arrives at once, the call returning "b" leaves the caller's value
// as it was.
bool BenchProcess::readLine(std::string &line, double &arrivedAt, double timeoutSeconds) {
  auto end =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return true;
    }
    if (out_ < 0)
      return false;
    Read got = readSome(end);
    if (got == Read::TimedOut)
      return false;
    if (got == Read::Nothing)
      continue;
    arrivedAt = benchWallClock();
    if (got == Read::Ended) {
      close(out_);
      out_ = -1;
      // Text after the last newline still counts as a line when the output ends. The next call
      // finds pending_ empty and out_ closed and answers false.
      if (!pending_.empty()) {
        line = pending_;
        pending_.clear();
        return true;
      }
      return false;
    }
  }
}

// Bytes left over from an earlier read count as output, so this can return at once without
// touching the pipe.
bool BenchProcess::waitForOutput(double timeoutSeconds) {
  if (!pending_.empty())
    return true;
  auto end =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
  while (out_ >= 0) {
    Read got = readSome(end);
    if (got == Read::Some)
      return true;
    if (got != Read::Nothing)
      return false;
  }
  return false;
}

bool BenchProcess::readData(std::string &data, double &arrivedAt, double timeoutSeconds) {
  if (!waitForOutput(timeoutSeconds))
    return false;
  // This is the time of the hand-over, so bytes that were already waiting in pending_ get the
  // present time.
  arrivedAt = benchWallClock();
  // The swap hands over the whole buffer without copying; clear() then drops what the caller's
  // string held before.
  data.swap(pending_);
  pending_.clear();
  return true;
}

bool BenchProcess::waitForLine(const std::string &text, double timeoutSeconds, double *arrivedAt) {
  auto end =
      std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
  std::string line;
  double at = 0;
  for (;;) {
    // One deadline covers all the lines: with 5 s given and 2 s spent on other lines, the next
    // readLine gets 3 s. Lines that do not match are consumed.
    double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || !readLine(line, at, left))
      return false;
    if (line.find(text) != std::string::npos) {
      if (arrivedAt)
        *arrivedAt = at;
      return true;
    }
  }
}

void BenchProcess::write(const std::string &text) {
  if (in_ < 0)
    return;
  size_t at = 0;
  while (at < text.size()) {
    // The :: is needed, as a plain write would name this method. A pipe may take only part of the
    // text, hence the loop.
    ssize_t n = ::write(in_, text.data() + at, text.size() - at);
    if (n <= 0)
      return;
    at += size_t(n);
  }
}

std::vector<std::string> procStatFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces: the fields count from after its closing parenthesis.
  size_t close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos || close + 2 > text.size())
    return fields;
  // For "1234 (my prog) S 1 ..." the text from close + 2 starts at "S", so fields[0] is the state.
  // A process that is gone gives an empty list.
  std::istringstream in2(text.substr(close + 2));
  for (std::string f; in2 >> f;)
    fields.push_back(f);
  return fields;
}

double BenchProcess::cpuSeconds() const {
  if (pid_ <= 0)
    return 0;
  auto fields = procStatFields(pid_); // from the state on: utime and stime are the 12th and 13th
  if (fields.size() < 13)
    return 0;
  // Both fields count clock ticks: 250 + 50 ticks at 100 a second make 3 s. Threads that have
  // already ended are included.
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

namespace {
// The scheduler's count of each thread of a process still running, in seconds.
double cpuSecondsOfThreads(pid_t pid) {
  if (pid <= 0)
    return 0;
  double total = 0;
  std::error_code ec;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    // The first number in schedstat is the time spent on a CPU, in nanoseconds.
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns)
      total += double(ns) / 1e9;
  }
  return total;
}
} // namespace

// Finer than the ticks of cpuSeconds(), but the time of a thread that has ended drops out of the
// sum.
double BenchProcess::cpuSecondsOfLiveThreads() const { return cpuSecondsOfThreads(pid_); }

long BenchProcess::statusField(const char *name) const {
  if (pid_ <= 0)
    return 0;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // The colon keeps a name from matching a longer one that begins with it. From "VmRSS:   5120 kB"
  // atol skips the blanks, stops at the unit and gives 5120.
  std::string key = std::string(name) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0)
      return std::atol(line.c_str() + key.size());
  return 0;
}

namespace {
long wakeupsOfThreads(pid_t pid) {
  if (pid <= 0)
    return 0;
  long total = 0;
  std::error_code ec;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    std::string line;
    // A voluntary switch is a thread giving up the CPU to wait, so the count stands for its
    // wakeups. Matching at the line's start leaves out the "nonvoluntary" line; 24 is the length
    // of the key.
    while (std::getline(in, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        total += std::atol(line.c_str() + 24);
  }
  return total;
}
} // namespace

long BenchProcess::wakeups() const { return wakeupsOfThreads(pid_); }

BenchProcess::ThreadCounts BenchProcess::threadCounts() const {
  ThreadCounts counts;
  if (pid_ <= 0)
    return counts;
  std::error_code ec;
  for (const auto &task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
    std::ifstream stat(task.path() / "schedstat");
    unsigned long long ns = 0;
    // A thread can end between the listing and this read; it is then left out.
    if (!(stat >> ns))
      continue;
    long switches = 0;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        switches = std::atol(line.c_str() + 24);
    counts.byThread[std::atol(task.path().filename().c_str())] = {double(ns) / 1e9, switches};
  }
  return counts;
}

BenchProcess::Since BenchProcess::since(const ThreadCounts &before) const {
  Since s;
  // Comparing thread by thread keeps ended threads from pulling the result down. With 1.0 s and
  // 2.0 s before, the second thread gone, the first now at 1.5 s and a new one at 0.2 s, this
  // gives 0.7 s; subtracting totals would give -1.3 s.
  for (const auto &[tid, now] : threadCounts().byThread) {
    auto was = before.byThread.find(tid);
    s.cpuSeconds += now.first - (was == before.byThread.end() ? 0 : was->second.first);
    s.wakeups += now.second - (was == before.byThread.end() ? 0 : was->second.second);
  }
  return s;
}

// VmRSS is the memory resident now, VmHWM the highest it has been.
long BenchProcess::rssKiB() const { return statusField("VmRSS"); }
long BenchProcess::peakRSSKiB() const { return statusField("VmHWM"); }

void BenchProcess::signal(int sig) {
  // The check matters: kill with 0 or -1 would signal the whole process group or every process it
  // may reach.
  if (pid_ > 0)
    kill(pid_, sig);
}

// Closes the child's input, asks it to end with SIGTERM, and sends SIGKILL once the grace time is
// over. Returns the raw wait status, to be read with WIFEXITED and the like, or 0 when there was
// no child. The object can then be started again.
int BenchProcess::stop(double graceSeconds) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  int status = 0;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(graceSeconds);
    for (;;) {
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || r < 0)
        break;
      if (std::chrono::steady_clock::now() >= end) {
        kill(pid_, SIGKILL);
        // Waits without WNOHANG, so the killed child is reaped and leaves no zombie.
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20000);
    }
    pid_ = -1;
  }
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
  pending_.clear();
  return status;
}

bool BenchXvfb::start(const std::string &screen) {
  // Xvfb writes its display number on the descriptor given to -displayfd once it is ready.
  if (!server_.start(
          {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}))
    return false;
  std::string line;
  double at = 0;
  // Lines that are not all digits are skipped. The 10 seconds apply to each line anew, not to the
  // whole wait.
  while (server_.readLine(line, at, 10)) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      display_ = std::atoi(line.c_str());
      return true;
    }
  }
  server_.stop();
  return false;
}

void BenchXvfb::stop() {
  server_.stop();
  display_ = -1;
}

bool BenchWeston::start(const std::string &xDisplayEnv, const std::string &shell, int width, int height,
                        int blankAfter) {
  char tmpl[] = "/tmp/larkwave-bench-weston-XXXXXX";
  if (!mkdtemp(tmpl))
    return false;
  dir_ = tmpl;
  // The folder is also the server's XDG_RUNTIME_DIR, so the fixed socket name cannot clash with
  // that of another compositor.
  socket_ = dir_ + "/wayland-bench";
  std::string config = "--no-config";
  if (blankAfter > 0) {
    config = "--config=" + dir_ + "/weston.ini";
    std::ofstream(dir_ + "/weston.ini") << "[shell]\nlocking=false\n";
  }
  if (!server_.start({"/usr/bin/weston", "--socket=wayland-bench", config,
                      "--idle-time=" + std::to_string(blankAfter),
                      "--backend=x11-backend.so", "--use-pixman", "--shell=" + shell,
                      "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                      "--log=" + dir_ + "/weston.log"},
                     {xDisplayEnv, "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR=" + dir_}, false,
                     BenchProcess::Errors::discarded)) {
    stop();
    return false;
  }
  // Ready once its socket is there.
  for (int i = 0; i < 300; ++i) {
    if (access(socket_.c_str(), F_OK) == 0)
      return true;
    usleep(50000);
  }
  stop();
  return false;
}

void BenchWeston::stop() {
  // The server goes first, as its socket and log lie in the folder removed next.
  server_.stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

struct BenchDesktop::Parts {
  SoundServerFixture server;
  SecretServiceFixture bus;
  std::string bin; // the stand-in service manager's folder
};

BenchDesktop::BenchDesktop() : p_(new Parts) {}

BenchDesktop::~BenchDesktop() {
  // stop() works through p_, so it has to run before the delete.
  stop();
  delete p_;
}

// A step that fails leaves the earlier ones running; stop() or the destructor ends them. Any value
// of the variable other than "pipewire" selects PulseAudio.
bool BenchDesktop::start() {
  const char *kind = std::getenv("LARKWAVE_BENCH_SOUND_SERVER");
  p_->server.setKind(kind && std::string(kind) == "pipewire" ? SoundServerFixture::Kind::pipewire
                                                             : SoundServerFixture::Kind::pulseaudio);
  std::fprintf(stderr, "bench: the sound server is %s\n", SoundServerFixture::kindName(p_->server.kind()));
  if (!p_->server.start()) {
    std::fprintf(stderr, "bench: no sound server: %s\n", p_->server.error().c_str());
    return false;
  }
  if (!p_->server.suspendWhenIdle()) {
    std::fprintf(stderr, "bench: the sound server did not load module-suspend-on-idle\n");
    return false;
  }
  if (!p_->bus.startBus()) {
    std::fprintf(stderr, "bench: no session bus: %s\n", p_->bus.error().c_str());
    return false;
  }
  char tmpl[] = "/tmp/larkwave-bench-bin-XXXXXX";
  if (!mkdtemp(tmpl))
    return false;
  p_->bin = tmpl;
  // This systemctl does nothing and reports success. env() puts its folder first in PATH, so a
  // program started with it finds this one before the system's.
  std::ofstream(p_->bin + "/systemctl") << "#!/bin/sh\nexit 0\n";
  ::chmod((p_->bin + "/systemctl").c_str(), 0755);
  return true;
}

void BenchDesktop::stop() {
  p_->bus.stop();
  p_->server.stop();
  if (!p_->bin.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(p_->bin, ec);
    p_->bin.clear();
  }
}

void BenchDesktop::crashServer() { p_->server.crash(); }

bool BenchDesktop::startServerAgain() {
  if (!p_->server.start()) {
    std::fprintf(stderr, "bench: the sound server did not start again: %s\n", p_->server.error().c_str());
    return false;
  }
  // A module loaded into the crashed server went with it, so it is asked for again.
  if (!p_->server.suspendWhenIdle()) {
    std::fprintf(stderr, "bench: the sound server did not load module-suspend-on-idle\n");
    return false;
  }
  return true;
}

// Needs start() first, which sets up the bus address and the folder.
std::vector<std::string> BenchDesktop::env() const {
  const char *path = std::getenv("PATH");
  return {"DBUS_SESSION_BUS_ADDRESS=" + p_->bus.address(),
          "PATH=" + p_->bin + ":" + (path ? path : "/usr/bin:/bin")};
}

double BenchDesktop::serverCPUSeconds() const {
  double sum = 0;
  for (pid_t pid : p_->server.pids())
    sum += cpuSecondsOfThreads(pid);
  return sum;
}

long BenchDesktop::serverWakeups() const {
  long sum = 0;
  for (pid_t pid : p_->server.pids())
    sum += wakeupsOfThreads(pid);
  return sum;
}

double BenchDesktop::sinkLatencyMs() const {
  auto out = p_->server.pactl("list sinks");
  // Takes the first sink listed. 1234 usec becomes 1.234 ms; -1 means that pactl gave no answer or
  // no latency.
  size_t at = out ? out->find("Latency:") : std::string::npos;
  if (at == std::string::npos)
    return -1;
  // "Latency: 1234 usec, configured 5678 usec"
  return std::atof(out->c_str() + at + 8) / 1000;
}

std::string BenchDesktop::sinkState() const { return p_->server.sinkState(); }

int BenchDesktop::playingStreams() const {
  auto out = p_->server.pactl("list sink-inputs");
  int n = 0;
  // A paused stream is listed as "Corked: yes" and is not counted.
  for (size_t at = 0; out && (at = out->find("Corked: no", at)) != std::string::npos; ++at)
    ++n;
  return n;
}

const char *BenchDesktop::sink() { return SoundServerFixture::kSink; }

std::optional<std::string> BenchDesktop::pactl(const std::string &args) const {
  return p_->server.pactl(args);
}

double BenchDesktop::sinkVolume() const { return p_->server.sinkVolume(); }

bool BenchDesktop::sinkMuted() const { return p_->server.sinkMuted(); }

bool BenchMonitor::start(const std::string &sink) {
  // A sink's monitor source carries what the sink plays, so this records the output without a
  // microphone.
  if (!parec_.start({"/usr/bin/parec", "--raw", "--format=float32le", "--rate=44100", "--channels=1",
                     "--latency-msec=5", "-d", sink + ".monitor"},
                    {}, false, BenchProcess::Errors::discarded))
    return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void BenchMonitor::stop() {
  // The order matters: run() reads from parec_, so the thread has to see done_ and be joined
  // before parec_.stop() closes the pipe and clears the buffer.
  done_ = true;
  if (thread_.joinable())
    thread_.join();
  parec_.stop();
}

double BenchMonitor::firstSound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstSound_;
}

double BenchMonitor::firstBetween(double from, double to) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The range includes from but not to, so neighbouring ranges never claim the same onset. 0 means
  // none was found.
  for (double t : onsets_)
    if (t >= from && t < to)
      return t;
  return 0;
}

void BenchMonitor::run() {
  constexpr double kRate = 44100;
  constexpr float kFloor = 1e-7f;
  std::string data, carry;
  long quiet = 0;
  double at = 0;
  while (!done_) {
    // The short timeout lets the loop look at done_ even while no data comes.
    if (!parec_.readData(data, at, 0.2))
      continue;
    carry += data;
    // A read may end inside a sample: 4098 bytes give 1024 floats, and the 2 bytes left stay in
    // carry for the next round.
    size_t n = carry.size() / sizeof(float);
    std::vector<float> samples(n);
    std::memcpy(samples.data(), carry.data(), n * sizeof(float));
    carry.erase(0, n * sizeof(float));
    for (size_t i = 0; i < n; ++i) {
      if (std::fabs(samples[i]) <= kFloor) {
        ++quiet;
        continue;
      }
      // An onset needs 0.3 s of quiet before it, 13230 samples, so short gaps in the music do not
      // count. quiet runs on across reads. The very first sound is noted in firstSound_ even
      // without that quiet.
      if (quiet >= long(0.3 * kRate) || firstSound_ == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        // at belongs to the end of the block, so sample i lies (n - i) / kRate before it: the
        // first of 4410 samples is 0.1 s earlier.
        if (quiet >= long(0.3 * kRate))
          onsets_.push_back(at - double(n - i) / kRate);
        if (firstSound_ == 0)
          firstSound_ = at - double(n - i) / kRate;
      }
      quiet = 0;
    }
  }
}
