/*
 * Plays client-filled audio buffers through the shared output and hands each one back by callback
 * once it is played. enqueueBuffer decodes a buffer at once on the caller's thread into an entry;
 * the output pulls entries front to back in renderAudio, which posts an event for each finished
 * buffer; a thread per queue turns events into client callbacks, where the client normally refills
 * and queues again. The state sits in a Core shared by the AudioQueue, the callback thread and the
 * output, so it can outlive the AudioQueue. decodeMutex is taken before mutex, and client
 * callbacks run with neither held by the callback thread.
 */
#include "Platform/audio/AudioQueue.h"

#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioPacketDecoder.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/base/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {
constexpr double kQueueRate = AudioOutput::kSampleRate;
// Longest wait for a refilling callback when rendering in step with the virtual clock. A
// callback that takes longer is not waited for again until the client queues a buffer.
constexpr auto kInStepWait = std::chrono::milliseconds(500);

// Longest that an immediate disposal waits for a callback still running on the queue's own thread.
constexpr auto kDisposeWait = std::chrono::seconds(3);

std::mutex gQueuesMutex;
// Weak, so that this list keeps no queue alive; newOutput sweeps out the expired ones.
std::vector<std::weak_ptr<AudioQueue::Core>> gQueues;

// An interruption pauses every queue: the first one made registers them all with the session.
class AudioQueueInterruptions : public AudioInterruptionClient {
public:
  void audioSessionInterruption(bool begin) override { AudioQueue::sessionInterruption(begin); }
};

void listenForAudioQueueInterruptions() {
  static AudioQueueInterruptions client;
  static std::once_flag once;
  std::call_once(once, [] { AudioSession::shared().addInterruptionClient(client); });
}
} // namespace

// Weakly linked back to its AudioQueue, so that the two do not keep each other alive. When the
// AudioQueue is gone, the core can still play out its entries, but events then find no owner and
// reach no client.
struct AudioQueue::Core : AudioSource, std::enable_shared_from_this<AudioQueue::Core> {
  AudioFormat format;
  OutputCallback callback;
  std::string name;
  Weak<AudioQueue> owner;

  std::mutex decodeMutex; // decoding, in the order buffers are queued; taken before `mutex`
  std::unique_ptr<AudioPacketDecoder> decoder;

  // Guards the state below. Decoding runs without it, so that a slow decode does not hold up
  // renderAudio.
  mutable std::mutex mutex;
  // The callback thread waits on eventsCv alone, for events; cv wakes the others (a render in
  // step, a disposal) when buffers, state or the callback change. Kept apart, a queued buffer
  // does not wake the callback thread for nothing.
  std::condition_variable cv;
  std::condition_variable eventsCv;

  // The buffer given to the client points into data and descriptions, so neither vector may be
  // resized once allocateBufferWithPacketDescriptions has set the pointers.
  struct Storage {
    AudioQueueBuffer buffer;
    std::vector<uint8_t> data;
    std::vector<AudioPacketDescription> descriptions;
    // True from enqueueBuffer's acceptance until the bufferDone event is posted, so it is already
    // false when the callback runs and the client can queue the same buffer again from there.
    bool queued = false;
  };
  // Held by pointer because clients and entries keep addresses into a Storage, which must not move
  // when this vector grows.
  std::vector<std::unique_ptr<Storage>> buffers;

  struct Entry {
    Storage *storage = nullptr; // null for the decoder's tail after a flush
    // Interleaved stereo: frame n is at samples 2n and 2n + 1, so 1000 samples are 500 frames.
    std::vector<float> pcm;
    size_t position = 0; // frames
  };
  std::deque<Entry> entries;
  // Sample memory of played buffers, for the next ones to decode into (lock held).
  std::vector<std::vector<float>> spare;
  static constexpr size_t kSpareLimit = 8;

  // clear() drops the samples but keeps the allocation, which is what the next decode saves.
  // Vectors beyond the limit are simply freed, which bounds the memory a queue holds on to.
  void recycle(std::vector<float> &&pcm) {
    if (spare.size() < kSpareLimit && pcm.capacity() > 0) {
      pcm.clear();
      spare.push_back(std::move(pcm));
    }
  }

