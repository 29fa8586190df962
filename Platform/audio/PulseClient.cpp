/*
 * Wraps a libpulse threaded main loop, its context and one playback stream, and turns libpulse's C
 * callbacks into calls of std::function. start() makes the loop and the context, then starts the
 * thread; stop() takes them down, stream first. A request that wants an answer puts its function
 * in a heap box that travels as the callback's data pointer, and the end of the operation, done or
 * cancelled, deletes it. A timer's box is freed with its event instead. The loop's lock guards the
 * shared state, while loopMutex_ keeps the loop itself from being freed under another thread.
 */
#include "Platform/audio/PulseClient.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Clamps before scaling, so the result never goes above PA_VOLUME_NORM (65536): 0.5 gives 32768,
// and 1.5 gives 65536.
pa_volume_t rawOf(float v) {
  return pa_volume_t(std::lround(double(std::clamp(v, 0.0f, 1.0f)) * PA_VOLUME_NORM));
}
// A sink may be amplified past the norm: a raw 98304 (150%) reads as 1.0, so such a volume does
// not survive a trip through rawOf().
float volumeOf(pa_volume_t raw) { return std::min(1.0f, float(double(raw) / PA_VOLUME_NORM)); }

void forget(pa_operation *op) {
  if (op)
    pa_operation_unref(op);
}

namespace {
// Folds libpulse's port types into fewer kinds. A type not listed, one from a newer server
// included, becomes other; unknown is kept for ports the server itself cannot name.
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
} // namespace

// Copies what it needs, since libpulse's record lasts only as long as the callback that delivers
// it. A missing proplist, property or active port leaves that field as SinkState starts it.
SinkState sinkStateOf(const pa_sink_info &info) {
  SinkState sink;
  sink.index = info.index;
  sink.name = info.name ? info.name : "";
  if (const char *f = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR) : nullptr)
    sink.formFactor = f;
  for (uint32_t i = 0; i < info.n_ports; ++i) {
    // The last field is true only when the server is sure that nothing is plugged in; a port whose
    // availability it cannot tell gets false.
    const pa_sink_port_info *p = info.ports[i];
    sink.ports.push_back(SinkPort{p->name ? p->name : "", kindOf(pa_device_port_type_t(p->type)),
                                  p->available == PA_PORT_AVAILABLE_NO});
  }
  if (info.active_port && info.active_port->name)
    sink.activePort = info.active_port->name;
  if (const char *m = info.proplist ? pa_proplist_gets(info.proplist, "device.master_device") : nullptr)
    sink.master = m;
  if (const char *g = info.proplist ? pa_proplist_gets(info.proplist, "node.link-group") : nullptr)
    sink.linkGroup = g;
  sink.flatVolume = (info.flags & PA_SINK_FLAT_VOLUME) != 0;
  return sink;
}

// loop_ stays null when there is nothing to lock, and the destructor then unlocks nothing.
LoopLock::LoopLock(pa_threaded_mainloop *loop)
    : loop_(loop && !pa_threaded_mainloop_in_thread(loop) ? loop : nullptr) {
  if (loop_)
    pa_threaded_mainloop_lock(loop_);
}

LoopLock::~LoopLock() {
  if (loop_)
    pa_threaded_mainloop_unlock(loop_);
}

