/*
 * Runs a sound server for tests, either PulseAudio or PipeWire with its PulseAudio side, in a
 * temporary folder, and plays, records and inspects sound on it. start() writes the configuration,
 * launches the daemons and points this process's PULSE_SERVER at the new socket, which pactl,
 * parec, pacat and paplay then inherit. crash() kills only the process clients talk to and keeps
 * the folder, so the next start() resumes there. stop() ends everything, puts the environment back
 * and removes the folder. The queries read the text that pactl prints.
 */
#include "SoundServerFixture.h"
#include "TestChild.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Collects all of the command's standard output. *status gets pclose()'s wait status, which is 0
// only after a normal exit with code 0, or -1 when the command could not be run.
std::string run(const std::string &command, int *status) {
  std::string out;
  FILE *p = popen(command.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  *status = pclose(p);
  return out;
}
} // namespace

SoundServerFixture::~SoundServerFixture() { stop(); }

bool SoundServerFixture::start() {
  if (pid_ > 0)
    return true;
  bool again = !dir_.empty(); // after crash(): the same folder, socket and sinks
  if (!again) {
    char tmpl[] = "/tmp/lw-sound.XXXXXX";
    if (!mkdtemp(tmpl)) {
      error_ = "no temporary folder";
      return false;
    }
    dir_ = tmpl;
  }
  // Folders that exist already are left as they are, so this also suits a restart.
  for (const char *sub : {"/home", "/run", "/run/pulse", "/state", "/config"})
    std::filesystem::create_directories(dir_ + sub);
  // The configurations below and PULSE_SERVER all name this path and have to agree.
  std::string socket = dir_ + "/run/pulse/native";
  std::string log = dir_ + "/server.log";
  // Everything the child needs is made before the fork.
  std::vector<std::string> env = {
      "HOME=" + dir_ + "/home",
      "XDG_RUNTIME_DIR=" + dir_ + "/run",
      "XDG_CONFIG_HOME=" + dir_ + "/config",
      "XDG_STATE_HOME=" + dir_ + "/state",
      "PULSE_RUNTIME_PATH=" + dir_ + "/run/pulse",
      "PULSE_STATE_PATH=" + dir_ + "/state",
      "PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + (kind_ == Kind::pipewire ? "/bus" : "/no-bus"),
      "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  if (kind_ == Kind::pipewire) {
    if (!startPipeWire(env, again))
      return false;
  } else {
    std::string conf = dir_ + "/server.pa";
    {
      std::ofstream out(conf);
      // The inner block closes the file, and so writes it out, before the server is started on it.
      out << "load-module module-null-sink sink_name=" << kSink
          << " sink_properties=device.description=Test\n"
          << "set-default-sink " << kSink << "\n"
          << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n";
    }
    if (flatVolumes_) {
      // The daemon reads its own configuration from the home's, not XDG_CONFIG_HOME.
      std::filesystem::create_directories(dir_ + "/home/.config/pulse");
      std::ofstream(dir_ + "/home/.config/pulse/daemon.conf") << "flat-volumes = yes\n";
    }
    // -n skips the default script, so the modules listed in `conf` are the ones loaded. Without
    // --exit-idle-time=-1 the server could end while no client is connected, and --daemonize=no
    // keeps it the process that pid_ names.
    std::vector<std::string> args = {"pulseaudio",
                                     "--system=no",
                                     "--daemonize=no",
                                     "-n",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "--use-pid-file=no",
                                     "--realtime=no",
                                     "--high-priority=no",
                                     "--disable-shm=yes", // memory the test machine may not share
                                     "--log-target=stderr",
                                     "-F",
                                     conf};
    std::string why;
    pid_ = test_child::start(test_child::Spec(args).withEnvironment(env).logTo(log).inFolder(dir_), &why);
    if (pid_ <= 0) {
      pid_ = -1;
      error_ = "pulseaudio did not start: " + why;
      return false;
    }
  }
  // Saved at the first start only: on a restart the variable already holds this fixture's socket,
  // and stop() would put that back instead of the user's value.
  if (const char *old = std::getenv("PULSE_SERVER"); old && !again)
    oldServer_ = old;
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  if (kind_ == Kind::pipewire)
    setenv("PIPEWIRE_RUNTIME_DIR", (dir_ + "/run").c_str(), 1); // for PipeWire's own clients here
  // waitForAnswer() has already set error_ and cleaned up when it fails.
  if (!waitForAnswer(log, kind_ == Kind::pipewire ? "pipewire-pulse" : "pulseaudio"))
    return false;
  if (kind_ == Kind::pipewire) {
    // The sink pipewire-pulse loads at its start, once WirePlumber has made it the default.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The sink may not exist yet when it is asked for, so the result of set-default-sink is
    // ignored and the next pass's "info" decides. Failing that, the last "info" goes into the
    // error.
    for (;;) {
      auto info = pactl("info");
      if (info && info->find(std::string("Default Sink: ") + kSink) != std::string::npos)
        break;
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "PipeWire made no default sink " + std::string(kSink) + ": " + info.value_or("");
        stop();
        return false;
      }
      pactl(std::string("set-default-sink ") + kSink);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return true;
}

// Starts the daemons in the order they need each other: bus, PipeWire, session manager, then the
// PulseAudio side. After crash() the first three still run and are skipped, so only the last one
// is started anew. A failing step has already called stop(), so a plain return is enough.
bool SoundServerFixture::startPipeWire(const std::vector<std::string> &env, bool again) {
  std::string why;
  // Takes the pid by reference so that the member is set at once and stop() can find the process.
  auto started = [&](pid_t &pid, std::vector<std::string> args, const std::string &log) {
    // Copied first, because the next statement moves args away.
    const std::string name = args.front();
    pid = test_child::start(test_child::Spec(std::move(args)).withEnvironment(env).logTo(log).inFolder(dir_),
                            &why);
    if (pid > 0)
      return true;
    pid = -1;
    error_ = name + " did not start: " + why;
    stop();
    return false;
  };
  // The socket's file is the sign that a daemon is ready for the next one to connect.
  auto appeared = [&](const std::string &path, const char *what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path)) {
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = std::string(what) + " made no socket " + path;
        stop();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  // These files outlive crash(), so a restart finds them in place.
  if (!again) {
    // The session manager makes no devices of the machine's (no sound card, camera or Bluetooth
    // is touched): the only sink is the null sink pipewire-pulse loads, the only source PipeWire's
    // own null one.
    std::filesystem::create_directories(dir_ + "/config/wireplumber/main.lua.d");
    std::filesystem::create_directories(dir_ + "/config/wireplumber/bluetooth.lua.d");
    std::filesystem::create_directories(dir_ + "/config/pipewire/pipewire.conf.d");
    // A capture device, as a desktop's microphone: a filter that works on what it records beside
    // what it plays (an echo canceller) plays nothing on without one.
    std::ofstream(dir_ + "/config/pipewire/pipewire.conf.d/50-microphone.conf")
        << "context.objects = [\n"
           "  { factory = adapter args = { factory.name = support.null-audio-sink node.name = "
        << kSource
        << " node.description = Microphone media.class = Audio/Source/Virtual audio.channels = 2 "
           "audio.position = \"FL,FR\" } }\n"
           "]\n";
    // The list loads metadata, access rules, defaults and two scripts, but no device monitor.
    // suspend-node.lua is what suspends idle sinks here, and suspendWhenIdle() counts on it.
    std::ofstream(dir_ + "/config/wireplumber/main.lua.d/90-enable-all.lua")
        << "load_module(\"metadata\")\ndefault_access.enable()\ndevice_defaults.enable()\n"
           "stream_defaults.enable()\nload_script(\"intended-roles.lua\")\nload_script(\"suspend-node.lua\")"
           "\n";
    std::ofstream(dir_ + "/config/wireplumber/bluetooth.lua.d/50-bluez-config.lua")
        << "bluez_monitor.enabled = false\n";
    // pipewire-pulse as the system's configuration has it, less the stand-in sink it makes when
    // there is none (the only sink gone is a server without a sink, as on PulseAudio).
    std::ofstream(dir_ + "/config/pipewire/pipewire-pulse.conf")
        << "context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = "
           "support/libspa-support }\n"
           "context.modules = [\n"
           "  { name = libpipewire-module-protocol-native }\n"
           "  { name = libpipewire-module-client-node }\n"
           "  { name = libpipewire-module-adapter }\n"
           "  { name = libpipewire-module-metadata }\n"
           "  { name = libpipewire-module-protocol-pulse args = { } }\n"
           "]\n"
           "pulse.cmd = [\n"
           "  { cmd = \"load-module\" args = \"module-null-sink sink_name="
        << kSink
        << " sink_properties=device.description=Test\" flags = [ ] }\n"
           "]\n"
           "pulse.properties = {\n"
           "  server.address = [ \"unix:"
        << dir_
        << "/run/pulse/native\" ]\n"
           "  vm.overrides = { pulse.min.quantum = 1024/48000 }\n"
           "}\n";
  }
  if (bus_ <= 0 && !started(bus_,
                            {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + dir_ + "/bus"},
                            dir_ + "/bus.log"))
    return false;
  // On a restart the file is already there and this passes at once.
  if (!appeared(dir_ + "/bus", "dbus-daemon"))
    return false;
  if (pipewire_ <= 0) {
    // The session manager and the PulseAudio side are clients of this socket, so it must exist
    // before they start.
    if (!started(pipewire_, {"pipewire"}, dir_ + "/pipewire.log") ||
        !appeared(dir_ + "/run/pipewire-0", "pipewire"))
      return false;
  }
  // Nothing is waited for here; start() later sees the manager's work when the default sink
  // appears.
  if (wireplumber_ <= 0 && !started(wireplumber_, {"wireplumber"}, dir_ + "/wireplumber.log"))
    return false;
  // With an error code, a missing file, as on the first start, doesn't throw.
  std::error_code ec;
  std::filesystem::remove(dir_ + "/run/pulse/native", ec); // a killed one's
  // pid_ stands for pipewire-pulse rather than pipewire, so waitForAnswer() and crash() act on the
  // process that sound clients connect to.
  return started(pid_, {"pipewire-pulse"}, dir_ + "/server.log");
}

// Polls until `pactl info` succeeds, which takes a server that accepts clients. Every failure ends
// in stop(), so the caller has nothing to clean up.
bool SoundServerFixture::waitForAnswer(const std::string &log, const char *name) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    // Looking for an ended child on each pass gives the failure with its log right away instead of
    // after 60 s.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so stop() must not be left with its number.
      pid_ = -1;
      // The log goes into the error before stop() deletes it.
      std::ifstream in(log);
      std::stringstream text;
      text << in.rdbuf();
      error_ = std::string(name) + " ended at start: " + text.str();
      stop();
      return false;
    }
    if (pactl("info"))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = std::string(name) + " did not answer within 60 s";
  stop();
  return false;
}

