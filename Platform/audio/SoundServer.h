// The desktop's sound server (PulseAudio, or PipeWire through its PulseAudio interface): the
// program plays through one stream to the default sink, and the system volume, the mute and the
// route are that sink's.
//
//  - The volume is the sink's, as the desktop shows it (100 % is 1). The program's own changes
//    take effect at once; changes made elsewhere (a desktop slider, media keys) reach the audio
//    session's hardware-volume listeners.
//  - The route is the sink's active port: headphones or a headset when such a port is active, a
//    line out for a line port, the speaker otherwise. A port plugged or pulled, or the stream
//    moved to another sink (another default sink), reaches the session's route-change listeners.
//  - The session's speaker override switches the sink to its speaker port where it has one, and
//    back to the port it was on.
//  - An alert that must be heard holds the sinks it plays to at its level, unmuted,
//    and puts each one's own volume and mute back when it ends, through a journal in the home
//    that survives a process killed meanwhile (SinkLevelGuard, SinkJournal). A sink another ring
//    of the program (another home's process) still holds is left to it, the last one out putting
//    back what the user left; a filter sink's masters are held with it; with flat volumes the
//    alert's level is the program's own stream's, so that no other stream changes.
//  - The stream's whole latency, the sink's own included, is a quarter of a second, so the server
//    and the sink wake a few times a second, and a stream that plays again after its rest is
//    heard within it. A sound cut off is dropped from what the server holds (hush); one that
//    begins from silence drops the silence held (resume).
//  - While the output has nothing to be heard (Format::heard), the stream rests: corked once what
//    it holds is silence, so the program sends the server nothing and the sink may suspend. It
//    plays again at once when something is to be heard (resume).
//  - What plays is judged by the server's own timing of the stream (its read index, asked twice a
//    second), not by what the program mixed: a stream that stands still for 3 s while something
//    is to be heard is made anew, and when the new one stands still as long the device has failed
//    (the listener hears it, as when the server goes away).
// Everything the server tells arrives on its own thread and is handed, on the main run loop, to
// the one listener the opener gives (AudioDevice).
#pragma once

#include "Platform/audio/AudioDevice.h"
#include "Platform/audio/SinkJournal.h"
#include "Platform/audio/SinkRoute.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class SoundServer : public AudioDevice, public SystemOutput {
public:
  static SoundServer &shared();

  const char *name() const override { return "server"; }
  SystemOutput *systemOutput() override { return this; }

  // Connects to the user's sound server (or the one PULSE_SERVER names; a server is never started)
  // and opens the playback stream that `format.render` fills. False, with the reason, when there
  // is none. It waits for the server (5 s at most): call it off the main thread where it must not
  // wait. A server that answers without a sink to play to stays connected, without a stream,
  // until the next open or close, and a sink that comes meanwhile is told to the listener (its
  // outputs changed): the moment to open again.
  bool open(const Format &format, AudioDeviceListener &listener, std::string &why) override;
  // Any thread; an open that waits on another gives up. An alert in progress goes on.
  void close() override;
  // Something is to be heard (any thread, never with the output's render lock): a resting stream
  // drops the silence it held and plays from what the output renders now.
  void resume();
  // Nothing is to be heard any more because a sound was cut off (any thread, never with the
  // output's render lock): what the server still holds of it is dropped, so it is silent at once.
  void hush();
  bool isOpen() const;
  // Whether the server plays the program's stream now, by its own timing of it (what it read in
  // the last second).
  bool playsStream() const;
  // Seconds since the server last played the stream (infinity when it never did or is closed).
  double sincePlayed() const;
  // Whether the server stands still with the program's stream while it answers otherwise (its
  // read index unmoved while something is to be heard), as against a server gone away.
  bool standsStill() const;

  // The sink the program plays to.
  SinkState sink() const;
  float volume() const override;
  void setVolume(float volume) override;
  bool isMuted() const;
  std::string describe() const override;

  // The server's outputs (its sinks) as the route button lists them; the one the program plays
  // to is the user's choice while it is there, else the default sink. A change of the list is
  // told to the listener (and posted for views as kOutputsDidChange).
  struct Output {
    std::string name, description;
  };
  static constexpr const char *kOutputsDidChange = "SoundServerOutputsDidChange";
  static constexpr const char *kChosenOutputKey = "soundOutputSink";
  std::vector<Output> outputs() const;
  // The user chooses an output (empty: the default sink): kept in the settings, and the program's
  // stream moves there.
  void chooseOutput(const std::string &name);

  // The alert begins (also without a server: the next one that answers hears it).
  void beginAlert();
  // From now on the alert's volume is the user's: what they set on the sink it plays to (a lower
  // volume, a mute) stands; a sink it moves to, or a server that comes back, still plays it.
  void releaseAlertVolume();
  // It ends with `volume`, the volume the program saved before it: the sink it began on gets that,
  // its own when that is it (so 150 % stays 150 %), a volume of nothing there (0 %) as 0.45, so
  // that an alert's end never leaves the sink silent; every other sink it changed gets exactly its
  // own. What the stream still holds of the alert is dropped first, so that none of it plays at
  // the volume put back. True when the server put the volume back; false when the alert changed
  // nothing on a server that answers now (the caller sets the volume).
  bool endAlert(float volume);
  // The process ends in order (a quit, a signal, the session's end): an alert in progress ends
  // here, its stream silent and every sink it changed given its own volume and mute back, waited
  // for (at most `seconds`). Without a server the journal stays for the next start.
  void endAlertBeforeExit(double seconds);
  // While on (a fade), a server that comes back gets the program's last volume, as in an alert.
  void carryVolume(bool on);
  // Tests: the alert (and a fade's carried volume) is dropped, nothing put back.
  void forgetAlert();
  // The journal of the sinks an alert changed (empty while the program has no home).
  static std::string journalPath();
  // Where the journal is written: its file in the home, or a test's stand-in (a disk that does
  // not answer) while one is given (null: the file again).
  using JournalDisk = SinkJournal::Disk;
  void useJournalDisk(JournalDisk *disk);
  // The local sockets a server would listen on (PULSE_SERVER's, else the runtime folder's), for
  // watching it come back.
  static std::vector<std::string> socketPaths();
  void setSpeakerOverride(bool on) override;

  struct Impl;

private:
  SoundServer();
  std::unique_ptr<Impl> d_;
};
