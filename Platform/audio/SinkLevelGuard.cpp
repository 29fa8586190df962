#include "Platform/audio/SinkLevelGuard.h"

#include "Platform/base/Log.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

namespace {
// How long a change the alert makes waits for the journal that names it: a disk that does not
// answer then (a hung sync) leaves the alert's level unrecorded, never unheard.
constexpr double kJournalWait = 0.3;
// The masters a filter sink's chain is followed through at most (a loop of them never ends).
constexpr int kMasterDepth = 8;

int64_t wallMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

} // namespace

// A change waiting for the journal: it runs once, when the journal is written or at its deadline,
// whichever comes first.
struct SinkLevelGuard::JournalWait {
  std::atomic<bool> ran{false};
  std::function<void()> change; // with the loop's lock and the mutex
  void run() {
    if (!ran.exchange(true))
      change();
  }
};

void SinkLevelGuard::runWaitsUpTo(const std::shared_ptr<JournalWait> &wait) {
  // The changes go in the order the program made them, whichever way each is let go: a loop that
  // wakes late runs the deadlines due by then in an order of its own, and the journal that names
  // a change names every earlier one.
  if (std::find(waits_.begin(), waits_.end(), wait) == waits_.end()) {
    wait->run(); // ran already, or of a connection that ended
    return;
  }
  for (;;) {
    std::shared_ptr<JournalWait> first = std::move(waits_.front());
    waits_.pop_front();
    first->run();
    if (first == wait)
      return;
  }
}

void SinkLevelGuard::begin(bool connected) {
  if (alert_)
    return;
  alert_ = true;
  released_ = false;
  ++alertSerial_;
  journalLateSaid_ = false;
  level_ = -1;
  flat_ = false;
  kept_.clear();
  others_.clear(); // known again while the alert lasts
  masters_.clear();
  if (connected) {
    askOthers(); // the rings of other processes that hold the sink, as soon as the server says
    onSinkPlayed(); // else when a server comes
  }
}

void SinkLevelGuard::release() {
  if (alert_)
    released_ = true;
}

void SinkLevelGuard::carry(bool on, float volume) {
  carry_ = on;
  if (on)
    level_ = volume;
}

void SinkLevelGuard::forget() {
  alert_ = false;
  carry_ = false;
  level_ = -1;
  kept_.clear();
}

void SinkLevelGuard::programVolume(float volume) {
  if (alert_ || carry_)
    level_ = volume;
}

bool SinkLevelGuard::sendAfterJournal(pa_volume_t raw) {
  if (!alert_)
    return false;
  // Written down before the sink shows it, so that a start after a kill knows it for the alert's.
  SinkReading played = dev_.played();
  const std::string &sink = played.sink.name;
  keep(sink, played.volume, played.muted);
  uint32_t index = played.sink.index;
  if (flat_) {
    // The level is the program's own stream's: the sink's volume, and every other stream's on
    // it, stay.
    afterJournal([this, index] {
      if (dev_.played().sink.index == index)
        holdOwnStream();
    });
    return true;
  }
  // The program silences its sound at a ring's start and end: a sink another ring of the program
  // plays on stays heard at that ring's level.
  if (raw == PA_VOLUME_MUTED && heldByOther(sink)) {
    Log::line("audio: the sink " + sink + " is held by another ring of the program: not silenced");
    return true;
  }
  noteLevel(kept_, sink, raw);
  afterJournal([this, index, raw, sink] {
    // A level the program set since (its level after the silence a ring begins with) goes out
    // after this one, once the journal names it: this one, replaced, is not sent, so that it never
    // follows its replacement, and the sink only ever shows a level the journal names (a start
    // after a kill takes any other for the user's).
    for (const KeptSink &k : kept_)
      if (k.sink == sink && k.last != raw)
        return;
    SinkReading now = dev_.played();
    if (now.sink.index == index && pa_cvolume_max(&now.volume) != raw)
      sendLevel(now, raw);
  });
  return true;
}

