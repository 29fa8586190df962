#include "Platform/audio/AudioPlayer.h"

#include "Platform/audio/AudioFileDecoder.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double kPlayRate = AudioOutput::kSampleRate;
constexpr double kWholeFileSeconds = 30; // longer files are read while they play, every pass
// What a kept pass may hold (a file may announce less than it holds): interleaved stereo.
constexpr size_t kMaxKeptSamples = size_t((kWholeFileSeconds + 1) * kPlayRate) * 2;

std::mutex gPlayersMutex;
std::vector<Weak<AudioPlayer>> gPlayers; // every player made, for interruptions

// An interruption pauses every player: the first one made registers them all with the session.
class AudioPlayerInterruptions : public AudioInterruptionClient {
public:
  void audioSessionInterruption(bool begin) override { AudioPlayer::sessionInterruption(begin); }
};

void listenForAudioPlayerInterruptions() {
  static AudioPlayerInterruptions client;
  static std::once_flag once;
  std::call_once(once, [] { AudioSession::shared().addInterruptionClient(client); });
}

bool answers(const AudioPlayerDelegate *d, const char *selector) {
  auto *o = dynamic_cast<const Object *>(d);
  return !o || o->respondsToSelector(selector);
}

std::vector<Ref<AudioPlayer>> livePlayers() {
  std::lock_guard<std::mutex> lock(gPlayersMutex);
  std::vector<Ref<AudioPlayer>> out;
  for (auto it = gPlayers.begin(); it != gPlayers.end();) {
    if (auto p = it->lock()) {
      out.push_back(std::move(p));
      ++it;
    } else {
      it = gPlayers.erase(it);
    }
  }
  return out;
}
} // namespace

Ref<AudioPlayer> AudioPlayer::initWithContentsOfURL(const std::string &url, std::string *error) {
  auto dec = AudioFileDecoder::open(url, error);
  if (!dec)
    return nullptr;
  url_ = url;
  duration_ = dec->duration();
  // Nothing is decoded here: the first pass reads from the file as it plays, so that the first
  // sound does not wait for the whole file. A short file's first pass is kept as it plays and
  // the passes after it play from memory.
  decoder_ = std::move(dec);
  keepPass_ = duration_ <= kWholeFileSeconds;
  keeping_ = keepPass_;
  if (keepPass_) // room for what it announces, so that the sound's thread does not copy it as it grows
    kept_.reserve(std::min(kMaxKeptSamples, size_t(duration_ * kPlayRate + 4096) * 2));
  listenForAudioPlayerInterruptions();
  {
    std::lock_guard<std::mutex> lock(gPlayersMutex);
    gPlayers.push_back(self<AudioPlayer>());
  }
  return self<AudioPlayer>();
}

AudioPlayer::AudioPlayer() = default;
AudioPlayer::~AudioPlayer() { AudioOutput::shared().removeSource(this); }

bool AudioPlayer::prepareToPlay() {
  std::lock_guard<std::mutex> lock(mutex_);
  return clip_ || decoder_;
}

bool AudioPlayer::play() {
  if (AudioSession::shared().isInterrupted())
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!clip_ && !decoder_)
      return false;
    if (playing_)
      return true;
    playing_ = true;
    updateHoldLocked();
  }
  AudioOutput::shared().addSource(self<AudioPlayer>());
  return true;
}

void AudioPlayer::pause() {
  Ref<AudioPlayer> release;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = false;
    release = std::move(hold_);
  }
  AudioOutput::shared().removeSource(this);
}

void AudioPlayer::stop() { pause(); }

bool AudioPlayer::isPlaying() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playing_;
}

// A finite play holds the player until it ends; an endless one lives only as long as its owner
// keeps it.
void AudioPlayer::updateHoldLocked() {
  if (playing_ && numberOfLoops_ >= 0) {
    if (!hold_)
      hold_ = self<AudioPlayer>();
  } else {
    hold_.reset();
  }
}

int AudioPlayer::numberOfLoops() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return numberOfLoops_;
}

void AudioPlayer::setNumberOfLoops(int loops) {
  Ref<AudioPlayer> release;
  std::lock_guard<std::mutex> lock(mutex_);
  numberOfLoops_ = loops < 0 ? -1 : loops;
  if (numberOfLoops_ < 0)
    release = std::move(hold_);
  else
    updateHoldLocked();
}

float AudioPlayer::volume() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return volume_;
}

void AudioPlayer::setVolume(float volume) {
  if (std::isnan(volume))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

void AudioPlayer::setInaudible(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  inaudible_ = on;
}

bool AudioPlayer::isHeard() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !inaudible_;
}

double AudioPlayer::duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return duration_;
}

double AudioPlayer::currentTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return double(position_) / kPlayRate;
}

void AudioPlayer::setCurrentTime(double seconds) {
  if (std::isnan(seconds))
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  seconds = std::clamp(seconds, 0.0, duration_);
  position_ = int64_t(std::llround(seconds * kPlayRate));
  if (decoder_) {
    decoder_->seek(seconds);
    rewindDecoder_ = false;
    startKeptPassLocked();
  }
}

