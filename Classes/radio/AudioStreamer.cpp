#include "Classes/radio/AudioStreamer.h"

#include "Classes/radio/URLParsingData.h"
#include "Platform/audio/AudioFileStream.h"
#include "Platform/audio/AudioQueue.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/net/HTTPReadStream.h"

#include <algorithm>
#include <chrono>
#include <strings.h>

const char *const ASStatusChangedNotification = "ASStatusChangedNotification";
const char *const ASUpdateMetadataNotification = "ASUpdateMetadataNotification";
const char *const ASPresentAlertWithTitleNotification = "ASPresentAlertWithTitleNotification";

namespace {
// The alert texts of every failure, from the "Errors" table (the keys are the fallback).
std::string errorsText(const std::string &key) { return Localization::localizedString(key); }
} // namespace

AudioStreamer::AudioStreamer() = default;

AudioStreamer::~AudioStreamer() {
  // The thread holds the streamer, so it has ended here; only an unopened stream may remain.
  if (stream_)
    stream_->close();
}

void AudioStreamer::initWithURL(const std::string &url) {
  url_ = url;
  strSongTitle_.reset();
  icy_ = IcyStream();
}

// ---- client operations ------------------------------------------------------------------------

void AudioStreamer::start() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == AudioStreamerPaused) {
    pause();
  } else if (state_ == AudioStreamerInitialized) {
    setState(AudioStreamerStartingThread);
    threadRunning_ = true;
    Ref<AudioStreamer> me = self<AudioStreamer>();
    // A stream writes nothing of the user's: the end of the process does not wait for it.
    detachNewThread([me] { me->startInternal(); }, "AudioStreamer", DetachedThreadEnd::NotWaited);
  }
}

void AudioStreamer::stop() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (audioQueue_ && (state_ == AudioStreamerWaitingForQueueToStart || state_ == AudioStreamerPlaying ||
                        state_ == AudioStreamerBuffering || state_ == AudioStreamerPaused)) {
      setState(AudioStreamerStopping);
      stopReason_ = AudioStreamerStoppedByUser;
      abandonWaits_ = true;
      err_ = audioQueue_->stop(true);
      if (err_ != AudioStatus::ok)
        failWithErrorCode(AudioStreamerQueueStopFailed);
    } else if (state_ != AudioStreamerInitialized) {
      setState(AudioStreamerStopped);
      stopReason_ = AudioStreamerStoppedByUser;
      abandonWaits_ = true;
    }
  }
  wakeFiller();
  postToThread([] {}); // wakes the thread's loop, which then sees that it is to end
}

void AudioStreamer::forceStop() {
  // The thread's cancel mark: the loop does not consult it; the client follows with stop.
}

void AudioStreamer::smoothStop() {
  Ref<AudioQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    queue = std::move(audioQueue_);
    audioQueue_.reset();
    abandonWaits_ = true;
  }
  // Outside the lock: an immediate disposal waits for a running queue callback, which may be
  // waiting for the lock.
  if (queue) {
    queue->flush();
    queue->stop(false);
    queue->dispose(true);
  }
  wakeFiller();
}

void AudioStreamer::pause() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == AudioStreamerPlaying && audioQueue_) {
    err_ = audioQueue_->pause();
    if (err_ != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerQueuePauseFailed);
      return;
    }
    setState(AudioStreamerPaused);
  } else if (state_ == AudioStreamerPaused && audioQueue_) {
    err_ = audioQueue_->start();
    if (err_ != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerQueueStartFailed);
      return;
    }
    setState(AudioStreamerPlaying);
  }
}

int AudioStreamer::state() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return state_;
}

int AudioStreamer::errorCode() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return errorCode_;
}

int AudioStreamer::stopReason() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return stopReason_;
}

std::optional<std::string> AudioStreamer::strSongTitle() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return strSongTitle_;
}

void AudioStreamer::setStrSongTitle(const std::optional<std::string> &title) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  strSongTitle_ = title;
}

AudioFormat AudioStreamer::audioFormat() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return asbd_;
}

