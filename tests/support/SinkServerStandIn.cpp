/*
 * Simulates a PulseAudio server in memory, with sinks, streams and several client connections, on
 * a clock that moves only when pass() is called. A change to a volume or mute applies at once, but
 * news of it and the replies to queries wait in one queue, which answer() empties in order, so a
 * test sees nothing arrive until it calls answer() or pass(). Streams and flat-volume sinks pull
 * on each other's level in both directions. The server's recursive lock is taken before a
 * connection's own mutex, and each connection's count drops callbacks left over from an earlier
 * connect.
 */
#include "tests/support/SinkServerStandIn.h"

#include "Platform/audio/SinkLevelGuard.h"

#include <algorithm>
#include <utility>

namespace {
pa_cvolume standInVolume(float volume) {
  pa_cvolume v;
  pa_cvolume_set(&v, 2, rawOf(volume));
  return v;
}

SinkReading standInReading(const SinkServerStandIn::Sink &s) {
  SinkReading r;
  r.sink.index = s.index;
  r.sink.name = s.name;
  r.sink.master = s.master;
  r.sink.linkGroup = s.linkGroup;
  r.sink.flatVolume = s.flat;
  r.volume = s.volume;
  r.muted = s.muted;
  return r;
}
} // namespace

// Sinks and streams draw their indexes from the same counter, so an index names one or the other.
// Adding a sink queues no report.
void SinkServerStandIn::addSink(const std::string &name, float volume, bool muted, const std::string &master,
                                bool flat) {
  std::lock_guard<std::recursive_mutex> lock(loop);
  Sink s;
  s.index = nextIndex_++;
  s.name = name;
  s.master = master;
  s.volume = standInVolume(volume);
  s.muted = muted;
  s.flat = flat;
  sinks_.push_back(s);
}

// A filter is a sink plus the stream it plays on the device, tied by one link group. With
// nextIndex_ at 5, the sink gets 5, the group is "loopback-6" and the stream gets 6. The nested
// calls lock again, which the recursive mutex allows.
void SinkServerStandIn::addLinkedFilter(const std::string &name, float volume, const std::string &device) {
  std::lock_guard<std::recursive_mutex> lock(loop);
  addSink(name, volume, false);
  std::string group = "loopback-" + std::to_string(nextIndex_);
  sinks_.back().linkGroup = group;
  uint32_t index = addInput(device, 1);
  input(index)->linkGroup = group;
}

// Streams that played on the sink stay in the list under its name; indexOf then gives UINT32_MAX
// for them.
void SinkServerStandIn::removeSink(const std::string &name) {
  std::lock_guard<std::recursive_mutex> lock(loop);
  sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [&](const Sink &s) { return s.name == name; }),
               sinks_.end());
}

// Queues two reports per listening connection: the first carries the new volume with the old mute
// state, the second both.
void SinkServerStandIn::userSets(const std::string &name, float volume, bool muted) {
  std::lock_guard<std::recursive_mutex> lock(loop);
  if (Sink *s = sink(name)) {
    setSinkVolume(*s, standInVolume(volume));
    setSinkMute(*s, muted);
  }
}

uint32_t SinkServerStandIn::indexOf(const std::string &sink) {
  const Sink *s = this->sink(sink);
  return s ? s->index : UINT32_MAX;
}

SinkServerStandIn::Sink *SinkServerStandIn::sink(const std::string &name) {
  for (Sink &s : sinks_)
    if (s.name == name)
      return &s;
  return nullptr;
}

uint32_t SinkServerStandIn::addInput(const std::string &sink, float volume) {
  std::lock_guard<std::recursive_mutex> lock(loop);
  Input in;
  in.index = nextIndex_++;
  in.sink = sink;
  in.volume = standInVolume(volume);
  inputs_.push_back(in);
  // The volume is already stored; this call is for its effect on the sink, which moves to its
  // loudest stream.
  if (Sink *s = this->sink(sink); s && s->flat)
    setInputVolume(inputs_.back(), in.volume);
  inputChanged(in.index);
  return in.index;
}

SinkServerStandIn::Input *SinkServerStandIn::input(uint32_t index) {
  for (Input &in : inputs_)
    if (in.index == index)
      return &in;
  return nullptr;
}

