/*
 * Plays a network stream by decoding it with FFmpeg on detached threads and feeding 16-bit samples
 * to an audio output queue. An MMS play tries mmsh first and mmst after a delay or a refusal; an
 * HTTP play opens its address as given. Attempts may overlap, and the first to open a decodable
 * stream claims the play while the others are interrupted. The decoder appends to aqc_.bufferQueue
 * and the output callback drains it, both under the global lock. A streamer serves one play,
 * because its stopped state is never left.
 */
#include "Classes/radio/MMSStreamer.h"

#include "Platform/audio/AudioQueue.h"
#include "Platform/audio/FFmpegLibraries.h"
#include "Platform/base/RunLoop.h"
#include "Platform/net/Reachability.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Only the protocols the streamer speaks (and those they stand on).
constexpr const char *kProtocolWhitelist = "http,https,tcp,tls,mmsh,mmst";
// An open or a read that makes no progress for this long is given up.
constexpr double kNetworkTimeout = 10.0;

// Guards the PCM queue and the output queue of every streamer. Recursive: the first buffer fills
// run inside the queue's set-up.
std::recursive_mutex &globalLock() {
  static std::recursive_mutex m;
  return m;
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string formatCode(const char *format, int code) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, code);
  return buf;
}

void initNetworkOnce(const FFmpegFunctions &ff) {
  // Two attempts can get here together from their own threads; the flag lets one initialise while
  // the other waits.
  static std::once_flag once;
  std::call_once(once, [&ff] { ff.avformat_network_init(); });
}

} // namespace

// Shared by the streamer's slot and the attempt's thread, so it outlives a slot that is cleared or
// reused. The owner pointer can be plain because that thread also holds a Ref to the streamer.
struct MMSStreamer::Attempt {
  MMSStreamer *owner = nullptr;
  Kind kind = Kind::http;
  uint64_t id = 0;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> done{false}; // no longer decides the play (failed, lost or ended)
  // Steady-clock seconds of the last progress, compared with the time-out in interruptCallback.
  std::atomic<double> lastActivity{0};
  void touch() { lastActivity.store(steadySeconds()); }
};

// What one attempt holds of FFmpeg; released in reverse order when the attempt ends.
struct MMSStreamer::Decoder {
  const FFmpegFunctions *ff = nullptr; // null until the libraries are there: nothing to free
  AVFormatContext *fmt = nullptr;
  AVCodecContext *ctx = nullptr;
  SwrContext *swr = nullptr;
  AVPacket *pkt = nullptr;
  AVFrame *frame = nullptr;
  // The layout, format and rate that the present converter was built for; convert compares each
  // frame with them.
  AVChannelLayout inLayout{};
  int inFormat = -1;
  int inRate = 0;
  // Zero until the first usable frame, which is how decodeToQueue knows that the output format is
  // still to be chosen.
  int outRate = 0;
  int outChannels = 0;

  ~Decoder() {
    if (!ff)
      return;
    // These calls accept null pointers, so an attempt that ended halfway through its set-up is
    // released by the same code.
    ff->av_frame_free(&frame);
    ff->av_packet_free(&pkt);
    ff->swr_free(&swr);
    ff->avcodec_free_context(&ctx);
    if (fmt)
      ff->avformat_close_input(&fmt);
    ff->av_channel_layout_uninit(&inLayout);
  }

