// Plays the streams the HTTP stream player cannot read: MMS stations ("mms://", tried as MMS
// over HTTP and, 5.0 s later or as soon as MMS over HTTP is refused, as MMS over TCP) and AAC+
// stations over plain HTTP.
//
// FFmpeg opens the address, reads its packets and decodes the first stream on a decode thread of
// the streamer (one per attempt); the samples are converted to interleaved signed 16-bit and wait
// in a PCM queue, from which an output audio queue of 10 buffers of 1470 stereo frames plays them
// (a mono source in both channels, a stereo source as stereo, at the source's own rate).
//
// Events go to the delegate:
//  - mmsStreamerChaneState: every new state (4 new, 0 connecting, 1 buffering, 2 playing,
//    3 stopped), on the main thread; a decode thread waits until it has been delivered.
//  - mmsStreamerErrorState_withMessage: 1 (the input, the decoder or the audio queue failed;
//    a message or none) or 2 (the play broke off: starved or undecodable; no message). Posted
//    to the main thread, so a report never blocks a decode or queue thread.
// Nothing reaches the delegate once stopStreamer has been called (apart from state 3 itself).
//
// A streamer serves one play: make it, initWithStrURL, setMmsDelegate, then startMMSStreamer
// (an "mms://" address) or startHTTPStreamer (an "http://" address); at the end stopStreamer and
// cancelMMSStreammerThread. The decode threads hold the streamer while they run and end by
// themselves soon after a stop (a blocked open or read is interrupted).
#pragma once

#include "Platform/audio/AudioFormat.h"
#include "Platform/base/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class AudioQueue;
struct AudioQueueBuffer;

// Values of MMSStreamer::mmsState.
enum MMSStreamerState : int {
  kMMSStateConnecting = 0,
  kMMSStateBuffering = 1,
  kMMSStatePlaying = 2,
  kMMSStateStopped = 3,
  kMMSStateNew = 4,
};

// Values of MMSStreamer::errorState.
enum MMSStreamerError : int {
  kMMSErrorNone = 0,
  kMMSErrorFailed = 1,    // the input, the decoder or the audio queue failed
  kMMSErrorBrokenOff = 2, // the play broke off (starved or undecodable)
};

// Both operations are required.
class MMSStreamerDelegate {
public:
  virtual ~MMSStreamerDelegate() = default;
  // A new streamer state; main thread.
  virtual void mmsStreamerChaneState(int state) = 0;
  // A failure: error state 1 (message or none) or 2 (none); main thread.
  virtual void mmsStreamerErrorState_withMessage(int errorState,
                                                 const std::optional<std::string> &message) = 0;
};

class MMSStreamer : public Object {
public:
  // Sizes of the pipeline.
  static constexpr size_t kDecodeBufferBytes = 192000;
  static constexpr size_t kPCMQueueLimit = 409600; // samples; more than this makes the decoder wait
  static constexpr int kNumberOfBuffers = 10;
  static constexpr uint32_t kFramesPerBuffer = 1470;
  static constexpr unsigned kPacketsBeforePlaying = 11; // the queue is made at the 11th packet
  static constexpr unsigned kStarvedBufferLimit = 11;   // the 12th starved buffer in a row ends the play
  static constexpr unsigned kRejectedPacketLimit = 11;  // then one more undecodable packet ends it
  static constexpr double kTCPRetryDelay = 5.0;

  MMSStreamer();
  ~MMSStreamer() override;

  void initWithStrURL(const std::string &url);
  void setMmsDelegate(const Weak<MMSStreamerDelegate> &delegate);
  Ref<MMSStreamerDelegate> mmsDelegate() const;

  // Starts the MMS-over-HTTP attempt and schedules this same call 5.0 s later on the calling
  // thread's run loop (the main one; sooner when MMS over HTTP is refused), which then starts
  // the MMS-over-TCP attempt unless the play is already claimed or the first attempt found no
  // usable decoder.
  void startMMSStreamer();
  // Starts (or restarts) the plain HTTP attempt on strURL as it is.
  void startHTTPStreamer();
  // Stops everything: state 3, the retry cancelled, the audio queue gone and the PCM queue empty
  // when it returns; the decode threads end by themselves shortly after. Any thread.
  void stopStreamer();
  // Marks each attempt thread cancelled and forgets it.
  void cancelMMSStreammerThread();
  // Held: the stream plays on unheard (its queue at gain 0), so that another sound can finish
  // first. Any thread.
  void setHeld(bool held);

  // "(null)" removed, then the scheme replaced: the prefix followed by the text after the last
  // "://" ("mms://h/p" with "mmst://" gives "mmst://h/p").
  static std::string changeMMSTAddress_withProtocal(const std::string &address, const std::string &protocol);

  // Stores the state (states never go back from 3) and delivers it on the main thread, waiting.
  void setMmsState(int state);
  // Main thread: sends the state to the delegate (after a stop only state 3 passes).
  void changeMmsState(int state);
  int mmsState() const { return mmsState_.load(); }

  // Accessors.
  std::string strURL() const;
  void setStrURL(const std::string &url);
  std::string currentNetworkState() const;
  void setCurrentNetworkState(const std::string &state);
  int errorState() const { return errorState_.load(); }
  bool isPlaying() const { return isPlaying_.load(); }
  bool callStopMethodOn() const { return callStopMethodOn_.load(); }
  bool completedQueueSetting() const { return completedQueueSetting_.load(); }
  unsigned rootIndex() const { return rootIndex_.load(); }
  unsigned limtedHandleErrorCnt() const { return limtedHandleErrorCnt_.load(); }
  unsigned limtedPacketErrorCnt() const { return limtedPacketErrorCnt_.load(); }

