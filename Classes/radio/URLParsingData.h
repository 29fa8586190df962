// One playlist fetch: a GET of a playlist address with a 10 s time-out, tried with a phone's
// User-Agent and, after a connection failure or an empty body, once more with a desktop's; the
// body is read as UTF-8, else as EUC-KR, and handed back to the delegate once.
//
// Playlist bodies are small: a reply longer than kMaxPlaylistBytes (a "playlist" that is really
// an endless stream) fails like a broken connection.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <optional>
#include <string>

class URLConnection;
class URLParsingData;

class URLParsingDataDelegate {
public:
  virtual ~URLParsingDataDelegate() = default;
  // Sent exactly once per fetch unless it is cancelled; text is nothing on failure.
  virtual void URLParsingData_isCompleted_parseMode_urlDataText(const Ref<URLParsingData> &parser, bool completed,
                                                               const std::string &mode,
                                                               const std::optional<std::string> &text) = 0;
};

class URLParsingData : public Object {
public:
  static constexpr double kTimeout = 10.0;
  static constexpr uint64_t kMaxPlaylistBytes = 256 * 1024;
  static const char *const kPhoneUserAgent;
  static const char *const kDesktopUserAgent;

  void initWithURL_parseMode_withDelegate(const std::string &url, const std::string &mode,
                                          const Weak<URLParsingDataDelegate> &delegate);
  ~URLParsingData() override;

  void makeUpiPhoneRequest();
  void makeUpSafariRequest();
  void startRequest(const std::string &userAgent);
  void cancel();

  const std::string &strRequestURL() const { return strRequestURL_; }
  const std::string &strMode() const { return strMode_; }
  bool isSafariModeOn() const { return isSafariModeOn_; }

  // Text of EUC-KR bytes as UTF-8; nothing when they are not valid EUC-KR (or are empty).
  static std::optional<std::string> stringWithEUCKRData(const Data &data);
  // UTF-8 text, else EUC-KR text, else nothing.
  static std::optional<std::string> decodeText(const Data &data);

private:
  void connectionFailed();
  void connectionFinished();
  void doParsingURL();
  void reply(bool completed, const std::optional<std::string> &text);

  std::string strRequestURL_;
  std::string strMode_;
  Weak<URLParsingDataDelegate> urlDelegate_;
  Ref<URLConnection> urlConnection_;
  std::optional<Data> receivedData_;
  bool isSafariModeOn_ = false;
  bool replied_ = false;
};