  // Converts one decoded frame to interleaved signed 16-bit at the output rate and channels
  // (set from the first frame), rebuilding the converter when the input's layout changes.
  bool convert(const AVFrame *f, std::vector<int16_t> &out) {
    AVChannelLayout in{};
    // The frame's own channel count comes first; the codec context's serves when the frame names
    // none.
    int channels = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : ctx->ch_layout.nb_channels;
    if (channels <= 0)
      return false;
    // A frame may carry a channel count without saying which speakers are meant. The converter
    // needs a definite layout, so the default one for that count is used.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels <= 0)
      ff->av_channel_layout_default(&in, channels);
    else if (ff->av_channel_layout_copy(&in, &f->ch_layout) < 0)
      return false;
    // An unchanged input keeps its converter, and with it any samples the resampler still holds
    // from earlier frames.
    bool same = swr && inFormat == f->format && inRate == f->sample_rate &&
                ff->av_channel_layout_compare(&in, &inLayout) == 0;
    if (!same) {
      ff->swr_free(&swr);
      AVChannelLayout outLayout{};
      ff->av_channel_layout_default(&outLayout, outChannels);
      int r = ff->swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &in,
                                      AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
      ff->av_channel_layout_uninit(&outLayout);
      if (r < 0 || ff->swr_init(swr) < 0) {
        ff->swr_free(&swr);
        ff->av_channel_layout_uninit(&in);
        return false;
      }
      ff->av_channel_layout_uninit(&inLayout);
      // The layout's ownership moves to inLayout here, so the local one is not released on this
      // path.
      inLayout = in;
      inFormat = f->format;
      inRate = f->sample_rate;
    } else {
      ff->av_channel_layout_uninit(&in);
    }
    // An upper bound, held-back samples included; the vector is cut to the real count after the
    // conversion. With two channels, a bound of 1040 frames makes room for 2080 samples, and 1024
    // converted frames leave 2048.
    int max = ff->swr_get_out_samples(swr, f->nb_samples);
    if (max < 0)
      return false;
    out.resize(size_t(max) * size_t(outChannels));
    uint8_t *o = reinterpret_cast<uint8_t *>(out.data());
    int n = ff->swr_convert(swr, &o, max, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
    if (n < 0)
      return false;
    out.resize(size_t(n) * size_t(outChannels));
    return true;
  }
};

MMSStreamer::MMSStreamer() = default;

// Each attempt thread holds a Ref to the streamer, so none is still decoding when this runs. The
// output callback holds only a weak reference and finds nothing to call any more.
MMSStreamer::~MMSStreamer() {
  callStopMethodOn_.store(true);
  cancelMMSStreammerThread();
  tearDownQueue();
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  strURL_.clear();
  currentNetworkState_.clear();
  mmsDelegate_.reset();
}

// Clears the flags and counters of a play, but cannot revive a stopped streamer: setMmsState
// refuses to leave the stopped state.
void MMSStreamer::initWithStrURL(const std::string &url) {
  setStrURL(url);
  isPlaying_.store(false);
  callStopMethodOn_.store(false);
  completedQueueSetting_.store(false);
  errorState_.store(kMMSErrorNone);
  rootIndex_.store(0);
  limtedHandleErrorCnt_.store(0);
  limtedPacketErrorCnt_.store(0);
  setMmsState(kMMSStateNew);
}

void MMSStreamer::setMmsDelegate(const Weak<MMSStreamerDelegate> &delegate) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  mmsDelegate_ = delegate;
}

Ref<MMSStreamerDelegate> MMSStreamer::mmsDelegate() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  // The weak reference becomes a Ref under the mutex, and callers use it after the mutex is
  // released. The delegate thus stays alive through its call and may call back into the streamer.
  return mmsDelegate_.lock();
}

std::string MMSStreamer::strURL() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  return strURL_;
}

void MMSStreamer::setStrURL(const std::string &url) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  strURL_ = url;
}

std::string MMSStreamer::currentNetworkState() const {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  return currentNetworkState_;
}

void MMSStreamer::setCurrentNetworkState(const std::string &state) {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  currentNetworkState_ = state;
}

std::string MMSStreamer::currentInternetState() {
  return Reachability::statusName(
      Reachability::reachabilityForInternetConnection()->currentReachabilityStatus());
}

std::string MMSStreamer::changeMMSTAddress_withProtocal(const std::string &address,
                                                        const std::string &protocol) {
  std::string a = address;
  for (size_t p; (p = a.find("(null)")) != std::string::npos;)
    a.erase(p, 6);
  size_t sep = a.rfind("://");
  return protocol + (sep == std::string::npos ? a : a.substr(sep + 3));
}

// --- States -------------------------------------------------------------------------------

void MMSStreamer::setMmsState(int state) {
  // The loop tests the state again whenever another thread changed it in between, so a stop that
  // lands during the exchange is not overwritten.
  int cur = mmsState_.load();
  do {
    if (cur == kMMSStateStopped && state != kMMSStateStopped)
      return; // a stopped play stays stopped
  } while (!mmsState_.compare_exchange_weak(cur, state));
  if (RunLoop::isMainThread()) {
    changeMmsState(state);
    return;
  }
  // Asked again after the store: once a stop is under way, only the stopped state is still passed
  // to the main thread.
  if (state != kMMSStateStopped && callStopMethodOn_.load())
    return;
  Ref<MMSStreamer> self = this->self<MMSStreamer>();
  performOnMainThread([self, state] { self->changeMmsState(state); }, true);
}

void MMSStreamer::changeMmsState(int state) {
  // After a stop only the stop itself is told (once); a state a decode thread sent just before
  // the stop arrives here afterwards and is dropped.
  if (callStopMethodOn_.load()) {
    // exchange gives the former value, so the first stopped state passes and a repeated stop is
    // not told again.
    if (state != kMMSStateStopped || stateThreeDelivered_.exchange(true))
      return;
  }
  if (auto d = mmsDelegate())
    d->mmsStreamerChaneState(state);
}

// Both attempts of a play may fail, but failureReported_ lets one failure through. The stop is
// tested here and again on the main loop, because it can come while the report waits there.
void MMSStreamer::reportError(int error, const std::optional<std::string> &message) {
  if (callStopMethodOn_.load())
    return;
  if (error == kMMSErrorFailed && failureReported_.exchange(true))
    return;
  Ref<MMSStreamer> self = this->self<MMSStreamer>();
  RunLoop::main().post([self, error, message] {
    if (self->callStopMethodOn_.load())
      return;
    if (auto d = self->mmsDelegate())
      d->mmsStreamerErrorState_withMessage(error, message);
  });
}

