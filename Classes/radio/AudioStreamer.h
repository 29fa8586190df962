// The HTTP stream player: one HTTP or HTTPS audio stream (a Shoutcast or Icecast station, or an
// audio file a web server sends) read on a thread of its own, with the ICY song titles taken out
// of the stream, parsed into packets and played through an audio queue of 24 buffers.
//
// A client makes a new streamer for every connection, starts it on the main thread and watches
// its three notifications (object: the streamer):
//  - "ASStatusChangedNotification" after every state change, always on the main thread; user
//    info {"state": the new state}.
//  - "ASUpdateMetadataNotification" when a metadata block has become the song title, on the
//    streamer's thread; user info {"title": the text} (no "title" when the block was no text).
//  - "ASPresentAlertWithTitleNotification" on a failure or when no sound came 10 s after the
//    request, on the thread that found it (as a rule the streamer's, with the streamer's lock
//    held: observers hand the work to the main thread and return); user info {"title",
//    "message", "errorCode"}.
// The streamer keeps itself alive while its thread runs, so the client may drop it right after
// stop, also from inside one of its notifications.
#pragma once

#include "Classes/radio/IcyStream.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/base/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AudioFileStream;
class AudioQueue;
struct AudioQueueBuffer;
class HTTPReadStream;
enum class AudioFileStreamProperty : uint32_t;

extern const char *const ASStatusChangedNotification;
extern const char *const ASUpdateMetadataNotification;
extern const char *const ASPresentAlertWithTitleNotification;

enum AudioStreamerState : int {
  AudioStreamerInitialized = 0,
  AudioStreamerStartingThread = 1,
  AudioStreamerWaitingForData = 2,
  AudioStreamerFlushingAtEnd = 3,
  AudioStreamerWaitingForQueueToStart = 4,
  AudioStreamerPlaying = 5,
  AudioStreamerBuffering = 6,
  AudioStreamerStopping = 7,
  AudioStreamerStopped = 8,
  AudioStreamerPaused = 9,
};

enum AudioStreamerStopReason : int {
  AudioStreamerNoStop = 0,
  AudioStreamerStoppedAtEnd = 1,
  AudioStreamerStoppedByUser = 2,
  AudioStreamerStoppedByError = 3,
};

enum AudioStreamerErrorCode : int {
  AudioStreamerNoError = 0,
  AudioStreamerFileStreamGetPropertyFailed = 2,
  AudioStreamerFileStreamParseBytesFailed = 4,
  AudioStreamerFileStreamOpenFailed = 5,
  AudioStreamerFileStreamCloseFailed = 6,
  AudioStreamerNetworkConnectionFailed = 7,
  AudioStreamerQueueCreationFailed = 8,
  AudioStreamerQueueBufferAllocationFailed = 9,
  AudioStreamerQueueEnqueueFailed = 10,
  AudioStreamerQueueAddListenerFailed = 11,
  AudioStreamerQueueStartFailed = 13,
  AudioStreamerQueuePauseFailed = 14,
  AudioStreamerQueueBufferMismatch = 15,
  AudioStreamerQueueDisposeFailed = 16,
  AudioStreamerQueueStopFailed = 17,
  AudioStreamerQueueFlushFailed = 18,
  AudioStreamerBufferTooSmall = 21,
};

class AudioStreamer : public Object {
public:
  static constexpr int kNumberOfBuffers = 24;
  static constexpr int kBuffersToStart = 23;
  static constexpr int kMaxPacketDescriptions = 512;
  static constexpr uint32_t kDefaultBufferSize = 4096;
  static constexpr size_t kReadSize = 4096;
  static constexpr double kConnectionWatchdog = 10.0;
  static constexpr double kRunLoopSlice = 0.25;

  AudioStreamer();
  ~AudioStreamer() override;

  void initWithURL(const std::string &url);
  void start();
  void stop();
  void forceStop();
  void smoothStop();
  void pause();

  // Held: the stream plays on unheard (its queue at gain 0), so that another sound can finish
  // first. Any thread.
  void setHeld(bool held);

  int state() const;
  int errorCode() const;
  int stopReason() const;
  const std::string &url() const { return url_; }
  // The text of the last complete metadata block; nothing before the first one, or when the block
  // was neither UTF-8 nor EUC-KR.
  std::optional<std::string> strSongTitle() const;
  void setStrSongTitle(const std::optional<std::string> &title);