void SoundServerFixture::end(pid_t &pid) { test_child::stop(pid, std::chrono::seconds(3)); }

void SoundServerFixture::stop() {
  // The players go first. SIGKILL can't be caught, so the blocking waitpid() is short, and it
  // leaves no zombie behind.
  for (pid_t other : others_) {
    kill(other, SIGKILL);
    int status;
    waitpid(other, &status, 0);
  }
  others_.clear();
  // The PulseAudio side first, the session manager before the server it manages, the bus last.
  end(pid_);
  end(wireplumber_);
  end(pipewire_);
  end(bus_);
  // An empty oldServer_ means that no earlier value was saved, so the variable is removed rather
  // than set to an empty text.
  if (oldServer_)
    setenv("PULSE_SERVER", oldServer_->c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
  // Forgotten so that a later start() records the value of its own time.
  oldServer_.reset();
  unsetenv("PIPEWIRE_RUNTIME_DIR");
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // An empty dir_ is what makes the next start() a first one, with a new folder and new
    // configuration.
    dir_.clear();
  }
}

// Unlike stop(), this gives the server no chance to clean up and leaves the folder, the other
// daemons, the players and PULSE_SERVER alone, so clients can find the same socket path again
// after start().
void SoundServerFixture::crash() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGKILL);
  int status;
  // Waiting here means that the process is really gone when crash() returns.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// The sound daemons that are running now; the bus and the players are left out.