// --- Starting and stopping ------------------------------------------------------------------

void MMSStreamer::startAttempt(Kind kind) {
  auto a = std::make_shared<Attempt>();
  a->owner = this;
  a->kind = kind;
  a->touch();
  {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    // An id must not be 0, which claimedBy_ uses for a play that nobody has claimed.
    a->id = nextAttemptId_++;
    std::shared_ptr<Attempt> &slot = kind == Kind::mmsh   ? mmsh_InternalThread_
                                     : kind == Kind::mmst ? mmst_InternalThread_
                                                          : http_InternalThread_;
    // The earlier attempt of this kind is told to end before its slot is taken; its thread keeps
    // its own pointer until it notices.
    if (slot)
      slot->cancelled.store(true);
    slot = a;
    // The retry has come: from now on the MMS-over-TCP attempt decides with the first one.
    if (kind == Kind::mmst)
      retryPending_ = false;
  }
  // Counted before the thread exists, so the decrement in attemptEnded cannot come first.
  ++activeThreads_;
  Ref<MMSStreamer> self = this->self<MMSStreamer>();
  const char *name = kind == Kind::mmsh ? "mmsh" : kind == Kind::mmst ? "mmst" : "http";
  detachNewThread(
      [self, a] {
        switch (a->kind) {
        case Kind::mmsh:
          self->mmshStartInternal(a);
          break;
        case Kind::mmst:
          self->mmstStartInternal(a);
          break;
        case Kind::http:
          self->httpStartInternal(a);
          break;
        }
        // Each return from an attempt leads here, so it no longer counts as alive even when it
        // ended without reporting.
        self->attemptEnded(a);
      },
      name, DetachedThreadEnd::NotWaited);
}

// Runs twice in a play. The first call finds the mmsh slot empty, starts that attempt and
// schedules itself; the second finds the slot filled and acts as the retry.
void MMSStreamer::startMMSStreamer() {
  if (callStopMethodOn_.load())
    return;
  setCurrentNetworkState(currentInternetState());
  bool first;
  {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    first = !mmsh_InternalThread_;
    // Set before the attempt starts, so that a refusal that comes at once already finds the retry
    // pending and stays unreported.
    if (first)
      retryPending_ = true;
  }
  if (first) {
    setMmsState(kMMSStateConnecting);
    startAttempt(Kind::mmsh);
    Ref<MMSStreamer> self = this->self<MMSStreamer>();
    RunLoop::main().performAfter(kTCPRetryDelay, self, "startMMSStreamer", [this] { startMMSStreamer(); });
    return;
  }
  // The retry: nothing to do when an attempt plays or the stream was reached but not decodable.
  if (isPlaying_.load() || errorState_.load() == kMMSErrorFailed) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    retryPending_ = false;
    return;
  }
  // The mmst attempt runs beside an mmsh one that may still be opening; neither is cancelled until
  // one of them claims the play.
  setMmsState(kMMSStateConnecting);
  startAttempt(Kind::mmst);
}

// No second protocol is scheduled here, so a failure is reported directly unless another attempt
// is still alive.
void MMSStreamer::startHTTPStreamer() {
  if (callStopMethodOn_.load())
    return;
  setCurrentNetworkState(currentInternetState());
  setMmsState(kMMSStateConnecting);
  startAttempt(Kind::http);
}

void MMSStreamer::stopStreamer() {
  // The flag goes up before anything is torn down: decode loops, sleepers and the output callback
  // then give up by themselves, and the disposal below does not have to wait out a full sleep.
  callStopMethodOn_.store(true);
  {
    // A thread may have tested its wake-up condition without sleeping yet. Taking the mutex waits
    // until it sleeps, so the notification is not lost.
    std::lock_guard<std::mutex> lock(sleepMutex_);
    sleepCV_.notify_all();
  }
  setMmsState(kMMSStateStopped);
  isPlaying_.store(false);
  completedQueueSetting_.store(false);
  rootIndex_.store(0);
  limtedHandleErrorCnt_.store(0);
  limtedPacketErrorCnt_.store(0);
  // The scheduled mmst retry goes as well, if it is still waiting.
  RunLoop::main().cancelPreviousPerformRequests(this);
  {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    retryPending_ = false;
  }
  if (!tearDownQueue()) {
    // Part of the stop itself, so told at once (on the calling thread).
    errorState_.store(kMMSErrorFailed);
    if (auto d = mmsDelegate())
      d->mmsStreamerErrorState_withMessage(kMMSErrorFailed, std::nullopt);
  }
  // The threads are not waited for; each one ends when it sees its cancelled flag or when FFmpeg
  // asks interruptCallback.
  cancelMMSStreammerThread();
}

