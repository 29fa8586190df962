// A sound server's sinks and streams in place of a server, for the sink policy (SinkLevelGuard):
// each home's connection is a SinkDevice with a stream of its own, and the test runs the server.
// Answers wait in order until the test lets the server answer; timers wait for the time the test
// lets pass. Each change of a sink is reported to every connection as the sound server's device
// takes a report (the sink played to read anew and told to the policy, another sink told as
// another's). A sink with flat volumes follows its loudest stream (also when one goes), and a
// change of its volume scales every stream on it, as a server does. A connection that ends, as a
// process killed mid-ring ends, takes its stream (and the ring property on it), its subscription
// and every answer and timer still due to it; a new connection is a start afterwards.
#pragma once

#include "Platform/audio/SinkDevice.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SinkLevelGuard;

class SinkServerStandIn {
public:
  struct Sink {
    uint32_t index = 0;
    std::string name, master, linkGroup;
    pa_cvolume volume{};
    bool muted = false;
    bool flat = false;
  };
  struct Input {
    uint32_t index = 0;
    std::string sink;
    pa_cvolume volume{};
    bool muted = false;
    std::string ring, linkGroup;
  };
  class Connection;

  // The server's loop: what runs with its lock (the test's calls to the policy too).
  std::recursive_mutex loop;

  void addSink(const std::string &name, float volume, bool muted, const std::string &master = "",
               bool flat = false);
  void removeSink(const std::string &name);
  // A filter that names no master (as PipeWire makes them): a sink and a stream of one link group,
  // the stream playing on `device`.
  void addLinkedFilter(const std::string &name, float volume, const std::string &device);
  // The user sets a sink's volume and mute on the desktop.
  void userSets(const std::string &sink, float volume, bool muted);
  Sink *sink(const std::string &name);
  uint32_t indexOf(const std::string &sink);
  // Another program's stream on `sink`.
  uint32_t addInput(const std::string &sink, float volume);
  Input *input(uint32_t index);

  // The server answers everything asked of it, and what those answers ask, until nothing waits.
  void answer();
  bool answered() const { return answers_.empty(); }
  // `usec` pass: each timer due runs in turn, the server answering after each moment's timers.
  void pass(uint64_t usec);

private:
  friend class Connection;
  std::vector<Sink> sinks_;
  std::vector<Input> inputs_;
  uint32_t nextIndex_ = 1;
  std::deque<std::function<void()>> answers_;
  struct Timer {
    uint64_t due, order;
    std::function<void()> fn;
  };
  std::vector<Timer> timers_;
  uint64_t now_ = 0, timersSet_ = 0;
  std::vector<Connection *> connections_;

  void setSinkVolume(Sink &sink, const pa_cvolume &volume);
  void setInputVolume(Input &input, const pa_cvolume &volume);
  void followStreams(const std::string &sink);
  void setSinkMute(Sink &sink, bool on);
  void sinkChanged(const Sink &sink);
  void inputChanged(uint32_t index);
};

class SinkServerStandIn::Connection : public SinkDevice {
public:
  explicit Connection(SinkServerStandIn &server);
  ~Connection() override;

  // Its reports go to `guard`, as the device's go to its policy.
  void reportTo(SinkLevelGuard &guard) { guard_ = &guard; }
  // Connected with a stream to `sink`, the sink read as the server shows it: a new connection
  // (what the last one asked goes unanswered).
  void connect(const std::string &sink);
  // The connection ends: its stream goes, and nothing of it runs again.
  void disconnect();
  // The program's volume set as the program sets it, through the policy.
  void setVolume(float volume);

  uint32_t ownInput() const { return input_; }

  std::mutex &mutex() override { return mutex_; }
  uint64_t connection() const override { return connected_ ? connection_ : 0; }
  int channelCount() const override { return 2; }
  uint64_t heldAhead() const override { return 250000; }

  SinkReading played() const override { return SinkReading{played_, channels_, muted_}; }
  void setProgramVolume(float volume, bool) override { volume_ = volume; }
  void setSinkVolume(const std::string &name, const pa_cvolume &volume) override;
  void setSinkMute(const std::string &name, bool on) override;
  void askPlayed(uint32_t index) override;
  bool sinkInfo(const std::string &name, std::function<void(const SinkReading *)> fn) override;
  bool sinkInfo(uint32_t index, std::function<void(const SinkReading *)> fn) override;

  uint32_t streamInput() const override { return input_; }
  bool inputInfo(uint32_t input, std::function<void(const InputReading *)> fn) override;
  bool inputList(std::function<void(const InputReading *)> fn) override;
  void setInputVolume(uint32_t input, const pa_cvolume &volume) override;
  void setInputMute(uint32_t input, bool on) override;
  void showRing(const std::string &text) override;
  void flush() override {}
  void watchInputs(std::function<void(uint32_t)> fn) override { watcher_ = std::move(fn); }

  void after(uint64_t usec, std::function<void()> fn) override;
  bool withLoop(const std::function<void()> &fn) override;

private:
  friend class SinkServerStandIn;
  SinkServerStandIn &server_;
  std::mutex mutex_;
  uint64_t connection_ = 0;
  bool connected_ = false;
  uint32_t input_ = UINT32_MAX;
  SinkState played_;
  pa_cvolume channels_{};
  bool muted_ = false;
  float volume_ = 1;
  std::function<void(uint32_t)> watcher_;
  SinkLevelGuard *guard_ = nullptr;
  void report(const Sink &sink);
  // An answer of this connection: dropped unrun once it ended.
  void answerLater(std::function<void()> fn);
  void readPlayed(const Sink &sink);
};
