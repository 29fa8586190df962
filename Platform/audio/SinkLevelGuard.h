// An alert that must be heard holds the sinks it plays to: the sink it plays to stays unmuted at
// the alert's level (a sink its stream moves to as well), and the program's own stream unmuted at
// full volume, until the alert's volume is released to the user (then what the user sets on that
// sink stands; a sink the stream moves to is still raised). The journal (SinkJournal) is a
// write-ahead undo log: each sink's own volume and mute, kept before it changes and given back
// when the alert ends; a start after an alert that did not end puts back each sink the journal
// names that still shows what the alert set (else the user's later choice stands).
//
// A change waits for the journal that names it a few hundred milliseconds at most, so that a
// disk that does not answer never keeps the alert quiet.
//
// Rings of other processes of the program (another home's) may hold the same sinks: each ring
// shows the sinks it holds, with their own volumes and mutes and since when, as a property of
// its stream, which every client of the server reads and which goes with the stream when its
// process dies. A ring that holds a sink an earlier ring holds takes that one's record of the
// sink's own volume and mute for its own; an alert that ends puts back only the sinks no other
// ring holds, and leaves those to the last one out.
//
// A filter sink (a remap, an equalizer, an echo canceller) plays into its master (the sink it
// names, or where the stream of its link group plays: PipeWire's name none): each master down to
// the device is unmuted and, unless its volume is the filter's own, raised to 100 % while the
// alert lasts, and put back after as the sinks are. With flat volumes (where a sink's volume is
// its loudest stream's) the alert's level is the program's own stream's, so that no other
// program's stream changes: the sink is only unmuted.
//
// It holds the sinks through a SinkDevice (the sound server's, PulseSinkDevice): every operation
// runs with the device's mutex, and with the loop's lock while the device is connected. It counts
// its own changes of the sink played to, which the device's reports of that sink wait for.
#pragma once

#include "Platform/audio/SinkDevice.h"
#include "Platform/audio/SinkJournal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class SinkLevelGuard {
public:
  explicit SinkLevelGuard(SinkDevice &device) : dev_(device) {}

  bool alerting() const { return alert_; }
  // The alert begins: on the sink played to now while connected, else on the next server's.
  void begin(bool connected);
  // From now on what the user sets on the sink the alert plays to stands.
  void release();
  // The alert ends with `saved`, the volume the program saved before it (negative: none): see
  // SoundServer::endAlert. `sent` runs (with the loop's lock and the mutex) once the sinks' put-back
  // is sent to the server.
  bool end(float saved, bool connected, std::function<void()> sent = nullptr);
  // While on (a fade), a server that comes back gets the program's last volume, as in an alert.
  void carry(bool on, float volume);
  void forget();

  // The program's volume is `volume` now: while an alert or a fade lasts, the level a server
  // that comes back gets.
  void programVolume(float volume);
  // The program sets `raw` on the sink played to: during an alert it is written down first and
  // sent here once the journal names it; false otherwise (the caller sends it).
  bool sendAfterJournal(pa_volume_t raw);
  // A report of the sink played to (`wholeNew`: another sink than before), the device's reading
  // of it updated; not for the first report of a connection.
  void sinkReported(const SinkReading &info, bool wholeNew);
  // A sink other than the one played to changed (with the loop's lock): a master of the alert's
  // filter sink that was muted or turned down meanwhile is held again.
  void otherSinkChanged(uint32_t index);
  // A new connection plays: an alert in progress goes on there, a fade at its level. True when an
  // alert goes on (what a journal found at the start is then its own).
  bool connected();
  // With the loop's lock: the sinks an alert that did not end left changed (`left`, read from the
  // journal at the opening), each put back while it still shows what the alert set; `answered`
  // runs (with the loop's lock) once each has its answer.
  void putBackLeft(const std::vector<KeptSink> &left, std::function<void()> answered);
  // Once they are: the journal goes, unless an alert began meanwhile.
  void leftPutBack();
  // The connection ended: the stream's saved volume went with it, and the changes on their way.
  void disconnected() {
    changesPending_ = 0;
    streamSaved_ = false;
    watching_ = false;
    ending_.reset(); // its put-back went with the connection: the journal has it
    waits_.clear();  // each finds its connection gone
    others_.clear();
    masters_.clear();
  }
  // The process ends: the journal as it stands is written by `until` (false: the disk did not
  // answer in time).
  bool journalWritten(std::chrono::steady_clock::time_point until) const;
  // With flat volumes, while an alert holds the sink: the program's volume is the alert's
  // level, not the sink's (its loudest stream's).
  bool holdsOwnLevel() const { return alert_ && flat_; }
  // The policy's own changes of the sink played to, on their way: a report of the sink says
  // nothing of its volume while one is (`since`: nor when one was sent after `changesSent` read
  // `since`, as the report was asked for).
  uint64_t changesSent() const { return changesSent_; }
  bool changing() const { return changesPending_ > 0; }
  bool changingSince(uint64_t since) const { return changing() || changesSent_ != since; }

  // The property of a ring's stream that names the sinks it holds, and its text: one line a
  // sink, when it began to hold it and the sink as the journal writes it. A ring that has ended
  // and is putting its sinks back (`ending`) shows each line after the word "ending": it holds
  // no sink any more, but a ring begun meanwhile still takes its record of what the user left
  // there. (A program that knows no such mark reads no sink from those lines, as if the ring's
  // property were gone.)
  static constexpr const char *kRingProperty = "larkwave.ring";
  static std::string ringText(const std::vector<KeptSink> &kept, bool ending = false);
  static std::vector<KeptSink> fromRingText(const std::string &text, bool *ending = nullptr);

