/*
 * Turns a sink's state into the route the session plays through, and decides when that route
 * changes. The free functions classify a port by its type or name, and a sink by its active port
 * or form factor. SinkRouter keeps the last report, the session's port and the override's saved
 * port between calls. It sends nothing itself: its results tell the caller which change to
 * announce or which port switch to request.
 */
#include "Platform/audio/SinkRoute.h"
#include "Platform/base/StringUtil.h"

#include <cctype>

namespace {
bool has(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

// When the name is not among the sink's ports, as with an empty name on a sink without ports, the
// sink as a whole decides.
AudioPort routeOfPlugged(const SinkState &sink, const std::string &plugged) {
  if (const SinkPort *p = sink.port(plugged))
    return routeOfPort(*p);
  return routeOfSink(sink);
}
} // namespace

// The pointer goes into ports, so it must not outlive the state or a change to that vector.
const SinkPort *SinkState::port(const std::string &portName) const {
  for (const SinkPort &p : ports)
    if (p.name == portName)
      return &p;
  return nullptr;
}

AudioPort routeOfPort(const SinkPort &port) {
  switch (port.kind) {
  case SinkPort::Kind::headphones:
    return AudioPort::headphones;
  case SinkPort::Kind::headset:
    return AudioPort::headset;
  case SinkPort::Kind::lineOut:
    return AudioPort::lineOut;
  case SinkPort::Kind::speaker:
  case SinkPort::Kind::other:
    return AudioPort::speaker;
  case SinkPort::Kind::unknown:
    break;
  }
  // Without the port's type (an older server gives none), the port's name tells ("analog-output-headphones",
  // "headset-output", "analog-output-lineout").
  std::string n = strASCIILower(port.name);
  if (has(n, "headphone"))
    return AudioPort::headphones;
  if (has(n, "headset"))
    return AudioPort::headset;
  if (has(n, "lineout") || has(n, "line-out") || has(n, "line_out"))
    return AudioPort::lineOut;
  return AudioPort::speaker;
}

AudioPort routeOfSink(const SinkState &sink) {
  if (const SinkPort *p = sink.port(sink.activePort))
    return routeOfPort(*p);
  // A sink without ports (a wireless headset, a virtual sink) may say what it is.
  std::string f = strASCIILower(sink.formFactor);
  if (has(f, "headphone"))
    return AudioPort::headphones;
  if (has(f, "headset") || has(f, "hands-free") || has(f, "handsfree"))
    return AudioPort::headset;
  return AudioPort::speaker;
}

std::string speakerPortOf(const SinkState &sink) {
  for (const SinkPort &p : sink.ports) {
    if (p.unavailable)
      continue;
    if (p.kind == SinkPort::Kind::speaker ||
        (p.kind == SinkPort::Kind::unknown && has(strASCIILower(p.name), "speaker")))
      return p.name;
  }
  return {};
}

AudioPort SinkRouter::route() const { return routeOfPlugged(sink_, plugged_); }

std::optional<SinkRouter::Change> SinkRouter::report(SinkState next, bool portsSettled, bool oldSinkGone) {
  bool first = !have_;
  bool otherSink = have_ && next.index != sink_.index;
  // Kept because plugged_ is overwritten below, and the comparison decides whether there is a
  // change to tell.
  std::string oldPlugged = plugged_;
  if (first || otherSink) {
    plugged_ = next.activePort;
  } else if (overriding_ && next.index == overrideSink_) {
    // The active port is the speaker during an override, so following it would report a false
    // route change.
    const SinkPort *saved = next.port(savedPort_);
    plugged_ = saved && !saved->unavailable ? savedPort_ : next.activePort;
  } else if (portsSettled) {
    plugged_ = next.activePort;
  }
  // Looked up in the new report, which knows of the unplugging, and before next is moved from.
  const SinkPort *left = next.port(oldPlugged);
  bool leftPulled = left && left->unavailable;
  sink_ = std::move(next);
  have_ = true;
  if (first || (!otherSink && plugged_ == oldPlugged))
    return std::nullopt;
  // On the same sink, headphones now marked unavailable with the speaker active give
  // oldDeviceUnavailable; headphones becoming active while the speaker stays available give
  // newDeviceAvailable.
  bool gone = otherSink ? oldSinkGone : leftPulled;
  return Change{route(),
                gone ? AudioRouteChangeReason::oldDeviceUnavailable
                     : AudioRouteChangeReason::newDeviceAvailable,
                otherSink};
}

std::optional<SinkRouter::PortSwitch> SinkRouter::overrideToSpeaker(bool on) {
  if (!have_ || on == overriding_)
    return std::nullopt;
  if (on) {
    std::string speaker = speakerPortOf(sink_);
    // Returning before overriding_ is set makes a later switch off do nothing.
    if (speaker.empty() || speaker == plugged_ || speaker == sink_.activePort)
      return std::nullopt; // no speaker port to switch to, or already on it
    overriding_ = true;
    overrideSink_ = sink_.index;
    savedPort_ = plugged_;
    return PortSwitch{sink_.index, speaker};
  }
  overriding_ = false;
  // plugged_ stays, since it already belongs to the current sink.
  if (overrideSink_ != sink_.index)
    return PortSwitch{overrideSink_, savedPort_}; // the sink left behind, where it still exists
  const SinkPort *saved = sink_.port(savedPort_);
  if (!saved || saved->unavailable || sink_.activePort == savedPort_)
    return std::nullopt;
  // Set at once: reports with the switch still in flight leave plugged_ alone.
  plugged_ = savedPort_;
  return PortSwitch{sink_.index, savedPort_};
}