uint32_t AudioStreamer::packetBufferSize() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return packetBufferSize_;
}

int AudioStreamer::buffersUsed() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex &>(queueBuffersMutex_));
  return buffersUsed_;
}

void AudioStreamer::setParserInputObserver(std::function<void(const uint8_t *, size_t)> observer) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  parserInputObserver_ = std::move(observer);
}

uint32_t AudioStreamer::hintForFileExtension(const std::string &extension) {
  if (extension == "mp3")
    return AudioFileType::mp3;
  if (extension == "wav")
    return AudioFileType::wave;
  if (extension == "aifc")
    return AudioFileType::aifc;
  if (extension == "aiff")
    return AudioFileType::aiff;
  if (extension == "m4a")
    return AudioFileType::m4a;
  if (extension == "mp4")
    return AudioFileType::mp4;
  if (extension == "caf")
    return AudioFileType::caf;
  if (extension == "aac")
    return AudioFileType::adts;
  return AudioFileType::mp3;
}

std::string AudioStreamer::pathExtensionOfURL(const std::string &url) {
  size_t start = 0;
  size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    size_t slash = url.find('/', scheme + 3);
    if (slash == std::string::npos)
      return "";
    start = slash;
  }
  size_t end = url.find_first_of("?#", start);
  std::string path = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t lastSlash = path.rfind('/');
  std::string name = lastSlash == std::string::npos ? path : path.substr(lastSlash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= name.size())
    return "";
  return name.substr(dot + 1);
}

// ---- state, failures, notifications -----------------------------------------------------------

bool AudioStreamer::isFinishing() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return (errorCode_ != AudioStreamerNoError && state_ != AudioStreamerInitialized) ||
         state_ == AudioStreamerStopping || state_ == AudioStreamerStopped;
}

bool AudioStreamer::runLoopShouldExit() const {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return errorCode_ != AudioStreamerNoError || state_ == AudioStreamerStopped;
}

void AudioStreamer::setState(int state) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == state)
    return;
  state_ = state;
  mainThreadStateNotification(state);
  if (state == AudioStreamerStopped)
    postToThread([] {}); // the thread's loop sleeps until an event: it is to end now
}

void AudioStreamer::mainThreadStateNotification(int state) {
  // The state travels with the notification: by the time it is delivered the streamer may be
  // in another state already.
  Ref<AudioStreamer> me = self<AudioStreamer>();
  auto post = [me, state] {
    NotificationCenter::defaultCenter().post(ASStatusChangedNotification, me,
                                             Value::dictionary({{"state", state}}));
  };
  if (RunLoop::isMainThread())
    post();
  else
    performOnMainThread(post, false);
}

void AudioStreamer::failWithErrorCode(int code) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (errorCode_ != AudioStreamerNoError)
    return;
  errorCode_ = code;
  abandonWaits_ = true;
  wakeFiller();
  if (state_ == AudioStreamerPlaying || state_ == AudioStreamerBuffering || state_ == AudioStreamerPaused) {
    setState(AudioStreamerStopping);
    stopReason_ = AudioStreamerStoppedByError;
    if (audioQueue_)
      audioQueue_->stop(true);
  }
  postToThread([] {}); // wakes the thread's loop, which then sees that it is to end
  presentAlertWithTitle_message(errorsText("File Error"),
                                errorsText("Unable to configure network read stream."));
}

void AudioStreamer::presentAlertWithTitle_message(const std::string &title, const std::string &message) {
  int code;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    code = errorCode_;
  }
  NotificationCenter::defaultCenter().post(
      ASPresentAlertWithTitleNotification, self<AudioStreamer>(),
      Value::dictionary({{"title", title}, {"message", message}, {"errorCode", code}}));
}

void AudioStreamer::wakeFiller() {
  std::lock_guard<std::mutex> lock(queueBuffersMutex_);
  queueBufferReadyCondition_.notify_all();
}

// ---- the thread -------------------------------------------------------------------------------

void AudioStreamer::postToThread(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.push_back(std::move(fn));
  }
  eventsCondition_.notify_all();
}

