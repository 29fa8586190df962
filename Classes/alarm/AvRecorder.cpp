/*
 * Each take sets up the audio session, gets a fresh file name and a new recorder, and reports
 * trouble through the recorder's delegate call. The file name, the recorder and the cut-short flag
 * together describe the latest take, so starting another replaces all three.
 */
#include "Classes/alarm/AvRecorder.h"

#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/core/BaseCommon.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"

void AvRecorder::startRecorder() {
  AudioSession &session = AudioSession::shared();
  // The category has to allow input before the session is activated and a recorder is made; a
  // playback-only session cannot record.
  session.setCategory(AudioSessionCategory::playAndRecord);
  session.setActive(true);

  FileManager::createDirectory(Sandbox::cachesDirectory() + "/recordList", false);
  // A new UUID for every take keeps earlier recordings from being overwritten.
  savedFileName_ = "recordList_" + BaseCommon::getUUID() + ".caf";
  takeCutShort_ = false;

  // These settings give 44100 x 2 channels x 2 bytes = 176,400 bytes a second, about 10.6 MB a
  // minute.
  AudioRecorderSettings settings;
  settings.formatID = AudioFormatID::linearPCM;
  settings.sampleRate = 44100;
  settings.numberOfChannels = 2;
  settings.bitDepth = 16;
  settings.bigEndian = false;
  settings.isFloat = false;
  settings.quality = 127;
  // A new take replaces the recorder of the previous one, which has written its file.
  if (audioRecorder_ && audioRecorder_->isRecording())
    audioRecorder_->stop();
  audioRecorder_ = make<AudioRecorder>()->initWithURL_settings_error(
      SoundPlayerManager::recordFilePath(savedFileName_), settings, nullptr);
  // No recorder, no take: the screen gets no file name to save.
  if (!audioRecorder_) {
    savedFileName_.clear();
    return;
  }
  // Set before recording begins, so that an early failure is reported too.
  audioRecorder_->setDelegate(self<AvRecorder>());
  audioRecorder_->prepareToRecord();
  audioRecorder_->setMeteringEnabled(true);
  audioRecorder_->record();
}

void AvRecorder::stopRecorder() {
  if (audioRecorder_ && audioRecorder_->isRecording())
    audioRecorder_->stop();
}

float AvRecorder::getCurrentRecordingTime() const {
  return audioRecorder_ ? float(audioRecorder_->currentTime()) : 0.0f;
}

void AvRecorder::removeToRecordingFile() {
  std::string path = SoundPlayerManager::recordFilePath(savedFileName_);
  if (path.empty())
    return;
  // The recorder is stopped first so that it is no longer writing to the file being deleted.
  if (audioRecorder_ && audioRecorder_->isRecording())
    audioRecorder_->stop();
  FileManager::removeItem(path);
}

void AvRecorder::audioRecorderDidFinishRecording_successfully(const Ref<AudioRecorder> &recorder, bool ok) {
  // Once a new recorder is in place, a late report from the previous one does not mark the new
  // take.
  if (!ok && recorder == audioRecorder_)
    takeCutShort_ = true;
}

bool AvRecorder::respondsToSelector(const std::string &selector) const {
  return selector == "audioRecorderDidFinishRecording:successfully:" || Object::respondsToSelector(selector);
}
