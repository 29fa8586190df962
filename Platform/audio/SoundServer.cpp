#include "Platform/audio/SoundServer.h"

#include "Platform/audio/SoundServerImpl.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <utility>

namespace {
constexpr double kConnectTimeout = 5.0;
// How much the server asks for at a time.
constexpr pa_usec_t kRequestSize = 50000;
// How long the mix stays silent, with nothing to be heard, before the stream rests: longer than
// what the server holds, so that a sound's end is heard whole and a resting stream holds silence.
constexpr double kRestAfter = 0.5;
static_assert(double(SoundServer::Impl::kTargetLatency) / PA_USEC_PER_SEC < kRestAfter);
} // namespace

SoundServer &SoundServer::shared() {
  static SoundServer *instance = new SoundServer();
  return *instance;
}

SoundServer::SoundServer() : d_(std::make_unique<Impl>()) {}

SoundServer::Impl::Opening::Opening(Impl &d) : d(d) {
  deadline = d.client.after(pa_usec_t(kConnectTimeout * PA_USEC_PER_SEC), [this] {
    timedOut = true;
    this->d.client.signal();
  });
}

bool SoundServer::Impl::Opening::waitFor(const std::function<bool()> &ready,
                                         const std::function<bool()> &broken) {
  for (;;) {
    if (ready())
      return true;
    if (broken() || timedOut || d.cancel.load())
      return false;
    d.client.wait();
  }
}

std::string SoundServer::Impl::Opening::reason(bool broken, const char *otherwise) const {
  return broken            ? d.client.error()
         : d.cancel.load() ? std::string("closed while it opened")
                           : std::string(otherwise);
}

void SoundServer::Impl::Opening::finish() {
  if (!timedOut)
    d.client.cancel(deadline); // a deadline that came has gone with its event
}

bool SoundServer::open(const Format &format, AudioDeviceListener &listener, std::string &why) {
  Impl &d = *d_;
  std::lock_guard<std::mutex> life(d.lifeMutex);
  d.closeLocked();
  if (d.cancel.load()) {
    why = "closed while it opened";
    return false;
  }
  // What a ring that did not end left changed, read before the server is waited for.
  std::vector<KeptSink> left = SinkJournal::read();
  d.render = format.render;
  d.renderData = format.data;
  d.channelCount = format.channels;
  d.heard = format.heard;
  d.rate = format.rate;
  d.listener = &listener;
  if (!d.client.start(
          "Larkwave", "larkwave", [&d] { d.contextChanged(); }, why)) {
    d.closeLocked();
    return false;
  }
  pa_threaded_mainloop_lock(d.client.loop());
  Impl::Opening opening(d);
  bool ok = opening.waitFor([&] { return d.client.connected(); }, [&] { return d.client.broken(); });
  if (!ok)
    why = opening.reason(d.client.broken(), "no answer from the sound server");
  else
    ok = d.openStream(format, opening, why);
  AudioPort route{};
  std::string name;
  if (ok) {
    std::lock_guard<std::mutex> lock(d.mutex);
    route = d.router.route();
    name = d.router.sink().name;
    // A ring in progress goes on here, a fade at its level; what a ring that did not end left
    // changed is put back.
    if (d.guard.connected())
      left.clear();
  }
  if (ok && !left.empty()) {
    auto answered = std::make_shared<bool>(false); // with the loop's lock
    d.guard.putBackLeft(left, [&d, answered] {
      *answered = true;
      d.client.signal();
    });
    opening.waitFor([&] { return *answered; }, [&] { return d.client.broken(); });
    std::lock_guard<std::mutex> lock(d.mutex);
    d.guard.leftPutBack();
  }
  // A server that answers without a sink to play to (its only sink unloaded) keeps the
  // connection, without a stream, and tells the opener when a sink comes.
  bool awaitSink = !ok && !opening.timedOut && !d.cancel.load() && d.client.connected();
  d.awaitingSink = awaitSink;
  if (awaitSink)
    d.client.closeStream();
  opening.finish();
  if (ok)
    d.listOutputs(); // and the user's output, when it is there
  pa_threaded_mainloop_unlock(d.client.loop());
  if (!ok) {
    if (!awaitSink)
      d.closeLocked();
    return false;
  }
  d.open = true;
  resume(); // a sound that came while it opened
  Log::line("audio: output through the sound server, sink " + name + ", route " + audioPortName(route));
  if (RunLoop::isMainThread())
    listener.audioDeviceDidOpen(route);
  else
    d.post([&d, route] { d.listener->audioDeviceDidOpen(route); });
  return true;
}