bool SinkLevelGuard::sendLevel(const SinkReading &now, pa_volume_t raw) {
  if (raw == PA_VOLUME_MUTED && heldByOther(now.sink.name))
    return false; // heard at the other ring's level
  // Silenced before another ring there was known: given back at this level if one turns out to
  // hold the sink when this ring ends.
  if (raw == PA_VOLUME_MUTED) {
    tailSilenced_ = now.sink.name;
    beforeTail_ = now.volume;
  } else {
    tailSilenced_.clear();
  }
  pa_cvolume cv = now.volume;
  if (!pa_cvolume_valid(&cv))
    pa_cvolume_set(&cv, uint8_t(dev_.channelCount()), raw);
  pa_cvolume_scale(&cv, raw);
  dev_.setSinkVolume(now.sink.name, cv);
  return true;
}

void SinkLevelGuard::sinkReported(const SinkReading &info, bool wholeNew) {
  const SinkState &sink = info.sink;
  // As a phone's alerts sound through its silent switch, the alert is not muted while it lasts,
  // on whichever sink it plays to, and a sink it moves to plays it at its level; each sink gets
  // its own volume and mute back after. Once the alert's volume is the user's, what they set on
  // this sink stands.
  bool added = keep(sink.name, info.volume, info.muted);
  if (wholeNew)
    flat_ = sink.flatVolume;
  bool lower = wholeNew && level_ >= 0 && rawOf(level_) != pa_cvolume_max(&info.volume);
  bool unmute = dev_.played().muted && (wholeNew || !released_);
  if (unmute)
    Log::line("audio: the sink " + sink.name + " was muted during an alert: unmuted");
  if (lower) {
    Log::line("audio: the alert moved to the sink " + sink.name + ": at its level there");
    dev_.setProgramVolume(level_);
    noteLevel(kept_, sink.name, rawOf(level_));
  }
  if (added || unmute || lower) {
    uint32_t index = sink.index;
    afterJournal([this, index] { holdSink(index); });
  }
  if (wholeNew)
    holdMasters(sink, 0);
}

bool SinkLevelGuard::connected() {
  watchOthers();
  if (alert_) {
    askOthers(); // a new connection knows no other ring yet
    onSinkPlayed();
    return true;
  }
  SinkReading played = dev_.played();
  if (carry_ && level_ >= 0 && rawOf(level_) != pa_cvolume_max(&played.volume)) {
    pa_cvolume_scale(&played.volume, rawOf(level_));
    dev_.setProgramVolume(level_);
    dev_.setSinkVolume(played.sink.name, played.volume);
  }
  return false;
}

bool SinkLevelGuard::keep(const std::string &sink, const pa_cvolume &volume, bool wasMuted) {
  if (sink.empty())
    return false;
  for (const KeptSink &k : kept_)
    if (k.sink == sink)
      return false;
  pa_cvolume v = volume;
  if (!pa_cvolume_valid(&v))
    pa_cvolume_set(&v, uint8_t(dev_.channelCount()), PA_VOLUME_NORM);
  pa_volume_t own = pa_cvolume_max(&v);
  KeptSink k;
  k.sink = sink;
  k.volume = v;
  k.muted = wasMuted;
  k.before = k.last = own;
  k.heldSince = wallMicroseconds();
  kept_.push_back(std::move(k));
  adoptFromOthers();
  return true;
}

void SinkLevelGuard::noteLevel(std::vector<KeptSink> &kept, const std::string &sink, pa_volume_t raw) {
  for (KeptSink &k : kept)
    if (k.sink == sink && k.last != raw) {
      k.before = k.last;
      k.last = raw;
    }
}

void SinkLevelGuard::mirrorShared(std::vector<KeptSink> &kept) {
  for (KeptSink &k : kept)
    for (const KeptSink &filter : kept)
      if (!k.sharesVolumeOf.empty() && filter.sink == k.sharesVolumeOf) {
        k.before = filter.before;
        k.last = filter.last;
      }
}

