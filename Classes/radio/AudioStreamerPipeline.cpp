// The streamer's audio pipeline: the parser's packets into the queue's buffers, and the queue's
// reports back.
#include "Classes/radio/AudioStreamer.h"

#include "Platform/audio/AudioFileStream.h"
#include "Platform/audio/AudioQueue.h"

#include <algorithm>
#include <cstring>

// ---- the audio pipeline -------------------------------------------------------------------------

void AudioStreamer::handlePropertyChangeForFileStream_fileStreamPropertyID_ioFlags(
    AudioFileStream &stream, AudioFileStreamProperty property, uint32_t &) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (isFinishing())
    return;
  switch (property) {
  case AudioFileStreamProperty::readyToProducePackets:
    discontinuous_ = true;
    break;
  case AudioFileStreamProperty::dataFormat:
    // The format is taken while the sample rate is still zero, so a later report does not
    // overwrite one already chosen, for example the HE-AAC entry that the formatList case stores.
    if (asbd_.sampleRate == 0) {
      uint32_t size = sizeof asbd_;
      if (stream.getProperty(property, &size, &asbd_) != AudioStatus::ok)
        failWithErrorCode(AudioStreamerFileStreamGetPropertyFailed);
    }
    break;
  case AudioFileStreamProperty::formatList: {
    uint32_t size = 0;
    if (stream.getPropertyInfo(property, &size) != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerFileStreamGetPropertyFailed);
      break;
    }
    // The extra element keeps the list non-empty even for a size of 0. The capacity in bytes goes
    // in through room, which then bounds the scan below, so the index stays inside the list.
    std::vector<AudioFormatListItem> list(size / sizeof(AudioFormatListItem) + 1);
    uint32_t room = uint32_t(list.size() * sizeof(AudioFormatListItem));
    if (stream.getProperty(property, &room, list.data()) != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerFileStreamGetPropertyFailed);
      break;
    }
    // The first HE-AAC entry replaces whatever format is set. With no such entry asbd_ stays as it
    // was.
    for (size_t i = 0; i * sizeof(AudioFormatListItem) < room; ++i) {
      if (list[i].format.formatID == AudioFormatID::aacHE) {
        asbd_ = list[i].format;
        break;
      }
    }
    break;
  }
  case AudioFileStreamProperty::dataOffset: {
    int64_t offset = 0;
    uint32_t size = sizeof offset;
    if (stream.getProperty(property, &size, &offset) != AudioStatus::ok)
      failWithErrorCode(AudioStreamerFileStreamGetPropertyFailed);
    break;
  }
  case AudioFileStreamProperty::audioDataByteCount: {
    uint64_t count = 0;
    uint32_t size = sizeof count;
    if (stream.getProperty(property, &size, &count) != AudioStatus::ok)
      failWithErrorCode(AudioStreamerFileStreamGetPropertyFailed);
    break;
  }
  default:
    break;
  }
}

void AudioStreamer::setHeld(bool held) {
  // Stored before the lock is taken, because createQueue holds that lock throughout and reads
  // held_ after making the queue. Either createQueue sees the new value, or the queue already
  // exists here and gets its volume below.
  held_.store(held);
  Ref<AudioQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    queue = audioQueue_;
  }
  // Outside the object's lock, which the queue's callback takes.
  if (queue)
    queue->setVolume(held ? 0.0f : 1.0f);
}

void AudioStreamer::createQueue() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The streamer owns the queue and the queue keeps these callbacks, so a strong reference in them
  // would form a cycle. A callback that arrives after the streamer has gone finds nothing to lock
  // and does nothing.
  Weak<AudioStreamer> weak = self<AudioStreamer>();
  AudioStatus st = AudioStatus::ok;
  audioQueue_ = AudioQueue::newOutput(
      asbd_,
      [weak](AudioQueue &queue, AudioQueueBuffer *buffer) {
        if (auto me = weak.lock())
          me->handleBufferCompleteForQueue_buffer(queue, buffer);
      },
      &st);
  if (!audioQueue_) {
    err_ = st;
    failWithErrorCode(AudioStreamerQueueCreationFailed);
    return;
  }
  if (held_.load())
    audioQueue_->setVolume(0.0f);
  err_ = audioQueue_->addPropertyListener(AudioQueueProperty::isRunning,
                                          [weak](AudioQueue &queue, AudioQueueProperty) {
                                            if (auto me = weak.lock())
                                              me->handlePropertyChangeForQueue_propertyID(queue);
                                          });
  if (err_ != AudioStatus::ok) {
    failWithErrorCode(AudioStreamerQueueAddListenerFailed);
    return;
  }
  // Prefer the software codec; a queue that refuses goes on with its own choice.
  audioQueue_->setHardwareCodecPolicy(3);

  // The buffer size comes from the first source that gives a non-zero answer: the packet size
  // upper bound, then the maximum packet size, then 4096 bytes. room is passed by pointer, so it
  // is set again before the second query.
  uint32_t size = 0, room = sizeof size;
  if (audioFileStream_->getProperty(AudioFileStreamProperty::packetSizeUpperBound, &room, &size) !=
          AudioStatus::ok ||
      size == 0) {
    room = sizeof size;
    size = 0;
    if (audioFileStream_->getProperty(AudioFileStreamProperty::maximumPacketSize, &room, &size) !=
            AudioStatus::ok ||
        size == 0)
      size = kDefaultBufferSize;
  }
  // A non-zero value also records that a queue was once set up: handleAudioPackets tests it and
  // then refuses to make a second one.
  packetBufferSize_ = size;

  for (int i = 0; i < kNumberOfBuffers; ++i) {
    err_ = audioQueue_->allocateBuffer(packetBufferSize_, &audioQueueBuffer_[i]);
    if (err_ != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerQueueBufferAllocationFailed);
      return;
    }
  }

  // The cookie is optional decoder setup data. A format without one, or a failed read, leaves the
  // queue as it is and is not an error.
  uint32_t cookieSize = 0;
  if (audioFileStream_->getPropertyInfo(AudioFileStreamProperty::magicCookieData, &cookieSize) !=
          AudioStatus::ok ||
      cookieSize == 0)
    return;
  std::vector<uint8_t> cookie(cookieSize, 0);
  if (audioFileStream_->getProperty(AudioFileStreamProperty::magicCookieData, &cookieSize, cookie.data()) !=
      AudioStatus::ok)
    return;
  audioQueue_->setMagicCookie(cookie.data(), cookieSize);
}

