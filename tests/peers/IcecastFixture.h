// An Icecast server (Debian icecast2) on a free 127.0.0.1 port, fed by the ffmpeg tool with two
// endless tones: "/tone.mp3" (MP3, 128 kbit/s, kMP3Frequency) and "/tone.aac" (ADTS AAC,
// kAACFrequency). Titles are set through the server's admin metadata call. One server is shared
// by every test of a process (shared()); it stops when the process ends.
//
// Icecast refuses to run as root: as root its configuration hands it to nobody/nogroup, with a
// working folder that user can write.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class IcecastFixture {
public:
  static constexpr double kMP3Frequency = 880;
  static constexpr double kAACFrequency = 660;
  static constexpr const char *kStationName = "Larkwave Test FM";

  IcecastFixture() = default;
  ~IcecastFixture(); // stops
  IcecastFixture(const IcecastFixture &) = delete;
  IcecastFixture &operator=(const IcecastFixture &) = delete;

  // The process's shared server (not started until start()).
  static IcecastFixture &shared();

  // Starts the server and both sources and waits until both mounts answer 200. False, with the
  // reason in error(), when a tool is missing or does not come up. A started fixture answers true.
  bool start();
  void stop();
  bool isRunning() const { return icecast_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + mount
  std::string url(const std::string &mount) const;
  // Sets the stream title of a mount ("Artist - Title"); true once a listener that connects from
  // now on hears it as its first title (the server's burst for a new listener no longer carries
  // the one before), which may take a few seconds. False when the server refuses it or no new
  // listener hears it within 20 s. A listener already connected hears it after what it has
  // buffered.
  bool setTitle(const std::string &mount, const std::string &song);
  // Holds both sources (the stations fall silent, the server keeps their mounts for 10 s) or
  // lets them go on.
  void holdSources(bool hold);
  const std::string &error() const { return error_; }

  // Writes a tone made by the ffmpeg tool: format "mp3" (128 kbit/s), "adts", "wav", "aiff";
  // extra arguments go before the output (for example {"-ac", "1"}). True when the file exists.
  static bool makeToneFile(const std::string &path, const std::string &format, double frequency,
                           double seconds, const std::vector<std::string> &extra = {});
  // The tools: $LARKWAVE_FFMPEG / $LARKWAVE_ICECAST, else found on the PATH.
  static std::string ffmpegPath();
  static std::string icecastPath();

private:
  // One start; diedAtStart tells a server that was killed by a signal before it answered.
  bool startOnce(const std::string &icecastPath, bool &diedAtStart);
  bool startSource(const std::string &mount, const std::string &codecArgs, double frequency, pid_t &pid);
  bool waitForMount(const std::string &mount, double seconds);

  pid_t icecast_ = -1;
  pid_t mp3Source_ = -1;
  pid_t aacSource_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string sourcePassword_, adminPassword_;
  std::string error_;
};