std::vector<pid_t> SoundServerFixture::pids() const {
  std::vector<pid_t> all;
  for (pid_t p : {pid_, pipewire_, wireplumber_})
    if (p > 0)
      all.push_back(p);
  return all;
}

// On PipeWire the session manager's script does this already, so there is nothing to load. On
// PulseAudio a sink is suspended after one second without use.
bool SoundServerFixture::suspendWhenIdle() const {
  return kind_ == Kind::pipewire || pactl("load-module module-suspend-on-idle timeout=1").has_value();
}

// The module is given by name, so no index has to be remembered from when it was loaded.
bool SoundServerFixture::unloadSink() const { return pactl("unload-module module-null-sink").has_value(); }

// Uses the arguments of the configuration start() wrote, so the sink returns under the same name
// and description. It is not made the default here.
bool SoundServerFixture::loadSink() const {
  return pactl(std::string("load-module module-null-sink sink_name=") + kSink +
               " sink_properties=device.description=Test")
      .has_value();
}

// A failed command gives nullopt, which differs from a success that printed nothing. The shell
// splits `args`, so one string can hold a command and its options.
std::optional<std::string> SoundServerFixture::pactl(const std::string &args) const {
  int status;
  std::string out = run("pactl " + args + " 2>/dev/null", &status);
  if (status != 0)
    return std::nullopt;
  return out;
}

