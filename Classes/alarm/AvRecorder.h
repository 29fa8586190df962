// Records the user's voice (or any sound) into a new file of Library/Caches/recordList, named
// "recordList_<32 hex digits>.caf": linear PCM, 44.1 kHz, 2 channels, 16-bit little-endian
// integers, in a Core Audio file. The recording screen owns one.
#pragma once

#include "Platform/audio/AudioRecorder.h"
#include "Platform/base/Object.h"

#include <string>

class AvRecorder : public Object, public AudioRecorderDelegate {
public:
  // Play-and-record session, a new file name, a recorder on it with metering; records.
  void startRecorder();
  void stopRecorder();
  // Seconds recorded in this take (0 without a recorder).
  float getCurrentRecordingTime() const;
  // The file name of the take being made or last made; empty before any, and when no recorder
  // could be made.
  std::string getNewRecordFileName() const { return savedFileName_; }
  // Whether the take holds any sound (not only the silence of a missing microphone).
  bool recordedSound() const { return audioRecorder_ && audioRecorder_->recordedSound(); }
  // Deletes the file of the last take (an unsaved take leaves no file); errors are ignored.
  void removeToRecordingFile();

  // Whether the last take ended before it was stopped because its file could not be written
  // (a full disk): what it holds is shorter than what was recorded.
  bool isTakeCutShort() const { return takeCutShort_; }

  Ref<AudioRecorder> audioRecorder() const { return audioRecorder_; }
  void audioRecorderDidFinishRecording_successfully(const Ref<AudioRecorder> &recorder, bool ok) override;
  bool respondsToSelector(const std::string &selector) const override;

private:
  Ref<AudioRecorder> audioRecorder_;
  std::string savedFileName_;
  bool takeCutShort_ = false;
};
