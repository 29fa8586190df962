#include "Platform/audio/SoundServer.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
constexpr double kConnectTimeout = 5.0;
constexpr pa_usec_t kTargetLatency = 60000; // what the server holds of the mix ahead of the sink

SinkPort::Kind kindOf(pa_device_port_type_t type) {
  switch (type) {
  case PA_DEVICE_PORT_TYPE_UNKNOWN:
    return SinkPort::Kind::unknown;
  case PA_DEVICE_PORT_TYPE_SPEAKER:
  case PA_DEVICE_PORT_TYPE_EARPIECE:
  case PA_DEVICE_PORT_TYPE_HANDSET:
    return SinkPort::Kind::speaker;
  case PA_DEVICE_PORT_TYPE_HEADPHONES:
    return SinkPort::Kind::headphones;
  case PA_DEVICE_PORT_TYPE_HEADSET:
  case PA_DEVICE_PORT_TYPE_HANDSFREE:
    return SinkPort::Kind::headset;
  case PA_DEVICE_PORT_TYPE_LINE:
    return SinkPort::Kind::lineOut;
  default:
    return SinkPort::Kind::other;
  }
}

// The desktop's volume scale: 100 % is the sink's normal volume; louder than that reads as 1.
pa_volume_t rawOf(float v) {
  return pa_volume_t(std::lround(double(std::clamp(v, 0.0f, 1.0f)) * PA_VOLUME_NORM));
}
float volumeOf(pa_volume_t raw) { return std::min(1.0f, float(double(raw) / PA_VOLUME_NORM)); }

// An operation whose end no one waits for.
void forget(pa_operation *op) {
  if (op)
    pa_operation_unref(op);
}

// Runs with the main loop's lock, taken unless this is the main loop's own thread.
class LoopLock {
public:
  explicit LoopLock(pa_threaded_mainloop *loop)
      : loop_(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr) {
    if (loop_)
      pa_threaded_mainloop_lock(loop_);
  }
  ~LoopLock() {
    if (loop_)
      pa_threaded_mainloop_unlock(loop_);
  }
  LoopLock(const LoopLock &) = delete;
  LoopLock &operator=(const LoopLock &) = delete;

private:
  pa_threaded_mainloop *loop_;
};
} // namespace

struct SoundServer::Impl {
  pa_threaded_mainloop *loop = nullptr;
  pa_context *context = nullptr;
  pa_stream *stream = nullptr;
  Render render = nullptr;
  void *renderData = nullptr;
  std::atomic<bool> open{false};
  std::atomic<uint64_t> generation{0}; // one per opening: notices of an earlier one are dropped

  mutable std::mutex mutex; // what follows
  SinkRouter router;        // the sink the stream plays to, and the session's port on it
  pa_cvolume channels{};
  float volume = 1.0f;
  bool muted = false;
  // The program's own changes in flight: a report asked for before the last of them ended says
  // nothing of them.
  uint64_t volumeSerial = 0, muteSerial = 0, portSerial = 0;
  int volumePending = 0, mutePending = 0, portPending = 0;
  uint64_t portSettledReports = 0; // reports that tell the port after the program's own switches
  bool alert = false;
  bool alertUnmutedSink = false;
  uint32_t alertSink = PA_INVALID_INDEX;
  bool streamSaved = false;
  pa_cvolume streamVolume{};
  bool streamMuted = false;

  // A sink report asked for: what the program's own changes stood at then.
  struct Ask {
    Impl *d;
    uint64_t volumeSerial, muteSerial, portSerial;
    std::shared_ptr<bool> oldSinkExists; // for a move: whether the sink left still exists
  };

  void askSink(uint32_t index, std::shared_ptr<bool> oldExists = nullptr);
  void applySink(const pa_sink_info &info, const Ask &ask);
  void failed(const std::string &why);
  void setPort(const SinkRouter::PortSwitch &to);
  void setMute(bool on);
  void post(std::function<void()> fn) {
    uint64_t g = generation.load();
    RunLoop::main().post([this, g, fn = std::move(fn)] {
      if (generation.load() == g && open.load())
        fn();
    });
  }
};

