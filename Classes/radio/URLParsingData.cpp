/*
 * Runs one fetch as at most two connections that share one buffer, receivedData_. The connection's
 * handlers fill the buffer, and its end leads through connectionFinished and doParsingURL to
 * decodeText, or through connectionFailed. Either path starts the desktop attempt while
 * isSafariModeOn_ is still false and otherwise ends in reply. replied_ closes the fetch after a
 * reply or a cancel and is not set back, so an object serves a single fetch.
 * initWithURL_parseMode_withDelegate has to come before a request is made.
 */
#include "Classes/radio/URLParsingData.h"

#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/net/URLConnection.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

const char *const URLParsingData::kPhoneUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) Version/5.1 "
    "Mobile/9A334 Safari/7534.48.3";
const char *const URLParsingData::kDesktopUserAgent =
    "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_7; en-us) AppleWebKit/533.4 (KHTML, like Gecko) Version/4.1 "
    "Safari/533.4";

std::optional<std::string> URLParsingData::stringWithEUCKRData(const Data &data) {
  if (data.empty())
    return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UConverter *conv = ucnv_open("EUC-KR", &status);
  if (U_FAILURE(status) || !conv)
    return std::nullopt;
  // Invalid or unmapped bytes stop the conversion: such bytes are not EUC-KR text.
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // An EUC-KR character of one or two bytes becomes one UTF-16 unit, so this is ample: 4 bytes get
  // room for 9 units, the closing zero included.
  std::vector<UChar> wide(data.size() * 2 + 1);
  int32_t n = ucnv_toUChars(conv, wide.data(), int32_t(wide.size()), reinterpret_cast<const char *>(data.data()),
                            int32_t(data.size()), &status);
  // Closed before the status is checked, so that the converter is released on the failure path
  // too.
  ucnv_close(conv);
  if (U_FAILURE(status))
    return std::nullopt;
  // A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair needs 4 for its two units.
  // With n = 2 the buffer holds 7 bytes, one of them for the closing zero.
  std::string out(size_t(n) * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode s2 = U_ZERO_ERROR;
  u_strToUTF8(out.data(), int32_t(out.size()), &length, wide.data(), n, &s2);
  if (U_FAILURE(s2))
    return std::nullopt;
  out.resize(size_t(length));
  return out;
}

std::optional<std::string> URLParsingData::decodeText(const Data &data) {
  std::string_view bytes(reinterpret_cast<const char *>(data.data()), data.size());
  // UTF-8 is tried first because its byte rules are strict and Korean EUC-KR text seldom meets
  // them. The bytes B0 A1, for example, start with a UTF-8 continuation byte, so they go on to the
  // EUC-KR reading. Empty data goes there as well and comes back as nothing.
  if (!data.empty() && strIsValidUTF8(bytes))
    return std::string(bytes);
  return stringWithEUCKRData(data);
}

void URLParsingData::initWithURL_parseMode_withDelegate(const std::string &url, const std::string &mode,
                                                        const Weak<URLParsingDataDelegate> &delegate) {
  strRequestURL_ = url;
  strMode_ = mode;
  urlDelegate_ = delegate;
}

URLParsingData::~URLParsingData() {
  if (urlConnection_)
    urlConnection_->cancel();
}

void URLParsingData::makeUpiPhoneRequest() { startRequest(kPhoneUserAgent); }

void URLParsingData::makeUpSafariRequest() {
  // Set before the request starts, so that a failure of this attempt ends in a reply and not in
  // another retry.
  isSafariModeOn_ = true;
  if (urlConnection_)
    urlConnection_->cancel();
  urlConnection_.reset();
  receivedData_.reset();
  startRequest(kDesktopUserAgent);
}

void URLParsingData::startRequest(const std::string &userAgent) {
  URLRequest request(strRequestURL_, kTimeout);
  request.setValue_forHTTPHeaderField(userAgent, "User-Agent");
  request.setMaxBodyBytes(kMaxPlaylistBytes);
  // The handlers live in the connection that this object owns; a strong reference in them would
  // keep both alive in a cycle.
  Weak<URLParsingData> weak = self<URLParsingData>();
  URLConnection::Handlers h;
  h.response = [weak](const URLResponse &) {
    // The status is not looked at: an error page's body is read like a playlist.
    if (auto me = weak.lock())
      me->receivedData_ = Data();
  };
  h.data = [weak](const Data &chunk) {
    if (auto me = weak.lock()) {
      if (!me->receivedData_)
        me->receivedData_ = Data();
      me->receivedData_->insert(me->receivedData_->end(), chunk.begin(), chunk.end());
    }
  };
  h.finished = [weak] {
    if (auto me = weak.lock())
      me->connectionFinished();
  };
  h.failed = [weak](const URLError &) {
    if (auto me = weak.lock())
      me->connectionFailed();
  };
  urlConnection_ = URLConnection::connectionWithRequest(request, std::move(h));
  // The buffer is emptied after the connection is made, so the handlers must not deliver data
  // before connectionWithRequest returns.
  receivedData_ = Data();
  Application::shared().setNetworkActivityIndicatorVisible(true);
}

void URLParsingData::cancel() {
  replied_ = true; // no reply follows a cancel
  if (urlConnection_)
    urlConnection_->cancel();
  urlConnection_.reset();
  receivedData_.reset();
}

void URLParsingData::connectionFailed() {
  if (replied_)
    return;
  urlConnection_.reset();
  receivedData_.reset();
  // Switched off before the retry, whose startRequest switches it on again; in the other order the
  // second attempt would run without the indicator.
  Application::shared().setNetworkActivityIndicatorVisible(false);
  if (!isSafariModeOn_)
    makeUpSafariRequest();
  else
    reply(false, std::nullopt);
}

void URLParsingData::connectionFinished() {
  if (replied_)
    return;
  Application::shared().setNetworkActivityIndicatorVisible(false);
  doParsingURL();
}

void URLParsingData::doParsingURL() {
  std::optional<std::string> text;
  if (receivedData_)
    text = decodeText(*receivedData_);
  // Bytes that are neither UTF-8 nor EUC-KR give no text, so they lead to the desktop attempt just
  // as an empty body does.
  if (!text || text->empty()) {
    if (!isSafariModeOn_)
      makeUpSafariRequest();
    else
      reply(false, std::nullopt);
    return;
  }
  reply(true, text);
}

void URLParsingData::reply(bool completed, const std::optional<std::string> &text) {
  if (replied_)
    return;
  // Set before the delegate is called, so that nothing it does from inside the call can cause a
  // second reply.
  replied_ = true;
  urlConnection_.reset();
  // Keeps this object alive if the delegate drops its own reference during the call.
  Ref<URLParsingData> keep = self<URLParsingData>();
  if (auto d = urlDelegate_.lock())
    d->URLParsingData_isCompleted_parseMode_urlDataText(keep, completed, strMode_, completed ? text : std::nullopt);
}