void SinkServerStandIn::answer() {
  std::lock_guard<std::recursive_mutex> lock(loop);
  // The entry leaves the queue before it runs, because it may queue more; those run in this same
  // loop.
  while (!answers_.empty()) {
    std::function<void()> next = std::move(answers_.front());
    answers_.pop_front();
    next();
  }
}

// Runs what is due up to and including the end moment. From 0, pass(100) with a timer at 40 that
// sets another 50 later runs that one too, at 90; one set 70 later, due at 110, stays for the next
// pass.
void SinkServerStandIn::pass(uint64_t usec) {
  std::lock_guard<std::recursive_mutex> lock(loop);
  uint64_t until = now_ + usec;
  answer();
  for (;;) {
    auto due = std::min_element(timers_.begin(), timers_.end(), [](const Timer &a, const Timer &b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (due == timers_.end() || due->due > until)
      break;
    // The clock stands at the timer's own moment while it runs, so after() counts from there. The
    // timer is erased first since its function may add timers.
    now_ = due->due;
    std::function<void()> fn = std::move(due->fn);
    timers_.erase(due);
    fn();
    // Timers of one moment (two processes' at once) all ask before the server answers any.
    if (std::none_of(timers_.begin(), timers_.end(), [&](const Timer &t) { return t.due == now_; }))
      answer();
  }
  now_ = until;
}

void SinkServerStandIn::setSinkVolume(Sink &sink, const pa_cvolume &volume) {
  pa_volume_t was = pa_cvolume_max(&sink.volume);
  sink.volume = volume;
  sinkChanged(sink);
  // A sink that was at zero gives no ratio to scale by, and would divide by zero below. Otherwise
  // a stream at 30000 on a sink going from 40000 to 20000 ends at 15000; the product is taken in
  // 64 bits because it can exceed 32.
  if (!sink.flat || was == PA_VOLUME_MUTED)
    return;
  // The streams keep their share of the sink's volume.
  for (Input &in : inputs_)
    if (in.sink == sink.name)
      pa_cvolume_scale(&in.volume,
                       pa_volume_t(uint64_t(pa_cvolume_max(&in.volume)) * pa_cvolume_max(&volume) / was));
}

void SinkServerStandIn::setInputVolume(Input &input, const pa_cvolume &volume) {
  input.volume = volume;
  followStreams(input.sink);
}

// Muted streams count as well. When streams at 0.3 and 0.8 share a flat sink and the louder one
// leaves, the sink falls to 0.3.
void SinkServerStandIn::followStreams(const std::string &name) {
  Sink *s = sink(name);
  if (!s || !s->flat)
    return;
  // The loudest stream's volume; a sink with none left keeps its own.
  pa_volume_t loudest = PA_VOLUME_INVALID;
  for (const Input &in : inputs_)
    if (in.sink == s->name && (loudest == PA_VOLUME_INVALID || pa_cvolume_max(&in.volume) > loudest))
      loudest = pa_cvolume_max(&in.volume);
  if (loudest == PA_VOLUME_INVALID)
    return;
  // Scaling keeps the balance between the sink's channels while the loudest one reaches the new
  // level.
  pa_cvolume_scale(&s->volume, loudest);
  sinkChanged(*s);
}

void SinkServerStandIn::setSinkMute(Sink &sink, bool on) {
  sink.muted = on;
  sinkChanged(sink);
}

void SinkServerStandIn::sinkChanged(const Sink &sink) {
  for (Connection *c : connections_) {
    if (!c->connected_)
      continue;
    if (sink.index == c->played_.index) {
      // The report carries a copy of the sink as it is now, so two quick changes arrive as two
      // distinct states. For other sinks only the index is passed on.
      c->answerLater([c, copy = sink] { c->report(copy); });
    } else if (c->guard_) {
      c->answerLater([c, index = sink.index] {
        std::lock_guard<std::mutex> own(c->mutex_);
        c->guard_->otherSinkChanged(index);
      });
    }
  }
}

void SinkServerStandIn::inputChanged(uint32_t index) {
  for (Connection *c : connections_)
    if (c->watcher_)
      c->answerLater([c, index] { c->watcher_(index); });
}

SinkServerStandIn::Connection::Connection(SinkServerStandIn &server) : server_(server) {
  std::lock_guard<std::recursive_mutex> lock(server_.loop);
  server_.connections_.push_back(this);
}

SinkServerStandIn::Connection::~Connection() {
  std::lock_guard<std::recursive_mutex> lock(server_.loop);
  disconnect();
  auto &all = server_.connections_;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Connecting again drops the earlier stream first. The new stream joins a flat sink at the sink's
// level; at 1.0 it would pull a sink standing at 0.4 up to full.
void SinkServerStandIn::Connection::connect(const std::string &sink) {
  std::lock_guard<std::recursive_mutex> lock(server_.loop);
  disconnect();
  ++connection_;
  connected_ = true;
  // A new stream on a sink with flat volumes takes the sink's volume.
  const Sink *s = server_.sink(sink);
  input_ = server_.addInput(sink, s && s->flat ? volumeOf(pa_cvolume_max(&s->volume)) : 1.0f);
  std::lock_guard<std::mutex> own(mutex_);
  if (s)
    readPlayed(*s);
}

void SinkServerStandIn::Connection::disconnect() {
  std::lock_guard<std::recursive_mutex> lock(server_.loop);
  if (!connected_)
    return;
  connected_ = false;
  ++connection_;      // its answers and timers go unrun
  watcher_ = nullptr; // its subscription with them
  auto &inputs = server_.inputs_;
  auto own = std::find_if(inputs.begin(), inputs.end(), [&](const Input &in) { return in.index == input_; });
  // The name is copied before the erase destroys the stream, and the sink follows the remaining
  // streams only once this one is gone.
  std::string sink = own != inputs.end() ? own->sink : std::string();
  if (own != inputs.end())
    inputs.erase(own);
  server_.followStreams(sink);
  server_.inputChanged(input_);
  input_ = UINT32_MAX;
}

// The caller holds mutex_.
void SinkServerStandIn::Connection::readPlayed(const Sink &sink) {
  played_.index = sink.index;
  played_.name = sink.name;
  played_.master = sink.master;
  played_.linkGroup = sink.linkGroup;
  played_.flatVolume = sink.flat;
  channels_ = sink.volume;
  muted_ = sink.muted;
  volume_ = volumeOf(pa_cvolume_max(&sink.volume));
}

void SinkServerStandIn::Connection::report(const Sink &sink) {
  std::lock_guard<std::mutex> own(mutex_);
  // The connection may have moved to another sink after this report was queued.
  if (sink.index != played_.index)
    return;
  channels_ = sink.volume;
  float reported = volumeOf(pa_cvolume_max(&sink.volume));
  // While the guard is changing the level or holding its own, the reported level is not the
  // program's choice, so volume_ keeps the last one that was.
  if (!(guard_ && (guard_->changing() || guard_->holdsOwnLevel())))
    volume_ = reported;
  muted_ = sink.muted;
  if (guard_ && guard_->alerting())
    guard_->sinkReported(SinkReading{played_, sink.volume, sink.muted}, false);
}

// Needs a guard. It hears of the program's volume even when the sink already stands there and
// nothing is sent.
void SinkServerStandIn::Connection::setVolume(float volume) {
  std::lock_guard<std::recursive_mutex> lock(server_.loop);
  std::lock_guard<std::mutex> own(mutex_);
  volume_ = volume;
  guard_->programVolume(volume);
  pa_volume_t raw = rawOf(volume);
  if (pa_cvolume_max(&channels_) == raw)
    return;
  // Keeps the balance: channels at 40000 and 20000 asked for 30000 become 30000 and 15000. When
  // the guard takes over the sending, nothing is set here.
  pa_cvolume cv = channels_;
  pa_cvolume_scale(&cv, raw);
  if (!guard_->sendAfterJournal(raw))
    setSinkVolume(played_.name, cv);
}

// The index is compared when the answer runs, so a reply about a sink no longer played is dropped.
void SinkServerStandIn::Connection::askPlayed(uint32_t index) {
  answerLater([this, index] {
    std::lock_guard<std::mutex> own(mutex_);
    for (const Sink &s : server_.sinks_)
      if (s.index == index && index == played_.index)
        readPlayed(s);
  });
}

// Calls fn with the reading and then with null as the end mark; an unknown name brings only the
// null. The reading lives only during the call. When not connected it returns false and fn is
// never called.
bool SinkServerStandIn::Connection::sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) {
  if (!connected_)
    return false;
  answerLater([this, name, fn = std::move(fn)] {
    if (const Sink *s = server_.sink(name)) {
      SinkReading r = standInReading(*s);
      fn(&r);
    }
    fn(nullptr);
  });
  return true;
}

bool SinkServerStandIn::Connection::sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) {
  if (!connected_)
    return false;
  answerLater([this, index, fn = std::move(fn)] {
    for (const Sink &s : server_.sinks_)
      if (s.index == index) {
        SinkReading r = standInReading(s);
        fn(&r);
      }
    fn(nullptr);
  });
  return true;
}

// The connection's own copy changes at once, ahead of the queued report, so a following setVolume
// compares with the new level. It does not take mutex_, which setVolume already holds when it
// calls this.
void SinkServerStandIn::Connection::setSinkVolume(const std::string &name, const pa_cvolume &volume) {
  if (name == played_.name)
    channels_ = volume;
  if (Sink *s = server_.sink(name))
    server_.setSinkVolume(*s, volume);
}

void SinkServerStandIn::Connection::setSinkMute(const std::string &name, bool on) {
  if (name == played_.name)
    muted_ = on;
  if (Sink *s = server_.sink(name))
    server_.setSinkMute(*s, on);
}

namespace {
// A stream stores its sink by name, so the caller looks up the index for the reading.
InputReading standInReading(const SinkServerStandIn::Input &in, uint32_t sink) {
  InputReading r;
  r.index = in.index;
  r.sink = sink;
  r.linkGroup = in.linkGroup;
  r.volume = in.volume;
  r.muted = in.muted;
  r.ring = in.ring;
  return r;
}
} // namespace

bool SinkServerStandIn::Connection::inputInfo(uint32_t input, std::function<void(const InputReading *)> fn) {
  if (!connected_)
    return false;
  answerLater([this, input, fn = std::move(fn)] {
    if (const Input *in = server_.input(input)) {
      InputReading r = standInReading(*in, server_.indexOf(in->sink));
      fn(&r);
    }
    fn(nullptr);
  });
  return true;
}

bool SinkServerStandIn::Connection::inputList(std::function<void(const InputReading *)> fn) {
  if (!connected_)
    return false;
  // The streams as the server has them when it reads them for the answer, which comes after
  // what was asked before it has been read (two processes that ask at once read the same).
  answerLater([this, fn = std::move(fn)] {
    std::vector<InputReading> streams;
    for (const Input &in : server_.inputs_)
      streams.push_back(standInReading(in, server_.indexOf(in.sink)));
    // Delivery is queued a second time. If A and B ask together, the order is A reads, B reads, A
    // is told, B is told, so nothing A does on its answer shows in B's list.
    answerLater([fn, streams = std::move(streams)] {
      for (const InputReading &r : streams)
        fn(&r);
      fn(nullptr);
    });
  });
  return true;
}

void SinkServerStandIn::Connection::setInputVolume(uint32_t input, const pa_cvolume &volume) {
  if (Input *in = server_.input(input)) {
    // On a flat sink this can move the sink too, and its report is then queued before the
    // stream's.
    server_.setInputVolume(*in, volume);
    server_.inputChanged(input);
  }
}

void SinkServerStandIn::Connection::setInputMute(uint32_t input, bool on) {
  if (Input *in = server_.input(input)) {
    in->muted = on;
    server_.inputChanged(input);
  }
}

// Labels this connection's own stream; other connections find the text in the stream's reading.
// After a disconnect there is no such stream and nothing happens.
void SinkServerStandIn::Connection::showRing(const std::string &text) {
  if (Input *in = server_.input(input_)) {
    in->ring = text;
    server_.inputChanged(input_);
  }
}

void SinkServerStandIn::Connection::after(uint64_t usec, std::function<void()> fn) {
  uint64_t c = connection_;
  // The running number orders timers due at the same moment by when they were set.
  server_.timers_.push_back(Timer{server_.now_ + usec, server_.timersSet_++, [this, c, fn = std::move(fn)] {
                                    if (connection_ == c)
                                      fn();
                                  }});
}

// Holds the server's lock across the whole of fn, which may itself call members that lock it.
bool SinkServerStandIn::Connection::withLoop(const std::function<void()> &fn) {
  std::lock_guard<std::recursive_mutex> lock(server_.loop);
  fn();
  return true;
}

// Remembers the connection count of the moment of asking; a disconnect or a new connect raises it,
// and the reply is then skipped.
void SinkServerStandIn::Connection::answerLater(std::function<void()> fn) {
  uint64_t c = connection_;
  server_.answers_.push_back([this, c, fn = std::move(fn)] {
    if (connection_ == c)
      fn();
  });
}
