/*
 * Supplies recording input from an SDL capture device, a generated sine or silence, all through
 * one process-wide state guarded by its mutex. SDL's callback appends samples to a queue, and read
 * takes them off the front, so the two threads meet only under that lock. The device is opened
 * only while the source is sdl and at least one capture is running; changing the source or the
 * capture count opens or closes it to match.
 */
#include "Platform/audio/AudioInput.h"

#include "Platform/base/Log.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <numbers>

namespace {
constexpr double kInputRate = 44100.0;
constexpr size_t kMaxQueued = 2 * 44100 * 2; // two seconds of stereo frames

struct InputState {
  std::mutex mutex;
  AudioInput::Source source;
  double frequency = 440;
  double amplitude = 0.5;
  double phase = 0;
  int captures = 0;
  SDL_AudioDeviceID device = 0;
  std::deque<float> queued; // from the SDL device

  InputState() {
    const char *env = std::getenv("LARKWAVE_AUDIO");
    std::string e = env ? env : "";
    source = (e == "null" || e == "capture") ? AudioInput::Source::silence : AudioInput::Source::sdl;
  }
};

// Never freed, so a device callback that runs during process exit still finds valid state.
InputState &state() {
  static InputState *s = new InputState();
  return *s;
}

void sdlCapture(void *, Uint8 *stream, int len) {
  InputState &s = state();
  const float *in = reinterpret_cast<const float *>(stream);
  size_t n = size_t(len) / sizeof(float);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.queued.insert(s.queued.end(), in, in + n);
  // The oldest samples go first, so a slow reader lags by two seconds at most.
  while (s.queued.size() > kMaxQueued)
    s.queued.pop_front();
}

// The caller must hold the mutex; it is released during the close and held again on return.
// Clearing device first keeps another thread from closing the same one in that gap.
void closeDevice(InputState &s) {
  if (!s.device)
    return;
  SDL_AudioDeviceID dev = s.device;
  s.device = 0;
  s.mutex.unlock();
  SDL_CloseAudioDevice(dev); // waits for the callback, which takes the lock
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  s.mutex.lock();
  // Cleared only after the close, since the callback may add samples until then.
  s.queued.clear();
}

void openDevice(InputState &s) {
  if (s.device)
    return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::line(std::string("audio: no capture device (") + SDL_GetError() + "), recording silence");
    return;
  }
  SDL_AudioSpec want{}, have{};
  want.freq = int(kInputRate);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = sdlCapture;
  // With no changes allowed (the final 0), SDL converts to the wanted format, so the callback can
  // rely on stereo float at 44.1 kHz.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (!dev) {
    Log::line(std::string("audio: no capture device (") + SDL_GetError() + "), recording silence");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return;
  }
  s.device = dev;
  SDL_PauseAudioDevice(dev, 0);
}
} // namespace

void AudioInput::useSyntheticTone(double frequency, double amplitude) {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  closeDevice(s);
  s.source = Source::tone;
  s.frequency = frequency;
  s.amplitude = amplitude;
  s.phase = 0;
}

void AudioInput::useSilence() {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  closeDevice(s);
  s.source = Source::silence;
}

void AudioInput::useSDL() {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.source = Source::sdl;
  if (s.captures > 0)
    openDevice(s);
}

AudioInput::Source AudioInput::source() {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.source;
}

void AudioInput::beginCapture() {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Counted whatever the source is, so that useSDL can open the device in the middle of a
  // recording.
  if (s.captures++ == 0 && s.source == Source::sdl)
    openDevice(s);
}

void AudioInput::endCapture() {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.captures > 0 && --s.captures == 0)
    closeDevice(s);
}

void AudioInput::read(float *out, size_t frames) {
  InputState &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  switch (s.source) {
  case Source::silence:
    std::fill(out, out + 2 * frames, 0.0f);
    return;
  case Source::tone: {
    // At 440 Hz the phase moves about 0.0627 radians a frame. It carries over between calls, so
    // consecutive blocks join without a jump.
    double step = 2 * std::numbers::pi * s.frequency / kInputRate;
    for (size_t i = 0; i < frames; ++i) {
      float v = float(s.amplitude * std::sin(s.phase));
      out[2 * i] = out[2 * i + 1] = v;
      s.phase += step;
      if (s.phase > 2 * std::numbers::pi)
        s.phase -= 2 * std::numbers::pi;
    }
    return;
  }
  case Source::sdl: {
    // For 512 frames with 1000 floats queued, 1000 are copied and the last 24 are zeroed.
    size_t n = std::min(s.queued.size(), 2 * frames);
    std::copy(s.queued.begin(), s.queued.begin() + long(n), out);
    s.queued.erase(s.queued.begin(), s.queued.begin() + long(n));
    std::fill(out + n, out + 2 * frames, 0.0f);
    return;
  }
  }
}