void MMSStreamer::setHeld(bool held) {
  // Kept besides the volume, because the queue may not exist yet; setAudioQueue reads it when it
  // makes one. A held play goes on decoding and consuming samples, only silently.
  held_.store(held);
  Ref<AudioQueue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(globalLock());
    q = aqc_.queue;
  }
  // Outside the global lock, which the queue's callback takes.
  if (q)
    q->setVolume(held ? 0.0f : 1.0f);
}

void MMSStreamer::cancelMMSStreammerThread() {
  std::lock_guard<std::mutex> lock(fieldsMutex_);
  for (auto *slot : {&mmsh_InternalThread_, &mmst_InternalThread_, &http_InternalThread_}) {
    if (*slot)
      (*slot)->cancelled.store(true);
    slot->reset();
  }
}

bool MMSStreamer::tearDownQueue() {
  Ref<AudioQueue> q;
  {
    std::lock_guard<std::recursive_mutex> lock(globalLock());
    // The queue is moved out under the lock, so that of two threads tearing down together one
    // disposes of it and the other finds none, which counts as success. Waiting samples are
    // dropped with it.
    q = std::move(aqc_.queue);
    aqc_.queue.reset();
    std::fill(std::begin(aqc_.mBuffers), std::end(aqc_.mBuffers), nullptr);
    aqc_.bufferQueue.clear();
    aqc_.bufferQueue.shrink_to_fit();
  }
  if (!q)
    return true;
  // Outside the global lock: an immediate disposal waits for a running buffer fill, which takes
  // that lock.
  q->flush();
  AudioStatus stopped = q->stop(false);
  AudioStatus disposed = q->dispose(true);
  return stopped == AudioStatus::ok && disposed == AudioStatus::ok;
}

// --- Attempts -----------------------------------------------------------------------------

void MMSStreamer::mmshStartInternal(const std::shared_ptr<Attempt> &a) {
  mmsToWav(changeMMSTAddress_withProtocal(strURL(), "mmsh://"), a);
}

void MMSStreamer::mmstStartInternal(const std::shared_ptr<Attempt> &a) {
  mmsToWav(changeMMSTAddress_withProtocal(strURL(), "mmst://"), a);
}

void MMSStreamer::httpStartInternal(const std::shared_ptr<Attempt> &a) { mmsToWav(strURL(), a); }

bool MMSStreamer::claimedByOther(const Attempt &a) const {
  uint64_t c = claimedBy_.load();
  return c != 0 && c != a.id;
}

// The caller must hold fieldsMutex_, which guards the slots. A cancelled attempt still counts as
// alive until it is done.
bool MMSStreamer::otherAttemptAliveLocked(const Attempt *self) const {
  for (const auto *slot : {&mmsh_InternalThread_, &mmst_InternalThread_, &http_InternalThread_})
    if (*slot && slot->get() != self && !(*slot)->done.load())
      return true;
  return false;
}

// Decides whether a failure is final. If mmsh is refused while the retry is pending, nothing is
// reported and mmst starts at once. If mmst then fails too, no attempt is left and the failure is
// reported; while another attempt is still opening, it stays silent and leaves the decision to
// that one. With beforeRetry false the station was reached but its stream is unusable, so the
// coming retry does not hold the report back.
void MMSStreamer::attemptFailed(const std::shared_ptr<Attempt> &a, bool beforeRetry,
                                const std::optional<std::string> &message) {
  bool report, retryNow = false;
  {
    // One decision at a time, so that of two attempts failing together the second reports.
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    a->done.store(true);
    bool decides = !callStopMethodOn_.load() && !a->cancelled.load() && claimedBy_.load() == 0 &&
                   !otherAttemptAliveLocked(a.get());
    bool retryComes = beforeRetry && a->kind == Kind::mmsh && retryPending_;
    report = decides && !retryComes;
    // Refused over HTTP before the retry: MMS over TCP is tried at once instead of 5 s later.
    retryNow = decides && retryComes;
  }
  if (retryNow) {
    Ref<MMSStreamer> self = this->self<MMSStreamer>();
    RunLoop::main().post([self] {
      if (self->callStopMethodOn_.load())
        return;
      // The timer is cancelled before the direct call, or it would start a second mmst attempt
      // later.
      RunLoop::main().cancelPreviousPerformRequests(self.get(), "startMMSStreamer");
      self->startMMSStreamer();
    });
    return;
  }
  if (!report)
    return;
  int expected = kMMSErrorNone;
  // Only an empty error state is replaced, so a broken-off play keeps its own error.
  errorState_.compare_exchange_strong(expected, kMMSErrorFailed);
  reportError(kMMSErrorFailed, message);
}

void MMSStreamer::attemptEnded(const std::shared_ptr<Attempt> &a) {
  {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    a->done.store(true);
  }
  --activeThreads_;
}