void AudioStreamer::handleAudioPackets_numberBytes_numberPackets_packetDescriptions(
    const void *data, uint32_t numberBytes, uint32_t numberPackets,
    const AudioPacketDescription *descriptions) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (isFinishing())
      return;
    if (discontinuous_)
      discontinuous_ = false;
    if (!audioQueue_) {
      // The queue is made once per streamer; after smoothStop nothing more plays.
      if (audioQueueBuffer_[0] || packetBufferSize_ != 0)
        return;
      createQueue();
      // createQueue returns no result, so its outcome is read back from the state and the queue
      // pointer.
      if (isFinishing() || !audioQueue_)
        return;
    }
  }
  // These helpers lock for themselves because enqueueBuffer must be called without the object's
  // lock. The mutex is recursive, so a level held by the caller would remain locked during the
  // wait there and block the queue's isRunning listener.
  auto freeSpace = [&] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return packetBufferSize_ - bytesFilled_;
  };
  auto hasFill = [&] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    return bytesFilled_ > 0;
  };

  if (descriptions) {
    for (uint32_t i = 0; i < numberPackets; ++i) {
      int64_t offset = descriptions[i].startOffset;
      uint32_t size = descriptions[i].dataByteSize;
      {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        if (isFinishing())
          return;
        // Such a packet would not fit even into an empty buffer, and packets are not split across
        // buffers.
        if (size > packetBufferSize_) {
          failWithErrorCode(AudioStreamerBufferTooSmall);
          return;
        }
        if (offset < 0 || uint64_t(offset) + size > numberBytes)
          continue; // a description outside the data
      }
      // With 1000-byte buffers, 900 bytes filled and a packet of 200, only 100 are free: the 900
      // go to the queue and the packet starts the next buffer at 0.
      if (freeSpace() < size)
        enqueueBuffer();
      bool full;
      {
        std::lock_guard<std::recursive_mutex> lock(lock_);
        // Checked again because the lock was released and enqueueBuffer may have waited, or
        // returned early without emptying the buffer. The size test keeps the copy inside the
        // buffer.
        if (isFinishing() || !audioQueue_ || bytesFilled_ + size > packetBufferSize_)
          return;
        AudioQueueBuffer *fill = audioQueueBuffer_[fillBufferIndex_];
        std::memcpy(static_cast<uint8_t *>(fill->audioData) + bytesFilled_, bytes + offset, size);
        packetDescs_[packetsFilled_] = descriptions[i];
        // The parser's offset counts from the start of its data, the queue's from the start of the
        // buffer, so a packet at 5000 in the data may become one at 900 here.
        packetDescs_[packetsFilled_].startOffset = bytesFilled_;
        bytesFilled_ += size;
        ++packetsFilled_;
        // packetDescs_ has 512 entries, so the 512th packet sends the buffer off even when bytes
        // are still free.
        full = packetsFilled_ >= uint32_t(kMaxPacketDescriptions);
      }
      if (full)
        enqueueBuffer();
    }
    return;
  }

  // Constant-rate data without descriptions.
  uint32_t offset = 0;
  while (offset < numberBytes) {
    uint32_t remaining = numberBytes - offset;
    // With 4096-byte buffers, 3000 bytes filled and 5000 arriving, the 3000 are sent first, then
    // 4096 are copied and sent, and 904 stay in the third buffer for the next call.
    if (freeSpace() < remaining && hasFill())
      enqueueBuffer();
    uint32_t copy;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      // A buffer that is still full after enqueueBuffer ends the loop, since copying 0 bytes would
      // repeat forever.
      if (isFinishing() || !audioQueue_ || bytesFilled_ >= packetBufferSize_)
        return;
      copy = std::min(remaining, packetBufferSize_ - bytesFilled_);
      AudioQueueBuffer *fill = audioQueueBuffer_[fillBufferIndex_];
      std::memcpy(static_cast<uint8_t *>(fill->audioData) + bytesFilled_, bytes + offset, copy);
      bytesFilled_ += copy;
      // Zero packets makes enqueueBuffer choose the call without descriptions.
      packetsFilled_ = 0;
    }
    offset += copy;
  }
}