double SoundServerFixture::sinkVolume(const std::string &sink) const {
  // "Volume: front-left: 3277 /   5% / -78.07 dB,   front-right: ..."
  auto out = pactl("get-sink-volume " + sink);
  if (!out)
    return -1;
  // The 7 skips "Volume:" itself, so the colon found is the one after "front-left" and only the
  // first channel is read.
  size_t colon = out->find(':', out->find("Volume:") + 7);
  if (colon == std::string::npos)
    return -1;
  // strtod() skips the blanks and stops at the "/". 65536 is 100 %, so 3277 gives about 0.05; -1
  // stands for a failure, as no volume is negative.
  return std::strtod(out->c_str() + colon + 1, nullptr) / 65536.0;
}

// False also covers a pactl that failed.
bool SoundServerFixture::sinkMuted(const std::string &sink) const {
  auto out = pactl("get-sink-mute " + sink);
  return out && out->find("yes") != std::string::npos;
}

// The index is given only when exactly one stream exists: with none or with two the result is -1,
// so a test can't act on the wrong stream.
int SoundServerFixture::streamIndex() const {
  auto out = pactl("list short sink-inputs");
  if (!out)
    return -1;
  std::istringstream lines(*out);
  std::string line;
  int index = -1, count = 0;
  while (std::getline(lines, line))
    if (!line.empty()) {
      // Each line starts with the index, and atoi() stops at the tab after it.
      index = std::atoi(line.c_str());
      ++count;
    }
  return count == 1 ? index : -1;
}

// True as soon as any stream on the server is muted, whichever it is.
bool SoundServerFixture::streamMuted() const {
  auto out = pactl("list sink-inputs");
  return out && out->find("Mute: yes") != std::string::npos;
}

// A stream that is not corked is not paused, and one such stream is enough.
bool SoundServerFixture::streamPlays() const {
  auto out = pactl("list sink-inputs");
  return out && out->find("Corked: no") != std::string::npos;
}

