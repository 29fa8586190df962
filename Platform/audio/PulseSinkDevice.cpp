#include "Platform/audio/PulseSinkDevice.h"

#include "Platform/audio/SinkLevelGuard.h"
#include "Platform/audio/SoundServerImpl.h"

#include <utility>

namespace {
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
uint64_t PulseSinkDevice::connection() const { return d_.generation.load(); }
bool PulseSinkDevice::connected() const { return d_.client.context() != nullptr; }
int PulseSinkDevice::channelCount() const { return d_.channelCount; }
uint64_t PulseSinkDevice::heldAhead() const { return SoundServer::Impl::kTargetLatency; }

const SinkState &PulseSinkDevice::played() const { return d_.router.sink(); }
const pa_cvolume &PulseSinkDevice::playedVolume() const { return d_.channels; }
bool PulseSinkDevice::playedMuted() const { return d_.muted; }
float PulseSinkDevice::programVolume() const { return d_.volume; }
void PulseSinkDevice::setProgramVolume(float volume) { d_.volume = volume; }
void PulseSinkDevice::volumeMayHaveChanged(float before) { d_.volumeMayHaveChanged(before); }
void PulseSinkDevice::sendVolume(const pa_cvolume &volume) { d_.sendVolume(volume); }
void PulseSinkDevice::setMute(bool on) { d_.setMute(on); }

void PulseSinkDevice::setSinkVolumeAndMute(const std::string &sink, const pa_cvolume &volume, bool mute) {
  d_.setSinkVolumeAndMute(sink, volume, mute);
}

void PulseSinkDevice::changeComing(bool fresh) {
  ++d_.volumePending;
  if (fresh)
    ++d_.volumeSerial;
}

bool PulseSinkDevice::changeSettled() { return --d_.volumePending == 0; }
void PulseSinkDevice::askPlayed(uint32_t index) { d_.askSink(index); }

bool PulseSinkDevice::sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) {
  return d_.client.sinkInfo(name, readingSinks(std::move(fn)));
}

bool PulseSinkDevice::sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) {
  return d_.client.sinkInfo(index, readingSinks(std::move(fn)));
}

void PulseSinkDevice::setSinkVolume(const std::string &name, const pa_cvolume &volume) {
  d_.client.setSinkVolume(name, volume);
}

void PulseSinkDevice::setSinkMute(const std::string &name, bool on) { d_.client.setSinkMute(name, on); }

bool PulseSinkDevice::hasStream() const { return d_.client.stream() != nullptr; }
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

void PulseSinkDevice::watchInputs(std::function<void(uint32_t)> fn) {
  d_.client.subscribeToInputs([fn = std::move(fn)](pa_subscription_event_type_t, uint32_t index) { fn(index); });
}

void PulseSinkDevice::after(uint64_t usec, std::function<void()> fn) { d_.client.after(pa_usec_t(usec), std::move(fn)); }
bool PulseSinkDevice::withLoop(const std::function<void()> &fn) { return d_.client.withLoop(fn); }
void PulseSinkDevice::signal() { d_.client.signal(); }
bool PulseSinkDevice::afterAnswers(std::function<void()> fn) { return d_.client.afterAnswers(std::move(fn)); }