  struct Event {
    enum Kind { bufferDone, isRunning, quit } kind;
    AudioQueueBuffer *buffer = nullptr;
  };
  std::deque<Event> events;
  // True from the moment an event is taken until its callbacks have returned and the owner
  // reference is dropped; it covers property listeners as well as the buffer callback.
  bool callbackRunning = false;
  bool callbackTooSlow = false;
  std::thread::id callbackThread;

  struct Listener {
    int id;
    AudioQueueProperty property;
    PropertyListener fn;
  };
  std::vector<Listener> listeners;
  int nextListener = 1;

  bool running = false;
  bool paused = false;
  bool stopping = false; // stop after what is queued
  bool disposeWhenStopped = false;
  bool disposed = false; // calls answer invalidQueue
  bool finished = false; // nothing plays any more
  float volume = 1.0f;
  uint32_t codecPolicy = 0;
  // Frames taken from entries since the last start from a stopped state; silence while the queue
  // is dry is not counted.
  int64_t framesPlayed = 0;

  // Compares addresses without reading through b, so a null or foreign pointer just gives null.
  Storage *find(AudioQueueBuffer *b) {
    for (auto &s : buffers)
      if (&s->buffer == b)
        return s.get();
    return nullptr;
  }

  void post(Event e) {
    events.push_back(e);
    eventsCv.notify_one();
  }

  // Every queued buffer back through the callback (lock held).
  void returnQueuedLocked() {
    // Buffers go back in the order they were queued, played in part or not at all. An entry
    // without storage is a decoder tail and has no buffer to give back.
    for (auto &e : entries) {
      if (!e.storage)
        continue;
      e.storage->queued = false;
      events.push_back({Event::bufferDone, &e.storage->buffer});
    }
    entries.clear();
    eventsCv.notify_one();
    cv.notify_all();
  }

  // Stopped: the listeners hear it (lock held). Returns whether the source should leave the output.
  void stoppedLocked() {
    // Only a real change is announced: stopping a queue that was not running posts no isRunning
    // event.
    bool was = running;
    running = false;
    paused = false;
    stopping = false;
    cv.notify_all();
    if (was)
      post({Event::isRunning});
    // Quit is posted after isRunning and any buffers already returned, so the callback thread
    // handles those before it ends.
    if (disposeWhenStopped) {
      disposeWhenStopped = false;
      finished = true;
      post({Event::quit});
    }
  }