std::string SoundServerFixture::sinkState(const std::string &sink) const {
  // "0\tlarkwave_test\tmodule-null-sink.c\tfloat32le 2ch 44100Hz\tSUSPENDED"
  auto out = pactl("list short sinks");
  if (!out)
    return "";
  std::istringstream lines(*out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string index, name;
    // The whole second field has to equal the name, so a sink whose name merely begins with it
    // doesn't match.
    if (!std::getline(fields, index, '\t') || !std::getline(fields, name, '\t') || name != sink)
      continue;
    // The state is the last field, taken from behind the last tab: "SUSPENDED" in the line above.
    // An unknown sink gives an empty text.
    return line.substr(line.rfind('\t') + 1);
  }
  return "";
}

// Records for up to three seconds, one at a time, and stops at the first that is louder than -30
// dB. A failed recording is NaN, which compares as false and so counts as silence.
bool SoundServerFixture::hearsSound(const std::string &sink) const {
  for (int i = 0; i < 3; ++i)
    if (recordLevel(1.0, sink) > -30)
      return true;
  return false;
}

// One block as long as the recording gives a single level. NaN marks a recording that failed,
// while minus infinity is one that worked and held pure silence.
double SoundServerFixture::recordLevel(double seconds, const std::string &sink) const {
  std::vector<double> levels = recordLevels(seconds, seconds, sink);
  return levels.empty() ? std::numeric_limits<double>::quiet_NaN() : levels.front();
}

// Records what the sink plays and gives one level per block, in dB below full scale. The result is
// empty when fewer samples than asked for arrived. `seconds` has to come to at least one block,
// since the first read takes a whole one.
std::vector<double> SoundServerFixture::recordLevels(double seconds, double block, const std::string &sink,
                                                     std::atomic<bool> *started) const {
  // perBlock counts the samples of both channels: a block of 0.1 s is 4410 frames, so 8820
  // samples. The division is rounded because 0.3 / 0.1 falls just under 3 and would be cut to 2.
  const size_t perBlock = std::max<size_t>(1, size_t(block * 44100)) * 2,
               blocks = size_t(std::lround(seconds / block));
  // A sink's ".monitor" source carries what is played on it. The timeout keeps fread() from
  // waiting forever when no sound data comes, and it also limits a recording to less than 20 s.
  FILE *p =
      popen(("exec timeout 20 parec --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 -d " +
             sink + ".monitor 2>/dev/null")
                .c_str(),
            "r");
  if (!p)
    return {};
  std::vector<int16_t> samples(perBlock * blocks);
  // The first block is read alone so that *started turns true once data is really flowing. It is
  // set after a short read too, so a thread waiting for it goes on.
  size_t got = fread(samples.data(), sizeof(int16_t), perBlock, p);
  if (started)
    *started = true;
  if (got == perBlock)
    got += fread(samples.data() + perBlock, sizeof(int16_t), samples.size() - perBlock, p);
  // parec would record on, but closing the pipe makes its next write fail and ends it. Its status
  // therefore says nothing and is ignored.
  pclose(p);
  if (got < samples.size())
    return {};
  std::vector<double> levels;
  for (size_t b = 0; b < blocks; ++b) {
    double sum = 0;
    for (size_t i = b * perBlock; i < (b + 1) * perBlock; ++i)
      sum += (double(samples[i]) / 32768.0) * (double(samples[i]) / 32768.0);
    // The root mean square over both channels: samples of constant size 16384 give 0.5, which is
    // about -6 dB. Zero gets its own case, as it has no logarithm.
    double rms = std::sqrt(sum / double(perBlock));
    levels.push_back(rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity());
  }
  return levels;
}