namespace {
void contextState(pa_context *c, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  pa_context_state_t s = pa_context_get_state(c);
  if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED)
    d->failed(std::string("the sound server went away: ") + pa_strerror(pa_context_errno(c)));
  pa_threaded_mainloop_signal(d->loop, 0);
}

void streamState(pa_stream *s, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  switch (pa_stream_get_state(s)) {
  case PA_STREAM_READY:
    d->askSink(pa_stream_get_device_index(s));
    break;
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED:
    d->failed(std::string("the sound server ended the program's stream: ") +
              pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    break;
  default:
    break;
  }
  pa_threaded_mainloop_signal(d->loop, 0);
}

void streamWrite(pa_stream *s, size_t bytes, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  constexpr size_t kFrameBytes = AudioOutput::kChannels * sizeof(float);
  while (bytes >= kFrameBytes) {
    void *buffer = nullptr;
    size_t n = bytes;
    if (pa_stream_begin_write(s, &buffer, &n) < 0 || !buffer)
      return;
    size_t frames = n / kFrameBytes;
    if (frames == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    d->render(d->renderData, static_cast<float *>(buffer), frames);
    pa_stream_write(s, buffer, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * kFrameBytes;
  }
}

// The old sink is asked for first: the server answers in order, so its answer is in when the new
// sink's comes.
void oldSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data) {
  auto *ask = static_cast<SoundServer::Impl::Ask *>(data);
  if (!eol && info)
    *ask->oldSinkExists = true;
  if (eol)
    delete ask;
}

void streamMoved(pa_stream *s, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  uint32_t old;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    old = d->router.sink().index;
  }
  auto exists = std::make_shared<bool>(false);
  auto *ask = new SoundServer::Impl::Ask{d, 0, 0, 0, exists};
  if (pa_operation *op = pa_context_get_sink_info_by_index(pa_stream_get_context(s), old, oldSinkInfo, ask))
    pa_operation_unref(op);
  else
    delete ask; // no answer will come to free it
  d->askSink(pa_stream_get_device_index(s), exists);
}

void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *data) {
  auto *ask = static_cast<SoundServer::Impl::Ask *>(data);
  if (!eol && info)
    ask->d->applySink(*info, *ask);
  if (eol)
    delete ask;
}

void subscribed(pa_context *, pa_subscription_event_type_t t, uint32_t index, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK ||
      (t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
    return;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (index != d->router.sink().index)
      return;
  }
  d->askSink(index);
}

// One of the program's own changes ended: the sink is asked again, so that a change made
// elsewhere meanwhile is not lost.
template <int SoundServer::Impl::*Pending> void changeDone(pa_context *, int, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  uint32_t index;
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (--(d->*Pending) > 0)
      return;
    index = d->router.sink().index;
  }
  d->askSink(index);
}

void streamInfoForAlert(pa_context *c, const pa_sink_input_info *info, int eol, void *data) {
  auto *d = static_cast<SoundServer::Impl *>(data);
  if (eol || !info)
    return;
  std::lock_guard<std::mutex> lock(d->mutex);
  if (!d->alert || d->streamSaved)
    return;
  if (!info->mute && pa_cvolume_max(&info->volume) >= PA_VOLUME_NORM)
    return;
  d->streamSaved = true;
  d->streamVolume = info->volume;
  d->streamMuted = info->mute;
  pa_cvolume full;
  pa_cvolume_set(&full, info->volume.channels, PA_VOLUME_NORM);
  forget(pa_context_set_sink_input_volume(c, info->index, &full, nullptr, nullptr));
  forget(pa_context_set_sink_input_mute(c, info->index, 0, nullptr, nullptr));
}
} // namespace

void SoundServer::Impl::askSink(uint32_t index, std::shared_ptr<bool> oldExists) {
  if (index == PA_INVALID_INDEX || !context)
    return;
  Ask *ask;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ask = new Ask{this, volumeSerial, muteSerial, portSerial, std::move(oldExists)};
  }
  if (pa_operation *op = pa_context_get_sink_info_by_index(context, index, sinkInfo, ask))
    pa_operation_unref(op);
  else
    delete ask; // no answer will come to free it
}

