/*
 * Gives a ring's sink policy its view of the sound server by joining two sources: the state d_
 * keeps for the sink played to, and d_'s client for other sinks and streams. A change addressed to
 * the sink the router names goes through d_'s own setters, any other straight to the client.
 * Queries wrap the policy's callback, so libpulse's structs become the policy's readings before it
 * sees them.
 */
#include "Platform/audio/PulseSinkDevice.h"

#include "Platform/audio/SinkLevelGuard.h"
#include "Platform/audio/SoundServerImpl.h"

#include <utility>

namespace {
// Strings are copied, as libpulse's info lasts only for its callback. pa_proplist_gets returns
// null for an absent key, which leaves linkGroup or ring empty.
InputReading inputReadingOf(const pa_sink_input_info &info) {
  InputReading r;
  r.index = info.index;
  r.volume = info.volume;
  r.muted = info.mute != 0;
  r.sink = info.sink;
  if (const char *group = info.proplist ? pa_proplist_gets(info.proplist, "node.link-group") : nullptr)
    r.linkGroup = group;
  if (const char *ring = info.proplist ? pa_proplist_gets(info.proplist, SinkLevelGuard::kRingProperty) : nullptr)
    r.ring = ring;
  return r;
}

// The reading lives on the stack of the answer, so `fn` must copy what it wants to keep. Null is
// passed on as the end mark, not read as a sink.
PulseClient::SinkAnswer readingSinks(std::function<void(const SinkReading *)> fn) {
  return [fn = std::move(fn)](const pa_sink_info *info) {
    if (!info) {
      fn(nullptr);
      return;
    }
    SinkReading r{sinkStateOf(*info), info->volume, info->mute != 0};
    fn(&r);
  };
}

std::function<void(const pa_sink_input_info *)> readingInputs(std::function<void(const InputReading *)> fn) {
  return [fn = std::move(fn)](const pa_sink_input_info *info) {
    if (!info) {
      fn(nullptr);
      return;
    }
    InputReading r = inputReadingOf(*info);
    fn(&r);
  };
}
} // namespace

std::mutex &PulseSinkDevice::mutex() { return d_.mutex; }
// Without a context the answer is 0 whatever the generation says, so a number kept from an earlier
// connection does not match while there is none.
uint64_t PulseSinkDevice::connection() const { return d_.client.context() ? d_.generation.load() : 0; }
int PulseSinkDevice::channelCount() const { return d_.channelCount; }
uint64_t PulseSinkDevice::heldAhead() const { return SoundServer::Impl::kTargetLatency; }

SinkReading PulseSinkDevice::played() const { return SinkReading{d_.router.sink(), d_.channels, d_.muted}; }

// The new volume is stored before d_ is told, with the old one handed over for the comparison.
void PulseSinkDevice::setProgramVolume(float volume, bool tell) {
  float before = d_.volume;
  d_.volume = volume;
  if (tell)
    d_.volumeMayHaveChanged(before);
}

void PulseSinkDevice::setSinkVolume(const std::string &name, const pa_cvolume &volume) {
  if (name == d_.router.sink().name)
    d_.sendVolume(volume);
  else
    d_.client.setSinkVolume(name, volume);
}

void PulseSinkDevice::setSinkMute(const std::string &name, bool on) {
  if (name == d_.router.sink().name)
    d_.setMute(on);
  else
    d_.client.setSinkMute(name, on);
}

// The mutex is not recursive, so a caller that holds it would deadlock here. The inner block
// releases it before askSink runs.
void PulseSinkDevice::askPlayed(uint32_t index) {
  {
    std::lock_guard<std::mutex> lock(d_.mutex);
    if (d_.volumePending > 0)
      return; // its answer asks
  }
  d_.askSink(index);
}

bool PulseSinkDevice::sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) {
  return d_.client.sinkInfo(name, readingSinks(std::move(fn)));
}

bool PulseSinkDevice::sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) {
  return d_.client.sinkInfo(index, readingSinks(std::move(fn)));
}

uint32_t PulseSinkDevice::streamInput() const { return d_.client.streamInput(); }

bool PulseSinkDevice::inputInfo(uint32_t input, std::function<void(const InputReading *)> fn) {
  return d_.client.sinkInputInfo(input, readingInputs(std::move(fn)));
}

bool PulseSinkDevice::inputList(std::function<void(const InputReading *)> fn) {
  return d_.client.sinkInputList(readingInputs(std::move(fn)));
}

void PulseSinkDevice::setInputVolume(uint32_t input, const pa_cvolume &volume) {
  d_.client.setInputVolume(input, volume);
}

void PulseSinkDevice::setInputMute(uint32_t input, bool on) { d_.client.setInputMute(input, on); }

void PulseSinkDevice::showRing(const std::string &text) {
  // pipewire-pulse keeps a property the stream removes: it is emptied first (an empty one names
  // no sink), then removed.
  d_.client.setStreamProperty(SinkLevelGuard::kRingProperty, text);
  if (text.empty())
    d_.client.removeStreamProperty(SinkLevelGuard::kRingProperty);
}

void PulseSinkDevice::flush() { d_.client.flush(); }

// The event type is dropped: `fn` gets the same call for a new, changed or removed stream, and has
// to look the index up to tell which.
void PulseSinkDevice::watchInputs(std::function<void(uint32_t)> fn) {
  d_.client.subscribeToInputs([fn = std::move(fn)](pa_subscription_event_type_t, uint32_t index) { fn(index); });
}

void PulseSinkDevice::after(uint64_t usec, std::function<void()> fn) { d_.client.after(pa_usec_t(usec), std::move(fn)); }
bool PulseSinkDevice::withLoop(const std::function<void()> &fn) { return d_.client.withLoop(fn); }