// FFmpeg asks this while it blocks on the network, and a nonzero answer aborts the call. That is
// how a stop, a cancellation, a broken-off play or another attempt's claim reaches a thread stuck
// in an open or a read.
int MMSStreamer::interruptCallback(void *opaque) {
  auto *a = static_cast<Attempt *>(opaque);
  MMSStreamer *s = a->owner;
  if (s->callStopMethodOn_.load() || s->mmsState_.load() == kMMSStateStopped || a->cancelled.load())
    return 1;
  if (s->errorState_.load() == kMMSErrorBrokenOff || s->claimedByOther(*a))
    return 1;
  // With the last progress at 100.0 s, a call at 110.0 s still waits and one at 110.1 s is given
  // up.
  return steadySeconds() - a->lastActivity.load() > kNetworkTimeout ? 1 : 0;
}

void MMSStreamer::mmsToWav(const std::string &url, const std::shared_ptr<Attempt> &a) {
  Decoder d;
  d.ff = FFmpegLibraries::functions();
  if (!d.ff) {
    // Without FFmpeg no stream opens: the attempt fails as one whose station cannot be reached.
    attemptFailed(a, true, formatCode("av_open_input_file %d", AVERROR(ENOSYS)));
    return;
  }
  initNetworkOnce(*d.ff);
  // The claim comes last, so only a stream that can be decoded takes the play from the other
  // attempt. The open steps report their own failures, a lost claim is silent, and the decoder's
  // destructor frees what exists on each return.
  if (!openInput(url, a, d) || !openCodec(a, d) || !claimPlay(*a))
    return;
  d.pkt = d.ff->av_packet_alloc();
  d.frame = d.ff->av_frame_alloc();
  if (!d.pkt || !d.frame)
    return;
  decodeToQueue(a, d);
}

bool MMSStreamer::openInput(const std::string &url, const std::shared_ptr<Attempt> &a, Decoder &d) {
  a->touch();
  // Allocated by hand instead of by the open call, so that the interrupt callback is in place
  // while the connection is being made.
  d.fmt = d.ff->avformat_alloc_context();
  if (!d.fmt) {
    attemptFailed(a, true, formatCode("av_open_input_file %d", AVERROR(ENOMEM)));
    return false;
  }
  d.fmt->interrupt_callback.callback = &MMSStreamer::interruptCallback;
  d.fmt->interrupt_callback.opaque = a.get();
  AVDictionary *options = nullptr;
  d.ff->av_dict_set(&options, "protocol_whitelist", kProtocolWhitelist, 0);
  // This option counts in microseconds: 10 s becomes "10000000".
  d.ff->av_dict_set(&options, "rw_timeout", std::to_string(int64_t(kNetworkTimeout * 1e6)).c_str(), 0);
  int r = d.ff->avformat_open_input(&d.fmt, url.c_str(), nullptr, &options);
  d.ff->av_dict_free(&options);
  if (r < 0) {
    d.fmt = nullptr; // freed by the failed open
    attemptFailed(a, true, formatCode("av_open_input_file %d", r));
    return false;
  }
  // Another attempt plays already, or the play was stopped: close the input and end.
  return !(claimedByOther(*a) || isPlaying_.load() || callStopMethodOn_.load() || a->cancelled.load());
}

bool MMSStreamer::openCodec(const std::shared_ptr<Attempt> &a, Decoder &d) {
  const AVCodec *codec = nullptr;
  // Only the first stream is played; decodeToQueue drops the packets of the others.
  AVStream *stream = d.fmt->nb_streams > 0 ? d.fmt->streams[0] : nullptr;
  if (stream)
    codec = d.ff->avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    attemptFailed(a, false, std::nullopt);
    return false;
  }
  d.ctx = d.ff->avcodec_alloc_context3(codec);
  // A failed allocation is turned into an error code, so that all three steps share the report
  // below.
  int r = d.ctx ? d.ff->avcodec_parameters_to_context(d.ctx, stream->codecpar) : AVERROR(ENOMEM);
  if (r >= 0)
    r = d.ff->avcodec_open2(d.ctx, codec, nullptr);
  if (r < 0) {
    attemptFailed(a, false, formatCode("avcodec_open %d", r));
    return false;
  }
  return true;
}

bool MMSStreamer::claimPlay(const Attempt &a) {
  uint64_t unclaimed = 0;
  // The exchange from 0 succeeds for one attempt only; a later one gets false and ends without a
  // report.
  if (!claimedBy_.compare_exchange_strong(unclaimed, a.id))
    return false;
  if (callStopMethodOn_.load())
    return false;
  isPlaying_.store(true);
  rootIndex_.store(0);
  return true;
}