// Adds another program's stream, silent because it plays /dev/zero, which has no end; it lasts
// until stop() kills the player. True means that the server shows the stream under this name at
// this volume.
bool SoundServerFixture::playOther(const std::string &name, double volume, const std::string &sink) {
  int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  if (zero < 0)
    return false;
  std::vector<std::string> args = {"pacat",
                                   "--raw",
                                   "--format=s16le",
                                   "--rate=44100",
                                   "--channels=2",
                                   "--stream-name=" + name,
                                   "--volume=" + std::to_string(std::lround(volume * 65536)),
                                   "-d",
                                   sink};
  pid_t pid = test_child::start(test_child::Spec(args).withStreams(zero, test_child::kNull, test_child::kNull));
  ::close(zero);
  if (pid <= 0)
    return false;
  // Noted before the wait, so stop() ends the player even when the volume was not reached.
  others_.push_back(pid);
  // pipewire-pulse plays a new stream at 100 % whatever volume it asked for: the volume is set as a
  // desktop's mixer would, once the stream is there.
  const std::string raw = std::to_string(std::lround(volume * 65536));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    double now = streamVolume(name);
    if (now >= 0 && std::abs(now - volume) < 0.002)
      return true;
    // `now` stays at -1 until the stream is listed, so nothing is set before that. Whether the
    // setting worked shows on the next pass.
    if (int index = streamIndexOf(name); now >= 0 && index >= 0)
      pactl("set-sink-input-volume " + std::to_string(index) + " " + raw);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Comes back once the player has been started, without waiting for sound to be heard. The player
// ends with the file, but its pid stays in others_ until stop() reaps it.
bool SoundServerFixture::playFile(const std::string &path, const std::string &sink) {
  // pw-play connects to PipeWire directly and needs its runtime folder, while paplay finds the
  // server through PULSE_SERVER.
  std::vector<std::string> args = kind_ == Kind::pipewire
                                      ? std::vector<std::string>{"pw-play", "--target=" + sink, path}
                                      : std::vector<std::string>{"paplay", "-d", sink, path};
  test_child::Spec spec(args);
  if (kind_ == Kind::pipewire)
    spec.withEnvironment(test_child::environmentWith({"PIPEWIRE_RUNTIME_DIR=" + dir_ + "/run"}));
  pid_t pid = test_child::start(spec.withStreams(test_child::kNull, test_child::kNull, test_child::kNull));
  if (pid <= 0)
    return false;
  others_.push_back(pid);
  return true;
}

// Each stream's header line comes before its properties, so the last index seen belongs to the
// name that matches. The quotes are part of the search, so "other" doesn't match "other2".
int SoundServerFixture::streamIndexOf(const std::string &name) const {
  // "Sink Input #3" ... "media.name = \"other\""
  auto out = pactl("list sink-inputs");
  if (!out)
    return -1;
  std::istringstream lines(*out);
  std::string line;
  int index = -1;
  while (std::getline(lines, line)) {
    // rfind() from position 0 tests whether the line starts with this text, which is 12 characters
    // long, so the number begins at offset 12.
    if (line.rfind("Sink Input #", 0) == 0)
      index = std::atoi(line.c_str() + 12);
    if (line.find("media.name = \"" + name + "\"") != std::string::npos)
      return index;
  }
  return -1;
}

// Scans like streamIndexOf(), keeping the last volume seen until the name turns up. -1 means that
// there is no such stream yet, which playOther() takes as a reason to keep waiting.
double SoundServerFixture::streamVolume(const std::string &name) const {
  // "Sink Input #3" ... "Volume: front-left: 39322 /  60% / ..." ... "media.name = \"other\""
  auto out = pactl("list sink-inputs");
  if (!out)
    return -1;
  std::istringstream lines(*out);
  std::string line;
  double volume = -1;
  while (std::getline(lines, line)) {
    size_t at = line.find("Volume:");
    // A "Base Volume" line also contains "Volume:" but is not the current setting, so it is passed
    // over.
    if (at != std::string::npos && line.find("Base") == std::string::npos) {
      size_t colon = line.find(':', at + 7);
      volume = colon == std::string::npos ? -1 : std::strtod(line.c_str() + colon + 1, nullptr) / 65536.0;
    }
    if (line.find("media.name = \"" + name + "\"") != std::string::npos)
      return volume;
  }
  return -1;
}