  // The parser's file type hint for a path extension (compared exactly); MP3 for others.
  static uint32_t hintForFileExtension(const std::string &extension);
  // The path extension of an address ("mp3" of "http://h/a.mp3?x=1"), "" when none.
  static std::string pathExtensionOfURL(const std::string &url);

  bool isFinishing() const;
  bool runLoopShouldExit() const;
  void setState(int state);
  void failWithErrorCode(int code);
  void presentAlertWithTitle_message(const std::string &title, const std::string &message);

  // Diagnostics: every run of audio bytes handed to the parser (on the streamer's thread).
  void setParserInputObserver(std::function<void(const uint8_t *, size_t)> observer);
  // The audio format taken from the parser (zero before it).
  AudioFormat audioFormat() const;
  uint32_t packetBufferSize() const;
  int buffersUsed() const;
  // How many buffers the queue has handed back (played, or dropped at a stop): it stands still
  // while the stream gives nothing to play. Any thread.
  uint64_t buffersPlayed() const { return buffersPlayed_.load(); }
  // How often the streamer's thread has looked at its connection watchdog (at least once a
  // slice of its run loop): a look counted after the clock moved saw the clock moved. Any thread.
  uint64_t watchdogLooks() const { return watchdogLooks_.load(); }

  // Callbacks of the platform (public for the plain functions that forward to them).
  void handleReadFromStream_eventType(HTTPReadStream &stream, unsigned event);
  void handlePropertyChangeForFileStream_fileStreamPropertyID_ioFlags(AudioFileStream &stream,
                                                                      AudioFileStreamProperty property,
                                                                      uint32_t &flags);
  void
  handleAudioPackets_numberBytes_numberPackets_packetDescriptions(const void *data, uint32_t numberBytes,
                                                                  uint32_t numberPackets,
                                                                  const AudioPacketDescription *descriptions);
  void handleBufferCompleteForQueue_buffer(AudioQueue &queue, AudioQueueBuffer *buffer);
  void handlePropertyChangeForQueue_propertyID(AudioQueue &queue);

private:
  void startInternal();
  bool openReadStream();
  void readFromStream();
  void endOfStream();
  void updateMetaData(const std::string &block);
  void checkStopAudioStreamer();
  void createQueue();
  void enqueueBuffer();
  void cleanUp();
  void postToThread(std::function<void()> fn);
  void turnRunLoop(double seconds);
  void mainThreadStateNotification(int state);
  void wakeFiller();

  std::string url_;
  mutable std::recursive_mutex lock_; // the object's lock
  bool threadRunning_ = false;
  int state_ = AudioStreamerInitialized;
  int stopReason_ = AudioStreamerNoStop;
  int errorCode_ = AudioStreamerNoError;
  AudioStatus err_ = AudioStatus::ok;
  Ref<HTTPReadStream> stream_;

  // ICY.
  bool foundIcyStart_ = false;
  IcyStream icy_;
  std::vector<uint8_t> bodyStart_; // first bytes of the body, until they tell whether "ICY 200 OK"
  bool bodyStartKnown_ = false;
  std::optional<std::string> strSongTitle_;

  // The audio pipeline.
  Ref<AudioQueue> audioQueue_;
  std::atomic<bool> held_{false};
  std::atomic<uint64_t> buffersPlayed_{0};
  std::unique_ptr<AudioFileStream> audioFileStream_;
  AudioFormat asbd_;
  AudioQueueBuffer *audioQueueBuffer_[kNumberOfBuffers] = {};
  AudioPacketDescription packetDescs_[kMaxPacketDescriptions];
  unsigned fillBufferIndex_ = 0;
  uint32_t packetBufferSize_ = 0;
  uint32_t bytesFilled_ = 0;
  uint32_t packetsFilled_ = 0;
  bool inuse_[kNumberOfBuffers] = {};
  int buffersUsed_ = 0;
  bool discontinuous_ = false;
  std::mutex queueBuffersMutex_;
  std::condition_variable queueBufferReadyCondition_;
  int waitingForBuffer_ = -1;             // the buffer the filler waits for, -1 when it does not wait
  std::atomic<bool> abandonWaits_{false}; // a waiting filler gives up (stop, failure, clean-up)

  // The streamer thread's run loop: events of the read stream and the connection watchdog.
  std::mutex eventsMutex_;
  std::condition_variable eventsCondition_;
  std::deque<std::function<void()>> events_;
  double watchdogAt_ = -1; // process-clock time of the watchdog, -1 when none
  std::atomic<uint64_t> watchdogLooks_{0};

  std::function<void(const uint8_t *, size_t)> parserInputObserver_;
};
