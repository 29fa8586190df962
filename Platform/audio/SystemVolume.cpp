#include "Platform/audio/SystemVolume.h"

#include "Platform/audio/AudioOutput.h"

#include <algorithm>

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

void SystemVolume::beginAlert() { AudioOutput::shared().beginAlert(); }

bool SystemVolume::endAlert(float volume) { return AudioOutput::shared().endAlert(volume); }

void SystemVolume::releaseAlertVolume() { AudioOutput::shared().releaseAlertVolume(); }

void SystemVolume::carryVolume(bool on) { AudioOutput::shared().carryVolume(on); }

void SystemVolume::reset(float volume) { AudioOutput::shared().resetVolume(volume); }