// One slice of the thread's run loop: the read stream's events and the watchdog, for up to
// `seconds` of real time (less when the streamer is told to end).
void AudioStreamer::turnRunLoop(double seconds) {
  auto end =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    std::deque<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> lock(eventsMutex_);
      now.swap(events_);
    }
    for (auto &fn : now) {
      fn();
      if (runLoopShouldExit())
        return;
    }
    bool due = false;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      ++watchdogLooks_;
      if (watchdogAt_ >= 0 && Clock::now() >= watchdogAt_) {
        watchdogAt_ = -1;
        due = true;
      }
    }
    if (due)
      checkStopAudioStreamer();
    if (runLoopShouldExit() || std::chrono::steady_clock::now() >= end)
      return;
    // Sleep until an event, the watchdog or the slice's end: stop and failures post an event
    // too, so there is nothing to look at in between.
    auto until = end;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      if (watchdogAt_ >= 0) {
        using Steady = std::chrono::steady_clock;
        std::chrono::duration<double> left(std::max(0.0, watchdogAt_ - Clock::now()));
        until = std::min(until, Steady::now() + std::chrono::duration_cast<Steady::duration>(left));
      }
    }
    std::unique_lock<std::mutex> lock(eventsMutex_);
    eventsCondition_.wait_until(lock, until, [&] { return !events_.empty(); });
  }
}

void AudioStreamer::startInternal() {
  // FFmpeg's libraries are opened here, before any lock is taken, where the process has not
  // opened them yet (the program opens them as it starts): the parser and the queue's decoder
  // first use them under the streamer's lock.
  FFmpegLibraries::functions();
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (state_ != AudioStreamerStartingThread) {
      // A stop came first.
      setState(AudioStreamerInitialized);
      threadRunning_ = false;
      return;
    }
    if (!openReadStream()) {
      cleanUp();
      return;
    }
  }
  do {
    turnRunLoop(kRunLoopSlice);
    std::lock_guard<std::recursive_mutex> lock(lock_);
    int used;
    {
      std::lock_guard<std::mutex> m(queueBuffersMutex_);
      used = buffersUsed_;
    }
    if (used == 0 && state_ == AudioStreamerPlaying && audioQueue_) {
      err_ = audioQueue_->pause();
      if (err_ != AudioStatus::ok) {
        failWithErrorCode(AudioStreamerQueuePauseFailed);
        break;
      }
      setState(AudioStreamerBuffering);
    }
  } while (!runLoopShouldExit());
  cleanUp();
}

bool AudioStreamer::openReadStream() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  URLRequest request(url_);
  request.setHTTPMethod("GET");
  request.setValue_forHTTPHeaderField("1", "icy-metadata");
  stream_ = HTTPReadStream::streamWithRequest(request);
  if (!stream_->setShouldAutoRedirect(true)) {
    presentAlertWithTitle_message(errorsText("File Error"),
                                  errorsText("Unable to configure network read stream."));
    stream_.reset();
    return false;
  }
  // "ICY 200 OK" servers answer without an HTTP status line; their head comes in the body.
  stream_->setAllowsHTTP09(true);
  // https is always verified by the read stream (chain, trusted roots, expiry, host name).
  setState(AudioStreamerWaitingForData);
  watchdogAt_ = Clock::now() + kConnectionWatchdog;
  Weak<AudioStreamer> weak = self<AudioStreamer>();
  stream_->setClient(
      HTTPReadStream::EventHasBytesAvailable | HTTPReadStream::EventErrorOccurred |
          HTTPReadStream::EventEndEncountered,
      [weak](HTTPReadStream &s, HTTPReadStream::Event e) {
        if (auto me = weak.lock())
          me->handleReadFromStream_eventType(s, e);
      },
      [weak](std::function<void()> fn) {
        if (auto me = weak.lock())
          me->postToThread(std::move(fn));
      });
  if (!stream_->open()) {
    stream_.reset();
    presentAlertWithTitle_message(errorsText("File Error"),
                                  errorsText("Unable to configure network read stream."));
    return false;
  }
  return true;
}

