// An MMS station on loopback: the ffmpeg tool encodes an endless tone (WMA v2 in ASF) and pipes
// it into VLC, whose stream output serves it as MMS over HTTP on 127.0.0.1. VLC runs as an
// unprivileged user (it refuses root) with a temporary home. start() returns once a play request
// to the server gives audio. One station may be shared by the tests of a process (shared()); it
// stops when the process ends.
#pragma once

#include <string>
#include <sys/types.h>

class VlcMmsFixture {
public:
  VlcMmsFixture() = default;
  ~VlcMmsFixture(); // stops
  VlcMmsFixture(const VlcMmsFixture &) = delete;
  VlcMmsFixture &operator=(const VlcMmsFixture &) = delete;

  // Whether the ffmpeg tool and VLC are installed.
  static bool available();
  // The process's shared station (not started until start()).
  static VlcMmsFixture &shared();

  // Serves a stereo tone of `frequency` Hz (44.1 kHz); waits up to `timeoutSeconds` for audio.
  // A station that runs already answers true at once (stop() it first for another tone).
  bool start(double frequency = 440, double timeoutSeconds = 30);
  // Ends both processes and removes the temporary home.
  void stop();
  bool isRunning() const { return pid_ > 0; }
  int port() const { return port_; }
  // scheme + "127.0.0.1:PORT" + path, e.g. "mms://127.0.0.1:PORT/".
  std::string url(const std::string &scheme = "mms://", const std::string &path = "/") const;
  // VLC's and ffmpeg's messages so far (for a failing test).
  std::string log() const;

private:
  bool launch(double frequency);
  bool answersWithAudio(double timeoutSeconds) const;
  pid_t pid_ = -1; // the shell running the pipeline, leader of its process group
  int port_ = 0;
  std::string home_;
};
