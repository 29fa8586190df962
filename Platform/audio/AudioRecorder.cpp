#include "Platform/audio/AudioRecorder.h"

#include "Platform/audio/AudioFileDecoder.h"
#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {
constexpr double kRecordRate = AudioOutput::kSampleRate;

std::mutex gRecordersMutex;
std::vector<Weak<AudioRecorder>> gRecorders;

// An interruption pauses every recorder: the first one made registers them all with the session.
class AudioRecorderInterruptions : public AudioInterruptionClient {
public:
  void audioSessionInterruption(bool begin) override { AudioRecorder::sessionInterruption(begin); }
};

void listenForAudioRecorderInterruptions() {
  static AudioRecorderInterruptions client;
  static std::once_flag once;
  std::call_once(once, [] { AudioSession::shared().addInterruptionClient(client); });
}

bool answers(const AudioRecorderDelegate *d, const char *selector) {
  auto *o = dynamic_cast<const Object *>(d);
  return !o || o->respondsToSelector(selector);
}

float powerDB(double amplitude) {
  if (!(amplitude > 0))
    return -160.0f;
  return std::max(-160.0f, float(20.0 * std::log10(amplitude)));
}

void putBE(std::vector<uint8_t> &out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i)
    out.push_back(uint8_t(v >> (8 * i)));
}
} // namespace

// The CAF file being written: the header and chunks, and the conversion from the input's 44.1 kHz
// stereo float to the file's format.
struct AudioRecorder::Writer {
  static constexpr long kDataSizeOffset = 8 + 12 + 32 + 4; // file header, desc chunk, "data"

  // The take goes to a temporary file beside its name until it ends: a link at the name is
  // replaced, never written through, and the name shows the take once it is whole.
  std::unique_ptr<FileManager::ReplacingFile> file;
  const FFmpegFunctions *ff = nullptr; // with the converter
  SwrContext *swr = nullptr;
  AudioRecorderSettings settings;
  uint32_t bytesPerFrame = 0;
  uint64_t dataBytes = 0;
  std::vector<uint8_t> converted;
  bool failed = false;

  ~Writer() { discard(); }

  bool open(const std::string &path, const AudioRecorderSettings &s, std::string *error) {
    settings = s;
    bytesPerFrame = s.numberOfChannels * s.bitDepth / 8;
    // Loaded before the recorder's lock was taken (initWithURL_settings_error): at once here.
    ff = FFmpegLibraries::functions();
    if (!ff) {
      if (error)
        *error = "cannot convert to the recording format";
      return false;
    }
    file = std::make_unique<FileManager::ReplacingFile>(path);
    if (!file->create(error)) {
      file.reset();
      return false;
    }
    AVChannelLayout in{}, out{};
    ff->av_channel_layout_default(&in, 2);
    ff->av_channel_layout_default(&out, int(s.numberOfChannels));
    AVSampleFormat fmt = s.isFloat          ? AV_SAMPLE_FMT_FLT
                         : s.bitDepth == 16 ? AV_SAMPLE_FMT_S16
                                            : AV_SAMPLE_FMT_S32;
    int ret = ff->swr_alloc_set_opts2(&swr, &out, fmt, int(s.sampleRate), &in, AV_SAMPLE_FMT_FLT,
                                      int(kRecordRate), 0, nullptr);
    ff->av_channel_layout_uninit(&in);
    ff->av_channel_layout_uninit(&out);
    if (ret < 0 || ff->swr_init(swr) < 0) {
      if (error)
        *error = "cannot convert to the recording format";
      return false;
    }
    // Header: 'caff', version 1, flags 0; 'desc' (32 bytes); 'data' of unknown size while
    // recording (-1 means "to the end of the file"), edit count 0.
    std::vector<uint8_t> h;
    h.insert(h.end(), {'c', 'a', 'f', 'f', 0, 1, 0, 0});
    h.insert(h.end(), {'d', 'e', 's', 'c'});
    putBE(h, 32, 8);
    putBE(h, std::bit_cast<uint64_t>(s.sampleRate), 8);
    putBE(h, AudioFormatID::linearPCM, 4);
    uint32_t flags = (s.isFloat ? 1u : 0u) | (s.bigEndian ? 0u : 2u); // float; little-endian
    putBE(h, flags, 4);
    putBE(h, bytesPerFrame, 4); // bytes per packet
    putBE(h, 1, 4);             // frames per packet
    putBE(h, s.numberOfChannels, 4);
    putBE(h, s.bitDepth, 4);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    putBE(h, ~uint64_t(0), 8);
    putBE(h, 0, 4);
    if (!file->write(h.data(), h.size())) {
      if (error)
        *error = "cannot write " + path;
      return false;
    }
    return true;
  }

