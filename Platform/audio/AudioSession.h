// The process's audio session: its category, the route override, mixing with other programs'
// sound, activation, and the listeners for interruptions, route changes and the hardware volume.
//
// The route is where the sound goes, named as the platform names it: "Speaker", "Headphone",
// "Headset", "LineOut"; with the play-and-record category "ReceiverAndMicrophone",
// "SpeakerAndMicrophone" (the override to the speaker), "HeadphonesAndMicrophone" or
// "HeadsetInOut". On the desktop's sound server the route is the sink's (SoundServer), which
// tells its changes through outputRouteDidChange; without one routes come from the console's
// `device route`, through simulateRouteChange. Interruptions come from `device interruption`,
// through simulateInterruption.
//
// Listeners are plain functions with client data; adding the same function and client data
// again is ignored. They are called on the main run loop (posted, never inline).
#pragma once

#include "Platform/base/Value.h"

#include <string>

#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/AudioRoute.h"

enum class AudioSessionCategory { ambient, soloAmbient, playback, record, playAndRecord };
enum class AudioRouteOverride { none, speaker };
enum class AudioSessionProperty { audioRouteChange, currentHardwareOutputVolume };
enum class AudioInterruptionState { end = 0, begin = 1 };

// Something the session pauses while it is interrupted (the players, the queues, the recorders
// register one each).
class AudioInterruptionClient {
public:
  virtual ~AudioInterruptionClient() = default;
  virtual void audioSessionInterruption(bool begin) = 0;
};

class AudioSession {
public:
  using InterruptionListener = void (*)(void *clientData, AudioInterruptionState state);
  // value: for audioRouteChange the route-change dictionary (keys below), for
  // currentHardwareOutputVolume the new volume as a real.
  using PropertyListener = void (*)(void *clientData, AudioSessionProperty property, const Value &value);

  // Keys of the route-change dictionary.
  static constexpr const char *kRouteChangeReasonKey = "OutputDeviceDidChange_Reason";
  static constexpr const char *kRouteChangeOldRouteKey = "OutputDeviceDidChange_OldRoute";
  static constexpr const char *kRouteChangeNewRouteKey = "OutputDeviceDidChange_NewRoute";

  static AudioSession &shared();

  // Sets the interruption listener; a second call returns alreadyInitialized and changes nothing.
  AudioStatus initialize(InterruptionListener listener, void *clientData);

  AudioStatus setCategory(AudioSessionCategory category);
  AudioSessionCategory category() const;
  // Speaker override: only in the play-and-record category (unsupportedProperty otherwise); it
  // lasts until the category or the plugged-in port changes.
  AudioStatus overrideAudioRoute(AudioRouteOverride routeOverride);
  AudioRouteOverride audioRouteOverride() const;
  AudioStatus setMixWithOthers(bool mix);
  bool mixWithOthers() const;
  AudioStatus setActive(bool active);
  bool isActive() const;
  // Whether the category lets the program record.
  bool canRecord() const;

  // The route's name ("Speaker", "Headphone", ...).
  std::string currentRoute() const;
  // Where the sound goes: what is plugged in, or the speaker when overridden.
  AudioPort outputPort() const;
  // The system volume of the current route (AudioOutput).
  float currentHardwareOutputVolume() const;
  bool isInterrupted() const;

  AudioStatus addPropertyListener(AudioSessionProperty property, PropertyListener listener, void *clientData);
  AudioStatus removePropertyListener(AudioSessionProperty property, PropertyListener listener,
                                     void *clientData);

  // The device side. A new port: the route-change listeners hear reason newDeviceAvailable
  // (oldDeviceUnavailable when back to the speaker) with the old and new route names; the same
  // port again changes nothing.
  void simulateRouteChange(AudioPort port);
  // By name: "speaker", "headphones", "headset", "lineout"; false for another name.
  bool simulateRouteChange(const std::string &port);
  // The sound server's route changed: what plays now, why, and whether the sound went to another
  // output device (another sink), which is a route change even where the route's name stays.
  void outputRouteDidChange(AudioPort port, AudioRouteChangeReason reason, bool otherDevice);
  // A phone call or another program's sound: begin tells every interruption client (the
  // players, queues and recorders pause, their delegates hear of it) and deactivates the session;
  // end lets them go again (players and queues stay paused until told to play). Listeners hear
  // begin and end; a second begin or an end without a begin changes nothing.
  void simulateInterruption(bool begin);
  // A kind of player registers once (the same client again is ignored); it lasts for the process.
  void addInterruptionClient(AudioInterruptionClient &client);

  // The hardware volume changed (SystemVolume, or the output's device): the volume listeners
  // hear it.
  void notifyHardwareVolume(float volume);
  // Back to a fresh process's session (tests): not initialised, no listeners, solo-ambient
  // category, no override, not mixing, inactive, the speaker, no interruption.
  void reset();

  static const char *portName(AudioPort port);

  struct State;

private:
  AudioSession() = default;
  State &state() const;
};
