// A sound server of the test's own, started by the test with its own runtime folder, home and
// configuration (nothing of the user's or the system's is touched, no other server is asked), one
// null sink (kSink, the default; on PipeWire a null source, kSource, beside it) and the
// PulseAudio protocol on a socket in its folder: PulseAudio, or PipeWire as desktops run it
// (pipewire, wireplumber and pipewire-pulse, on a session bus of their own). While it runs
// PULSE_SERVER points this process, and the pactl and parec it runs, at it, and on PipeWire
// PIPEWIRE_RUNTIME_DIR too. It is stopped and waited for by stop() or the destructor, and dies with
// the test process.
#pragma once

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <vector>

class SoundServerFixture {
public:
  static constexpr const char *kSink = "larkwave_test";
  // On PipeWire a capture device too, as a desktop's microphone (PulseAudio records the sink's
  // monitor where it has none).
  static constexpr const char *kSource = "larkwave_test_microphone";
  enum class Kind { pulseaudio, pipewire };

  explicit SoundServerFixture(Kind kind = Kind::pulseaudio) : kind_(kind) {}
  // Before start().
  void setKind(Kind kind) { kind_ = kind; }
  Kind kind() const { return kind_; }
  static const char *kindName(Kind kind) { return kind == Kind::pipewire ? "PipeWire" : "PulseAudio"; }
  ~SoundServerFixture();
  SoundServerFixture(const SoundServerFixture &) = delete;
  SoundServerFixture &operator=(const SoundServerFixture &) = delete;

  // Starts the server and waits until it answers; false, with the reason in error(), when it
  // cannot. After crash() it starts again on the same socket, as a desktop's server restarts.
  bool start();
  void stop();
  // Before start(): the daemon's flat volumes ("flat-volumes = yes" in its configuration), where
  // a sink's volume is its loudest stream's.
  void useFlatVolumes(bool on) { flatVolumes_ = on; }
  // The server the program talks to dies at once (PULSE_SERVER still names its socket until
  // stop()); on PipeWire that is pipewire-pulse, while PipeWire itself goes on.
  void crash();
  // A sink without a playing stream suspends a second later (PulseAudio), or as the session
  // manager suspends it (WirePlumber: after 5 s).
  bool suspendWhenIdle() const;
  // The sink is unloaded, and loaded again.
  bool unloadSink() const;
  bool loadSink() const;
  const std::string &error() const { return error_; }
  pid_t pid() const { return pid_; }
  // Every process of the server (on PipeWire also pipewire and wireplumber), for its load.
  std::vector<pid_t> pids() const;

  // pactl with these arguments (quoted for the shell by the caller): its standard output, or
  // nothing when it failed.
  std::optional<std::string> pactl(const std::string &args) const;
  // A sink's volume as the desktop shows it (100 % is 1) and its mute, as pactl reads them.
  double sinkVolume(const std::string &sink = kSink) const;
  bool sinkMuted(const std::string &sink = kSink) const;
  // The index of the one playback stream (the program's), -1 when there is none or several; and
  // whether the desktop muted it.
  int streamIndex() const;
  bool streamMuted() const;
  // Whether a playback stream plays (is there and not corked).
  bool streamPlays() const;
  // A sink's state as the server lists it: "RUNNING", "IDLE", "SUSPENDED"; empty when unknown.
  std::string sinkState(const std::string &sink = kSink) const;
  // Records `seconds` of what a sink plays (its monitor, through parec): the RMS level in dBFS,
  // -infinity for silence.
  double recordLevel(double seconds, const std::string &sink = kSink) const;
  // The same in blocks of `block` seconds, one level each (empty when parec failed); `started`,
  // when given, is set once the first block is in.
  std::vector<double> recordLevels(double seconds, double block, const std::string &sink = kSink,
                                   std::atomic<bool> *started = nullptr) const;
  // Whether the sink's monitor hears a sound (above -30 dBFS) within three recordings of a second
  // (the first moments of a recording may read empty on a busy machine).
  bool hearsSound(const std::string &sink = kSink) const;

  // Another program's playback stream (pacat, named `name`) on a sink at `volume` (100 % is 1),
  // playing silence until the fixture stops; false when it does not come.
  bool playOther(const std::string &name, double volume, const std::string &sink = kSink);
  // The server's own player (paplay on PulseAudio, pw-play on PipeWire) plays a sound file on a
  // sink, as another program would, until it ends or the fixture stops; false when it cannot
  // start.
  bool playFile(const std::string &path, const std::string &sink = kSink);
  // The volume of the stream of that name as pactl reads it (100 % is 1), -1 when there is none;
  // its index, -1 when there is none.
  double streamVolume(const std::string &name) const;
  int streamIndexOf(const std::string &name) const;
  // For a test's name and messages.
  friend void PrintTo(Kind kind, std::ostream *out) { *out << kindName(kind); }

private:
  bool startPipeWire(const std::vector<std::string> &env, bool again);
  bool waitForAnswer(const std::string &log, const char *name);
  void end(pid_t &pid);
  Kind kind_;
  std::string dir_;
  pid_t pid_ = -1;                                    // pulseaudio, or pipewire-pulse
  pid_t bus_ = -1, pipewire_ = -1, wireplumber_ = -1; // PipeWire's own
  std::optional<std::string> oldServer_;
  std::string error_;
  bool flatVolumes_ = false;
  std::vector<pid_t> others_; // playOther's
};