  void renderAudio(float *out, size_t frames) override {
    bool leave = false;
    bool returned = false; // buffers went back: the callback thread is woken after the lock
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (finished || !running || paused)
        return;
      const bool inStep = AudioOutput::isRenderingInStep();
      // One deadline for the whole render: if several waits are needed for one request, they share
      // the 500 ms instead of each getting their own.
      const auto deadline = std::chrono::steady_clock::now() + kInStepWait;
      size_t done = 0;
      while (done < frames) {
        if (entries.empty()) {
          if (stopping) {
            stoppedLocked();
            leave = true;
            break;
          }
          // Waiting makes sense only while an event is pending or a callback is running, since
          // those can still bring a buffer. With neither, the render gives up at once.
          if (inStep && !callbackTooSlow && (!events.empty() || callbackRunning)) {
            // The buffers this render gave back are what the client refills from: its callback
            // thread runs now, not after the render.
            if (returned)
              eventsCv.notify_one();
            returned = false;
            bool ok = cv.wait_until(lock, deadline, [&] {
              return finished || !running || paused || !entries.empty() ||
                     (events.empty() && !callbackRunning);
            });
            if (!ok)
              callbackTooSlow = true;
            if (!ok || finished || !running || paused || entries.empty())
              break;
            continue;
          }
          break; // ran dry: silence until the client queues more
        }
        Entry &e = entries.front();
        // One render may span several entries. For 512 frames with 300 left in the front entry, k
        // is 300 and that entry is popped; the next turn takes the remaining 212 from the entry
        // behind it.
        size_t avail = e.pcm.size() / 2 - e.position;
        size_t k = std::min(frames - done, avail);
        const float *src = e.pcm.data() + 2 * e.position;
        float *to = out + 2 * done;
        if (volume == 1.0f)
          std::memcpy(to, src, 2 * k * sizeof(float));
        else if (volume == 0.0f)
          std::fill(to, to + 2 * k, 0.0f);
        else
          for (size_t i = 0; i < 2 * k; ++i)
            to[i] = src[i] * volume;
        e.position += k;
        done += k;
        framesPlayed += int64_t(k);
        // Also true for an entry that decoded to nothing: 0 >= 0, so its buffer goes straight back
        // to the client and the loop moves on.
        if (e.position * 2 >= e.pcm.size()) {
          if (e.storage) {
            e.storage->queued = false;
            events.push_back({Event::bufferDone, &e.storage->buffer});
            returned = true;
          }
          recycle(std::move(e.pcm));
          entries.pop_front();
        }
      }
      // Catches a last entry that ends exactly with the request: the loop then exits on done ==
      // frames without seeing the empty queue. If the loop already stopped the queue, stopping is
      // false by now and this does nothing.
      if (entries.empty() && stopping) {
        stoppedLocked();
        leave = true;
      }
    }
    if (returned)
      eventsCv.notify_one();
    // Done after mutex is released, as are the other addSource and removeSource calls here, so the
    // queue's mutex is never held while calling into the output's source list.
    if (leave)
      AudioOutput::shared().removeSource(this);
  }

  std::string audioSourceName() const override { return name; }

  // The callback thread: delivers events in order until told to quit.
  static void threadBody(std::shared_ptr<Core> core) {
    // The shared_ptr argument keeps the core alive until this thread ends, which is why the thread
    // can be detached.
    std::unique_lock<std::mutex> lock(core->mutex);
    core->callbackThread = std::this_thread::get_id();
    for (;;) {
      core->eventsCv.wait(lock, [&] { return !core->events.empty(); });
      Event e = core->events.front();
      core->events.pop_front();
      if (e.kind == Event::quit)
        break;
      core->callbackRunning = true;
      // A strong reference for the length of the callback, so the AudioQueue passed to the client
      // cannot vanish under it.
      Ref<AudioQueue> owner = core->owner.lock();
      // The callback and the listeners are copied so the lock can be released before they run:
      // client code calls back into enqueueBuffer, stop and others, which take the same mutex.
      OutputCallback cb = core->callback;
      std::vector<PropertyListener> ls;
      if (e.kind == Event::isRunning)
        for (auto &l : core->listeners)
          if (l.property == AudioQueueProperty::isRunning)
            ls.push_back(l.fn);
      lock.unlock();
      if (owner) {
        if (e.kind == Event::bufferDone) {
          if (cb)
            cb(*owner, e.buffer);
        } else {
          for (auto &fn : ls)
            fn(*owner, AudioQueueProperty::isRunning);
        }
      }
      // Must happen while unlocked: if this was the last reference, the destructor runs dispose
      // here, and that locks the mutex.
      owner.reset(); // may dispose of the queue, from this thread
      lock.lock();
      core->callbackRunning = false;
      core->cv.notify_all();
      if (core->finished && core->disposed && core->events.empty())
        break;
    }
    core->callbackRunning = false;
    core->cv.notify_all();
  }
};

Ref<AudioQueue> AudioQueue::newOutput(const AudioFormat &format, OutputCallback callback,
                                      AudioStatus *status) {
  AudioStatus st = AudioStatus::ok;
  // Made first, so that an unsupported format fails before any queue, registration or thread
  // exists.
  auto decoder = AudioPacketDecoder::make(format, &st);
  if (!decoder) {
    if (status)
      *status = st;
    return nullptr;
  }
  auto q = make<AudioQueue>();
  q->format_ = format;
  auto core = std::make_shared<Core>();
  core->format = format;
  core->callback = std::move(callback);
  core->decoder = std::move(decoder);
  core->owner = q;
  core->name = "AudioQueue " + fourCCString(format.formatID);
  q->core_ = core;
  listenForAudioQueueInterruptions();
  {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    gQueues.erase(std::remove_if(gQueues.begin(), gQueues.end(), [](auto &w) { return w.expired(); }),
                  gQueues.end());
    gQueues.push_back(core);
  }
  std::thread(Core::threadBody, core).detach();
  if (status)
    *status = AudioStatus::ok;
  return q;
}

