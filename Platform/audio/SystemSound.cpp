/*
 * Keeps a table from sound ids to file URLs and plays each sound through a new AudioPlayer, while
 * a vibration is only noted with its time. One mutex guards the table, the next id and the
 * vibration times. An id plays from its creation until it is disposed of.
 */
#include "Platform/audio/SystemSound.h"

#include "Platform/audio/AudioFileDecoder.h"
#include "Platform/audio/AudioPlayer.h"
#include "Platform/base/RunLoop.h"

#include <map>
#include <mutex>

namespace {
std::mutex gMutex;
std::map<SystemSoundID, std::string> gSounds; // id -> file URL
SystemSoundID gNext = 1;
std::vector<double> gVibrations;
} // namespace

SystemSoundID SystemSound::createWithURL(const std::string &url) {
  if (!AudioFileDecoder::open(url))
    return 0;
  std::lock_guard<std::mutex> lock(gMutex);
  // kVibrate is never given to a file: after 4094 comes 4096.
  if (gNext == kVibrate)
    ++gNext;
  SystemSoundID id = gNext++;
  gSounds[id] = url;
  return id;
}

void SystemSound::dispose(SystemSoundID sound) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSounds.erase(sound);
}

void SystemSound::play(SystemSoundID sound) {
  std::string url;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (sound == kVibrate) {
      gVibrations.push_back(Clock::now());
      return;
    }
    auto it = gSounds.find(sound);
    if (it == gSounds.end())
      return;
    // Copied so that the file is opened and played without the lock.
    url = it->second;
  }
  // A player of one pass keeps itself alive until it has played; sounds may overlap.
  if (auto player = make<AudioPlayer>()->initWithContentsOfURL(url))
    player->play();
}

int SystemSound::vibrationCount() {
  std::lock_guard<std::mutex> lock(gMutex);
  return int(gVibrations.size());
}

std::vector<double> SystemSound::vibrationTimes() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gVibrations;
}

void SystemSound::resetVibrationCount() {
  std::lock_guard<std::mutex> lock(gMutex);
  gVibrations.clear();
}