void SinkLevelGuard::afterJournal(std::function<void()> change) {
  mirrorShared(kept_);
  journal_.save(kept_);
  publish();
  // Until then a report of the sink says nothing of the change on its way.
  ++changesPending_;
  ++changesSent_;
  uint64_t g = dev_.connection(), a = alertSerial_;
  auto wait = std::make_shared<JournalWait>();
  waits_.push_back(wait);
  wait->change = [this, g, a, change = std::move(change)] {
    if (!sameConnection(g))
      return; // another connection: its opening set what the alert needs
    --changesPending_;
    if (alert_ && alertSerial_ == a)
      change();
  };
  // The loop's own thread runs it at the deadline; a connection that ends first drops it unrun.
  dev_.after(uint64_t(kJournalWait * 1e6), [this, wait] {
    std::lock_guard<std::mutex> lock(dev_.mutex());
    if (wait->ran.load())
      return;
    if (!std::exchange(journalLateSaid_, true))
      Log::line(
          "audio: the disk does not answer: the alert goes on before the sinks' volumes are written down");
    runWaitsUpTo(wait);
  });
  journal_.afterSaved([this, wait] {
    dev_.withLoop([&] {
      std::lock_guard<std::mutex> lock(dev_.mutex());
      runWaitsUpTo(wait);
    });
  });
}

void SinkLevelGuard::holdSink(uint32_t index) {
  SinkReading played = dev_.played();
  if (played.sink.index != index)
    return; // the stream moved on: its report does this again there
  if (played.muted)
    dev_.setSinkMute(played.sink.name, false);
  if (!flat_ && level_ >= 0 && rawOf(level_) != pa_cvolume_max(&played.volume) &&
      sendLevel(played, rawOf(level_)))
    dev_.setProgramVolume(level_);
  // The program's own stream too may have been turned down or muted on the desktop.
  holdOwnStream();
}

void SinkLevelGuard::holdOwnStream() {
  uint32_t input = dev_.streamInput();
  if (input != UINT32_MAX)
    dev_.inputInfo(input, [this](const InputReading *info) {
      if (info)
        holdStream(*info);
    });
}

void SinkLevelGuard::otherSinkChanged(uint32_t index) {
  if (!alert_ || released_ || std::find(masters_.begin(), masters_.end(), index) == masters_.end())
    return;
  holdMasters(dev_.played().sink, 0);
}

void SinkLevelGuard::holdMasters(const SinkState &sink, int depth) {
  bool named = !sink.master.empty() && sink.master != sink.name;
  if ((!named && sink.linkGroup.empty()) || depth >= kMasterDepth)
    return;
  // Asked before the alert changes the filter (its changes wait for the journal), and the server
  // answers in order: the filter's own volume, then its master's. A master whose volume is the
  // filter's shares it (an echo canceller's, an equalizer's): the filter's level is its level.
  auto filterVolume = std::make_shared<pa_volume_t>(PA_VOLUME_INVALID);
  dev_.sinkInfo(sink.name, [filterVolume](const SinkReading *info) {
    if (info)
      *filterVolume = pa_cvolume_max(&info->volume);
  });
  auto hold = [this, a = alertSerial_, filter = sink.name, filterVolume, depth](const SinkReading *info) {
    holdMaster(info, a, filter, *filterVolume, depth);
  };
  if (named) {
    dev_.sinkInfo(sink.master, std::move(hold));
    return;
  }
  // A filter that names no master: the stream of its link group plays what it gets on to it.
  auto master = std::make_shared<uint32_t>(UINT32_MAX);
  dev_.inputList([this, master, filter = sink.index, group = sink.linkGroup,
                  hold = std::move(hold)](const InputReading *info) {
    if (info) {
      if (info->linkGroup == group && info->sink != filter && *master == UINT32_MAX)
        *master = info->sink;
      return;
    }
    if (*master != UINT32_MAX)
      dev_.sinkInfo(*master, hold);
  });
}

void SinkLevelGuard::holdMaster(const SinkReading *info, uint64_t a, const std::string &filter,
                                pa_volume_t filterVolume, int depth) {
  if (!info)
    return;
  const SinkState &m = info->sink;
  {
    std::lock_guard<std::mutex> lock(dev_.mutex());
    if (!alert_ || alertSerial_ != a)
      return;
    if (std::find(masters_.begin(), masters_.end(), m.index) == masters_.end())
      masters_.push_back(m.index);
    bool added = keep(m.name, info->volume, info->muted);
    // Once the alert's volume is the user's, what they set on a master stands as on the sink.
    bool held = !released_ || added;
    pa_volume_t shown = pa_cvolume_max(&info->volume);
    if (added && shown == filterVolume)
      for (KeptSink &k : kept_)
        if (k.sink == m.name)
          k.sharesVolumeOf = filter;
    bool raise = held && !flat_ && shown < PA_VOLUME_NORM && shown != filterVolume;
    bool unmute = held && info->muted;
    if (raise)
      noteLevel(kept_, m.name, PA_VOLUME_NORM);
    if (added || raise || unmute) {
      if (raise || unmute)
        Log::line("audio: the sink " + m.name + " that the alert's filter sink plays into" +
                  (unmute ? " was muted: unmuted" : "") + (raise && unmute ? " and" : "") +
                  (raise ? " raised to 100 %" : "") + " while the alert lasts");
      pa_cvolume full = info->volume;
      pa_cvolume_scale(&full, PA_VOLUME_NORM);
      afterJournal([this, name = m.name, raise, unmute, full] {
        if (raise)
          dev_.setSinkVolume(name, full);
        if (unmute)
          dev_.setSinkMute(name, false);
      });
    }
  }
  holdMasters(m, depth + 1);
}