bool SoundServer::Impl::openStream(const Format &format, Opening &opening, std::string &why) {
  awaitingSink = true;
  client.subscribeToSinks(
      [this](pa_subscription_event_type_t type, uint32_t index) { sinkEvent(type, index); });
  spec = pa_sample_spec{PA_SAMPLE_FLOAT32NE, uint32_t(format.rate), uint8_t(format.channels)};
  // The whole latency, the sink's own included (the server sets the sink's from it); playing
  // starts with the first request's answer, whatever its size.
  attr.maxlength = uint32_t(-1);
  attr.tlength = uint32_t(pa_usec_to_bytes(kTargetLatency, &spec));
  attr.prebuf = uint32_t(pa_frame_size(&spec));
  attr.minreq = uint32_t(pa_usec_to_bytes(kRequestSize, &spec));
  attr.fragsize = uint32_t(-1);
  // It starts at rest when nothing is to be heard.
  corked = !toBeHeard();
  remade = false;
  watching = false; // a timer of an earlier connection went with it
  if (!makeStream(why))
    return false;
  watch();
  auto hasSink = [this] {
    std::lock_guard<std::mutex> lock(mutex);
    return router.hasSink();
  };
  if (opening.waitFor(hasSink, [this] { return client.streamBroken(); }))
    return true;
  why = opening.reason(client.streamBroken(), "the sound server opened no stream");
  return false;
}

bool SoundServer::Impl::makeStream(std::string &why) {
  quietFrames = 0;
  awaitingSound = !corked;
  silenceSent = false;
  readIndex = -1;
  movedAt = pa_rtclock_now();
  PulseClient::StreamEvents events{[this] { streamStateChanged(); },
                                   [this](size_t bytes) { streamWritable(bytes); },
                                   [this] { streamMoved(); }};
  return client.openStream("Larkwave", spec, attr, corked, std::move(events), why);
}

void SoundServer::Impl::watch() {
  if (watching)
    return;
  watching = true;
  movedAt = pa_rtclock_now();                              // a start counts from here
  client.after(kWatchInterval, [this] { watchStream(); }); // goes with the connection
}

// Twice a second while the stream is to play: the server's timing of it. At rest the watch ends
// (nothing is owed, and nothing wakes), and the next resume starts it again.
void SoundServer::Impl::watchStream() {
  watching = false;
  if (corked || !toBeHeard()) {
    stalledAt = std::numeric_limits<double>::infinity();
    return;
  }
  watching = true;
  client.after(kWatchInterval, [this] { watchStream(); });
  // A server that does not answer, or a stream made anew that it does not make ready, plays
  // nothing either.
  if (client.streamReady())
    client.updateTiming([this](const pa_timing_info *timing) { streamTimed(timing); });
  if (pa_rtclock_now() - movedAt >= kStallLimit)
    standingStill();
}

void SoundServer::Impl::streamTimed(const pa_timing_info *timing) {
  if (!timing || corked || !toBeHeard())
    return;
  if (timing->read_index != readIndex) {
    bool first = readIndex < 0;
    readIndex = timing->read_index;
    if (!first || timing->read_index > 0) {
      movedAt = pa_rtclock_now();
      playedAt = Clock::systemNow();
      stalledAt = std::numeric_limits<double>::infinity();
      remade = false;
      return;
    }
  }
  if (pa_rtclock_now() - movedAt >= kStallLimit)
    standingStill();
}

