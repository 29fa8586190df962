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
//  - An alert that must be heard (an alarm) keeps the sink it plays to unmuted, at the alert's
//    level (the sink its stream moves to as well), and the program's own stream unmuted at full
//    volume, until its volume is released to the user (then what the user sets on that sink
//    stands; a sink the stream moves to is still raised). Each sink it changes is written down first, on a
//    worker, in a journal in the home (its own volume, above 100 % too, its mute, and the levels the alert
//    set there; a change waits for it a few hundred milliseconds at most, so a disk that does not answer
//    never keeps the alert quiet), and gets them back when it ends, and when the process ends in order while
//    it lasts; a server that went away and came back meanwhile hears the alert again, and a start after a
//    ring that did not end (the program killed) puts back each sink the journal names that still shows what
//    the alert set (else the user's later choice stands).
//  - The stream holds a quarter of a second of the mix, so the server and the sink wake a few
//    times a second. A sound cut off is dropped from what the server holds (hush); one that
//    begins from silence drops the silence held (resume).
//  - While the output has nothing to be heard (Format::heard), the stream rests: corked once what
//    it holds is silence, so the program sends the server nothing and the sink may suspend. It
//    plays again at once when something is to be heard (resume).
// Everything the server tells arrives on its own thread and is handed, on the main run loop, to
// the one listener the opener gives (AudioDevice).
#pragma once

#include "Platform/audio/AudioDevice.h"
#include "Platform/audio/SinkRoute.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct pa_sink_info;

// A sink as libpulse describes it.
SinkState sinkStateOf(const pa_sink_info &info);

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
  // its own when that is it (so 150 % stays 150 %), a volume of 0 there as 0.45; every other sink
  // it changed gets exactly its own. What the stream still holds of the alert is dropped first, so
  // that none of it plays at the volume put back. True when the server put the volume back; false
  // when the alert changed nothing on a server that answers now (the caller sets the volume).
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
  // not answer) while one is given (null: the file again). Written on a worker of its own; what
  // the alert changes waits for it a few hundred milliseconds at most.
  class JournalDisk {
  public:
    virtual ~JournalDisk() = default;
    // The journal's whole text in place of what it held, made durable (empty: no journal). False
    // when it could not be.
    virtual bool replace(const std::string &text) = 0;
  };
  void useJournalDisk(JournalDisk *disk);
  // The sinks a journal's text names, as a start reads them: a line that does not read whole is
  // left out.
  static std::vector<std::string> journalSinks(const std::string &text);
  // The local sockets a server would listen on (PULSE_SERVER's, else the runtime folder's), for
  // watching it come back.
  static std::vector<std::string> socketPaths();
  void setSpeakerOverride(bool on) override;

  struct Impl;

private:
  SoundServer();
  std::unique_ptr<Impl> d_;
};
