// A thin client of the desktop's sound server through libpulse: its threaded main loop (a thread
// of its own, whose lock every call is made with), the connection (the context), one playback
// stream, and the server's introspection calls, each answered by a function on the loop's thread.
// It keeps no rules of its own: what to ask, and what an answer means, is its user's.
//
// Every answer and timer is dropped unrun when the connection or the loop ends first, and what it
// held is freed then; a call the client could not send returns false and never answers.
#pragma once

#include "Platform/audio/SinkDevice.h"

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// A sink as libpulse describes it.
SinkState sinkStateOf(const pa_sink_info &info);

// Releases an operation no one waits for (fire-and-forget): its reply, if any, is dropped.
void forget(pa_operation *op);

// Runs with the main loop's lock, taken unless this is the main loop's own thread (whose callbacks
// hold it already).
class LoopLock {
public:
  explicit LoopLock(pa_threaded_mainloop *loop);
  ~LoopLock();
  LoopLock(const LoopLock &) = delete;
  LoopLock &operator=(const LoopLock &) = delete;

private:
  pa_threaded_mainloop *loop_;
};

class PulseClient {
public:
  PulseClient() = default;
  ~PulseClient() { stop(); }
  PulseClient(const PulseClient &) = delete;
  PulseClient &operator=(const PulseClient &) = delete;

  // The loop's thread starts and connects to the user's server (or the one PULSE_SERVER names; a
  // server is never started). `stateChanged` runs on the loop's thread at each change of the
  // connection's state, before those that wait are woken. False, with the reason.
  bool start(const char *appName, const char *appId, std::function<void()> stateChanged, std::string &why);
  // The stream and the connection end, then the loop's thread. Never on the loop's thread, nor
  // with its lock.
  void stop();

  pa_threaded_mainloop *loop() const { return loop_; }
  pa_context *context() const { return context_; }
  bool connected() const; // the connection is ready
  bool broken() const;    // the connection failed or ended
  std::string error() const;

  // With the loop's lock: waits until a callback wakes it (each state change, each sink answer).
  void wait();
  void signal();
  // Any thread: wakes those waiting with the loop's lock, unless this is the loop's own thread.
  void wake();
  // Any thread but the loop's: `fn` runs with the loop's lock while the loop is there (a stop
  // waits for it); false when there is none.
  bool withLoop(const std::function<void()> &fn);

  // With the loop's lock: `fn` runs once on the loop's thread, with its lock, `usec` from now,
  // unless cancelled first. Timers due together run in the order they are due (and were set).
  pa_time_event *after(pa_usec_t usec, std::function<void()> fn);
  void cancel(pa_time_event *timer);

  // Each event of the server's sinks: what happened (PA_SUBSCRIPTION_EVENT_*) and to which.
  void subscribeToSinks(std::function<void(pa_subscription_event_type_t, uint32_t)> fn);
  // The same for the server's sink inputs (every program's playback streams).
  void subscribeToInputs(std::function<void(pa_subscription_event_type_t, uint32_t)> fn);

  // The playback stream, with the loop's lock. It plays to the default sink and follows it; it
  // starts corked when asked; `attr`'s target length is its whole latency, the sink's included. Its events run on the loop's thread: a state change (then those
  // waiting are woken), room for `bytes` more, a move to another sink.
  struct StreamEvents {
    std::function<void()> stateChanged;
    std::function<void(size_t bytes)> writable;
    std::function<void()> moved;
  };
  bool openStream(const char *name, const pa_sample_spec &spec, const pa_buffer_attr &attr, bool corked,
                  StreamEvents events, std::string &why);
  void closeStream();
  pa_stream *stream() const { return stream_; }
  bool streamReady() const;
  bool streamBroken() const;
  uint32_t streamInput() const; // the stream as the server's sink input
  uint32_t streamSink() const;  // the sink it plays to
  void cork(bool on);
  // What the server holds of the stream is dropped: it asks for the mix again at once.
  void flush();
  // The server's timing of the stream asked anew: `fn` gets it once the server answered (null
  // when it could not tell).
  bool updateTiming(std::function<void(const pa_timing_info *)> fn);

  // Introspection, with the loop's lock: `fn` gets each sink, then null at the end.
  using SinkAnswer = std::function<void(const pa_sink_info *)>;
  bool sinkInfo(uint32_t index, SinkAnswer fn);
  bool sinkInfo(const std::string &name, SinkAnswer fn);
  bool sinkList(SinkAnswer fn);
  // `fn` gets the sink input, then null at the end.
  bool sinkInputInfo(uint32_t input, std::function<void(const pa_sink_input_info *)> fn);
  // `fn` gets each sink input of the server, then null at the end.
  bool sinkInputList(std::function<void(const pa_sink_input_info *)> fn);
  // A property of the program's stream as the server's sink input shows it to every client, set
  // or removed; false without a stream.
  bool setStreamProperty(const char *key, const std::string &value);
  bool removeStreamProperty(const char *key);
  // The server answers in order: `fn` runs once every call sent before this one was answered.
  bool afterAnswers(std::function<void()> fn);

  // Changes, with the loop's lock; `done` runs once the server answered, whatever it answered.
  using Done = std::function<void()>;
  bool setSinkVolume(uint32_t index, const pa_cvolume &volume, Done done = nullptr);
  bool setSinkVolume(const std::string &name, const pa_cvolume &volume, Done done = nullptr);
  bool setSinkMute(uint32_t index, bool on, Done done = nullptr);
  bool setSinkMute(const std::string &name, bool on, Done done = nullptr);
  bool setSinkPort(uint32_t index, const std::string &port, Done done = nullptr);
  void setInputVolume(uint32_t input, const pa_cvolume &volume);
  void setInputMute(uint32_t input, bool on);
  void moveInput(uint32_t input, const std::string &sink);

private:
  pa_threaded_mainloop *loop_ = nullptr;
  pa_context *context_ = nullptr;
  pa_stream *stream_ = nullptr;
  std::mutex loopMutex_; // the loop, for those that reach it from other threads
  // The timers not yet run, by when they are due and then the order they were set, with the
  // loop's lock. The loop runs the timers it finds due together newest first: each one runs
  // those due before it first.
  using TimerDue = std::pair<pa_usec_t, uint64_t>;
  struct TimerBox;
  std::map<TimerDue, std::pair<pa_time_event *, TimerBox *>> timers_;
  uint64_t timersSet_ = 0;
  void runTimersThrough(TimerDue due);
  static void timerDue(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data);
  static void timerFreed(pa_mainloop_api *, pa_time_event *, void *data);
  std::function<void()> stateChanged_;
  std::function<void(pa_subscription_event_type_t, uint32_t)> sinkEvents_, inputEvents_;
  pa_subscription_mask_t subscribed_ = PA_SUBSCRIPTION_MASK_NULL;
  void subscribe(pa_subscription_mask_t mask);
  StreamEvents streamEvents_;

  static void contextState(pa_context *, void *data);
  static void subscribed(pa_context *, pa_subscription_event_type_t t, uint32_t index, void *data);
  static void streamState(pa_stream *, void *data);
  static void streamWrite(pa_stream *, size_t bytes, void *data);
  static void streamMoved(pa_stream *, void *data);
};
