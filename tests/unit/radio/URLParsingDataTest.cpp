// The playlist fetch (User-Agents, second try, encodings, size bound) against the fixture HTTP
// server.
#include "Classes/radio/URLParsingData.h"
#include "Classes/radio/RadioPlayer.h"
#include "HttpFixture.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

namespace {

using Opt = std::optional<std::string>;

class Reply : public URLParsingDataDelegate {
public:
  void URLParsingData_isCompleted_parseMode_urlDataText(const Ref<URLParsingData> &, bool ok,
                                                        const std::string &mode,
                                                        const std::optional<std::string> &text) override {
    ++count;
    completed = ok;
    this->mode = mode;
    this->text = text;
  }
  int count = 0;
  bool completed = false;
  std::string mode;
  std::optional<std::string> text;
};

class URLParsingDataTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    RunLoop::main().resetForTesting();
    Clock::useSystem();
    ASSERT_TRUE(http.start());
  }
  Ref<URLParsingData> fetch(const std::string &path, const Ref<Reply> &reply) {
    auto f = make<URLParsingData>();
    f->initWithURL_parseMode_withDelegate(http.url(path), "pls", reply);
    f->makeUpiPhoneRequest();
    RunLoop::main().runUntilCondition([&] { return reply->count > 0; }, 60);
    drainMainLoop(); // a second reply already on its way would have come
    return f;
  }
  // Runs what the connections' threads handed to the main run loop so far: posts run in the
  // order they came, so once one posted now has run, so has every one before it.
  static void drainMainLoop() {
    bool drained = false;
    RunLoop::main().post([&] { drained = true; });
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return drained; }, 60));
  }
  HttpFixture http;
};

TEST_F(URLParsingDataTest, AnEmptyBodyIsTriedOnceMoreAsADesktop) {
  http.on("GET", "/empty.pls", [](const HttpRequestInfo &, HttpReply &r) { r.body = ""; });
  http.on("GET", "/second.pls", [](const HttpRequestInfo &q, HttpReply &r) {
    r.body =
        q.header("User-Agent") == URLParsingData::kDesktopUserAgent ? "[playlist]\nFile1=http://desk/\n" : "";
  });
  auto reply = make<Reply>();
  auto f = fetch("/empty.pls", reply);
  EXPECT_EQ(reply->count, 1);
  EXPECT_FALSE(reply->completed);
  EXPECT_EQ(http.requestCount(), 2u);
  auto reqs = http.requests();
  EXPECT_EQ(reqs[0].header("User-Agent"), URLParsingData::kPhoneUserAgent);
  EXPECT_EQ(reqs[1].header("User-Agent"), URLParsingData::kDesktopUserAgent);

  auto second = make<Reply>();
  fetch("/second.pls", second);
  EXPECT_TRUE(second->completed);
  EXPECT_EQ(second->mode, "pls");
  EXPECT_EQ(RadioPlayer::plsEntry(second->text), Opt("http://desk/"));
}

TEST_F(URLParsingDataTest, BodiesAreUTF8ElseEUCKRAndErrorPagesAreReadToo) {
  http.on("GET", "/korean.m3u", [](const HttpRequestInfo &, HttpReply &r) {
    r.body = "#EXTINF:-1,\xC7\xD1\xB1\xB9\nhttp://kr/stream\n";
  });
  http.on("GET", "/missing.pls", [](const HttpRequestInfo &, HttpReply &r) {
    r.status = 404;
    r.body = "<html>not found</html>";
  });
  auto kr = make<Reply>();
  fetch("/korean.m3u", kr);
  ASSERT_TRUE(kr->completed);
  EXPECT_NE(kr->text->find("\xED\x95\x9C\xEA\xB5\xAD"), std::string::npos);
  EXPECT_EQ(RadioPlayer::m3uEntry(kr->text), Opt("http://kr/stream"));
  auto missing = make<Reply>();
  fetch("/missing.pls", missing);
  EXPECT_TRUE(missing->completed); // the status is not looked at; the text gives no entry
  EXPECT_EQ(RadioPlayer::plsEntry(missing->text), std::nullopt);
}

TEST_F(URLParsingDataTest, AnEndlessPlaylistEndsInAFailureNotInMemory) {
  http.on("GET", "/endless.pls", [](const HttpRequestInfo &, HttpReply &r) {
    r.contentType = "audio/mpeg";
    r.chunks.assign(80, std::string(8192, 'F')); // 640 KiB, more than any playlist
  });
  auto reply = make<Reply>();
  fetch("/endless.pls", reply);
  EXPECT_EQ(reply->count, 1);
  EXPECT_FALSE(reply->completed);
  EXPECT_EQ(http.requestCount(), 2u);
}

TEST_F(URLParsingDataTest, ACancelledFetchNeverReplies) {
  http.on("GET", "/slow.pls", [](const HttpRequestInfo &, HttpReply &r) {
    r.chunks = {"[playlist]\n", "File1=http://x/\n"};
    r.chunkDelay = 0.3;
  });
  auto reply = make<Reply>();
  auto f = make<URLParsingData>();
  f->initWithURL_parseMode_withDelegate(http.url("/slow.pls"), "pls", reply);
  f->makeUpiPhoneRequest();
  f->cancel();
  // A fetch of the same playlist started after it, left to run: once its reply came, so did
  // the whole slow reply the cancelled fetch asked for.
  auto witness = make<Reply>();
  fetch("/slow.pls", witness);
  EXPECT_TRUE(witness->completed);
  EXPECT_EQ(reply->count, 0);
}

} // namespace