// Fixes the output format from the first usable frame. The device format has two channels in each
// case, while outChannels stays 1 for mono so that each sample is queued once and doubled in
// fillBuffer. Six channels at 44100 Hz give outChannels 2 and are mixed down by the converter.
bool MMSStreamer::adoptOutputFormat(Decoder &d) {
  int channels =
      d.frame->ch_layout.nb_channels > 0 ? d.frame->ch_layout.nb_channels : d.ctx->ch_layout.nb_channels;
  if (d.frame->sample_rate <= 0 || channels <= 0)
    return false;
  d.outRate = d.frame->sample_rate;
  d.outChannels = channels == 1 ? 1 : 2;
  {
    std::lock_guard<std::recursive_mutex> lock(globalLock());
    aqc_.mDataFormat = AudioFormat::pcm16(double(d.outRate), 2);
  }
  sourceChannels_.store(d.outChannels);
  completedQueueSetting_.store(true);
  return true;
}

// Gathers the converted frames of each packet in one buffer and hands them on when the next frame
// would not fit and when the packet is used up. Nothing waits for the following packet.
void MMSStreamer::decodeToQueue(const std::shared_ptr<Attempt> &a, Decoder &d) {
  std::vector<uint8_t> buffer(kDecodeBufferBytes);
  std::vector<int16_t> converted;
  size_t filled = 0;
  bool keepGoing = true;
  auto handOn = [&](const int16_t *samples, size_t bytes) {
    // An empty hand-over is skipped, since it would count as one of the packets before playing. A
    // refusal ends both loops below.
    if (bytes && !createPacketData_withLength(samples, bytes))
      keepGoing = false;
  };

  while (keepGoing && mmsState_.load() != kMMSStateStopped && !callStopMethodOn_.load() &&
         !a->cancelled.load() && errorState_.load() != kMMSErrorBrokenOff) {
    a->touch(); // the read's time-out counts from here, not from the wait for room before it
    int r = d.ff->av_read_frame(d.fmt, d.pkt);
    if (r == AVERROR(EAGAIN)) {
      // A short pause instead of a busy loop; a stop cuts it short.
      stopAwareSleep(0.01, false);
      continue;
    }
    if (r < 0)
      break; // the input ended, failed or was interrupted
    a->touch();
    if (d.pkt->stream_index != 0) {
      d.ff->av_packet_unref(d.pkt);
      continue;
    }
    bool failed = false;
    int sent = d.ff->avcodec_send_packet(d.ctx, d.pkt);
    d.ff->av_packet_unref(d.pkt);
    // These two codes do not mean that the packet is bad, so they are not counted as rejections.
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
      failed = true;
    while (!failed && keepGoing) {
      int got = d.ff->avcodec_receive_frame(d.ctx, d.frame);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
        break;
      if (got < 0) {
        failed = true;
        break;
      }
      // Later frames are converted to the format chosen here, even if their own rate or layout
      // changes. A frame without a rate or channels is passed over until one has both.
      if (d.outRate == 0 && !adoptOutputFormat(d)) {
        d.ff->av_frame_unref(d.frame);
        continue;
      }
      bool ok = d.convert(d.frame, converted);
      d.ff->av_frame_unref(d.frame);
      if (!ok) {
        failed = true;
        break;
      }
      size_t bytes = converted.size() * sizeof(int16_t);
      // 1024 stereo frames take 4096 bytes; when those do not fit behind what is gathered, the
      // gathered bytes go first. The order is thus kept even for a frame larger than the whole
      // buffer, which is handed on directly.
      if (filled + bytes > buffer.size()) {
        handOn(reinterpret_cast<const int16_t *>(buffer.data()), filled);
        filled = 0;
      }
      if (bytes > buffer.size()) {
        handOn(converted.data(), bytes);
      } else {
        std::memcpy(buffer.data() + filled, converted.data(), bytes);
        filled += bytes;
      }
    }
    // A packet that gave samples counts as good even if one of its later frames failed.
    if (filled) {
      handOn(reinterpret_cast<const int16_t *>(buffer.data()), filled);
      filled = 0;
    } else if (failed) {
      // A rejected packet; after the limit, the next one ends decoding.
      if (limtedPacketErrorCnt_.load() >= kRejectedPacketLimit)
        break;
      ++limtedPacketErrorCnt_;
    }
  }
  // An input that merely ends is not reported here. The output callback notices the starved queue
  // and breaks the play off once its own limit is reached.
  if (limtedPacketErrorCnt_.load() >= kRejectedPacketLimit && !callStopMethodOn_.load())
    handleUnknownError();
}

// --- PCM queue and output -----------------------------------------------------------------

size_t MMSStreamer::queuedSampleCount() const {
  // Counts single samples, so a stereo frame counts twice. The lock is recursive, which lets a
  // thread that already holds it call this.
  std::lock_guard<std::recursive_mutex> lock(globalLock());
  return aqc_.bufferQueue.size();
}