void AudioStreamer::checkStopAudioStreamer() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == AudioStreamerWaitingForData || state_ == AudioStreamerWaitingForQueueToStart)
    presentAlertWithTitle_message(errorsText("File Error"),
                                  errorsText("Unable to configure network read stream."));
}

void AudioStreamer::cleanUp() {
  Ref<HTTPReadStream> stream;
  std::unique_ptr<AudioFileStream> parser;
  Ref<AudioQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    stream = std::move(stream_);
    stream_.reset();
    parser = std::move(audioFileStream_);
    queue = std::move(audioQueue_);
    audioQueue_.reset();
    abandonWaits_ = true;
    watchdogAt_ = -1;
  }
  wakeFiller();
  if (stream)
    stream->close();
  if (parser && parser->close() != AudioStatus::ok) {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    failWithErrorCode(AudioStreamerFileStreamCloseFailed);
  }
  // Outside the lock: the disposal waits for a running queue callback.
  if (queue) {
    AudioStatus st = queue->dispose(true);
    if (st != AudioStatus::ok && st != AudioStatus::invalidQueue) {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      failWithErrorCode(AudioStreamerQueueDisposeFailed);
    }
  }
  queue.reset();
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    for (auto &b : audioQueueBuffer_)
      b = nullptr;
    bytesFilled_ = 0;
    packetsFilled_ = 0;
    packetBufferSize_ = 0;
    setState(AudioStreamerInitialized);
    threadRunning_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    events_.clear();
  }
}

// ---- reading ---------------------------------------------------------------------------------

void AudioStreamer::handleReadFromStream_eventType(HTTPReadStream &stream, unsigned event) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (&stream != stream_.get())
      return;
  }
  if (event == HTTPReadStream::EventErrorOccurred)
    failWithErrorCode(AudioStreamerNetworkConnectionFailed);
  else if (event == HTTPReadStream::EventEndEncountered)
    endOfStream();
  else if (event == HTTPReadStream::EventHasBytesAvailable)
    readFromStream();
}

void AudioStreamer::endOfStream() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (isFinishing())
      return;
  }
  bool filled, queued;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    filled = bytesFilled_ > 0;
    std::lock_guard<std::mutex> m(queueBuffersMutex_);
    queued = buffersUsed_ > 0;
  }
  if (filled) {
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      if (state_ == AudioStreamerWaitingForData)
        setState(AudioStreamerFlushingAtEnd);
    }
    enqueueBuffer();
  } else {
    // The last buffer was full and queued already: the buffers queued so far still play.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (state_ == AudioStreamerWaitingForData && audioQueue_ && queued) {
      setState(AudioStreamerWaitingForQueueToStart);
      err_ = audioQueue_->start();
      if (err_ != AudioStatus::ok) {
        failWithErrorCode(AudioStreamerQueueStartFailed);
        return;
      }
    }
  }
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (state_ == AudioStreamerWaitingForData) {
    failWithErrorCode(AudioStreamerNetworkConnectionFailed);
    return;
  }
  if (isFinishing())
    return;
  if (audioQueue_) {
    err_ = audioQueue_->flush();
    if (err_ != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerQueueFlushFailed);
      return;
    }
    setState(AudioStreamerStopping);
    stopReason_ = AudioStreamerStoppedAtEnd;
    err_ = audioQueue_->stop(false);
    if (err_ != AudioStatus::ok)
      failWithErrorCode(AudioStreamerQueueFlushFailed);
  } else {
    setState(AudioStreamerStopped);
    stopReason_ = AudioStreamerStoppedAtEnd;
  }
}

