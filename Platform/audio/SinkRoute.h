// The route of a sound server's sink: which of the session's ports (speaker, headphones, headset,
// line out) a sink's active port is, and which port the session plays through across the sink's
// reports and the speaker override.
#pragma once

#include "Platform/audio/AudioRoute.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A sink as the server reports it.
struct SinkPort {
  enum class Kind { unknown, speaker, headphones, headset, lineOut, other };
  std::string name;
  Kind kind = Kind::unknown; // the port's type as the server gives it (pa_device_port_type), if any
  bool unavailable = false;  // known to be unplugged
};

struct SinkState {
  uint32_t index = UINT32_MAX;
  std::string name;
  std::string formFactor; // "headphone", "headset", "speaker", ... where the sink says
  std::vector<SinkPort> ports;
  std::string activePort;
  // A filter sink (a remap, an equalizer, an echo canceller) plays into another sink, its master:
  // empty for a device's own sink, and for a filter that names none.
  std::string master;
  // A filter that names no master (PipeWire's filters and loopbacks) shares its link group with
  // the stream that plays what it gets on: that stream's sink is its master. Empty for others.
  std::string linkGroup;
  // With flat volumes (a server setting) the sink's volume is its loudest stream's: a change of
  // the sink's volume changes every stream's on it.
  bool flatVolume = false;
  const SinkPort *port(const std::string &name) const;
};

// Headphones or a headset for such a port, a line out for a line port, the speaker otherwise; a
// sink without ports by what it says it is.
AudioPort routeOfPort(const SinkPort &port);
AudioPort routeOfSink(const SinkState &sink);
// The sink's speaker port, empty when it has none it could play through.
std::string speakerPortOf(const SinkState &sink);

// The port the session plays through. The speaker override switches the sink to its speaker
// port; meanwhile the session's port stays the one overridden (the ring goes back there), until
// that is pulled.
class SinkRouter {
public:
  struct Change {
    AudioPort route;
    AudioRouteChangeReason reason;
    bool otherSink; // the sound went to another sink
  };
  struct PortSwitch {
    uint32_t sink;
    std::string port;
  };

  // A report of the sink the program plays to; the route change it makes (none for the first).
  // `portsSettled`: no port switch of the program's own was in flight when the report was asked
  // for (else its active port says nothing). `oldSinkGone`: for another sink, whether the one
  // left went away.
  std::optional<Change> report(SinkState sink, bool portsSettled = true, bool oldSinkGone = false);
  // The session's speaker override on or off: the port switch to ask of the server, if any.
  std::optional<PortSwitch> overrideToSpeaker(bool on);

  bool hasSink() const { return have_; }
  const SinkState &sink() const { return sink_; }
  const std::string &pluggedPort() const { return plugged_; }
  AudioPort route() const;
  void reset() { *this = SinkRouter(); }

private:
  bool have_ = false;
  SinkState sink_;
  std::string plugged_;
  bool overriding_ = false;
  uint32_t overrideSink_ = UINT32_MAX;
  std::string savedPort_;
};