SinkState sinkStateOf(const pa_sink_info &info) {
  SinkState sink;
  sink.index = info.index;
  sink.name = info.name ? info.name : "";
  if (const char *f = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR) : nullptr)
    sink.formFactor = f;
  for (uint32_t i = 0; i < info.n_ports; ++i) {
    const pa_sink_port_info *p = info.ports[i];
    sink.ports.push_back(SinkPort{p->name ? p->name : "", kindOf(pa_device_port_type_t(p->type)),
                                  p->available == PA_PORT_AVAILABLE_NO});
  }
  if (info.active_port && info.active_port->name)
    sink.activePort = info.active_port->name;
  return sink;
}

void SoundServer::Impl::applySink(const pa_sink_info &info, const Ask &ask) {
  // Only the sink the stream plays to counts (a report of the one it left may come late).
  if (stream && pa_stream_get_state(stream) == PA_STREAM_READY &&
      pa_stream_get_device_index(stream) != info.index)
    return;
  SinkState next = sinkStateOf(info);

  std::lock_guard<std::mutex> lock(mutex);
  bool wholeNew = !router.hasSink() || next.index != router.sink().index;
  float oldVolume = volume;
  channels = info.volume;
  float reported = volumeOf(pa_cvolume_max(&info.volume));
  if (wholeNew || (volumePending == 0 && ask.volumeSerial == volumeSerial))
    if (rawOf(reported) != rawOf(volume))
      volume = reported;
  if (wholeNew || (mutePending == 0 && ask.muteSerial == muteSerial))
    muted = info.mute;
  if (alert && muted && info.index == alertSink) {
    // As a phone's alarm sounds through its silent switch, the ring is not muted while it lasts;
    // it ends muted.
    Log::line(std::string("audio: the sink ") + (info.name ? info.name : "") +
              " was muted during an alert: unmuted");
    alertUnmutedSink = true;
    setMute(false);
  }
  bool first = !router.hasSink();
  AudioPort oldRoute = router.route();
  bool portsSettled = portPending == 0 && ask.portSerial == portSerial;
  if (portsSettled)
    ++portSettledReports;
  auto change = router.report(std::move(next), portsSettled, ask.oldSinkExists && !*ask.oldSinkExists);
  if (first)
    return; // the opening tells the session
  if (change)
    Log::line(std::string("audio: sound server route ") + AudioSession::portName(oldRoute) + " -> " +
              AudioSession::portName(change->route) + " (sink " + router.sink().name + ", port " +
              (router.pluggedPort().empty() ? "none" : router.pluggedPort()) + ")");
  bool volumeChanged = rawOf(volume) != rawOf(oldVolume);
  float v = volume;
  if (change || volumeChanged)
    post([change, volumeChanged, v] {
      if (change)
        AudioSession::shared().outputRouteDidChange(change->route, change->reason, change->otherSink);
      if (volumeChanged)
        AudioSession::shared().notifyHardwareVolume(v);
    });
}

void SoundServer::Impl::failed(const std::string &why) {
  if (!open.load())
    return;
  post([why] { AudioOutput::shared().soundServerDidFail(why); });
}

void SoundServer::Impl::setPort(const SinkRouter::PortSwitch &to) {
  Log::line("audio: sink " + std::to_string(to.sink) + " to its port " + to.port);
  ++portPending;
  ++portSerial;
  pa_operation *op = pa_context_set_sink_port_by_index(context, to.sink, to.port.c_str(),
                                                       changeDone<&Impl::portPending>, this);
  if (op)
    pa_operation_unref(op);
  else
    --portPending;
}

void SoundServer::Impl::setMute(bool on) {
  muted = on;
  ++mutePending;
  ++muteSerial;
  pa_operation *op = pa_context_set_sink_mute_by_index(context, router.sink().index, on ? 1 : 0,
                                                       changeDone<&Impl::mutePending>, this);
  if (op)
    pa_operation_unref(op);
  else
    --mutePending;
}