AudioQueue::~AudioQueue() {
  if (!core_)
    return;
  {
    // A queue disposed of after its buffers plays them out without its owner.
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (core_->disposed)
      return;
  }
  // A queue released without being disposed of is cut off at once; what is still queued is not
  // played out.
  dispose(true);
}

AudioStatus AudioQueue::allocateBuffer(uint32_t capacity, AudioQueueBuffer **buffer) {
  return allocateBufferWithPacketDescriptions(capacity, 0, buffer);
}

AudioStatus AudioQueue::allocateBufferWithPacketDescriptions(uint32_t capacity, uint32_t descriptions,
                                                             AudioQueueBuffer **buffer) {
  if (!buffer || capacity == 0)
    return AudioStatus::invalidParameter;
  Core &c = *core_;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.disposed)
    return AudioStatus::invalidQueue;
  auto s = std::make_unique<Core::Storage>();
  s->data.assign(capacity, 0);
  s->descriptions.resize(descriptions);
  s->buffer.audioDataBytesCapacity = capacity;
  s->buffer.audioData = s->data.data();
  s->buffer.packetDescriptionCapacity = descriptions;
  // Null when no room was asked for; such a buffer queued without descriptions reaches the decoder
  // with none.
  s->buffer.packetDescriptions = descriptions ? s->descriptions.data() : nullptr;
  *buffer = &s->buffer;
  c.buffers.push_back(std::move(s));
  return AudioStatus::ok;
}

AudioStatus AudioQueue::freeBuffer(AudioQueueBuffer *buffer) {
  Core &c = *core_;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.disposed)
    return AudioStatus::invalidQueue;
  for (auto it = c.buffers.begin(); it != c.buffers.end(); ++it) {
    if (&(*it)->buffer != buffer)
      continue;
    // A queued buffer is refused because an entry, or a decode in progress, still refers to its
    // Storage.
    if ((*it)->queued)
      return AudioStatus::invalidBuffer;
    c.buffers.erase(it);
    return AudioStatus::ok;
  }
  return AudioStatus::invalidBuffer;
}

AudioStatus AudioQueue::enqueueBuffer(AudioQueueBuffer *buffer, uint32_t count,
                                      const AudioPacketDescription *descriptions) {
  Core &c = *core_;
  // Held to the end, so that concurrent callers decode and append in the same order; the decoder
  // carries state from one buffer to the next.
  std::lock_guard<std::mutex> decodeLock(c.decodeMutex);
  Core::Storage *s;
  Core::Entry e;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed)
      return AudioStatus::invalidQueue;
    s = c.find(buffer);
    if (!s || s->queued)
      return AudioStatus::invalidBuffer;
    if (buffer->audioDataByteSize == 0)
      return AudioStatus::invalidBuffer;
    if (buffer->audioDataByteSize > buffer->audioDataBytesCapacity)
      return AudioStatus::bufferTooSmall;
    // Set before the mutex is released for decoding, so that meanwhile the buffer can be neither
    // freed nor queued a second time.
    s->queued = true; // the client may not touch it until it comes back
    if (!c.spare.empty()) {
      e.pcm = std::move(c.spare.back());
      c.spare.pop_back();
    }
  }
  if (count == 0 || !descriptions) {
    // Descriptions passed to the call win; otherwise the buffer's own are used, limited to the
    // room allocated for them: a count of 10 with a capacity of 8 gives 8.
    count = std::min(buffer->packetDescriptionCount, buffer->packetDescriptionCapacity);
    descriptions = count ? buffer->packetDescriptions : nullptr;
  }
  e.storage = s;
  c.decoder->decode(static_cast<const uint8_t *>(buffer->audioData), buffer->audioDataByteSize, descriptions,
                    count, e.pcm);
  std::lock_guard<std::mutex> lock(c.mutex);
  // Checked again, since the queue may have been disposed of during the decode.
  if (c.disposed)
    return AudioStatus::invalidQueue;
  c.entries.push_back(std::move(e));
  c.callbackTooSlow = false;
  c.cv.notify_all();
  return AudioStatus::ok;
}