namespace {
// What an operation answers into: freed once the operation is done, or cancelled with the
// connection (then it never answers).
template <class Box> void operationEnded(pa_operation *op, void *data) {
  pa_operation_state_t state = pa_operation_get_state(op);
  if (state == PA_OPERATION_DONE || state == PA_OPERATION_CANCELLED)
    delete static_cast<Box *>(data);
}
// Takes ownership of box. Without an operation no callback will ever come, so it is deleted here;
// otherwise operationEnded() deletes it. The caller holds the loop's lock, which keeps the answer
// from arriving before the state callback is set. The reference can be dropped at once because
// libpulse keeps its own while the operation runs.
template <class Box> bool sent(pa_operation *op, Box *box) {
  if (!op) {
    delete box;
    return false;
  }
  pa_operation_set_state_callback(op, operationEnded<Box>, box);
  pa_operation_unref(op);
  return true;
}

// Each record of an introspection call, then null at its end.
template <class Info> struct InfoBox { std::function<void(const Info *)> fn; };
// libpulse passes eol 0 with each record, a positive value at the end and a negative one on
// failure. The last two both become null: two sinks give sink, sink, null, and a sink that does
// not exist gives just null. The box is not deleted here, as more records may follow.
template <class Info> void infoAnswered(pa_context *, const Info *info, int eol, void *data) {
  auto *box = static_cast<InfoBox<Info> *>(data);
  if (!eol && info)
    box->fn(info);
  else if (eol)
    box->fn(nullptr);
}
using SinkBox = InfoBox<pa_sink_info>;
using InputBox = InfoBox<pa_sink_input_info>;

struct DoneBox {
  PulseClient::Done fn;
};
// The success flag is dropped, so fn learns that the server answered, not that the change was
// made.
void changeAnswered(pa_context *, int, void *data) { static_cast<DoneBox *>(data)->fn(); }
void serverAnswered(pa_context *, const pa_server_info *, void *data) { static_cast<DoneBox *>(data)->fn(); }

// A change sent with `call(callback, data)`: answered into `done` when there is one.
template <class Call> bool changed(Call call, PulseClient::Done done) {
  // Without a done there is no box to keep, and the operation is let go at once. Its pointer is
  // afterwards only compared with null, never followed. True means sent, not applied.
  if (!done) {
    pa_operation *op = call(nullptr, nullptr);
    forget(op);
    return op != nullptr;
  }
  auto *box = new DoneBox{std::move(done)};
  return sent(call(changeAnswered, box), box);
}

} // namespace

// Belongs to its libpulse time event, whose destroy callback deletes it; timers_ only points to
// it.
struct PulseClient::TimerBox {
  PulseClient *client;
  TimerDue due;
  std::function<void()> fn;
};

void PulseClient::timerFreed(pa_mainloop_api *, pa_time_event *, void *data) {
  delete static_cast<TimerBox *>(data);
}

void PulseClient::timerDue(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
  auto *box = static_cast<TimerBox *>(data);
  box->client->runTimersThrough(box->due);
}

// Runs the timers up to and including due, in key order. With (1000,1), (1000,2) and (1500,3) all
// due, the loop may fire the third first: this call then runs 1, 2 and 3 and frees the events of
// all three.
void PulseClient::runTimersThrough(TimerDue due) {
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
  // Those due before this one are due too: they run first, each once (the loop passes over an
  // event freed here). A timer's function may set or cancel others.
  while (!timers_.empty() && timers_.begin()->first <= due) {
    auto [e, box] = timers_.begin()->second;
    // The entry leaves the map before its function runs, and begin() is read afresh each round, so
    // the function may change timers_ freely.
    timers_.erase(timers_.begin());
    // Moved out first, because freeing the event destroys the box that holds it.
    std::function<void()> fn = std::move(box->fn);
    api->time_free(e); // frees the box
    fn();
  }
}

bool PulseClient::start(const char *appName, const char *appId, std::function<void()> stateChanged,
                        std::string &why) {
  {
    // Other threads read loop_ in wake() and withLoop() under this mutex.
    std::lock_guard<std::mutex> lock(loopMutex_);
    loop_ = pa_threaded_mainloop_new();
  }
  if (!loop_) {
    why = "no main loop for the sound server";
    return false;
  }
  pa_proplist *props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, appName);
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, appId);
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), appName, props);
  pa_proplist_free(props);
  if (!context_) {
    why = "no sound server context";
    stop();
    return false;
  }
  stateChanged_ = std::move(stateChanged);
  // The callback is set before connecting so that no state change is missed. The thread starts
  // last, so the setup above it needs no loop lock.
  pa_context_set_state_callback(context_, contextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    // Read before stop() releases the context, which holds the reason.
    why = error();
    stop();
    return false;
  }
  // From here the connection goes on in the background: true does not mean connected, which shows
  // later in connected() or broken().
  pa_threaded_mainloop_start(loop_);
  return true;
}