  // Converts and writes input frames; returns the file frames written.
  int64_t write(const float *stereo, size_t frames) {
    if (!file || failed)
      return 0;
    int maxOut = ff->swr_get_out_samples(swr, int(frames));
    if (maxOut <= 0)
      return 0;
    converted.resize(size_t(maxOut) * bytesPerFrame);
    uint8_t *outPtr = converted.data();
    const uint8_t *inPtr = reinterpret_cast<const uint8_t *>(stereo);
    int got = ff->swr_convert(swr, &outPtr, maxOut, &inPtr, int(frames));
    if (got <= 0)
      return 0;
    size_t bytes = size_t(got) * bytesPerFrame;
    if (settings.bigEndian != (std::endian::native == std::endian::big)) {
      size_t w = settings.bitDepth / 8;
      for (size_t i = 0; i + w <= bytes; i += w)
        std::reverse(converted.begin() + long(i), converted.begin() + long(i + w));
    }
    if (!file->write(converted.data(), bytes)) {
      failed = true;
      return 0;
    }
    dataBytes += bytes;
    return got;
  }

  // Writes the data chunk's size and hands the file to the file writer, which flushes it to the
  // disk off this thread (a take ends on the main thread, which never waits for the disk). Where
  // nothing stood at the name (a new take) it is renamed into place at once, so that it plays at
  // once; a power cut before the flush can cost only this take. Over a file already there it is
  // flushed first and renamed after, on the writer's thread: the result is then told through
  // whenInPlace (nullopt here).
  std::optional<bool> close(std::function<void(bool)> whenInPlace) {
    if (swr)
      ff->swr_free(&swr);
    if (!file)
      return !failed;
    bool ok = !failed;
    std::vector<uint8_t> size;
    putBE(size, 4 + dataBytes, 8);
    if (!file->writeAt(kDataSizeOffset, size.data(), 8))
      ok = false;
    bool replaces = FileManager::fileExists(file->path());
    std::string error;
    if (!replaces && !file->renameNow(&error)) {
      Log::line("recorder: " + error);
      file.reset();
      return false;
    }
    FileWriter::shared().commit(std::move(file),
                                [ok, replaces, whenInPlace](bool written, const std::string &why) {
                                  if (!written)
                                    Log::line("recorder: " + why);
                                  if (replaces && whenInPlace)
                                    whenInPlace(ok && written);
                                });
    if (replaces && whenInPlace)
      return std::nullopt;
    return ok;
  }
  // Drops the take: nothing is put at the name.
  void discard() {
    if (swr)
      ff->swr_free(&swr);
    file.reset();
  }
};

Ref<AudioRecorder> AudioRecorder::initWithURL_settings_error(const std::string &url,
                                                             const AudioRecorderSettings &settings,
                                                             std::string *error) {
  auto fail = [&](const std::string &why) -> Ref<AudioRecorder> {
    if (error)
      *error = why;
    return nullptr;
  };
  if (settings.formatID != AudioFormatID::linearPCM)
    return fail("only linear PCM is recorded");
  if (settings.numberOfChannels < 1 || settings.numberOfChannels > 2)
    return fail("1 or 2 channels");
  if (!(settings.sampleRate >= 8000 && settings.sampleRate <= 192000))
    return fail("unsupported sample rate");
  bool okDepth =
      settings.isFloat ? settings.bitDepth == 32 : (settings.bitDepth == 16 || settings.bitDepth == 32);
  if (!okDepth)
    return fail("unsupported bit depth");
  std::string path = AudioFileDecoder::pathFromURL(url);
  if (path.empty())
    return fail("not a file URL: " + url);
  // The converter's library, loaded (or waited for) here rather than under the lock below.
  if (!FFmpegLibraries::functions())
    return fail("cannot convert to the recording format: the audio libraries are missing");
  url_ = url;
  path_ = path;
  settings_ = settings;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!openFileLocked(error))
      return nullptr;
  }
  listenForAudioRecorderInterruptions();
  std::lock_guard<std::mutex> lock(gRecordersMutex);
  gRecorders.erase(std::remove_if(gRecorders.begin(), gRecorders.end(), [](auto &w) { return w.expired(); }),
                   gRecorders.end());
  gRecorders.push_back(self<AudioRecorder>());
  return self<AudioRecorder>();
}