void SoundServer::Impl::standingStill() {
  if (!open.load())
    return;
  double since = Clock::systemNow() - double(pa_rtclock_now() - movedAt) / PA_USEC_PER_SEC;
  if (!std::isfinite(stalledAt.load()))
    stalledAt = since;
  const std::string what = "the sound server played nothing of the program's stream for " +
                           std::to_string(int(kStallLimit / PA_USEC_PER_SEC)) + " s";
  if (remade) {
    movedAt = pa_rtclock_now(); // told once; the output takes it from here
    failed(what);
    return;
  }
  Log::line("audio: " + what + ": the stream made anew");
  remade = true;
  client.closeStream();
  std::string why;
  if (!makeStream(why))
    failed("the sound server opened no new stream: " + why);
}

bool SoundServer::playsStream() const {
  const Impl &d = *d_;
  return isOpen() && Clock::systemNow() - d.playedAt.load() < 1.0 && !std::isfinite(d.stalledAt.load());
}

bool SoundServer::standsStill() const { return isOpen() && std::isfinite(d_->stalledAt.load()); }

double SoundServer::sincePlayed() const {
  double at = d_->playedAt.load();
  return isOpen() && std::isfinite(at) ? std::max(0.0, Clock::systemNow() - at)
                                       : std::numeric_limits<double>::infinity();
}

void SoundServer::close() {
  Impl &d = *d_;
  d.cancel = true;
  d.client.wake(); // an open waiting for the server gives up
  std::lock_guard<std::mutex> life(d.lifeMutex);
  d.cancel = false;
  d.closeLocked();
}

void SoundServer::resume() {
  Impl &d = *d_;
  if (!isOpen())
    return;
  d.client.withLoop([&d] {
    bool heldQuiet = d.quietFrames > 0; // what it rendered last had nothing to be heard
    d.quietFrames = 0;
    if (!d.client.streamReady())
      return;
    d.watch();
    if (!d.corked && !heldQuiet)
      return;
    // What it held is silence (or the end of a sound that is over): dropped, so the server asks
    // for the mix at once and the new sound is not heard after it.
    d.client.flush();
    d.awaitingSound = true;
    d.silenceSent = false;
    if (d.corked) {
      d.corked = false;
      d.client.cork(false);
    }
  });
}

void SoundServer::hush() {
  Impl &d = *d_;
  if (!isOpen())
    return;
  d.client.withLoop([&d] {
    if (d.corked || d.toBeHeard() || !d.client.streamReady())
      return;
    // The server asks for the mix again at once: silence from now on.
    d.client.flush();
    d.quietFrames = std::max<size_t>(d.quietFrames, 1);
  });
}

void SoundServer::Impl::closeLocked() {
  open = false;
  ++generation;
  playedAt = -std::numeric_limits<double>::infinity();
  stalledAt = std::numeric_limits<double>::infinity();
  if (!client.loop())
    return;
  {
    LoopLock lock(client.loop());
    awaitingSink = false;
  }
  client.stop();
  std::lock_guard<std::mutex> lock(mutex);
  router.reset();
  outputs.clear();
  volumePending = mutePending = portPending = 0;
  guard.disconnected();
}

void SoundServer::Impl::contextChanged() {
  if (client.broken())
    failed("the sound server went away: " + client.error());
}

void SoundServer::Impl::streamStateChanged() {
  switch (pa_stream_get_state(client.stream())) {
  case PA_STREAM_READY:
    askSink(client.streamSink());
    break;
  case PA_STREAM_FAILED:
  case PA_STREAM_TERMINATED:
    failed("the sound server ended the program's stream: " + client.error());
    break;
  default:
    break;
  }
}