SoundServer &SoundServer::shared() {
  static SoundServer *instance = new SoundServer();
  return *instance;
}

SoundServer::SoundServer() : d_(std::make_unique<Impl>()) {}

bool SoundServer::open(Render render, void *data, std::string &why) {
  close();
  Impl &d = *d_;
  d.render = render;
  d.renderData = data;
  d.loop = pa_threaded_mainloop_new();
  if (!d.loop) {
    why = "no main loop for the sound server";
    return false;
  }
  pa_proplist *props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Larkwave");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "larkwave");
  d.context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(d.loop), "Larkwave", props);
  pa_proplist_free(props);
  if (!d.context) {
    why = "no sound server context";
    close();
    return false;
  }
  pa_context_set_state_callback(d.context, contextState, &d);
  if (pa_context_connect(d.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    why = pa_strerror(pa_context_errno(d.context));
    close();
    return false;
  }
  pa_threaded_mainloop_start(d.loop);

  // Waits, with the loop's lock, until `ready` or a failure, for at most the connect timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kConnectTimeout);
  auto waitFor = [&](auto ready, auto broken) {
    for (;;) {
      if (ready())
        return true;
      if (broken() || std::chrono::steady_clock::now() > deadline)
        return false;
      pa_threaded_mainloop_unlock(d.loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      pa_threaded_mainloop_lock(d.loop);
    }
  };
  bool ok;
  {
    pa_threaded_mainloop_lock(d.loop);
    auto contextBroken = [&] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(d.context)); };
    ok = waitFor([&] { return pa_context_get_state(d.context) == PA_CONTEXT_READY; }, contextBroken);
    if (!ok) {
      why = contextBroken() ? pa_strerror(pa_context_errno(d.context)) : "no answer from the sound server";
    } else {
      pa_context_set_subscribe_callback(d.context, subscribed, &d);
      forget(pa_context_subscribe(d.context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
      pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, AudioOutput::kSampleRate, AudioOutput::kChannels};
      d.stream = pa_stream_new(d.context, "Larkwave", &spec, nullptr);
      if (!d.stream) {
        ok = false;
        why = pa_strerror(pa_context_errno(d.context));
      } else {
        pa_stream_set_state_callback(d.stream, streamState, &d);
        pa_stream_set_write_callback(d.stream, streamWrite, &d);
        pa_stream_set_moved_callback(d.stream, streamMoved, &d);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatency, &spec));
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(-1);
        // No device named: the stream plays to the default sink and follows it.
        if (pa_stream_connect_playback(d.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) <
            0) {
          ok = false;
          why = pa_strerror(pa_context_errno(d.context));
        } else {
          auto streamBroken = [&] {
            return !PA_STREAM_IS_GOOD(pa_stream_get_state(d.stream)) || contextBroken();
          };
          ok = waitFor(
              [&] {
                std::lock_guard<std::mutex> lock(d.mutex);
                return d.router.hasSink();
              },
              streamBroken);
          if (!ok)
            why = streamBroken() ? pa_strerror(pa_context_errno(d.context))
                                 : "the sound server opened no stream";
        }
      }
    }
    pa_threaded_mainloop_unlock(d.loop);
  }
  if (!ok) {
    close();
    return false;
  }
  AudioPort route;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    route = d.router.route();
    name = d.router.sink().name;
  }
  d.open = true;
  Log::line("audio: output through the sound server, sink " + name + ", route " +
            AudioSession::portName(route));
  AudioSession::shared().simulateRouteChange(route);
  return true;
}