bool AudioRecorder::openFileLocked(std::string *error) {
  writer_ = std::make_unique<Writer>();
  if (!writer_->open(path_, settings_, error)) {
    writer_.reset();
    return false;
  }
  framesRecorded_ = 0;
  failed_ = false;
  return true;
}

AudioRecorder::AudioRecorder() = default;

AudioRecorder::~AudioRecorder() {
  AudioOutput::shared().removeSource(this);
  std::lock_guard<std::mutex> lock(mutex_);
  finishLocked(true, {});
}

// Completes the take (lock held): the file gets its length (or is dropped, without keep), input
// capture ends. True when the take's outcome comes later, through whenInPlace.
bool AudioRecorder::finishLocked(bool keep, std::function<void(bool)> whenInPlace) {
  recording_ = false;
  stopAfterFrames_ = -1;
  if (capturing_) {
    capturing_ = false;
    AudioInput::endCapture();
  }
  if (!writer_)
    return false;
  std::unique_ptr<Writer> writer = std::move(writer_);
  if (!keep) {
    writer->discard();
    return false;
  }
  std::optional<bool> ok = writer->close(std::move(whenInPlace));
  if (ok && !*ok)
    failed_ = true;
  return !ok;
}

bool AudioRecorder::prepareToRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!writer_)
    return openFileLocked(nullptr);
  return true;
}

bool AudioRecorder::record() {
  if (!AudioSession::shared().canRecord() || AudioSession::shared().isInterrupted())
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writer_ && !openFileLocked(nullptr))
      return false; // a new take after stop
    if (writer_->failed)
      return false;
    recording_ = true;
    if (!capturing_) {
      capturing_ = true;
      AudioInput::beginCapture();
    }
  }
  AudioOutput::shared().addSource(self<AudioRecorder>());
  return true;
}

bool AudioRecorder::recordForDuration(double seconds) {
  if (!(seconds > 0))
    return false;
  if (!record())
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  stopAfterFrames_ = framesRecorded_ + int64_t(std::llround(seconds * settings_.sampleRate));
  return true;
}

void AudioRecorder::pause() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = false;
  }
  AudioOutput::shared().removeSource(this);
}

void AudioRecorder::stop() {
  AudioOutput::shared().removeSource(this);
  bool had, ok, later;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    had = writer_ != nullptr;
    later = finishLocked(true, notifyWhenInPlace());
    ok = !failed_;
  }
  if (had && !later)
    notifyFinished(ok);
}

std::function<void(bool)> AudioRecorder::notifyWhenInPlace() {
  return [me = self<AudioRecorder>()](bool ok) { me->notifyFinished(ok); };
}

void AudioRecorder::notifyFinished(bool ok) {
  Ref<AudioRecorder> me = self<AudioRecorder>();
  Weak<AudioRecorderDelegate> wd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wd = delegate_;
  }
  RunLoop::main().post([me, wd, ok] {
    auto d = wd.lock();
    if (d && answers(d.get(), "audioRecorderDidFinishRecording:successfully:"))
      d->audioRecorderDidFinishRecording_successfully(me, ok);
  });
}

bool AudioRecorder::deleteRecording() {
  AudioOutput::shared().removeSource(this);
  std::lock_guard<std::mutex> lock(mutex_);
  finishLocked(false, {});
  bool removed = std::remove(path_.c_str()) == 0;
  // A take of this name still on its way to the disk goes too: the removal replaces its write,
  // or follows it.
  if (FileWriter::shared().isPending(path_)) {
    FileWriter::shared().perform(path_, [path = path_] { std::remove(path.c_str()); });
    return true;
  }
  return removed;
}

bool AudioRecorder::isRecording() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recording_;
}

double AudioRecorder::currentTime() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!writer_)
    return 0;
  return double(framesRecorded_) / settings_.sampleRate;
}

void AudioRecorder::setMeteringEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  metering_ = enabled;
}