void SoundServer::Impl::streamWritable(size_t bytes) {
  pa_stream *s = client.stream();
  const size_t kFrameBytes = size_t(channelCount) * sizeof(float);
  // Every byte the server asks for is written: it counts what it asked for as on its way, and a
  // server that holds less than a period of its own (PipeWire's) then waits for the rest and asks
  // for nothing more, silent for good.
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
    render(renderData, static_cast<float *>(buffer), frames);
    if (awaitingSound) {
      const float *v = static_cast<const float *>(buffer);
      awaitingSound =
          std::none_of(v, v + frames * size_t(channelCount), [](float x) { return std::fabs(x) > 1e-4f; });
      // The sound's first frames: what the server holds before them is the silence rendered
      // while its player opened, dropped so that the sound is heard at once.
      if (!awaitingSound && silenceSent)
        client.flush();
      silenceSent = awaitingSound;
    }
    pa_stream_write(s, buffer, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * kFrameBytes;
    quietFrames = toBeHeard() ? 0 : quietFrames + frames;
  }
  if (!corked && quietFrames >= size_t(kRestAfter * rate)) {
    corked = true;
    client.cork(true);
  }
}

// The old sink is asked for first: the server answers in order, so its answer is in when the new
// sink's comes.
void SoundServer::Impl::streamMoved() {
  uint32_t old;
  {
    std::lock_guard<std::mutex> lock(mutex);
    old = router.sink().index;
  }
  auto exists = std::make_shared<bool>(false);
  client.sinkInfo(old, [exists](const pa_sink_info *info) {
    if (info)
      *exists = true;
  });
  askSink(client.streamSink(), exists);
}

void SoundServer::Impl::askSink(uint32_t index, std::shared_ptr<bool> oldExists) {
  if (index == PA_INVALID_INDEX || !client.context())
    return;
  Ask ask;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ask = Ask{volumeSerial, muteSerial, portSerial, guard.changesSent(), std::move(oldExists)};
  }
  client.sinkInfo(index, [this, ask](const pa_sink_info *info) {
    if (info)
      applySink(*info, ask);
    else
      client.signal();
  });
}

void SoundServer::Impl::sinkEvent(pa_subscription_event_type_t type, uint32_t index) {
  if (type == PA_SUBSCRIPTION_EVENT_NEW && awaitingSink) {
    sinkCame();
    return;
  }
  if (type != PA_SUBSCRIPTION_EVENT_CHANGE) {
    listOutputs(); // a sink came or went
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (index != router.sink().index) {
      guard.otherSinkChanged(index); // a filter sink's master
      return;
    }
  }
  askSink(index);
}

void SoundServer::Impl::sinkCame() {
  uint64_t g = generation.load();
  RunLoop::main().post([this, g] {
    if (generation.load() == g)
      listener->audioDeviceOutputsDidChange();
  });
}

void SoundServer::Impl::applySink(const pa_sink_info &info, const Ask &ask) {
  // Only the sink the stream plays to counts (a report of the one it left may come late).
  if (client.streamReady() && client.streamSink() != info.index)
    return;
  SinkState next = sinkStateOf(info);

  std::lock_guard<std::mutex> lock(mutex);
  bool wholeNew = !router.hasSink() || next.index != router.sink().index;
  float oldVolume = volume;
  channels = info.volume;
  float reported = volumeOf(pa_cvolume_max(&info.volume));
  // With flat volumes an alert's level is its stream's, whatever the sink's loudest stream is.
  if (wholeNew ||
      (volumePending == 0 && ask.volumeSerial == volumeSerial && !guard.changingSince(ask.guardSerial)))
    if (rawOf(reported) != rawOf(volume) && !guard.holdsOwnLevel())
      volume = reported;
  if (wholeNew || (mutePending == 0 && ask.muteSerial == muteSerial))
    muted = info.mute;
  bool first = !router.hasSink();
  if (guard.alerting() && !first)
    guard.sinkReported(SinkReading{next, info.volume, info.mute != 0}, wholeNew);
  AudioPort oldRoute = router.route();
  bool portsSettled = portPending == 0 && ask.portSerial == portSerial;
  auto change = router.report(std::move(next), portsSettled, ask.oldSinkExists && !*ask.oldSinkExists);
  if (first)
    return; // the opening tells the session
  if (change)
    Log::line(std::string("audio: sound server route ") + audioPortName(oldRoute) + " -> " +
              audioPortName(change->route) + " (sink " + router.sink().name + ", port " +
              (router.pluggedPort().empty() ? "none" : router.pluggedPort()) + ")");
  bool volumeChanged = rawOf(volume) != rawOf(oldVolume);
  float v = volume;
  if (change || volumeChanged)
    post([this, change, volumeChanged, v] {
      if (change)
        listener->audioDeviceRouteDidChange(change->route, change->reason, change->otherSink);
      if (volumeChanged)
        listener->audioDeviceVolumeDidChange(v);
    });
}