void SinkLevelGuard::holdStream(const InputReading &info) {
  std::lock_guard<std::mutex> lock(dev_.mutex());
  if (alert_ && flat_) {
    // With flat volumes the stream's volume is its own level on the sink, whatever others play.
    if (!streamSaved_) {
      streamSaved_ = true;
      streamVolume_ = info.volume;
      streamMuted_ = info.muted;
    }
    pa_volume_t want = level_ >= 0 ? rawOf(level_) : pa_cvolume_max(&info.volume);
    if (pa_cvolume_max(&info.volume) != want) {
      pa_cvolume v = info.volume;
      pa_cvolume_scale(&v, want);
      dev_.setInputVolume(info.index, v);
    }
    if (info.muted)
      dev_.setInputMute(info.index, false);
    return;
  }
  if (!alert_ || streamSaved_)
    return;
  if (!info.muted && pa_cvolume_max(&info.volume) >= PA_VOLUME_NORM)
    return;
  streamSaved_ = true;
  streamVolume_ = info.volume;
  streamMuted_ = info.muted;
  pa_cvolume full;
  pa_cvolume_set(&full, info.volume.channels, PA_VOLUME_NORM);
  dev_.setInputVolume(info.index, full);
  dev_.setInputMute(info.index, false);
}

void SinkLevelGuard::onSinkPlayed() {
  SinkReading played = dev_.played();
  const SinkState &sink = played.sink;
  flat_ = sink.flatVolume;
  keep(sink.name, played.volume, played.muted);
  if (played.muted)
    Log::line("audio: the sink " + sink.name + " is muted: unmuted while the alert lasts");
  if (level_ >= 0)
    noteLevel(kept_, sink.name, rawOf(level_)); // a server come back mid-alert plays it at the alert's volume
  uint32_t index = sink.index;
  afterJournal([this, index] { holdSink(index); });
  // A filter sink is heard only through its master.
  holdMasters(sink, 0);
}

pa_cvolume SinkLevelGuard::volumeToPutBack(const KeptSink &sink, bool alertBeganThere) {
  pa_cvolume v = sink.volume;
  if (alertBeganThere && pa_cvolume_max(&v) == PA_VOLUME_MUTED)
    pa_cvolume_scale(&v, rawOf(0.45f));
  return v;
}

void SinkLevelGuard::putBack(const KeptSink &sink, bool alertBeganThere, bool flat) {
  SinkReading played = dev_.played();
  bool isPlayed = sink.sink == played.sink.name;
  if (!flat) {
    // What the program reads of the sink played to is its volume put back, at once.
    pa_cvolume v = volumeToPutBack(sink, alertBeganThere);
    dev_.setSinkVolume(sink.sink, v);
    dev_.setSinkMute(sink.sink, sink.muted);
    if (isPlayed)
      dev_.setProgramVolume(volumeOf(pa_cvolume_max(&v)), true);
  } else if (!isPlayed || played.muted != sink.muted) {
    dev_.setSinkMute(sink.sink, sink.muted);
  }
}