// Hands the current buffer to the queue, starts playback once enough is queued, then moves to the
// next buffer and blocks until that one is free. Callers must check the state again afterwards, as
// the wait can also be abandoned.
void AudioStreamer::enqueueBuffer() {
  unsigned next;
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    if (isFinishing() || !stream_ || !audioQueue_)
      return;
    AudioQueueBuffer *fill = audioQueueBuffer_[fillBufferIndex_];
    if (!fill || bytesFilled_ == 0)
      return;
    int used;
    {
      std::lock_guard<std::mutex> m(queueBuffersMutex_);
      // Marked and counted before the queue gets the buffer. A completion that came before the
      // mark would be ignored, and the buffer would then stay in use for good.
      inuse_[fillBufferIndex_] = true;
      used = ++buffersUsed_;
    }
    fill->audioDataByteSize = bytesFilled_;
    if (packetsFilled_)
      err_ = audioQueue_->enqueueBuffer(fill, packetsFilled_, packetDescs_);
    else
      err_ = audioQueue_->enqueueBuffer(fill);
    if (err_ != AudioStatus::ok) {
      failWithErrorCode(AudioStreamerQueueEnqueueFailed);
      return;
    }
    // Playback starts with the 23rd buffer in use, or with any buffer at the end of the stream,
    // when a short file may not fill 23.
    if (state_ == AudioStreamerFlushingAtEnd ||
        ((state_ == AudioStreamerWaitingForData || state_ == AudioStreamerBuffering) &&
         used >= kBuffersToStart)) {
      if (state_ == AudioStreamerBuffering) {
        err_ = audioQueue_->start();
        if (err_ != AudioStatus::ok) {
          failWithErrorCode(AudioStreamerQueueStartFailed);
          return;
        }
        setState(AudioStreamerPlaying);
      } else {
        // Set before start(), because the isRunning listener moves to Playing only from this state
        // and would ignore a report that found another.
        setState(AudioStreamerWaitingForQueueToStart);
        err_ = audioQueue_->start();
        if (err_ != AudioStatus::ok) {
          failWithErrorCode(AudioStreamerQueueStartFailed);
          return;
        }
      }
    }
    // The buffers form a ring: 23 is followed by 0.
    fillBufferIndex_ = (fillBufferIndex_ + 1) % kNumberOfBuffers;
    bytesFilled_ = 0;
    packetsFilled_ = 0;
    next = fillBufferIndex_;
  }
  // Wait, without the object's lock, until the next buffer has come back from the queue.
  std::unique_lock<std::mutex> m(queueBuffersMutex_);
  waitingForBuffer_ = int(next);
  // Returns at once while the next buffer is free, so the filler blocks only when the ring has
  // come round to a buffer the queue still holds. The index is published under the same mutex the
  // completion handler takes, so no wake-up is lost.
  queueBufferReadyCondition_.wait(m, [&] { return !inuse_[next] || abandonWaits_.load(); });
  waitingForBuffer_ = -1;
}

void AudioStreamer::handleBufferCompleteForQueue_buffer(AudioQueue &, AudioQueueBuffer *buffer) {
  int index = -1;
  for (int i = 0; i < kNumberOfBuffers; ++i)
    if (audioQueueBuffer_[i] == buffer)
      index = i;
  if (index < 0) {
    failWithErrorCode(AudioStreamerQueueBufferMismatch);
    std::lock_guard<std::mutex> m(queueBuffersMutex_);
    queueBufferReadyCondition_.notify_all();
    return;
  }
  bool awaited;
  {
    std::lock_guard<std::mutex> m(queueBuffersMutex_);
    // A buffer handed back twice is counted once, which keeps buffersUsed_ equal to the number of
    // marks set.
    if (inuse_[index]) {
      inuse_[index] = false;
      --buffersUsed_;
      ++buffersPlayed_;
    }
    awaited = waitingForBuffer_ == index;
  }
  // Only the buffer the filler waits for wakes it, after the lock, which it takes first.
  if (awaited)
    queueBufferReadyCondition_.notify_all();
}

void AudioStreamer::handlePropertyChangeForQueue_propertyID(AudioQueue &queue) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The listener hears both the start and the stop: the queue's own state tells which.
  bool running = queue.isRunning();
  // Only two pairs change the state: Stopping with a stopped queue, and WaitingForQueueToStart
  // with a running one. A queue that stops while the state is Playing changes nothing here.
  if (state_ == AudioStreamerStopping && !running)
    setState(AudioStreamerStopped);
  else if (state_ == AudioStreamerWaitingForQueueToStart && running)
    setState(AudioStreamerPlaying);
}