void MMSStreamer::stopAwareSleep(double seconds, bool untilEnoughSamples) {
  std::unique_lock<std::mutex> lock(sleepMutex_);
  // The condition takes the global lock while sleepMutex_ is held. Taking the two in the opposite
  // order elsewhere could deadlock, so code that changes samples must release the global lock
  // before it notifies.
  sleepCV_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
    if (callStopMethodOn_.load() || errorState_.load() == kMMSErrorBrokenOff)
      return true;
    return untilEnoughSamples && queuedSampleCount() >= size_t(kFramesPerBuffer) * 2;
  });
}

// Takes one packet of samples and moves the play through its states by counting packets in
// rootIndex_. For N = kPacketsBeforePlaying, packets 0 to N-1 announce buffering, packet N-1 first
// builds the output from what the earlier ones queued, and packet N announces playing. The count
// stops at N. False tells the decoder to end.
bool MMSStreamer::createPacketData_withLength(const int16_t *samples, size_t bytes) {
  if (callStopMethodOn_.load())
    return false;
  const unsigned index = rootIndex_.load();
  if (index < kPacketsBeforePlaying)
    setMmsState(kMMSStateBuffering);
  if (index == kPacketsBeforePlaying - 1 && !setAudioQueue()) {
    // No output: say so instead of playing silently.
    tearDownQueue();
    int expected = kMMSErrorNone;
    errorState_.compare_exchange_strong(expected, kMMSErrorFailed);
    reportError(kMMSErrorFailed, std::nullopt);
    return false;
  }
  if (mmsState_.load() != kMMSStatePlaying && index == kPacketsBeforePlaying)
    setMmsState(kMMSStatePlaying);
  // Holds the decoder back while the output has enough to play, so a fast stream does not fill the
  // memory. The limit is tested before the insertion, so the queue can exceed it by one packet.
  while (queuedSampleCount() > kPCMQueueLimit) {
    if (mmsState_.load() == kMMSStateStopped || callStopMethodOn_.load())
      return false;
    if (errorState_.load() == kMMSErrorBrokenOff)
      return false;
    stopAwareSleep(1.0, false);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(globalLock());
    // Tested again under the lock. A stop raises its flag before tearDownQueue empties the samples
    // under this same lock, so none can be added to a queue that a stop has already emptied.
    if (callStopMethodOn_.load())
      return false;
    aqc_.bufferQueue.insert(aqc_.bufferQueue.end(), samples, samples + bytes / 2);
  }
  {
    // Wakes an output callback that is waiting for enough samples.
    std::lock_guard<std::mutex> lock(sleepMutex_);
    sleepCV_.notify_all();
  }
  // Samples came: the count of rejected packets and of starved buffers starts again.
  limtedPacketErrorCnt_.store(0);
  limtedHandleErrorCnt_.store(0);
  if (index < kPacketsBeforePlaying)
    rootIndex_.store(index + 1);
  return errorState_.load() != kMMSErrorBrokenOff;
}

bool MMSStreamer::setAudioQueue() {
  std::lock_guard<std::recursive_mutex> lock(globalLock());
  if (callStopMethodOn_.load())
    return false;
  // The streamer owns the queue and the queue its callback, so a strong reference here would keep
  // both alive for good.
  Weak<MMSStreamer> weak = self<MMSStreamer>();
  AudioStatus status = AudioStatus::ok;
  Ref<AudioQueue> q = AudioQueue::newOutput(
      aqc_.mDataFormat,
      [weak](AudioQueue &queue, AudioQueueBuffer *buffer) {
        if (Ref<MMSStreamer> s = weak.lock())
          mmsQueueOutputCallback(s.get(), queue, buffer);
      },
      &status);
  if (!q)
    return false;
  if (held_.load())
    q->setVolume(0.0f);
  // Stored before its buffers are made, so that the caller's tearDownQueue also disposes of a
  // queue whose set-up fails below.
  aqc_.queue = q;
  aqc_.frameCount = kFramesPerBuffer;

  // The first fills run here on the decode thread, which is the only producer: waiting for
  // samples would only stall it. What the first packets gave goes into the last buffers; the
  // buffers it cannot fill go first, silent, so the sound starts without a gap.
  const size_t channels = size_t(std::max(1, sourceChannels_.load()));
  // Suppose there were four buffers of 1000 frames and 2300 frames waiting: audioBuffers is 3,
  // silentBuffers 1 and firstFrames 300. The output then gets one silent buffer, followed by 300,
  // 1000 and 1000 frames.
  const size_t frames = aqc_.bufferQueue.size() / channels;
  const size_t audioBuffers =
      std::min<size_t>(kNumberOfBuffers, (frames + kFramesPerBuffer - 1) / kFramesPerBuffer);
  const size_t silentBuffers = kNumberOfBuffers - audioBuffers;
  const size_t firstFrames =
      audioBuffers ? std::min<size_t>(kFramesPerBuffer, frames - (audioBuffers - 1) * kFramesPerBuffer) : 0;
  for (int i = 0; i < kNumberOfBuffers; ++i) {
    AudioQueueBuffer *b = nullptr;
    if (q->allocateBuffer(aqc_.frameCount * aqc_.mDataFormat.bytesPerFrame, &b) != AudioStatus::ok || !b)
      return false;
    aqc_.mBuffers[i] = b;
    if (size_t(i) < silentBuffers) {
      std::memset(b->audioData, 0, b->audioDataBytesCapacity);
      // Four bytes a frame: two channels of 16 bits.
      b->audioDataByteSize = aqc_.frameCount * 4;
      q->enqueueBuffer(b);
    } else {
      fillBuffer(*q, b, uint32_t(size_t(i) == silentBuffers ? firstFrames : kFramesPerBuffer));
    }
  }
  return q->start() == AudioStatus::ok;
}

