// The sound server's device as its files share it: SoundServer.cpp plays the stream and follows
// the sink it plays to through the client; the alert's guard (SinkLevelGuard) holds its level on
// the sinks and puts their volumes back, through the device as PulseSinkDevice.cpp gives it.
#pragma once

#include "Platform/audio/PulseClient.h"
#include "Platform/audio/PulseSinkDevice.h"
#include "Platform/audio/SinkLevelGuard.h"
#include "Platform/audio/SinkRoute.h"
#include "Platform/audio/SoundServer.h"
#include "Platform/base/RunLoop.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SoundServer::Impl {
  // The stream's whole latency: what the server holds of the mix, and the sink's own. Nothing the program plays wants a low
  // latency (a ring, a station, music): the server and the sink wake a few times a second, not
  // every few milliseconds. What must act at once acts on the server's side: a sound cut off is
  // flushed from what it holds (hush), a sound that begins from silence drops the silence it
  // holds (resume), and the volume is the sink's.
  static constexpr pa_usec_t kTargetLatency = 250000;

  PulseClient client;
  Render render = nullptr;
  void *renderData = nullptr;
  int channelCount = 2;
  AudioDeviceListener *listener = nullptr; // told on the main thread
  std::atomic<bool> open{false};
  std::atomic<uint64_t> generation{0}; // one per opening: notices of an earlier one are dropped
  // The stream's rest, with the loop's lock: corked while nothing is to be heard.
  const std::atomic<bool> *heard = nullptr;
  bool corked = false;
  size_t quietFrames = 0; // rendered since nothing was to be heard
  // From a start out of silence until the mix first sounds: the silence the server holds then
  // (rendered while a player still opened) is dropped when the sound's first frames come, so
  // that it does not play ahead of them.
  bool awaitingSound = false;
  bool silenceSent = false; // since then
  int rate = 44100;
  bool toBeHeard() const { return !heard || heard->load(); }

  // The stream as the server plays it, with the loop's lock: its timing asked twice a second
  // while it is to play (at rest nothing is asked, and nothing wakes). A stream whose read index stands still
  // for kStallLimit while something is to be heard plays nothing to anyone: it is made anew, and when the new
  // one stands still as long the output has failed.
  static constexpr pa_usec_t kStallLimit = 3 * PA_USEC_PER_SEC;
  static constexpr pa_usec_t kWatchInterval = PA_USEC_PER_SEC / 2;
  pa_sample_spec spec{};
  pa_buffer_attr attr{};
  int64_t readIndex = -1; // the last the server told
  pa_usec_t movedAt = 0;  // when it last moved (or the stream last began to play)
  bool remade = false;    // the stream was made anew for standing still, and has not played since
  bool watching = false;  // the watch's next look is due
  // Any thread: when the server last played the stream (its read index moved; the system clock),
  // and since when it has stood still while it was to play (infinity while it plays or rests).
  std::atomic<double> playedAt{-std::numeric_limits<double>::infinity()};
  std::atomic<double> stalledAt{std::numeric_limits<double>::infinity()};
  bool makeStream(std::string &why);
  void watch(); // the watch starts, unless it runs
  void watchStream();
  void streamTimed(const pa_timing_info *timing);
  void standingStill();

  mutable std::mutex mutex; // what follows
  SinkRouter router;        // the sink the stream plays to, and the session's port on it
  pa_cvolume channels{};
  float volume = 1.0f;
  bool muted = false;
  // The program's own changes in flight: a report asked for before the last of them ended says
  // nothing of them (nor, of the volume, while the alert's guard has one on its way).
  uint64_t volumeSerial = 0, muteSerial = 0, portSerial = 0;
  int volumePending = 0, mutePending = 0, portPending = 0;
  PulseSinkDevice sinkDevice{*this};
  SinkLevelGuard guard{sinkDevice};
  // The server's sinks, and the one the user chose (kChosenOutputKey).
  std::vector<Output> outputs;

  // open and close: one at a time; a close cancels an open waiting for the server.
  std::mutex lifeMutex;
  std::atomic<bool> cancel{false};
  // With the loop's lock: while an opening has no stream (from its subscription until the stream
  // plays, and after an opening that found no sink, until the next opening or close), a sink that
  // comes is told to the listener, so that its opener may try again at once.
  bool awaitingSink = false;

  // An opening's wait, with the loop's lock: until what it waits for, a failure, the connect
  // deadline or a close.
  struct Opening {
    explicit Opening(Impl &d);
    bool waitFor(const std::function<bool()> &ready, const std::function<bool()> &broken);
    std::string reason(bool broken, const char *otherwise) const;
    // Before the loop's lock is let go.
    void finish();
    Impl &d;
    bool timedOut = false;
    pa_time_event *deadline;
  };
  // With the loop's lock: the stream to the default sink, open once its sink's report is in.
  bool openStream(const Format &format, Opening &opening, std::string &why);
  void closeLocked();

  // A sink report asked for: what the program's own changes stood at then.
  struct Ask {
    uint64_t volumeSerial, muteSerial, portSerial, guardSerial;
    std::shared_ptr<bool> oldSinkExists; // for a move: whether the sink left still exists
  };
  // With the loop's lock, as the following.
  void askSink(uint32_t index, std::shared_ptr<bool> oldExists = nullptr);
  void applySink(const pa_sink_info &info, const Ask &ask);
  void sinkEvent(pa_subscription_event_type_t type, uint32_t index);
  void sinkCame();
  void contextChanged();
  void streamStateChanged();
  void streamWritable(size_t bytes);
  void streamMoved();
  void failed(const std::string &why);
  void listOutputs();
  void outputsListed(std::vector<Output> list);
  void moveTo(const std::string &sink);

  // The program's own changes of the sink played to, with the loop's lock and the mutex: its
  // reports say nothing of each until the server answered it.
  void sendVolume(const pa_cvolume &cv);
  void setMute(bool on);
  void setPort(const SinkRouter::PortSwitch &to);
  // One of the program's own changes was answered.
  void changeDone(int Impl::*pending);
  // The listener hears of the volume when it is no longer `before`.
  void volumeMayHaveChanged(float before);

  void post(std::function<void()> fn) {
    uint64_t g = generation.load();
    RunLoop::main().post([this, g, fn = std::move(fn)] {
      if (generation.load() == g && open.load())
        fn();
    });
  }
};