AudioStatus AudioQueue::start() {
  Core &c = *core_;
  if (AudioSession::shared().isInterrupted())
    return AudioStatus::cannotStart;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed || c.finished)
      return AudioStatus::invalidQueue;
    bool was = c.running;
    c.running = true;
    c.paused = false;
    // Resuming from a pause is not a new start: the time played goes on and the listeners hear
    // nothing.
    if (!was) {
      c.framesPlayed = 0;
      c.post({Core::Event::isRunning});
    }
  }
  AudioOutput::shared().addSource(core_);
  return AudioStatus::ok;
}

AudioStatus AudioQueue::pause() {
  Core &c = *core_;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed)
      return AudioStatus::invalidQueue;
    // running stays true during a pause, so isRunning() still answers true. Pausing a queue that
    // is not running leaves no pause behind.
    if (c.running)
      c.paused = true;
    c.cv.notify_all();
  }
  AudioOutput::shared().removeSource(core_.get());
  return AudioStatus::ok;
}

AudioStatus AudioQueue::stop(bool immediate) {
  Core &c = *core_;
  std::lock_guard<std::mutex> decodeLock(c.decodeMutex);
  bool drain;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed && !c.disposeWhenStopped)
      return AudioStatus::invalidQueue;
    // Only a queue that is really playing can drain. One that is paused, stopped or empty would
    // never reach its end in renderAudio, so it is stopped at once even when immediate is false.
    drain = !immediate && c.running && !c.paused && !c.entries.empty();
  }
  if (drain) {
    // What the decoder still holds plays after the queued buffers; the mixer stops the queue
    // when everything has played.
    std::vector<float> tail;
    c.decoder->flush(tail);
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!tail.empty())
      c.entries.push_back({nullptr, std::move(tail), 0});
    // Looked at again because playback went on during the flush: the last entry may have finished,
    // or a pause come in, and then the queue is stopped right here.
    if (c.running && !c.paused && !c.entries.empty()) {
      c.stopping = true;
      return AudioStatus::ok;
    }
  }
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.returnQueuedLocked();
    c.stoppedLocked();
  }
  c.decoder->reset();
  AudioOutput::shared().removeSource(core_.get());
  return AudioStatus::ok;
}

AudioStatus AudioQueue::flush() {
  Core &c = *core_;
  std::lock_guard<std::mutex> decodeLock(c.decodeMutex);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed)
      return AudioStatus::invalidQueue;
  }
  std::vector<float> tail;
  c.decoder->flush(tail);
  std::lock_guard<std::mutex> lock(c.mutex);
  // The tail has no storage, so playing it posts no bufferDone event.
  if (!tail.empty())
    c.entries.push_back({nullptr, std::move(tail), 0});
  return AudioStatus::ok;
}

AudioStatus AudioQueue::reset() {
  Core &c = *core_;
  std::lock_guard<std::mutex> decodeLock(c.decodeMutex);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed)
      return AudioStatus::invalidQueue;
    // Only the queued sound goes; a running queue keeps running and plays whatever is queued next.
    // decodeMutex keeps new buffers out until the decoder is reset too.
    c.returnQueuedLocked();
  }
  c.decoder->reset();
  return AudioStatus::ok;
}

