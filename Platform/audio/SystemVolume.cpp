#include "Platform/audio/SystemVolume.h"

#include "Platform/audio/SoundServer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {
// Volumes per route: 0 speaker (and receiver), 1 headphones and headsets, 2 line out.
std::mutex gMutex;
float gVolumes[3] = {1.0f, 1.0f, 1.0f};
int gCurrent = 0; // the route whose volume applies now
std::atomic<float> gGain{1.0f};

int routeIndex(AudioPort port) {
  switch (port) {
  case AudioPort::speaker:
    return 0;
  case AudioPort::headphones:
  case AudioPort::headset:
    return 1;
  case AudioPort::lineOut:
    return 2;
  }
  return 0;
}

void set(float v) {
  if (std::isnan(v))
    return;
  v = std::clamp(v, 0.0f, 1.0f);
  SoundServer &server = SoundServer::shared();
  if (server.isOpen()) {
    if (server.volume() == v)
      return;
    server.setVolume(v);
    AudioSession::shared().notifyHardwareVolume(v);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gCurrent = routeIndex(AudioSession::shared().outputPort());
    if (gVolumes[gCurrent] == v)
      return;
    gVolumes[gCurrent] = v;
    gGain = v;
  }
  AudioSession::shared().notifyHardwareVolume(v);
}
} // namespace

float SystemVolume::volume() {
  if (SoundServer::shared().isOpen())
    return SoundServer::shared().volume();
  int r = routeIndex(AudioSession::shared().outputPort());
  std::lock_guard<std::mutex> lock(gMutex);
  return gVolumes[r];
}

void SystemVolume::setVolume(float volume) { set(volume); }

void SystemVolume::setVolumeFromButtons(float volume) { set(volume); }

float SystemVolume::volumeForPort(AudioPort port) {
  std::lock_guard<std::mutex> lock(gMutex);
  return gVolumes[routeIndex(port)];
}

// The sound server applies its own volume.
float SystemVolume::outputGain() { return SoundServer::shared().isOpen() ? 1.0f : gGain.load(); }

void SystemVolume::beginAlert() { SoundServer::shared().beginAlert(); }

bool SystemVolume::endAlert(float volume) { return SoundServer::shared().endAlert(volume); }

void SystemVolume::routeDidChange() {
  if (SoundServer::shared().isOpen())
    return; // the new sink's volume comes with its report
  int r = routeIndex(AudioSession::shared().outputPort());
  float v;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (r == gCurrent)
      return;
    bool changed = gVolumes[r] != gVolumes[gCurrent];
    gCurrent = r;
    v = gVolumes[r];
    gGain = v;
    if (!changed)
      return;
  }
  AudioSession::shared().notifyHardwareVolume(v);
}

void SystemVolume::reset(float volume) {
  SoundServer::shared().forgetAlert();
  volume = std::clamp(volume, 0.0f, 1.0f);
  std::lock_guard<std::mutex> lock(gMutex);
  for (float &v : gVolumes)
    v = volume;
  gCurrent = routeIndex(AudioSession::shared().outputPort());
  gGain = volume;
}