void MMSStreamer::fillBuffer(AudioQueue &queue, AudioQueueBuffer *buffer, uint32_t frames) {
  // The buffer's capacity is the upper limit, at four bytes a stereo frame.
  frames = std::min(frames, buffer->audioDataBytesCapacity / 4);
  auto *out = static_cast<int16_t *>(buffer->audioData);
  const bool stereo = sourceChannels_.load() == 2;
  {
    std::lock_guard<std::recursive_mutex> lock(globalLock());
    auto &pcm = aqc_.bufferQueue;
    // Only frames with real samples count as played. With 600 mono samples for 1000 frames, 600
    // are counted and the remaining 400 are written as silence.
    framesPlayed_ += std::min<uint64_t>(frames, pcm.size() / (stereo ? 2 : 1));
    auto take = [&pcm]() -> int16_t {
      if (pcm.empty())
        return 0;
      int16_t v = pcm.front();
      pcm.pop_front();
      return v;
    };
    for (uint32_t i = 0; i < frames; ++i) {
      int16_t left = take();
      int16_t right = stereo ? take() : left;
      out[2 * i] = left;
      out[2 * i + 1] = right;
    }
  }
  buffer->audioDataByteSize = frames * 4;
  // Enqueued even when it holds only silence, because the output asks again only for buffers it
  // has played.
  queue.enqueueBuffer(buffer);
}

// Refills a buffer that the output has finished with. A buffer that is not enqueued again drops
// out of the cycle, which is how the callback ends after a stop or a break.
void MMSStreamer::handleBufferCallBack_withBufferQueue(AudioQueue &queue, AudioQueueBuffer *buffer) {
  if (callStopMethodOn_.load() || errorState_.load() == kMMSErrorBrokenOff)
    return;
  uint32_t frameCount;
  {
    std::lock_guard<std::recursive_mutex> lock(globalLock());
    frameCount = aqc_.frameCount;
  }
  // Too few samples for a full stereo buffer. An empty queue after a change of network breaks the
  // play off at once; otherwise the callback waits up to a second and plays what there is.
  // createPacketData_withLength clears the count whenever samples arrive.
  if (queuedSampleCount() < size_t(frameCount) * 2) {
    bool networkChanged = currentInternetState() != currentNetworkState();
    if ((networkChanged && queuedSampleCount() == 0) || limtedHandleErrorCnt_.load() >= kStarvedBufferLimit) {
      handleUnknownError();
      return;
    }
    ++limtedHandleErrorCnt_;
    stopAwareSleep(1.0, true);
    if (callStopMethodOn_.load() || errorState_.load() == kMMSErrorBrokenOff)
      return;
  }
  fillBuffer(queue, buffer, frameCount);
}

void mmsQueueOutputCallback(void *userData, AudioQueue &queue, AudioQueueBuffer *buffer) {
  static_cast<MMSStreamer *>(userData)->handleBufferCallBack_withBufferQueue(queue, buffer);
}

// Breaks the play off once, though the decoder and the output callback may both come here: the
// exchange lets the first through and the second returns. The error is set before the
// notification, so that woken sleepers see it and leave. A failure noted earlier is replaced.
void MMSStreamer::handleUnknownError() {
  int cur = errorState_.load();
  do {
    if (cur == kMMSErrorBrokenOff)
      return;
  } while (!errorState_.compare_exchange_weak(cur, kMMSErrorBrokenOff));
  {
    std::lock_guard<std::mutex> lock(sleepMutex_);
    sleepCV_.notify_all();
  }
  tearDownQueue();
  reportError(kMMSErrorBrokenOff, std::nullopt);
}

AudioFormat MMSStreamer::dataFormat() const {
  std::lock_guard<std::recursive_mutex> lock(globalLock());
  return aqc_.mDataFormat;
}

bool MMSStreamer::hasAudioQueue() const {
  std::lock_guard<std::recursive_mutex> lock(globalLock());
  // False again after a stop or a break, when tearDownQueue has taken the queue away.
  return aqc_.queue != nullptr;
}
