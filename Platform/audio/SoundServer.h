// The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio interface): the
// program plays through one stream to the default sink, and the system volume, the mute and the
// route are that sink's.
//
//  - The volume is the sink's, as the desktop shows it (100 % is 1). The program's own changes
//    take effect at once; changes made elsewhere (a desktop slider, media keys) reach the audio
//    session's hardware-volume listeners.
//  - The route is the sink's active port: headphones or a headset when such a port is active, a
//    line out for a line port, the speaker otherwise. A port plugged or pulled, or the stream
//    moved to another sink (another default sink), reaches the session's route-change listeners.
//  - The session's speaker override switches the sink to its speaker port where it has one, and
//    back to the port it was on.
//  - An alert that must be heard (an alarm) keeps the sink unmuted, and the program's own stream
//    unmuted at full volume, while it lasts, and then mutes again what it unmuted.
// Everything the server tells arrives on its own thread and is handed to the main run loop.
#pragma once

#include "Platform/audio/SinkRoute.h"

#include <cstddef>
#include <memory>
#include <string>

struct pa_sink_info;

// A sink as libpulse describes it.
SinkState sinkStateOf(const pa_sink_info &info);

class SoundServer {
public:
  // Fills `frames` interleaved stereo 44.1 kHz float frames (the output's mix).
  using Render = void (*)(void *data, float *out, size_t frames);

  static SoundServer &shared();

  // Connects to the user's sound server (or the one PULSE_SERVER names; a server is never started)
  // and opens the playback stream that `render` fills. False, with the reason, when there is none.
  bool open(Render render, void *data, std::string &why);
  void close();
  bool isOpen() const;

  // The sink the program plays to.
  SinkState sink() const;
  float volume() const;
  void setVolume(float volume);
  bool isMuted() const;
  std::string describe() const;

  void beginAlert();
  void endAlert();
  void setSpeakerOverride(bool on);

  struct Impl;

private:
  SoundServer();
  std::unique_ptr<Impl> d_;
};
