/*
 * Hands volume calls to the shared AudioOutput, which keeps the value, and itself holds only the
 * flag of an alert in progress.
 */
#include "Platform/audio/SystemVolume.h"

#include "Platform/audio/AudioOutput.h"

#include <algorithm>
#include <atomic>

namespace {
void set(float v) {
  if (AudioOutput::shared().setVolume(v))
    AudioSession::shared().notifyHardwareVolume(std::clamp(v, 0.0f, 1.0f));
}
} // namespace

float SystemVolume::volume() { return AudioOutput::shared().volume(); }

void SystemVolume::setVolume(float volume) { set(volume); }

void SystemVolume::setVolumeFromButtons(float volume) { set(volume); }

float SystemVolume::volumeForPort(AudioPort port) { return AudioOutput::shared().ownVolumeForPort(port); }

float SystemVolume::outputGain() { return AudioOutput::shared().gain(); }

namespace {
std::atomic<bool> gAlerting{false};
} // namespace

void SystemVolume::beginAlert() {
  gAlerting = true;
  AudioOutput::shared().beginAlert();
}

bool SystemVolume::endAlert(float volume) {
  bool put = AudioOutput::shared().endAlert(volume);
  // Lowered last, so that isAlerting still holds while the output puts the volume back.
  gAlerting = false;
  return put;
}

bool SystemVolume::isAlerting() { return gAlerting; }

void SystemVolume::releaseAlertVolume() { AudioOutput::shared().releaseAlertVolume(); }

void SystemVolume::carryVolume(bool on) { AudioOutput::shared().carryVolume(on); }

void SystemVolume::reset(float volume) {
  gAlerting = false;
  AudioOutput::shared().resetVolume(volume);
}