void SinkLevelGuard::putBackLeft(const std::vector<KeptSink> &left, std::function<void()> answered) {
  if (left.empty()) {
    answered();
    return;
  }
  // Each sink's answer counted off, on the loop's thread or this one (with the loop's lock).
  auto waiting = std::make_shared<size_t>(left.size());
  auto answer = [waiting, answered = std::move(answered)] {
    if (--*waiting == 0)
      answered();
  };
  // A sink another ring holds now is left to it: the last one out puts it back.
  auto checkEach = [this, left, answer] {
    for (size_t i = 0; i < left.size(); ++i) {
      bool alertBeganThere = i == 0;
      bool held;
      {
        std::lock_guard<std::mutex> lock(dev_.mutex());
        held = heldByOther(left[i].sink);
      }
      if (held) {
        Log::line("audio: a ring that did not end had changed the sink " + left[i].sink +
                  ", held now by another ring of the program: left to it");
        answer();
        continue;
      }
      auto check = [this, k = left[i], alertBeganThere, answer](const SinkReading *info) {
        if (!info) {
          answer();
          return;
        }
        pa_volume_t shown = pa_cvolume_max(&info->volume);
        // With flat volumes the ring set no volume on the sink, and the stream it did went with it.
        bool flat = info->sink.flatVolume;
        bool alertsLevel = k.putBackWhateverShown ||
                           (!info->muted && (flat || shown == k.before || shown == k.last));
        std::lock_guard<std::mutex> lock(dev_.mutex());
        if (alertsLevel) {
          putBack(k, alertBeganThere, flat);
          Log::line("audio: a ring that did not end had changed the sink " + k.sink + ": put back");
        } else {
          Log::line("audio: a ring that did not end had changed the sink " + k.sink +
                    ", set since by the user: left as it is");
        }
      };
      if (!dev_.sinkInfo(left[i].sink, std::move(check)))
        answer();
    }
  };
  if (!askOthers(checkEach))
    checkEach();
}

void SinkLevelGuard::leftPutBack() {
  if (!alert_)
    journal_.save({});
}

bool SinkLevelGuard::end(float saved, bool connected, std::function<void()> sent) {
  if (!alert_)
    return false;
  alert_ = false;
  std::vector<KeptSink> left = std::move(kept_);
  kept_.clear();
  if (left.empty()) {
    if (connected)
      dev_.showRing(""); // no other ring counts this one any more
    return false;
  }
  // The sink the alert began on gets the volume the program saved before it; that is its own,
  // above 100 % too, unless the program saved another (a fade's before it). A sink whose own
  // volume came from an earlier ring's record keeps that: the program saved that ring's level.
  KeptSink &first = left.front();
  if (saved >= 0 && !first.adopted && rawOf(saved) != rawOf(volumeOf(pa_cvolume_max(&first.volume))))
    pa_cvolume_scale(&first.volume, rawOf(saved));
  // No other ring counts this one as holding its sinks any more, but one that began just now and
  // has not yet read this one's record of what the user left there still finds it, until the
  // sinks are put back.
  if (connected)
    dev_.showRing(ringText(left, true));
  if (!connected) {
    // The server is away: the next one that answers gets them back, whatever it shows then.
    for (KeptSink &k : left)
      k.putBackWhateverShown = true;
    journal_.save(std::move(left));
    return false;
  }
  // Nothing of the alert is heard after it: what the server holds of it is dropped, the sink is
  // silent, and the volumes go back once the server has played what it still had (twice what it
  // holds ahead). A sink another ring still plays on is not silenced; with flat volumes the
  // program's own stream is, so that no other stream changes.
  dev_.flush();
  SinkReading played = dev_.played();
  const std::string &sink = played.sink.name;
  bool held = heldByOther(sink);
  if (flat_) {
    if (uint32_t input = dev_.streamInput(); input != UINT32_MAX)
      dev_.setInputMute(input, true);
  } else if (!held && pa_cvolume_valid(&played.volume) && pa_cvolume_max(&played.volume) != PA_VOLUME_MUTED) {
    // Written down as the alert's, so that a start after a kill meanwhile puts the sink back.
    noteLevel(left, sink, PA_VOLUME_MUTED);
    mirrorShared(left);
    journal_.save(left);
    pa_cvolume silent = played.volume;
    tailSilenced_ = sink;
    beforeTail_ = silent;
    pa_cvolume_scale(&silent, PA_VOLUME_MUTED);
    dev_.setSinkVolume(sink, silent);
  }
  if (!flat_)
    putBackStream();
  // What the program reads is the volume put back, at once (a sink another ring holds, or one
  // whose volume follows its streams, says its own when it changes).
  for (size_t i = 0; i < left.size() && !held && !flat_; ++i)
    if (left[i].sink == sink) {
      pa_cvolume v = volumeToPutBack(left[i], i == 0);
      dev_.setProgramVolume(volumeOf(pa_cvolume_max(&v)), true);
    }
  ++changesPending_; // until then no report of the sink says otherwise
  uint64_t generation = dev_.connection();
  // A connection that ends first drops it: the journal stays for the next.
  // Until then a ring begun just before, which this one has not heard of yet, may still show it
  // an earlier ring's record of what the user left there: it is taken as a holding ring's is.
  ending_ = std::make_shared<std::vector<KeptSink>>(std::move(left));
  dev_.after(2 * dev_.heldAhead(), [this, generation, left = ending_, sent = std::move(sent)] {
    putBackAfterAlert(generation, left, sent);
  });
  return true;
}