AudioStatus AudioQueue::dispose(bool immediate) {
  auto core = core_;
  Core &c = *core;
  {
    std::unique_lock<std::mutex> lock(c.mutex);
    // A second disposal is refused, except an immediate one while the queue is still playing out,
    // which cuts that short.
    if (c.disposed && (c.finished || !immediate))
      return AudioStatus::invalidQueue;
    c.disposed = true;
    if (!immediate && c.running && !c.paused && !c.entries.empty()) {
      // Plays out what is queued; the queue goes when it has stopped.
      c.stopping = true;
      c.disposeWhenStopped = true;
      return AudioStatus::ok;
    }
    c.finished = true;
    c.running = false;
    c.stopping = false;
    c.disposeWhenStopped = false;
    c.entries.clear();
    // Pending events are dropped and quit is the only one left, so an immediate disposal does not
    // send the remaining buffers back through the callback. The wait below is skipped on the
    // callback thread, which would otherwise be waiting for itself.
    c.events.clear();
    c.events.push_back({Core::Event::quit});
    c.eventsCv.notify_one();
    c.cv.notify_all();
    // Waits for a running callback. A callback that itself waits for the disposing thread would
    // never end: after a while the queue goes anyway (and says so), rather than hang the program.
    if (std::this_thread::get_id() != c.callbackThread &&
        !c.cv.wait_for(lock, kDisposeWait, [&] { return !c.callbackRunning; }))
      Log::line("audio: disposed of a queue whose callback did not return");
  }
  AudioOutput::shared().removeSource(&c);
  return AudioStatus::ok;
}

AudioStatus AudioQueue::addPropertyListener(AudioQueueProperty property, PropertyListener listener,
                                            int *listenerID) {
  if (!listener)
    return AudioStatus::invalidParameter;
  Core &c = *core_;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.disposed)
    return AudioStatus::invalidQueue;
  int id = c.nextListener++;
  c.listeners.push_back({id, property, std::move(listener)});
  if (listenerID)
    *listenerID = id;
  return AudioStatus::ok;
}

AudioStatus AudioQueue::setMagicCookie(const void *data, uint32_t size) {
  if (!data || size == 0)
    return AudioStatus::invalidParameter;
  Core &c = *core_;
  // Keeps the set-up data from changing in the middle of another thread's decode.
  std::lock_guard<std::mutex> decodeLock(c.decodeMutex);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.disposed)
      return AudioStatus::invalidQueue;
  }
  c.decoder->setMagicCookie(static_cast<const uint8_t *>(data), size);
  return AudioStatus::ok;
}

AudioStatus AudioQueue::setHardwareCodecPolicy(uint32_t policy) {
  Core &c = *core_;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.disposed)
    return AudioStatus::invalidQueue;
  c.codecPolicy = policy;
  return AudioStatus::ok;
}

AudioStatus AudioQueue::setVolume(float volume) {
  // Refused here because clamp would let NaN through, and every sample would be multiplied by it.
  // Other values are limited: 1.5 becomes 1.
  if (std::isnan(volume))
    return AudioStatus::invalidParameter;
  Core &c = *core_;
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.disposed)
    return AudioStatus::invalidQueue;
  c.volume = std::clamp(volume, 0.0f, 1.0f);
  return AudioStatus::ok;
}

bool AudioQueue::isRunning() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->running;
}

bool AudioQueue::isDisposed() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->disposed;
}

double AudioQueue::currentTime() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  // For example, 22050 frames played at 44.1 kHz give 0.5 seconds.
  return double(core_->framesPlayed) / kQueueRate;
}

size_t AudioQueue::queuedBufferCount() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  size_t n = 0;
  // Counts the buffer now playing, but neither decoder tails nor a buffer still being decoded.
  for (auto &e : core_->entries)
    if (e.storage)
      ++n;
  return n;
}

void AudioQueue::sessionInterruption(bool begin) {
  if (!begin)
    return; // queues stay paused until the client starts them again
  // Strong references are gathered first, so that gQueuesMutex is not held while each queue's own
  // mutex is taken.
  std::vector<std::shared_ptr<Core>> cores;
  {
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    for (auto &w : gQueues)
      if (auto c = w.lock())
        cores.push_back(c);
  }
  for (auto &c : cores) {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      if (!c->running || c->paused || c->finished)
        continue;
      // Entries and position are kept, so a later start() goes on from the same frame.
      c->paused = true;
      c->cv.notify_all();
    }
    AudioOutput::shared().removeSource(c.get());
  }
}