// A short file's pass from its beginning is kept as it is read; one that starts elsewhere is not.
void AudioPlayer::startKeptPassLocked() {
  kept_.clear();
  keeping_ = keepPass_ && position_ == 0;
}

void AudioPlayer::setDelegate(const Weak<AudioPlayerDelegate> &delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = delegate;
}

Ref<AudioPlayerDelegate> AudioPlayer::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

std::string AudioPlayer::audioSourceName() const {
  std::string path = AudioFileDecoder::pathFromURL(url_);
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AudioPlayer::renderAudio(float *out, size_t frames) {
  bool finished = false;
  Ref<AudioPlayer> release;
  Weak<AudioPlayerDelegate> weakDelegate;
  std::unique_ptr<AudioFileDecoder> retiredDecoder; // closed outside the lock
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!playing_)
      return;
    size_t done = 0;
    while (done < frames) {
      size_t want = frames - done, got;
      bool endOfPass;
      if (clip_) {
        size_t total = clip_->size() / 2;
        size_t at = size_t(std::min<int64_t>(position_, int64_t(total)));
        got = std::min(want, total - at);
        std::memcpy(out + 2 * done, clip_->data() + 2 * at, got * 2 * sizeof(float));
        endOfPass = at + got >= total;
      } else {
        if (rewindDecoder_) {
          decoder_->seek(0);
          rewindDecoder_ = false;
          startKeptPassLocked();
        }
        got = decoder_->read(out + 2 * done, want);
        endOfPass = got < want;
        if (keeping_) {
          if (kept_.size() + got * 2 > kMaxKeptSamples) {
            keeping_ = false; // longer than it announced: it goes on being read from the file
            std::vector<float>().swap(kept_);
          } else {
            kept_.insert(kept_.end(), out + 2 * done, out + 2 * (done + got));
          }
        }
        if (endOfPass && keeping_) {
          // The whole file has been read once: from now on it plays from memory.
          clip_ = std::make_shared<const std::vector<float>>(std::move(kept_));
          kept_ = {};
          keeping_ = false;
          duration_ = double(clip_->size() / 2) / kPlayRate;
          retiredDecoder = std::move(decoder_);
        }
      }
      for (size_t i = 2 * done; i < 2 * (done + got); ++i)
        out[i] *= volume_;
      position_ += int64_t(got);
      done += got;
      if (!endOfPass)
        continue;
      bool again = numberOfLoops_ < 0 || loopsDone_ < numberOfLoops_;
      if (again && position_ > 0) { // a pass that played nothing (an empty file) ends the play
        ++loopsDone_;
        position_ = 0;
        if (decoder_)
          rewindDecoder_ = true;
        continue;
      }
      finished = true;
      break;
    }
    if (finished) {
      // Back to the start, ready to play again, as the phone leaves a player that has finished.
      playing_ = false;
      position_ = 0;
      loopsDone_ = 0;
      if (decoder_)
        rewindDecoder_ = true;
      release = std::move(hold_);
      weakDelegate = delegate_;
    }
  }
  if (!finished)
    return;
  AudioOutput::shared().removeSource(this);
  Ref<AudioPlayer> me = release ? release : std::static_pointer_cast<AudioPlayer>(shared_from_this());
  RunLoop::main().post([me, weakDelegate] {
    auto d = weakDelegate.lock();
    if (d && answers(d.get(), "audioPlayerDidFinishPlaying:successfully:"))
      d->audioPlayerDidFinishPlaying_successfully(me, true);
  });
}

void AudioPlayer::sessionInterruption(bool begin) {
  for (auto &p : livePlayers()) {
    bool notify = false;
    Ref<AudioPlayer> release;
    {
      std::lock_guard<std::mutex> lock(p->mutex_);
      if (begin && p->playing_) {
        p->playing_ = false;
        p->interrupted_ = true;
        release = std::move(p->hold_);
        notify = true;
      } else if (!begin && p->interrupted_) {
        p->interrupted_ = false;
        notify = true;
      }
    }
    if (!notify)
      continue;
    if (begin)
      AudioOutput::shared().removeSource(p.get());
    auto d = p->delegate();
    if (!d)
      continue;
    Weak<AudioPlayerDelegate> wd = d;
    RunLoop::main().post([p, wd, begin] {
      auto d = wd.lock();
      if (!d)
        return;
      if (begin) {
        if (answers(d.get(), "audioPlayerBeginInterruption:"))
          d->audioPlayerBeginInterruption(p);
      } else if (answers(d.get(), "audioPlayerEndInterruption:withFlags:")) {
        d->audioPlayerEndInterruption_withFlags(p, kInterruptionFlagShouldResume);
      } else if (answers(d.get(), "audioPlayerEndInterruption:")) {
        d->audioPlayerEndInterruption(p);
      }
    });
  }
}