void PulseClient::stop() {
  if (!loop_)
    return;
  {
    LoopLock lock(loop_);
    closeStream();
    if (context_) {
      // Cleared first, so that the disconnect below does not call back into stateChanged_. The
      // disconnect also cancels the operations still pending, which frees their boxes.
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  // Joins the loop's thread, so the lock had to be released above: a thread still waiting for it
  // could never end.
  pa_threaded_mainloop_stop(loop_);
  {
    std::lock_guard<std::mutex> lock(loopMutex_);
    pa_threaded_mainloop_free(loop_); // frees the timers not run
    loop_ = nullptr;
    // The boxes went with the loop, so these pointers must not outlive it.
    timers_.clear();
  }
  stateChanged_ = nullptr;
  sinkEvents_ = nullptr;
  inputEvents_ = nullptr;
  subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
}

bool PulseClient::connected() const { return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY; }

// While the connection is being made, both this and connected() are false; a wait for it ends when
// either turns true. No context at all counts as broken.
bool PulseClient::broken() const { return !context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

std::string PulseClient::error() const {
  return context_ ? pa_strerror(pa_context_errno(context_)) : "no connection to the sound server";
}

// The lock is released during the wait and held again on return. Any signal ends it, so callers
// check their condition again in a loop. Not for the loop's own thread, which would wait for
// itself.
void PulseClient::wait() { pa_threaded_mainloop_wait(loop_); }

void PulseClient::signal() { pa_threaded_mainloop_signal(loop_, 0); }

void PulseClient::wake() {
  std::lock_guard<std::mutex> lock(loopMutex_);
  if (loop_ && !pa_threaded_mainloop_in_thread(loop_)) {
    // Signalling under the lock keeps the wake from falling between another thread's check of its
    // condition and its wait, where it would be lost.
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_signal(loop_, 0);
    pa_threaded_mainloop_unlock(loop_);
  }
}

bool PulseClient::withLoop(const std::function<void()> &fn) {
  std::lock_guard<std::mutex> lock(loopMutex_); // a stop frees the loop only without it
  if (!loop_)
    return false;
  LoopLock loopLock(loop_);
  // loopMutex_ is still held here and is not recursive, so fn must not call wake(), withLoop(),
  // start() or stop().
  fn();
  return true;
}

pa_time_event *PulseClient::after(pa_usec_t usec, std::function<void()> fn) {
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
  struct timeval at;
  pa_timeval_add(pa_gettimeofday(&at), usec);
  // The event itself takes wall-clock time, but the map orders by the steady clock. The counter
  // separates equal times: (5000,7) runs before (5000,8).
  TimerDue due{pa_rtclock_now() + usec, ++timersSet_}; // as the loop keeps it: steady
  auto *box = new TimerBox{this, due, std::move(fn)};
  pa_time_event *e = api->time_new(api, &at, timerDue, box);
  api->time_set_destroy(e, timerFreed);
  timers_.emplace(due, std::make_pair(e, box));
  return e;
}

// Only for a timer that has neither run nor been cancelled: its event is freed here whether or not
// the map holds it. The search is linear because the map is keyed by due time, not by event.
void PulseClient::cancel(pa_time_event *timer) {
  pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.first == timer) {
      timers_.erase(it);
      break;
    }
  api->time_free(timer);
}

void PulseClient::contextState(pa_context *, void *data) {
  auto *c = static_cast<PulseClient *>(data);
  if (c->stateChanged_)
    c->stateChanged_();
  c->signal();
}

void PulseClient::subscribeToSinks(std::function<void(pa_subscription_event_type_t, uint32_t)> fn) {
  sinkEvents_ = std::move(fn);
  subscribe(PA_SUBSCRIPTION_MASK_SINK);
}

void PulseClient::subscribeToInputs(std::function<void(pa_subscription_event_type_t, uint32_t)> fn) {
  inputEvents_ = std::move(fn);
  subscribe(PA_SUBSCRIPTION_MASK_SINK_INPUT);
}

void PulseClient::subscribe(pa_subscription_mask_t mask) {
  // A new subscription replaces the previous one at the server, so the masks add up: sinks (1) and
  // then sink inputs (4) sends 5, and the sink events keep coming.
  subscribed_ = pa_subscription_mask_t(subscribed_ | mask);
  pa_context_set_subscribe_callback(context_, subscribed, this);
  forget(pa_context_subscribe(context_, subscribed_, nullptr, nullptr));
}

void PulseClient::subscribed(pa_context *, pa_subscription_event_type_t t, uint32_t index, void *data) {
  auto *c = static_cast<PulseClient *>(data);
  // One value packs both parts: 0x12 splits into facility 2, a sink input, and type 0x10, a
  // change. Facilities are plain numbers, not the bits of the subscription mask.
  auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  auto type = pa_subscription_event_type_t(t & PA_SUBSCRIPTION_EVENT_TYPE_MASK);
  if (facility == PA_SUBSCRIPTION_EVENT_SINK && c->sinkEvents_)
    c->sinkEvents_(type, index);
  else if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT && c->inputEvents_)
    c->inputEvents_(type, index);
}

// Expects no stream to be open, since stream_ is overwritten. True means the connection was asked
// for; streamReady() tells when it is up. If connecting fails at once, stream_ stays set until
// closeStream() or stop() releases it.
bool PulseClient::openStream(const char *name, const pa_sample_spec &spec, const pa_buffer_attr &attr,
                             bool corked, StreamEvents events, std::string &why) {
  stream_ = pa_stream_new(context_, name, &spec, nullptr);
  if (!stream_) {
    why = error();
    return false;
  }
  streamEvents_ = std::move(events);
  pa_stream_set_state_callback(stream_, streamState, this);
  pa_stream_set_write_callback(stream_, streamWrite, this);
  pa_stream_set_moved_callback(stream_, streamMoved, this);
  pa_buffer_attr asked = attr;
  // The latency asked is the whole of it, the sink's included: the server sets the sink's own
  // latency from it. Without that a sink keeps the latency it had while the stream was corked,
  // and a stream that starts playing again is heard only after it (0.4 s late on PulseAudio).
  auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS));
  if (pa_stream_connect_playback(stream_, nullptr, &asked, flags, nullptr, nullptr) < 0) {
    why = error();
    return false;
  }
  return true;
}

