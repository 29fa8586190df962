#include "Platform/audio/SinkLevelGuard.h"

#include "Platform/audio/SoundServerImpl.h"
#include "Platform/base/Log.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {
// How long a change the alert makes waits for the journal that names it: a disk that does not
// answer then (a hung sync) leaves the alert's level unrecorded, never unheard.
constexpr double kJournalWait = 0.3;

// A change waiting for the journal: it runs once, when the journal is written or at its deadline,
// whichever comes first.
struct JournalWait {
  std::atomic<bool> ran{false};
  std::function<void()> change; // with the loop's lock and the mutex
  void run() {
    if (!ran.exchange(true))
      change();
  }
};
} // namespace

void SinkLevelGuard::begin(bool connected) {
  if (alert_)
    return;
  alert_ = true;
  released_ = false;
  ++alertSerial_;
  journalLateSaid_ = false;
  level_ = -1;
  kept_.clear();
  if (connected)
    onSinkPlayed(); // else when a server comes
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
  const std::string &sink = d_.router.sink().name;
  keep(sink, d_.channels, d_.muted);
  noteLevel(kept_, sink, raw);
  uint32_t index = d_.router.sink().index;
  afterJournal([this, index, raw] {
    if (d_.router.sink().index != index || pa_cvolume_max(&d_.channels) == raw)
      return;
    pa_cvolume now = d_.channels;
    pa_cvolume_scale(&now, raw);
    d_.sendVolume(now);
  });
  return true;
}

void SinkLevelGuard::sinkReported(const SinkState &sink, const pa_sink_info &info, bool wholeNew) {
  // As a phone's alerts sound through its silent switch, the alert is not muted while it lasts,
  // on whichever sink it plays to, and a sink it moves to plays it at its level; each sink gets
  // its own volume and mute back after. Once the alert's volume is the user's, what they set on
  // this sink stands.
  bool added = keep(sink.name, info.volume, info.mute);
  bool lower = wholeNew && level_ >= 0 && rawOf(level_) != pa_cvolume_max(&info.volume);
  bool unmute = d_.muted && (wholeNew || !released_);
  if (unmute)
    Log::line("audio: the sink " + sink.name + " was muted during an alert: unmuted");
  if (lower) {
    Log::line("audio: the alert moved to the sink " + sink.name + ": at its level there");
    d_.volume = level_;
    noteLevel(kept_, sink.name, rawOf(level_));
  }
  if (added || unmute || lower) {
    uint32_t index = sink.index;
    afterJournal([this, index] { holdSink(index); });
  }
}