void SoundServer::close() {
  Impl &d = *d_;
  d.open = false;
  ++d.generation;
  if (!d.loop)
    return;
  {
    LoopLock lock(d.loop);
    if (d.stream) {
      pa_stream_set_state_callback(d.stream, nullptr, nullptr);
      pa_stream_set_write_callback(d.stream, nullptr, nullptr);
      pa_stream_set_moved_callback(d.stream, nullptr, nullptr);
      pa_stream_disconnect(d.stream);
      pa_stream_unref(d.stream);
      d.stream = nullptr;
    }
    if (d.context) {
      pa_context_set_state_callback(d.context, nullptr, nullptr);
      pa_context_set_subscribe_callback(d.context, nullptr, nullptr);
      pa_context_disconnect(d.context);
      pa_context_unref(d.context);
      d.context = nullptr;
    }
  }
  pa_threaded_mainloop_stop(d.loop);
  pa_threaded_mainloop_free(d.loop);
  d.loop = nullptr;
  std::lock_guard<std::mutex> lock(d.mutex);
  d.router.reset();
  d.volumePending = d.mutePending = d.portPending = 0;
  d.alert = false;
  d.alertUnmutedSink = false;
  d.streamSaved = false;
}

bool SoundServer::isOpen() const { return d_->open.load(); }

SinkState SoundServer::sink() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->router.sink();
}

float SoundServer::volume() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->volume;
}

bool SoundServer::isMuted() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->muted;
}

void SoundServer::setVolume(float volume) {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.loop);
  std::lock_guard<std::mutex> lock(d.mutex);
  d.volume = std::clamp(volume, 0.0f, 1.0f);
  pa_volume_t raw = rawOf(d.volume);
  pa_cvolume cv = d.channels;
  if (pa_cvolume_valid(&cv) && pa_cvolume_max(&cv) == raw)
    return;
  if (!pa_cvolume_valid(&cv))
    pa_cvolume_set(&cv, AudioOutput::kChannels, raw);
  pa_cvolume_scale(&cv, raw); // keeps the balance between the channels
  d.channels = cv;
  ++d.volumePending;
  ++d.volumeSerial;
  pa_operation *op = pa_context_set_sink_volume_by_index(d.context, d.router.sink().index, &cv,
                                                         changeDone<&Impl::volumePending>, &d);
  if (op)
    pa_operation_unref(op);
  else
    --d.volumePending;
}

std::string SoundServer::describe() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  const SinkState &sink = d_->router.sink();
  std::string out = "sink: " + sink.name;
  if (!sink.activePort.empty())
    out += ", port " + sink.activePort;
  if (d_->muted)
    out += ", muted";
  return out;
}

void SoundServer::beginAlert() {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.loop);
  uint32_t input;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.alert)
      return;
    d.alert = true;
    d.alertSink = d.router.sink().index;
    d.alertUnmutedSink = d.muted;
    if (d.muted) {
      Log::line("audio: the sink " + d.router.sink().name + " is muted: unmuted while the alert lasts");
      d.setMute(false);
    }
    input = pa_stream_get_index(d.stream);
  }
  // The program's own stream too may have been turned down or muted on the desktop.
  forget(pa_context_get_sink_input_info(d.context, input, streamInfoForAlert, &d));
}

void SoundServer::endAlert() {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.loop);
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.alert)
    return;
  d.alert = false;
  if (d.alertUnmutedSink && d.alertSink == d.router.sink().index)
    d.setMute(true);
  d.alertUnmutedSink = false;
  if (d.streamSaved) {
    uint32_t input = pa_stream_get_index(d.stream);
    forget(pa_context_set_sink_input_volume(d.context, input, &d.streamVolume, nullptr, nullptr));
    forget(pa_context_set_sink_input_mute(d.context, input, d.streamMuted, nullptr, nullptr));
    d.streamSaved = false;
  }
}

void SoundServer::setSpeakerOverride(bool on) {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.loop);
  std::unique_lock<std::mutex> lock(d.mutex);
  auto to = d.router.overrideToSpeaker(on);
  if (!to)
    return;
  d.setPort(*to);
  // What the session reads next (the volume saved for the speaker) is the new port's: wait, a
  // moment at most, for the server's report of the switch.
  uint64_t before = d.portSettledReports;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (d.portSettledReports == before && std::chrono::steady_clock::now() < deadline &&
         !pa_threaded_mainloop_in_thread(d.loop)) {
    lock.unlock();
    pa_threaded_mainloop_unlock(d.loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pa_threaded_mainloop_lock(d.loop);
    lock.lock();
  }
}