// The callbacks go first, so the disconnect raises no event. Not to be called from inside a stream
// event, whose function would be destroyed while it runs.
void PulseClient::closeStream() {
  if (!stream_)
    return;
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_stream_set_write_callback(stream_, nullptr, nullptr);
  pa_stream_set_moved_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
  streamEvents_ = {};
}

bool PulseClient::streamReady() const { return stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY; }

// A stream still being created is neither ready nor broken. A lost connection counts as a broken
// stream too.
bool PulseClient::streamBroken() const {
  return !stream_ || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || broken();
}

// libpulse also gives PA_INVALID_INDEX until the stream is ready.
uint32_t PulseClient::streamInput() const {
  return stream_ ? pa_stream_get_index(stream_) : PA_INVALID_INDEX;
}

uint32_t PulseClient::streamSink() const {
  return stream_ ? pa_stream_get_device_index(stream_) : PA_INVALID_INDEX;
}

void PulseClient::cork(bool on) {
  if (stream_)
    forget(pa_stream_cork(stream_, on ? 1 : 0, nullptr, nullptr));
}

void PulseClient::flush() {
  if (stream_)
    forget(pa_stream_flush(stream_, nullptr, nullptr));
}

namespace {
struct TimingBox {
  std::function<void(const pa_timing_info *)> fn;
};
// The timing record belongs to the stream, so fn copies what it wants to keep.
void timingAnswered(pa_stream *s, int success, void *data) {
  static_cast<TimingBox *>(data)->fn(success ? pa_stream_get_timing_info(s) : nullptr);
}
} // namespace

bool PulseClient::updateTiming(std::function<void(const pa_timing_info *)> fn) {
  if (!stream_)
    return false;
  auto *box = new TimingBox{std::move(fn)};
  return sent(pa_stream_update_timing_info(stream_, timingAnswered, box), box);
}

void PulseClient::streamState(pa_stream *, void *data) {
  auto *c = static_cast<PulseClient *>(data);
  if (c->streamEvents_.stateChanged)
    c->streamEvents_.stateChanged();
  c->signal();
}

// bytes counts bytes, not frames: for stereo float, at 8 bytes a frame, 4096 is room for 512
// frames.
void PulseClient::streamWrite(pa_stream *, size_t bytes, void *data) {
  auto *c = static_cast<PulseClient *>(data);
  if (c->streamEvents_.writable)
    c->streamEvents_.writable(bytes);
}

void PulseClient::streamMoved(pa_stream *, void *data) {
  auto *c = static_cast<PulseClient *>(data);
  if (c->streamEvents_.moved)
    c->streamEvents_.moved();
}

bool PulseClient::sinkInfo(uint32_t index, SinkAnswer fn) {
  auto *box = new SinkBox{std::move(fn)};
  return sent(pa_context_get_sink_info_by_index(context_, index, infoAnswered<pa_sink_info>, box), box);
}