  // The output queue's format once the first frame was decoded (16-bit stereo at the source's
  // rate), and the channels of the samples in the PCM queue (1 or 2; 0 before).
  AudioFormat dataFormat() const;
  int sourceChannels() const { return sourceChannels_.load(); }
  // Whether an output queue exists now.
  bool hasAudioQueue() const;
  // Frames of decoded audio handed to the output queue (the silence that fills a starved buffer
  // does not count): it stands still while the station gives nothing to play. Any thread.
  uint64_t framesPlayed() const { return framesPlayed_.load(); }
  // Decode threads of this streamer that have not ended yet.
  int activeThreadCount() const { return activeThreads_.load(); }

  // Fills one buffer from the PCM queue and enqueues it (the queue's thread; the decode thread
  // while the queue is being made).
  void handleBufferCallBack_withBufferQueue(AudioQueue &queue, AudioQueueBuffer *buffer);

  struct Attempt;
  struct Decoder;

private:
  enum class Kind { mmsh, mmst, http };

  // Attempt threads and their bodies.
  void startAttempt(Kind kind);
  void mmshStartInternal(const std::shared_ptr<Attempt> &a);
  void mmstStartInternal(const std::shared_ptr<Attempt> &a);
  void httpStartInternal(const std::shared_ptr<Attempt> &a);
  void mmsToWav(const std::string &url, const std::shared_ptr<Attempt> &a);
  // Its steps: the stream opened, its decoder opened (each reports its failure), the play claimed
  // (exactly one attempt decodes into the PCM queue), then packets decoded until the stream ends
  // or the play stops.
  bool openInput(const std::string &url, const std::shared_ptr<Attempt> &a, Decoder &d);
  bool openCodec(const std::shared_ptr<Attempt> &a, Decoder &d);
  bool claimPlay(const Attempt &a);
  void decodeToQueue(const std::shared_ptr<Attempt> &a, Decoder &d);
  // The first frame decides the output: its rate, mono as mono, anything else as stereo; false
  // when the frame tells no rate or channels.
  bool adoptOutputFormat(Decoder &d);
  // Queues one decoded packet's interleaved samples; false when decoding should end.
  bool createPacketData_withLength(const int16_t *samples, size_t bytes);
  bool setAudioQueue();
  void fillBuffer(AudioQueue &queue, AudioQueueBuffer *buffer, uint32_t frames);
  void handleUnknownError();
  // Takes the output queue away and empties the PCM queue; false when the queue would not stop
  // or go.
  bool tearDownQueue();
  void reportError(int error, const std::optional<std::string> &message);
  // An attempt failed: reports it unless another attempt (running, claimed or still to come)
  // decides the play.
  void attemptFailed(const std::shared_ptr<Attempt> &a, bool beforeRetry,
                     const std::optional<std::string> &message);
  bool otherAttemptAliveLocked(const Attempt *self) const;
  bool claimedByOther(const Attempt &a) const;
  void attemptEnded(const std::shared_ptr<Attempt> &a);
  // Waits up to `seconds`, returning early when stopped, broken off or `until` holds.
  void stopAwareSleep(double seconds, bool untilEnoughSamples);
  size_t queuedSampleCount() const;
  static std::string currentInternetState();
  static int interruptCallback(void *opaque);

  // The audio record: the output queue, its buffers and format, and the PCM queue.
  struct AQCallbackStruct {
    Ref<AudioQueue> queue;
    uint32_t frameCount = 0;
    AudioQueueBuffer *mBuffers[kNumberOfBuffers] = {};
    AudioFormat mDataFormat;
    std::deque<int16_t> bufferQueue;
  };

  mutable std::mutex fieldsMutex_; // strings, attempt slots and the failure decision
  std::string strURL_;
  AQCallbackStruct aqc_;
  std::atomic<unsigned> rootIndex_{0};
  std::shared_ptr<Attempt> mmsh_InternalThread_, mmst_InternalThread_, http_InternalThread_;
  std::atomic<bool> isPlaying_{false};
  std::atomic<uint64_t> framesPlayed_{0};
  std::atomic<bool> callStopMethodOn_{false};
  std::atomic<int> mmsState_{kMMSStateNew};
  std::atomic<int> errorState_{kMMSErrorNone};
  std::string currentNetworkState_;
  Weak<MMSStreamerDelegate> mmsDelegate_;
  std::atomic<bool> completedQueueSetting_{false};
  std::atomic<unsigned> limtedHandleErrorCnt_{0};
  std::atomic<unsigned> limtedPacketErrorCnt_{0};

  std::atomic<uint64_t> claimedBy_{0}; // id of the attempt that decodes into the PCM queue
  uint64_t nextAttemptId_ = 1;
  bool retryPending_ = false; // under fieldsMutex_
  std::atomic<bool> stateThreeDelivered_{false};
  std::atomic<bool> failureReported_{false};
  std::atomic<int> sourceChannels_{0};
  std::atomic<int> activeThreads_{0};
  std::atomic<bool> held_{false};
  std::mutex sleepMutex_;
  std::condition_variable sleepCV_;
};

// The audio queue's output callback: hands the played buffer to the streamer given as user data.
void mmsQueueOutputCallback(void *userData, AudioQueue &queue, AudioQueueBuffer *buffer);