void SoundServer::Impl::failed(const std::string &why) {
  if (!open.load())
    return;
  post([this, why] { listener->audioDeviceDidFail(why); });
}

void SoundServer::Impl::changeDone(int Impl::*pending) {
  uint32_t index;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (--(this->*pending) > 0 || (pending == &Impl::volumePending && guard.changing()))
      return;
    index = router.sink().index;
  }
  // The sink is asked again, so that a change made elsewhere meanwhile is not lost.
  askSink(index);
}

void SoundServer::Impl::setPort(const SinkRouter::PortSwitch &to) {
  Log::line("audio: sink " + std::to_string(to.sink) + " to its port " + to.port);
  ++portPending;
  ++portSerial;
  if (!client.setSinkPort(to.sink, to.port, [this] { changeDone(&Impl::portPending); }))
    --portPending;
}

void SoundServer::Impl::setMute(bool on) {
  muted = on;
  ++mutePending;
  ++muteSerial;
  if (!client.setSinkMute(router.sink().index, on, [this] { changeDone(&Impl::mutePending); }))
    --mutePending;
}

void SoundServer::Impl::sendVolume(const pa_cvolume &cv) {
  channels = cv;
  ++volumePending;
  ++volumeSerial;
  if (!client.setSinkVolume(router.sink().index, cv, [this] { changeDone(&Impl::volumePending); }))
    --volumePending;
}

void SoundServer::Impl::volumeMayHaveChanged(float before) {
  if (rawOf(before) == rawOf(volume))
    return;
  float now = volume;
  post([this, now] { listener->audioDeviceVolumeDidChange(now); });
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
  LoopLock loopLock(d.client.loop());
  std::lock_guard<std::mutex> lock(d.mutex);
  d.volume = std::clamp(volume, 0.0f, 1.0f);
  d.guard.programVolume(d.volume);
  pa_volume_t raw = rawOf(d.volume);
  pa_cvolume cv = d.channels;
  if (pa_cvolume_valid(&cv) && pa_cvolume_max(&cv) == raw)
    return;
  if (!pa_cvolume_valid(&cv))
    pa_cvolume_set(&cv, uint8_t(d.channelCount), raw);
  pa_cvolume_scale(&cv, raw); // keeps the balance between the channels
  if (!d.guard.sendAfterJournal(raw))
    d.sendVolume(cv);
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

void SoundServer::Impl::listOutputs() {
  if (!client.context())
    return;
  auto list = std::make_shared<std::vector<Output>>();
  client.sinkList([this, list](const pa_sink_info *info) {
    if (!info) {
      outputsListed(std::move(*list));
      return;
    }
    Output o{info->name ? info->name : "", info->description ? info->description : ""};
    if (o.description.empty())
      o.description = o.name;
    list->push_back(std::move(o));
  });
}

void SoundServer::Impl::outputsListed(std::vector<Output> list) {
  std::string chosen = Settings::standard().get(kChosenOutputKey).stringValue();
  bool changed;
  std::string playing;
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed = list.size() != outputs.size() ||
              !std::equal(list.begin(), list.end(), outputs.begin(), [](const Output &a, const Output &b) {
                return a.name == b.name && a.description == b.description;
              });
    outputs = list;
    playing = router.sink().name;
  }
  // The user's output while it is there (the server moves the stream to the default sink when
  // it goes, and this brings it back when it comes again).
  if (!chosen.empty() && chosen != playing &&
      std::any_of(list.begin(), list.end(), [&](const Output &o) { return o.name == chosen; }))
    moveTo(chosen);
  if (changed)
    post([this] { listener->audioDeviceOutputsDidChange(); });
}