bool PulseClient::sinkInfo(const std::string &name, SinkAnswer fn) {
  auto *box = new SinkBox{std::move(fn)};
  return sent(pa_context_get_sink_info_by_name(context_, name.c_str(), infoAnswered<pa_sink_info>, box), box);
}

bool PulseClient::sinkList(SinkAnswer fn) {
  auto *box = new SinkBox{std::move(fn)};
  return sent(pa_context_get_sink_info_list(context_, infoAnswered<pa_sink_info>, box), box);
}

bool PulseClient::sinkInputInfo(uint32_t input, std::function<void(const pa_sink_input_info *)> fn) {
  auto *box = new InputBox{std::move(fn)};
  return sent(pa_context_get_sink_input_info(context_, input, infoAnswered<pa_sink_input_info>, box), box);
}

bool PulseClient::sinkInputList(std::function<void(const pa_sink_input_info *)> fn) {
  auto *box = new InputBox{std::move(fn)};
  return sent(pa_context_get_sink_input_info_list(context_, infoAnswered<pa_sink_input_info>, box), box);
}

bool PulseClient::setStreamProperty(const char *key, const std::string &value) {
  if (!stream_)
    return false;
  pa_proplist *props = pa_proplist_new();
  pa_proplist_sets(props, key, value.c_str());
  // PA_UPDATE_REPLACE overwrites this key and leaves the stream's other properties alone.
  pa_operation *op = pa_stream_proplist_update(stream_, PA_UPDATE_REPLACE, props, nullptr, nullptr);
  pa_proplist_free(props);
  forget(op);
  return op != nullptr;
}

bool PulseClient::removeStreamProperty(const char *key) {
  if (!stream_)
    return false;
  // libpulse reads the keys up to the null.
  const char *keys[] = {key, nullptr};
  pa_operation *op = pa_stream_proplist_remove(stream_, keys, nullptr, nullptr);
  forget(op);
  return op != nullptr;
}

// The server info is asked for only to get a reply in the queue; its content is ignored.
bool PulseClient::afterAnswers(std::function<void()> fn) {
  auto *box = new DoneBox{std::move(fn)};
  return sent(pa_context_get_server_info(context_, serverAnswered, box), box);
}

bool PulseClient::setSinkVolume(uint32_t index, const pa_cvolume &volume, Done done) {
  // The lambda can capture by reference because changed() calls it before returning; only done
  // outlives this call.
  return changed(
      [&](pa_context_success_cb_t cb, void *data) {
        return pa_context_set_sink_volume_by_index(context_, index, &volume, cb, data);
      },
      std::move(done));
}

bool PulseClient::setSinkVolume(const std::string &name, const pa_cvolume &volume, Done done) {
  return changed(
      [&](pa_context_success_cb_t cb, void *data) {
        return pa_context_set_sink_volume_by_name(context_, name.c_str(), &volume, cb, data);
      },
      std::move(done));
}

bool PulseClient::setSinkMute(uint32_t index, bool on, Done done) {
  return changed(
      [&](pa_context_success_cb_t cb, void *data) {
        return pa_context_set_sink_mute_by_index(context_, index, on ? 1 : 0, cb, data);
      },
      std::move(done));
}

bool PulseClient::setSinkMute(const std::string &name, bool on, Done done) {
  return changed(
      [&](pa_context_success_cb_t cb, void *data) {
        return pa_context_set_sink_mute_by_name(context_, name.c_str(), on ? 1 : 0, cb, data);
      },
      std::move(done));
}

bool PulseClient::setSinkPort(uint32_t index, const std::string &port, Done done) {
  return changed(
      [&](pa_context_success_cb_t cb, void *data) {
        return pa_context_set_sink_port_by_index(context_, index, port.c_str(), cb, data);
      },
      std::move(done));
}

// Unlike the sink changes, the input calls report nothing back, not even that the request could
// not be sent.
void PulseClient::setInputVolume(uint32_t input, const pa_cvolume &volume) {
  forget(pa_context_set_sink_input_volume(context_, input, &volume, nullptr, nullptr));
}

void PulseClient::setInputMute(uint32_t input, bool on) {
  forget(pa_context_set_sink_input_mute(context_, input, on ? 1 : 0, nullptr, nullptr));
}

void PulseClient::moveInput(uint32_t input, const std::string &sink) {
  forget(pa_context_move_sink_input_by_name(context_, input, sink.c_str(), nullptr, nullptr));
}