void AudioStreamer::readFromStream() {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (!audioFileStream_) {
      Weak<AudioStreamer> weak = self<AudioStreamer>();
      AudioStatus st = AudioStatus::ok;
      audioFileStream_ = AudioFileStream::open(
          [weak](AudioFileStream &s, AudioFileStreamProperty p, uint32_t &flags) {
            if (auto me = weak.lock())
              me->handlePropertyChangeForFileStream_fileStreamPropertyID_ioFlags(s, p, flags);
          },
          [weak](uint32_t numberBytes, uint32_t numberPackets, const void *data,
                 const AudioPacketDescription *descs) {
            if (auto me = weak.lock())
              me->handleAudioPackets_numberBytes_numberPackets_packetDescriptions(data, numberBytes,
                                                                                  numberPackets, descs);
          },
          hintForFileExtension(pathExtensionOfURL(url_)), &st);
      if (!audioFileStream_) {
        failWithErrorCode(AudioStreamerFileStreamOpenFailed);
        return;
      }
    }
  }

  uint8_t bytes[kReadSize];
  std::vector<uint8_t> audio; // the audio bytes of this read, metadata taken out
  audio.reserve(kReadSize);
  bool handBytes = false; // hand the whole read to the parser
  long length = 0;
  uint32_t flags = 0;
  AudioFileStream *parser = nullptr;
  std::function<void(const uint8_t *, size_t)> observer;
  const uint8_t *in = bytes; // this read, after the first bytes of the body that were held back
  std::vector<uint8_t> joined;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (isFinishing() || !stream_ || !stream_->hasBytesAvailable())
      return;
    length = stream_->read(bytes, kReadSize);
    if (length == 0)
      return;
    if (length < 0) {
      failWithErrorCode(AudioStreamerNetworkConnectionFailed);
      return;
    }
    size_t n = size_t(length);

    // Is the station's head inside the body ("ICY 200 OK"), or in the reply's headers?
    if (icy_.interval() == 0 && stream_->statusCode() == 200) {
      if (!bodyStartKnown_) {
        // A server may send its status line a few bytes at a time: the first bytes of the body
        // are held until they tell.
        bodyStart_.insert(bodyStart_.end(), bytes, bytes + n);
        size_t k = std::min<size_t>(bodyStart_.size(), 10);
        bool icy = strncasecmp(reinterpret_cast<const char *>(bodyStart_.data()), "ICY 200 OK", k) == 0;
        if (icy && bodyStart_.size() < 10)
          return;
        bodyStartKnown_ = true;
        foundIcyStart_ = icy;
        if (icy)
          icy_.expectHeadInBody();
        joined.swap(bodyStart_);
        in = joined.data();
        n = joined.size();
      }
      if (!foundIcyStart_) {
        std::string server = stream_->headerValue("Server");
        if (server.compare(0, 10, "Nanocaster") != 0)
          icy_.takeHeaderInterval(stream_->headerValue("Icy-Metaint"));
      }
    }

    if (!icy_.take(in, n, audio, [this](const std::string &block) { updateMetaData(block); })) {
      handBytes = true;
      length = long(n);
    }
    flags = discontinuous_ ? uint32_t(AudioFileStreamParseDiscontinuity) : 0u;
    parser = audioFileStream_.get();
    observer = parserInputObserver_;
  }

  // The parser is called outside the lock; its callbacks take it.
  const uint8_t *data = audio.empty() ? in : audio.data();
  size_t size = audio.empty() ? (handBytes ? size_t(length) : 0) : audio.size();
  if (size == 0 || !parser)
    return;
  if (observer)
    observer(data, size);
  if (parser->parseBytes(data, size, flags) != AudioStatus::ok)
    failWithErrorCode(AudioStreamerFileStreamParseBytesFailed);
}

void AudioStreamer::updateMetaData(const std::string &block) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::string raw = block;
  // The block is filled up to its length with zero bytes; they are no part of the text.
  while (!raw.empty() && raw.back() == '\0')
    raw.pop_back();
  std::optional<std::string> text;
  if (strIsValidUTF8(raw))
    text = raw;
  else
    text = URLParsingData::stringWithEUCKRData(Data(raw.begin(), raw.end()));
  strSongTitle_ = text;
  Value info = Value::dictionary();
  if (text)
    info.set("title", *text);
  NotificationCenter::defaultCenter().post(ASUpdateMetadataNotification, self<AudioStreamer>(), info);
}