void SoundServer::Impl::moveTo(const std::string &sink) {
  if (!client.streamReady())
    return;
  Log::line("audio: the program's stream to the sink " + sink);
  client.moveInput(client.streamInput(), sink);
}

std::vector<SoundServer::Output> SoundServer::outputs() const {
  std::lock_guard<std::mutex> lock(d_->mutex);
  return d_->outputs;
}

void SoundServer::chooseOutput(const std::string &name) {
  Settings::standard().set(kChosenOutputKey, name.empty() ? Value() : Value(name));
  if (!isOpen())
    return;
  LoopLock loopLock(d_->client.loop());
  d_->moveTo(name.empty() ? "@DEFAULT_SINK@" : name);
}

std::string SoundServer::journalPath() { return SinkJournal::path(); }

void SoundServer::useJournalDisk(JournalDisk *disk) { SinkJournal::useDisk(disk); }

void SoundServer::beginAlert() {
  Impl &d = *d_;
  bool connected = isOpen();
  LoopLock loopLock(connected ? d.client.loop() : nullptr);
  std::lock_guard<std::mutex> lock(d.mutex);
  d.guard.begin(connected);
}

void SoundServer::releaseAlertVolume() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->guard.release();
}

bool SoundServer::endAlert(float volume) {
  Impl &d = *d_;
  bool connected = isOpen();
  LoopLock loopLock(connected ? d.client.loop() : nullptr);
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.guard.end(volume, connected);
}

void SoundServer::endAlertBeforeExit(double seconds) {
  Impl &d = *d_;
  auto done = std::make_shared<std::atomic<bool>>(true);
  if (isOpen()) {
    LoopLock loopLock(d.client.loop());
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.guard.alerting() && d.client.stream()) {
      // The ring still sounds: the stream stops first.
      d.client.cork(true);
      *done = false;
      // Once the server has the put-back (what was sent before is answered), the process may end.
      auto sent = [&d, done] {
        if (!d.client.afterAnswers([done] { *done = true; }))
          *done = true;
      };
      if (d.guard.end(-1, true, sent))
        Log::line("audio: the process ends during an alert: the sinks it changed put back");
      else
        *done = true;
    }
  }
  auto until =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  while (!*done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The journal as it stands is written, in the same time: a disk that does not answer keeps
  // the end waiting no longer (the next start finds the older journal, and puts back only what
  // still shows the ring's levels).
  if (!d.guard.journalWritten(until))
    Log::line("audio: the disk does not answer: the sinks' journal may not say the ring ended");
}

void SoundServer::carryVolume(bool on) {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->guard.carry(on, d_->volume);
}

void SoundServer::forgetAlert() {
  std::lock_guard<std::mutex> lock(d_->mutex);
  d_->guard.forget();
}

std::vector<std::string> SoundServer::socketPaths() {
  std::vector<std::string> paths;
  if (const char *server = std::getenv("PULSE_SERVER"); server && *server) {
    std::istringstream names(server);
    std::string name;
    while (names >> name) {
      if (name.front() == '{' && name.find('}') != std::string::npos)
        name = name.substr(name.find('}') + 1);
      if (name.rfind("unix:", 0) == 0)
        name = name.substr(5);
      if (!name.empty() && name.front() == '/')
        paths.push_back(name);
    }
    return paths;
  }
  if (const char *runtime = std::getenv("PULSE_RUNTIME_PATH"); runtime && *runtime)
    paths.push_back(std::string(runtime) + "/native");
  else if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
    paths.push_back(std::string(xdg) + "/pulse/native");
  return paths;
}

void SoundServer::setSpeakerOverride(bool on) {
  Impl &d = *d_;
  if (!isOpen())
    return;
  LoopLock loopLock(d.client.loop());
  std::lock_guard<std::mutex> lock(d.mutex);
  auto to = d.router.overrideToSpeaker(on);
  if (!to)
    return;
  // The server's report of the switch tells the session's listeners the new port's volume when
  // it comes; nothing waits for it here.
  d.setPort(*to);
}
