/*
 * Plays sound through an output queue and checks what is heard, which buffers come back and when
 * the queue counts as running. The tests allocate, fill and enqueue buffers before start(), then
 * move time on with advance(); the callback gets the buffers back and, in the two playback tests,
 * refills and enqueues them again. Sound is measured between times based on now(), so t0 is read
 * just before start(). Atomic counters and the mutex in ToneFeeder allow callbacks to arrive on
 * another thread.
 */
#include "AudioTestKit.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/base/RunLoop.h"

#include <cmath>

#include "Platform/audio/AudioQueue.h"

#include <atomic>
#include <cstring>
#include <mutex>

using namespace audiotest;

namespace {

class AudioQueueTest : public AudioTest {};

// Fills buffers with 16-bit interleaved PCM of a sine, continuing its phase, until `total`
// buffers have been queued; counts the buffers that came back.
struct ToneFeeder {
  ToneFeeder(double f, double r, int ch, uint32_t frames, int n)
      : frequency(f), rate(r), channels(ch), framesPerBuffer(frames), total(n) {}
  double frequency, rate, amplitude = 0.5;
  int channels;
  uint32_t framesPerBuffer;
  int total;
  std::atomic<int> queued{0}, returned{0};
  // Counts frames from the first buffer on, not within one, so the sine runs on across buffer
  // borders: with 4410 frames a buffer, the second starts at frame 4410.
  int64_t frame = 0;
  std::mutex mutex;

  // Called by the test to prime the queue and by the callback to refill it. The lock is held
  // through enqueueBuffer, so buffers are queued in the order their samples were made; as
  // std::mutex is not recursive, enqueueBuffer must not run the callback on the calling thread.
  void fill(AudioQueue &q, AudioQueueBuffer *b) {
    std::lock_guard<std::mutex> lock(mutex);
    // Past the total a buffer stays out of the queue, which then runs dry: with a total of 20 and
    // three buffers, three are primed, 17 are refills and the last three returns end here.
    if (queued >= total)
      return;
    auto *p = static_cast<int16_t *>(b->audioData);
    for (uint32_t i = 0; i < framesPerBuffer; ++i, ++frame) {
      auto v = int16_t(
          std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * frequency * double(frame) / rate)));
      for (int c = 0; c < channels; ++c)
        p[i * channels + c] = v;
    }
    b->audioDataByteSize = framesPerBuffer * 2 * uint32_t(channels);
    // On failure ASSERT_EQ leaves just this function, not the test, and queued is not raised.
    ASSERT_EQ(q.enqueueBuffer(b), AudioStatus::ok);
    ++queued;
  }
};

TEST_F(AudioQueueTest, PCMBuffersPlayInOrderAndComeBackOneByOne) {
  struct Case {
    double rate;
    int channels;
  };
  for (Case c : {Case{44100, 2}, Case{22050, 1}}) {
    SCOPED_TRACE(c.rate);
    // Declared before the queue because its callbacks hold the feeder and the counters by
    // reference, and locals are destroyed in reverse order. At 44100 Hz stereo a buffer is 4410
    // frames or 17640 bytes; at 22050 Hz mono it is 2205 frames or 4410 bytes.
    ToneFeeder feeder(1000, c.rate, c.channels, uint32_t(c.rate / 10), 20);
    std::atomic<int> starts{0}, stops{0};
    auto queue = AudioQueue::newOutput(AudioFormat::pcm16(c.rate, uint32_t(c.channels)),
                                       [&](AudioQueue &q, AudioQueueBuffer *b) {
                                         ++feeder.returned;
                                         feeder.fill(q, b);
                                       });
    ASSERT_TRUE(queue);
    queue->addPropertyListener(AudioQueueProperty::isRunning, [&](AudioQueue &q, AudioQueueProperty) {
      ++(q.isRunning() ? starts : stops);
    });
    for (int i = 0; i < 3; ++i) {
      AudioQueueBuffer *b = nullptr;
      ASSERT_EQ(queue->allocateBuffer(feeder.framesPerBuffer * 2 * uint32_t(c.channels), &b),
                AudioStatus::ok);
      feeder.fill(*queue, b);
    }
    double t0 = now();
    ASSERT_EQ(queue->start(), AudioStatus::ok);
    advance(2.5); // 20 buffers of 0.1 s, then silence
    EXPECT_EQ(feeder.returned.load(), 20);
    EXPECT_NEAR(level(t0, t0 + 2.0), sineLevel(0.5), 0.05) << "no gap between buffers";
    EXPECT_NEAR(frequency(t0, t0 + 1.0), 1000, 1.0);
    EXPECT_EQ(level(t0 + 2.01, t0 + 2.5), -INFINITY);
    // The test moved on by 2.5 s, but the half second without buffers is not counted.
    EXPECT_NEAR(queue->currentTime(), 2.0, 0.002) << "time counts what played";
    EXPECT_TRUE(queue->isRunning());
    queue->stop(false);
    EXPECT_FALSE(queue->isRunning());
    // The state is already false, but the listener's notice may come later through the main run
    // loop, so it is waited for.
    EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return stops == 1; }, 30));
    EXPECT_EQ(starts.load(), 1);
    ASSERT_EQ(queue->dispose(true), AudioStatus::ok);
  }
}

