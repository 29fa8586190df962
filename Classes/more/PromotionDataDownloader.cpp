/*
 * Fetches one URL and hands the outcome to a completion callback. start wires four handlers to a
 * new connection: the response notes the status and empties the buffer, each data piece is
 * appended to it, and finished or failed leads to complete. The callbacks are looked up when an
 * event comes in, so they should be set before start. Every step works on one buffer and one
 * connection, so an object carries one request at a time.
 */
#include "Classes/more/PromotionDataDownloader.h"

#include "Platform/base/StringUtil.h"
#include "Platform/base/Log.h"
#include "Platform/net/URLConnection.h"

PromotionDataDownloader::~PromotionDataDownloader() {
  if (urlConnection_)
    urlConnection_->cancel();
}

void PromotionDataDownloader::setCallbackTarget_action(const Ref<Object> &target, Completion action) {
  callbackTarget_ = target;
  callbackAction_ = std::move(action);
}

void PromotionDataDownloader::setProgressCallBackTarget_withAction(const Ref<Object> &target,
                                                                   Progress action) {
  progressTarget_ = target;
  progressAction_ = std::move(action);
}

void PromotionDataDownloader::start() {
  URLRequest request(urlToRequest_, kTimeout);
  request.setMaxBodyBytes(kMaxReplyBytes);
  // The connection belongs to this object and keeps the handlers. A counted reference in them
  // would form a ring, and the destructor that cancels the request would not run.
  Weak<PromotionDataDownloader> weak = self<PromotionDataDownloader>();
  URLConnection::Handlers h;
  h.response = [weak](const URLResponse &r) {
    if (auto me = weak.lock()) {
      me->status_ = r.statusCode;
      me->dataTotalSize_ = long(r.expectedContentLength);
      // Bytes gathered under an earlier response are dropped, so the buffer holds only the body of
      // the latest one.
      me->receivedData_.clear();
    }
  };
  h.data = [weak](const Data &d) {
    auto me = weak.lock();
    if (!me)
      return;
    if (me->progressAction_ && !me->progressTarget_.expired())
      me->progressAction_(strFormat("%f", double(me->receivedData_.size())),
                          strFormat("%f", double(me->dataTotalSize_)));
    me->receivedData_.insert(me->receivedData_.end(), d.begin(), d.end());
  };
  h.finished = [weak] {
    auto me = weak.lock();
    if (!me)
      return;
    // Only 200 to 299 passes: a 404 arrives here as a finished transfer, yet it is reported as a
    // failure without its body.
    if (me->status_ < 200 || me->status_ >= 300) {
      Log::line(strFormat("Connection failed! Error - HTTP %d", me->status_));
      return me->complete(false, Value());
    }
    me->complete(true, Value(me->receivedData_));
  };
  h.failed = [weak](const URLError &e) {
    if (auto me = weak.lock()) {
      Log::line(strFormat("Connection failed! Error - %@", e.description));
      me->complete(false, Value());
    }
  };
  receivedData_.clear();
  urlConnection_ = URLConnection::connectionWithRequest(request, std::move(h));
  if (!urlConnection_)
    Log::line("Could not connect.");
}

// The callback may release the last outside reference, so keep holds the object until the end. The
// connection is cleared before the callback runs; cleared afterwards, it would take away a request
// that the callback had just started.
void PromotionDataDownloader::complete(bool ok, const Value &data) {
  Ref<PromotionDataDownloader> keep = self<PromotionDataDownloader>();
  receivedData_.clear();
  urlConnection_.reset();
  if (callbackAction_ && !callbackTarget_.expired())
    callbackAction_(Value(ok), data);
}

// The callbacks go first, so nothing that the connection still delivers while stopping reaches the
// owner. A cancelled request gets no completion call, not even a failed one.
void PromotionDataDownloader::cancel() {
  callbackAction_ = nullptr;
  progressAction_ = nullptr;
  callbackTarget_.reset();
  progressTarget_.reset();
  if (urlConnection_)
    urlConnection_->cancel();
  urlConnection_.reset();
}