private:
  SinkDevice &dev_;
  bool alert_ = false;       // from begin to end, across a server that goes away and comes back
  bool released_ = false;    // the alert's volume is the user's
  uint64_t alertSerial_ = 0; // one per alert: changes waiting for the journal of an earlier one go
  bool carry_ = false;       // a fade: its level goes to a server that comes back, as an alert's
  float level_ = -1; // the program's last volume while an alert or a fade lasts, given again to a new server
  // What the alert changed, the first the sink it began on.
  std::vector<KeptSink> kept_;
  SinkJournal journal_;
  bool journalLateSaid_ = false; // once an alert
  // What an alert that ended left changed, until it is put back (an earlier ring's record of the
  // user's levels heard of meanwhile is taken into it).
  std::shared_ptr<std::vector<KeptSink>> ending_;
  // The program's own stream as the alert found it, when it had been turned down or muted.
  bool streamSaved_ = false;
  pa_cvolume streamVolume_{};
  bool streamMuted_ = false;
  // The played sink has flat volumes: the alert's level is the stream's.
  bool flat_ = false;
  // The sink silenced for the alert's tail (or by the program, before another ring there was
  // known), and its volume just before: given back if another ring turns out to hold it when the
  // sinks are put back.
  std::string tailSilenced_;
  pa_cvolume beforeTail_{};
  // The other rings of the program on the server (other processes'), as their streams show
  // them: the sinks each holds.
  struct OtherRing {
    uint32_t input;
    std::vector<KeptSink> sinks;
    bool ending = false; // its records only: it holds none of them now
  };
  std::vector<OtherRing> others_;
  bool watching_ = false;         // this connection tells the guard of every stream's change
  std::vector<uint32_t> masters_; // the masters the alert holds, by index on this connection
  int changesPending_ = 0;        // of the sink played to, on this connection
  // The changes waiting for the journal, in the order they were made (with the mutex).
  struct JournalWait;
  std::deque<std::shared_ptr<JournalWait>> waits_;
  // Each change before `wait` that has not run runs, then `wait`.
  void runWaitsUpTo(const std::shared_ptr<JournalWait> &wait);
  uint64_t changesSent_ = 0;

  // The connection `connection` read then is still the device's.
  bool sameConnection(uint64_t connection) const {
    return connection != 0 && dev_.connection() == connection;
  }

  // With the loop's lock: the server's streams are asked for the other rings; `then` runs on
  // the loop's thread once `others_` has their answer (false: not asked, `then` never runs).
  bool askOthers(std::function<void()> then = nullptr);
  void watchOthers();
  // Whether another ring holds the sink (with the mutex).
  bool heldByOther(const std::string &sink) const;
  // The record of the earliest ring that holds each kept sink, where another began before this
  // one there: true when any changed.
  bool adoptFromOthers();
  // What this ring holds, shown on its stream (none once it ends).
  void publish();
  // The masters of the filter sink `sink`, each unmuted and raised: the one it names, or the sink
  // its link group's stream plays to.
  void holdMasters(const SinkState &sink, int depth);
  // The answer for one (null: the end of it), for the alert `alert`: its filter `filter` showed
  // `filterVolume` before the alert changed it.
  void holdMaster(const SinkReading *info, uint64_t alert, const std::string &filter,
                  pa_volume_t filterVolume, int depth);
  // The sinks `left` put back, but those another ring holds; the journal goes.
  void putBackUnheld(const std::vector<KeptSink> &left);

  // The alert on the sink played to now, once the journal names it.
  void onSinkPlayed();
  // Written down unless it is already; true when it was not.
  bool keep(const std::string &sink, const pa_cvolume &volume, bool muted);
  // The alert sets `raw` on the sink: written down in `kept` as what it left there.
  static void noteLevel(std::vector<KeptSink> &kept, const std::string &sink, pa_volume_t raw);
  // A master that shares its filter's volume gets the filter's levels (before it is written down).
  static void mirrorShared(std::vector<KeptSink> &kept);
  // `change` runs, with the loop's lock and the mutex, once the journal as it stands now is
  // written, or at the journal's deadline, unless the alert or the connection ended meanwhile.
  void afterJournal(std::function<void()> change);
  // The alert's level `raw` on the sink played to (`now`, as the program reads it): nothing (the
  // program silences its sound as a ring begins and ends) is not sent to a sink another ring of
  // the program holds, which stays heard at that ring's level (false: not sent).
  bool sendLevel(const SinkReading &now, pa_volume_t raw);
  // The alert's level and no mute on the sink played to, when it is still `index`.
  void holdSink(uint32_t index);
  // The program's own stream at full volume, unmuted, its own kept: as it is now, and as read.
  void holdOwnStream();
  void holdStream(const InputReading &info);
  // What `sink` gets back: its own; on the sink the alert began on, a volume of nothing (0 %,
  // PA_VOLUME_MUTED) as 0.45, the volume ramp's rule for a saved volume, so that the end of an
  // alert never leaves that sink silent. Another sink gets exactly its own.
  static pa_cvolume volumeToPutBack(const KeptSink &sink, bool alertBeganThere);
  // With flat volumes only the mute: the sink's volume follows its streams.
  void putBack(const KeptSink &sink, bool alertBeganThere, bool flat);
  // Once the server played what it held of the alert: `left` put back, or taken over by an
  // alert begun meanwhile.
  void putBackAfterAlert(uint64_t generation, const std::shared_ptr<std::vector<KeptSink>> &left,
                         const std::function<void()> &sent);
  // Once the other rings on the server are known: the same.
  void finishPutBack(uint64_t generation, const std::shared_ptr<std::vector<KeptSink>> &left,
                     const std::function<void()> &sent);
  // With the mutex: the program's stream as the alert found it again (its tail muted with flat
  // volumes until then).
  void putBackStream();
};