TEST_F(AudioQueueTest, CompressedStreamsAreDecodedInsideTheQueue) {
  struct Case {
    const char *name, *encoder;
    uint32_t formatID;
    double frequency;
  };
  const Case cases[] = {{"tone.mp3", "libmp3lame", AudioFormatID::mpegLayer3, 800},
                        {"tone.aac", "aac", AudioFormatID::aac, 1200}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(encodeTone(file(c.name), c.encoder, c.frequency, 1.5));
    std::vector<uint8_t> bytes = readBytes(file(c.name));
    size_t at = 0;
    std::atomic<int> returned{0};
    // The bytes go in as they come, 2048 at a time, without packet descriptions.
    auto fill = [&](AudioQueue &q, AudioQueueBuffer *b) {
      if (at >= bytes.size())
        return;
      // The last piece may be shorter: 5000 bytes would go in as 2048, 2048 and 904. The cuts take
      // no notice of compressed frames, so the queue has to join a frame split over two buffers.
      size_t n = std::min<size_t>(b->audioDataBytesCapacity, bytes.size() - at);
      std::memcpy(b->audioData, bytes.data() + at, n);
      at += n;
      b->audioDataByteSize = uint32_t(n);
      q.enqueueBuffer(b);
    };
    auto queue = AudioQueue::newOutput(AudioFormat::compressed(c.formatID, 44100, 2),
                                       [&](AudioQueue &q, AudioQueueBuffer *b) {
                                         ++returned;
                                         fill(q, b);
                                       });
    ASSERT_TRUE(queue);
    for (int i = 0; i < 4; ++i) {
      AudioQueueBuffer *b = nullptr;
      queue->allocateBuffer(2048, &b);
      fill(*queue, b);
    }
    double t0 = now();
    queue->start();
    advance(2.0);
    EXPECT_EQ(at, bytes.size());
    // The window keeps away from both ends of the 1.5 s tone, where lossy coding can add delay and
    // padding; the tolerances are wider than for PCM because coding alters the signal.
    EXPECT_NEAR(level(t0 + 0.2, t0 + 1.2), sineLevel(0.5), 0.5);
    EXPECT_NEAR(frequency(t0 + 0.2, t0 + 1.2), c.frequency, 2.0);
    queue->dispose(true);
  }
}

TEST_F(AudioQueueTest, AnImmediateStopReturnsEveryQueuedBufferUnplayed) {
  std::atomic<int> returned{0};
  auto queue = AudioQueue::newOutput(AudioFormat::pcm16(44100, 2),
                                     [&](AudioQueue &, AudioQueueBuffer *) { ++returned; });
  std::atomic<int> changes{0}; // the start and the stop
  queue->addPropertyListener(AudioQueueProperty::isRunning,
                             [&](AudioQueue &, AudioQueueProperty) { ++changes; });
  std::vector<AudioQueueBuffer *> buffers(5);
  for (auto &b : buffers) {
    queue->allocateBuffer(4410 * 4, &b);
    std::memset(b->audioData, 0x10, 4410 * 4);
    b->audioDataByteSize = 4410 * 4;
    ASSERT_EQ(queue->enqueueBuffer(b), AudioStatus::ok);
  }
  EXPECT_EQ(queue->enqueueBuffer(buffers[0]), AudioStatus::invalidBuffer) << "already queued";
  EXPECT_EQ(queue->freeBuffer(buffers[0]), AudioStatus::invalidBuffer) << "queued buffers stay";
  queue->start();
  advance(0.15); // one buffer played, the second half way
  EXPECT_EQ(queue->stop(true), AudioStatus::ok);
  EXPECT_FALSE(queue->isRunning());
  // One buffer comes back played and four through the stop; the callback enqueues nothing, so five
  // is the final count.
  EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return returned == 5 && changes == 2; }, 30));
  EXPECT_EQ(queue->queuedBufferCount(), 0u);
  EXPECT_EQ(queue->freeBuffer(buffers[0]), AudioStatus::ok);
}

TEST_F(AudioQueueTest, DisposingFromItsOwnCallbackEndsTheQueue) {
  std::atomic<int> calls{0};
  std::atomic<bool> disposedInside{false};
  auto queue = AudioQueue::newOutput(AudioFormat::pcm16(44100, 2), [&](AudioQueue &q, AudioQueueBuffer *) {
    if (++calls == 1)
      disposedInside = q.dispose(true) == AudioStatus::ok;
  });
  for (int i = 0; i < 4; ++i) {
    AudioQueueBuffer *b = nullptr;
    queue->allocateBuffer(441 * 4, &b);
    std::memset(b->audioData, 0, 441 * 4);
    b->audioDataByteSize = 441 * 4;
    queue->enqueueBuffer(b);
  }
  queue->start();
  // Four buffers of 441 frames last 0.04 s together, so without the dispose the other three would
  // have come back within this time too.
  advance(0.1);
  EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return disposedInside.load(); }, 30));
  EXPECT_TRUE(queue->isDisposed());
  EXPECT_EQ(queue->start(), AudioStatus::invalidQueue);
  advance(0.1);
  EXPECT_EQ(calls.load(), 1) << "no callback after the dispose";
  EXPECT_EQ(AudioOutput::shared().sourceCount(), 0u);
}

TEST_F(AudioQueueTest, FormatsThatCannotBePlayedGiveNoQueue) {
  AudioFormat nonInterleaved = AudioFormat::pcm16(44100, 2);
  nonInterleaved.formatFlags |= AudioFormatFlag::isNonInterleaved;
  AudioFormat noRate = AudioFormat::pcm16(0, 2);
  const AudioFormat formats[] = {nonInterleaved, noRate, AudioFormat::compressed(fourCC("zzzz"), 44100, 2)};
  for (const auto &f : formats) {
    SCOPED_TRACE(f.description());
    // Starts as ok so that the check below shows that newOutput wrote the reason.
    AudioStatus st = AudioStatus::ok;
    EXPECT_FALSE(AudioQueue::newOutput(f, nullptr, &st));
    EXPECT_EQ(st, AudioStatus::unsupportedFormat);
  }
}

} // namespace
