// Output audio queues: the client fills buffers (16-bit interleaved PCM, other linear PCM, or
// compressed packets with their descriptions) and enqueues them; the queue plays them in order
// through the output device, paced by it, and hands each buffer back through the output
// callback once it has played, so the client can fill it again.
//
// Callbacks (the output callback and the property listeners) run on the queue's own thread, one
// at a time, in order. Compressed packets are decoded (FFmpeg) and resampled (libswresample)
// inside the queue when they are enqueued.
//
// On the virtual clock with the capture device the output renders in step with the clock: a
// queue that runs dry while its callback is still refilling it waits for the callback (up to
// half a second of real time; a slower callback is not waited for again until the client queues
// a buffer), so a test hears the same thing every run. A queue fed from another thread than its
// callback's (a network reader) keeps up only in real time: turn the run loop with run(), not
// advance().
#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/base/Object.h"

#include <cstdint>
#include <functional>
#include <memory>

struct AudioQueueBuffer {
  uint32_t audioDataBytesCapacity = 0; // fixed at allocation
  void *audioData = nullptr;           // audioDataBytesCapacity bytes, owned by the queue
  uint32_t audioDataByteSize = 0;      // bytes the client filled
  void *userData = nullptr;            // the client's
  uint32_t packetDescriptionCapacity = 0;
  AudioPacketDescription *packetDescriptions = nullptr; // packetDescriptionCapacity entries, or null
  uint32_t packetDescriptionCount = 0;
};

enum class AudioQueueProperty { isRunning };

class AudioQueue : public Object {
public:
  using OutputCallback = std::function<void(AudioQueue &queue, AudioQueueBuffer *buffer)>;
  using PropertyListener = std::function<void(AudioQueue &queue, AudioQueueProperty property)>;

  // A new output queue for `format`, with its callback thread. Null (and *status) when the
  // format cannot be played.
  static Ref<AudioQueue> newOutput(const AudioFormat &format, OutputCallback callback,
                                   AudioStatus *status = nullptr);
  // Releasing the last reference disposes of the queue at once.
  ~AudioQueue() override;

  AudioStatus allocateBuffer(uint32_t capacity, AudioQueueBuffer **buffer);
  AudioStatus allocateBufferWithPacketDescriptions(uint32_t capacity, uint32_t descriptions,
                                                   AudioQueueBuffer **buffer);
  // Not while the buffer is queued.
  AudioStatus freeBuffer(AudioQueueBuffer *buffer);
  // Queues audioDataByteSize bytes of the buffer. For compressed data, the packets are those
  // given here, or the buffer's own packetDescriptions when count is 0, or (none at all) found
  // by a parser. Allowed before start, to prime the queue.
  AudioStatus enqueueBuffer(AudioQueueBuffer *buffer, uint32_t count = 0,
                            const AudioPacketDescription *descriptions = nullptr);

  // Starts or resumes playing. The is-running listeners hear the start. Fails (cannotStart)
  // while the audio session is interrupted.
  AudioStatus start();
  // Stops playing and keeps the queued buffers; start resumes. The queue still counts as running.
  AudioStatus pause();
  // immediate: stops now; every queued buffer goes back through the callback unplayed.
  // Otherwise the queue stops when what is queued (and still held by the decoder) has played.
  // The is-running listeners hear the stop.
  AudioStatus stop(bool immediate);
  // Lets the decoder give out what it still holds, to play after the queued buffers; the next
  // buffer begins afresh.
  AudioStatus flush();
  // Drops what is queued (each buffer back through the callback) and the decoder's state;
  // the queue keeps running.
  AudioStatus reset();
  // immediate: the queue is gone when this returns; no callback runs after it (it waits for a
  // callback that is running, except when called from the callback itself; so do not hold a
  // lock here that the callback takes: a callback still running after 3 s is left behind).
  // Otherwise the queue plays what is queued and then goes. Every later call answers
  // invalidQueue.
  AudioStatus dispose(bool immediate);

  // Listener ids start at 1.
  AudioStatus addPropertyListener(AudioQueueProperty property, PropertyListener listener,
                                  int *listenerID = nullptr);
  // The codec's set-up data (see AudioPacketDecoder).
  AudioStatus setMagicCookie(const void *data, uint32_t size);
  // Accepted and kept; decoding is always done in software here.
  AudioStatus setHardwareCodecPolicy(uint32_t policy);
  // The queue's gain, 0...1.
  AudioStatus setVolume(float volume);

  bool isRunning() const;
  bool isDisposed() const;
  const AudioFormat &format() const { return format_; }
  // Seconds played since the last start from stopped, and the same in frames of the format.
  double currentTime() const;
  // Buffers queued and not yet played.
  size_t queuedBufferCount() const;

  // The audio session's interruption: running queues pause (start resumes them).
  static void sessionInterruption(bool begin);

  struct Core;

private:
  AudioFormat format_;
  std::shared_ptr<Core> core_;
};