void SinkLevelGuard::putBackStream() {
  uint32_t input = dev_.streamInput();
  if (input == UINT32_MAX)
    return;
  if (streamSaved_) {
    dev_.setInputVolume(input, streamVolume_);
    dev_.setInputMute(input, streamMuted_);
    streamSaved_ = false;
  } else if (flat_) {
    dev_.setInputMute(input, false); // its tail was muted
  }
}

void SinkLevelGuard::putBackAfterAlert(uint64_t generation, const std::shared_ptr<std::vector<KeptSink>> &left,
                                       const std::function<void()> &sent) {
  {
    std::lock_guard<std::mutex> lock(dev_.mutex());
    if (!sameConnection(generation))
      return;
  }
  // Which sinks other rings hold is asked now, so that two rings that end together both know.
  auto finish = [this, generation, left, sent] { finishPutBack(generation, left, sent); };
  if (!askOthers(finish))
    finish();
}

void SinkLevelGuard::finishPutBack(uint64_t generation, const std::shared_ptr<std::vector<KeptSink>> &ending,
                                   const std::function<void()> &sent) {
  bool askAgain = false;
  uint32_t index = UINT32_MAX;
  {
    std::lock_guard<std::mutex> lock(dev_.mutex());
    if (!sameConnection(generation))
      return;
    const std::vector<KeptSink> &left = *ending;
    if (ending_ == ending)
      ending_.reset();
    // Reports of the sink that came meanwhile were set aside: once nothing of the program's own
    // is pending, the sink is asked again, so that a change made elsewhere is not lost.
    askAgain = --changesPending_ == 0;
    index = dev_.played().sink.index;
    if (alert_) {
      // Another alert began meanwhile: it ends with what this one found.
      tailSilenced_.clear();
      std::vector<KeptSink> merged = left;
      for (const KeptSink &k : kept_) {
        auto same =
            std::find_if(merged.begin(), merged.end(), [&](const KeptSink &m) { return m.sink == k.sink; });
        if (same == merged.end()) {
          merged.push_back(k);
        } else {
          same->before = k.before;
          same->last = k.last;
        }
      }
      kept_ = std::move(merged);
      journal_.save(kept_);
      publish();
      if (uint32_t input = dev_.streamInput(); flat_ && input != UINT32_MAX) {
        // Its stream's tail was muted: the new alert is heard at its level.
        dev_.setInputMute(input, false);
        holdOwnStream();
      }
    } else {
      putBackUnheld(left);
      dev_.showRing("");
    }
    if (sent)
      sent();
  }
  if (askAgain)
    dev_.askPlayed(index);
}

void SinkLevelGuard::putBackUnheld(const std::vector<KeptSink> &left) {
  if (flat_)
    putBackStream();
  struct TailDone {
    std::string &sink;
    ~TailDone() { sink.clear(); }
  } tailDone{tailSilenced_};
  for (size_t i = 0; i < left.size(); ++i) {
    if (heldByOther(left[i].sink)) {
      Log::line("audio: the sink " + left[i].sink + " is held by another ring of the program: left to it");
      // Silenced for this one's tail before the other ring was known: heard at its level again.
      if (left[i].sink == tailSilenced_ && left[i].sink == dev_.played().sink.name)
        dev_.setSinkVolume(left[i].sink, beforeTail_);
      continue;
    }
    putBack(left[i], i == 0, flat_);
  }
  journal_.save({});
}