bool SinkLevelGuard::connected() {
  if (alert_) {
    onSinkPlayed();
    return true;
  }
  if (carry_ && level_ >= 0 && rawOf(level_) != pa_cvolume_max(&d_.channels)) {
    pa_cvolume cv = d_.channels;
    pa_cvolume_scale(&cv, rawOf(level_));
    d_.volume = level_;
    d_.sendVolume(cv);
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
    pa_cvolume_set(&v, uint8_t(d_.channelCount), PA_VOLUME_NORM);
  pa_volume_t own = pa_cvolume_max(&v);
  kept_.push_back(KeptSink{sink, v, wasMuted, own, own, false});
  return true;
}

void SinkLevelGuard::noteLevel(std::vector<KeptSink> &kept, const std::string &sink, pa_volume_t raw) {
  for (KeptSink &k : kept)
    if (k.sink == sink && k.last != raw) {
      k.before = k.last;
      k.last = raw;
    }
}

void SinkLevelGuard::afterJournal(std::function<void()> change) {
  journal_.save(kept_);
  // Until then a report of the sink says nothing of the change on its way.
  ++d_.volumePending;
  ++d_.volumeSerial;
  uint64_t g = d_.generation.load(), a = alertSerial_;
  auto wait = std::make_shared<JournalWait>();
  wait->change = [this, g, a, change = std::move(change)] {
    if (d_.generation.load() != g || !d_.client.context())
      return; // another connection: its opening set what the alert needs
    --d_.volumePending;
    if (alert_ && alertSerial_ == a)
      change();
  };
  // The loop's own thread runs it at the deadline; a connection that ends first drops it unrun.
  d_.client.after(pa_usec_t(kJournalWait * PA_USEC_PER_SEC), [this, wait] {
    std::lock_guard<std::mutex> lock(d_.mutex);
    if (wait->ran.load())
      return;
    if (!std::exchange(journalLateSaid_, true))
      Log::line(
          "audio: the disk does not answer: the alert goes on before the sinks' volumes are written down");
    wait->run();
  });
  journal_.afterSaved([this, wait] {
    d_.client.withLoop([&] {
      std::lock_guard<std::mutex> lock(d_.mutex);
      wait->run();
    });
  });
}

void SinkLevelGuard::holdSink(uint32_t index) {
  if (d_.router.sink().index != index)
    return; // the stream moved on: its report does this again there
  if (d_.muted)
    d_.setMute(false);
  if (level_ >= 0 && rawOf(level_) != pa_cvolume_max(&d_.channels)) {
    pa_cvolume cv = d_.channels;
    if (!pa_cvolume_valid(&cv))
      pa_cvolume_set(&cv, uint8_t(d_.channelCount), rawOf(level_));
    pa_cvolume_scale(&cv, rawOf(level_));
    d_.volume = level_;
    d_.sendVolume(cv);
  }
  // The program's own stream too may have been turned down or muted on the desktop.
  if (d_.client.stream())
    d_.client.sinkInputInfo(d_.client.streamInput(), [this](const pa_sink_input_info *info) {
      if (info)
        holdStream(*info);
    });
}

void SinkLevelGuard::holdStream(const pa_sink_input_info &info) {
  std::lock_guard<std::mutex> lock(d_.mutex);
  if (!alert_ || streamSaved_)
    return;
  if (!info.mute && pa_cvolume_max(&info.volume) >= PA_VOLUME_NORM)
    return;
  streamSaved_ = true;
  streamVolume_ = info.volume;
  streamMuted_ = info.mute;
  pa_cvolume full;
  pa_cvolume_set(&full, info.volume.channels, PA_VOLUME_NORM);
  d_.client.setInputVolume(info.index, full);
  d_.client.setInputMute(info.index, false);
}

void SinkLevelGuard::onSinkPlayed() {
  const SinkState &sink = d_.router.sink();
  keep(sink.name, d_.channels, d_.muted);
  if (d_.muted)
    Log::line("audio: the sink " + sink.name + " is muted: unmuted while the alert lasts");
  if (level_ >= 0)
    noteLevel(kept_, sink.name, rawOf(level_)); // a server come back mid-alert plays it at the alert's volume
  uint32_t index = sink.index;
  afterJournal([this, index] { holdSink(index); });
}

pa_cvolume SinkLevelGuard::volumeToPutBack(const KeptSink &sink, bool alertBeganThere) {
  pa_cvolume v = sink.volume;
  if (alertBeganThere && pa_cvolume_max(&v) == PA_VOLUME_MUTED)
    pa_cvolume_scale(&v, rawOf(0.45f));
  return v;
}

void SinkLevelGuard::putBack(const KeptSink &sink, bool alertBeganThere) {
  d_.setSinkVolumeAndMute(sink.sink, volumeToPutBack(sink, alertBeganThere), sink.muted);
}

void SinkLevelGuard::putBackLeft(const std::vector<KeptSink> &left,
                                 const std::shared_ptr<std::atomic<int>> &answers) {
  for (size_t i = 0; i < left.size(); ++i) {
    bool alertBeganThere = i == 0;
    auto check = [this, k = left[i], alertBeganThere, answers](const pa_sink_info *info) {
      if (!info) {
        ++*answers;
        d_.client.signal();
        return;
      }
      pa_volume_t shown = pa_cvolume_max(&info->volume);
      bool alertsLevel = k.putBackWhateverShown || (!info->mute && (shown == k.before || shown == k.last));
      std::lock_guard<std::mutex> lock(d_.mutex);
      if (alertsLevel) {
        putBack(k, alertBeganThere);
        Log::line("audio: a ring that did not end had changed the sink " + k.sink + ": put back");
      } else {
        Log::line("audio: a ring that did not end had changed the sink " + k.sink +
                  ", set since by the user: left as it is");
      }
    };
    if (!d_.client.sinkInfo(left[i].sink, std::move(check)))
      ++*answers;
  }
}

void SinkLevelGuard::leftPutBack() {
  if (!alert_)
    journal_.save({});
}

bool SinkLevelGuard::end(float saved, bool connected, std::shared_ptr<std::atomic<bool>> done) {
  if (!alert_)
    return false;
  alert_ = false;
  std::vector<KeptSink> left = std::move(kept_);
  kept_.clear();
  if (left.empty())
    return false;
  // The sink the alert began on gets the volume the program saved before it; that is its own,
  // above 100 % too, unless the program saved another (a fade's before it).
  KeptSink &first = left.front();
  if (saved >= 0 && rawOf(saved) != rawOf(volumeOf(pa_cvolume_max(&first.volume))))
    pa_cvolume_scale(&first.volume, rawOf(saved));
  if (!connected) {
    // The server is away: the next one that answers gets them back, whatever it shows then.
    for (KeptSink &k : left)
      k.putBackWhateverShown = true;
    journal_.save(std::move(left));
    return false;
  }
  // Nothing of the alert is heard after it: what the server holds of it is dropped, the sink is
  // silent, and the volumes go back once the server has played what it still had (twice what it
  // holds ahead).
  d_.client.flush();
  if (pa_cvolume_valid(&d_.channels) && pa_cvolume_max(&d_.channels) != PA_VOLUME_MUTED) {
    // Written down as the alert's, so that a start after a kill meanwhile puts the sink back.
    noteLevel(left, d_.router.sink().name, PA_VOLUME_MUTED);
    journal_.save(left);
    pa_cvolume silent = d_.channels;
    pa_cvolume_scale(&silent, PA_VOLUME_MUTED);
    d_.sendVolume(silent);
  }
  if (streamSaved_) {
    uint32_t input = d_.client.streamInput();
    d_.client.setInputVolume(input, streamVolume_);
    d_.client.setInputMute(input, streamMuted_);
    streamSaved_ = false;
  }
  // What the program reads is the volume put back, at once.
  float before = d_.volume;
  for (size_t i = 0; i < left.size(); ++i)
    if (left[i].sink == d_.router.sink().name) {
      pa_cvolume v = volumeToPutBack(left[i], i == 0);
      d_.volume = volumeOf(pa_cvolume_max(&v));
    }
  d_.volumeMayHaveChanged(before);
  ++d_.volumePending; // until then no report of the sink says otherwise
  uint64_t generation = d_.generation.load();
  // A connection that ends first drops it: the journal stays for the next.
  d_.client.after(2 * SoundServer::Impl::kTargetLatency, [this, generation, left = std::move(left), done] {
    putBackAfterAlert(generation, left, done);
  });
  return true;
}

void SinkLevelGuard::putBackAfterAlert(uint64_t generation, const std::vector<KeptSink> &left,
                                       const std::shared_ptr<std::atomic<bool>> &done) {
  bool askAgain = false;
  uint32_t index = PA_INVALID_INDEX;
  {
    std::lock_guard<std::mutex> lock(d_.mutex);
    if (d_.generation.load() != generation || !d_.client.context())
      return;
    // Reports of the sink that came meanwhile were set aside: once nothing of the program's own
    // is pending, the sink is asked again, so that a change made elsewhere is not lost.
    askAgain = --d_.volumePending == 0;
    index = d_.router.sink().index;
    if (alert_) {
      // Another alert began meanwhile: it ends with what this one found.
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
    } else {
      for (size_t i = 0; i < left.size(); ++i)
        putBack(left[i], i == 0);
      journal_.save({});
    }
    if (done && !d_.client.afterAnswers([done] { *done = true; }))
      *done = true;
  }
  if (askAgain)
    d_.askSink(index);
}

bool SinkLevelGuard::journalWritten(std::chrono::steady_clock::time_point until) const {
  while (journal_.pending() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !journal_.pending();
}