void AudioRecorder::updateMeters() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!metering_ || meterFrames_ == 0)
    return;
  for (int c = 0; c < 2; ++c) {
    average_[c] = powerDB(std::sqrt(meterSumSq_[c] / double(meterFrames_)));
    peak_[c] = powerDB(meterPeak_[c]);
    meterSumSq_[c] = 0;
    meterPeak_[c] = 0;
  }
  meterFrames_ = 0;
}

float AudioRecorder::averagePowerForChannel(unsigned channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!metering_ || channel >= settings_.numberOfChannels)
    return -160.0f;
  return average_[channel];
}

float AudioRecorder::peakPowerForChannel(unsigned channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!metering_ || channel >= settings_.numberOfChannels)
    return -160.0f;
  return peak_[channel];
}

void AudioRecorder::setDelegate(const Weak<AudioRecorderDelegate> &delegate) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = delegate;
}

Ref<AudioRecorderDelegate> AudioRecorder::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_.lock();
}

bool AudioRecorder::recordedSound() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return recordedSound_;
}

void AudioRecorder::renderAudio(float *, size_t frames) {
  // The recorder adds nothing to the output: the output's pace only tells it how much input
  // has arrived.
  bool done = false, ok = true, later = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_ || !writer_)
      return;
    size_t take = frames;
    if (stopAfterFrames_ >= 0) {
      double left = double(stopAfterFrames_ - framesRecorded_) * kRecordRate / settings_.sampleRate;
      take = size_t(std::clamp(std::llround(left), 0LL, (long long)frames));
    }
    std::vector<float> in(2 * take);
    AudioInput::read(in.data(), take);
    // Below half a step of a 16-bit sample, the file holds zeros.
    for (size_t i = 0; i < in.size() && !recordedSound_; ++i)
      recordedSound_ = std::fabs(in[i]) >= 0.5f / 32768.0f;
    if (metering_) {
      bool mono = settings_.numberOfChannels == 1;
      for (size_t i = 0; i < take; ++i) {
        float l = in[2 * i], r = in[2 * i + 1];
        if (mono)
          l = r = 0.5f * (l + r);
        meterSumSq_[0] += double(l) * l;
        meterSumSq_[1] += double(r) * r;
        meterPeak_[0] = std::max(meterPeak_[0], std::fabs(l));
        meterPeak_[1] = std::max(meterPeak_[1], std::fabs(r));
      }
      meterFrames_ += int64_t(take);
    }
    framesRecorded_ += writer_->write(in.data(), take);
    if (writer_->failed) {
      failed_ = true;
      done = true;
      ok = false;
    } else if (stopAfterFrames_ >= 0 && framesRecorded_ >= stopAfterFrames_ - 1) {
      done = true;
    }
    if (done)
      later = finishLocked(true, notifyWhenInPlace());
  }
  if (!done)
    return;
  AudioOutput::shared().removeSource(this);
  if (!later)
    notifyFinished(ok);
}

void AudioRecorder::sessionInterruption(bool begin) {
  std::vector<Ref<AudioRecorder>> live;
  {
    std::lock_guard<std::mutex> lock(gRecordersMutex);
    for (auto &w : gRecorders)
      if (auto r = w.lock())
        live.push_back(r);
  }
  for (auto &r : live) {
    bool notify = false;
    {
      std::lock_guard<std::mutex> lock(r->mutex_);
      if (begin && r->recording_) {
        r->recording_ = false;
        r->interrupted_ = true;
        notify = true;
      } else if (!begin && r->interrupted_) {
        r->interrupted_ = false;
        notify = true;
      }
    }
    if (!notify)
      continue;
    if (begin)
      AudioOutput::shared().removeSource(r.get());
    Weak<AudioRecorderDelegate> wd;
    {
      std::lock_guard<std::mutex> lock(r->mutex_);
      wd = r->delegate_;
    }
    RunLoop::main().post([r, wd, begin] {
      auto d = wd.lock();
      if (!d)
        return;
      if (begin) {
        if (answers(d.get(), "audioRecorderBeginInterruption:"))
          d->audioRecorderBeginInterruption(r);
      } else if (answers(d.get(), "audioRecorderEndInterruption:withFlags:")) {
        d->audioRecorderEndInterruption_withFlags(r, 1);
      } else if (answers(d.get(), "audioRecorderEndInterruption:")) {
        d->audioRecorderEndInterruption(r);
      }
    });
  }
}