bool SinkLevelGuard::askOthers(std::function<void()> then) {
  auto found = std::make_shared<std::vector<OtherRing>>();
  uint32_t own = dev_.streamInput();
  return dev_.inputList([this, found, own, then](const InputReading *info) {
    if (info) {
      if (!info->ring.empty() && info->index != own) {
        bool ending = false;
        std::vector<KeptSink> sinks = fromRingText(info->ring, &ending);
        found->push_back(OtherRing{info->index, std::move(sinks), ending});
      }
      return;
    }
    {
      std::lock_guard<std::mutex> lock(dev_.mutex());
      others_ = std::move(*found);
      found->clear();
      if (adoptFromOthers()) {
        if (alert_) {
          journal_.save(kept_);
          publish();
        } else {
          // Ended, its sinks not yet put back: what they get back, and what it shows.
          journal_.save(*ending_);
          dev_.showRing(ringText(*ending_, true));
        }
      }
    }
    if (then)
      then();
  });
}

void SinkLevelGuard::watchOthers() {
  if (watching_)
    return;
  watching_ = true;
  // While an alert lasts, another ring that begins, ends or dies (its stream goes with its
  // process) is known at once.
  dev_.watchInputs([this](uint32_t index) {
    bool alerting;
    {
      std::lock_guard<std::mutex> lock(dev_.mutex());
      alerting = alert_;
    }
    if (alerting && index != dev_.streamInput())
      askOthers();
  });
}

bool SinkLevelGuard::heldByOther(const std::string &sink) const {
  for (const OtherRing &o : others_)
    for (const KeptSink &k : o.sinks)
      if (k.sink == sink && !o.ending)
        return true;
  return false;
}

bool SinkLevelGuard::adoptFromOthers() {
  if (!alert_ && !ending_)
    return false;
  bool changed = false;
  for (KeptSink &k : alert_ ? kept_ : *ending_) {
    const KeptSink *earliest = nullptr;
    for (const OtherRing &o : others_)
      for (const KeptSink &other : o.sinks)
        if (other.sink == k.sink && other.heldSince < k.heldSince &&
            (!earliest || other.heldSince < earliest->heldSince))
          earliest = &other;
    if (!earliest)
      continue;
    if (!k.adopted)
      Log::line("audio: another ring of the program held the sink " + k.sink +
                " first: what the user left there is what that one found");
    k.adopted = true;
    if (k.muted == earliest->muted && pa_cvolume_equal(&k.volume, &earliest->volume))
      continue;
    k.volume = earliest->volume;
    k.muted = earliest->muted;
    changed = true;
  }
  return changed;
}

void SinkLevelGuard::publish() {
  if (alert_ && !kept_.empty())
    dev_.showRing(ringText(kept_));
}

namespace {
constexpr std::string_view kEnding = "ending ";
}

std::string SinkLevelGuard::ringText(const std::vector<KeptSink> &kept, bool ending) {
  std::string text;
  for (const KeptSink &k : kept)
    text += (ending ? std::string(kEnding) : "") + std::to_string(k.heldSince) + " " + SinkJournal::text({k});
  return text;
}

std::vector<KeptSink> SinkLevelGuard::fromRingText(const std::string &text, bool *ending) {
  std::vector<KeptSink> sinks;
  std::istringstream in(text);
  std::string line;
  // The ring is ending when its lines say so; the mark on some lines only is not whole.
  bool anyMarked = false, anyUnmarked = false;
  while (std::getline(in, line)) {
    bool marked = line.compare(0, kEnding.size(), kEnding) == 0;
    if (marked)
      line.erase(0, kEnding.size());
    size_t space = line.find(' ');
    if (space == std::string::npos)
      continue;
    char *end = nullptr;
    long long since = std::strtoll(line.c_str(), &end, 10);
    if (end != line.c_str() + space)
      continue;
    std::vector<KeptSink> one = SinkJournal::fromText(line.substr(space + 1));
    if (one.size() != 1)
      continue;
    one[0].heldSince = since;
    sinks.push_back(std::move(one[0]));
    (marked ? anyMarked : anyUnmarked) = true;
  }
  if (ending)
    *ending = anyMarked && !anyUnmarked;
  return sinks;
}

bool SinkLevelGuard::journalWritten(std::chrono::steady_clock::time_point until) const {
  while (journal_.pending() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !journal_.pending();
}
