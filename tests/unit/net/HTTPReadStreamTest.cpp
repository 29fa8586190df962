// The HTTP read stream against a hand-written station: an endless body read in larger pieces
// once its rate is known keeps every byte in order, and what is left when the server closes
// (less than one piece) still comes, with the end after it.
#include "RawSocketServer.h"

#include "Platform/base/RunLoop.h"
#include "Platform/net/HTTPReadStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(HTTPReadStreamTest, AnEndlessBodyReadInLargerPiecesKeepsEveryByteAndItsEnd) {
  RunLoop::setMainThread();
  Clock::useSystem();
  // 16 KB a second in pieces of 512 bytes for three seconds, then 100 bytes and the close.
  std::string body;
  for (size_t i = 0; i < 48 * 1024 + 100; ++i)
    body += char('a' + (i * 7 + i / 251) % 26);
  RawSocketServer server;
  ASSERT_TRUE(server.start([&](RawSocketServer::Connection &c) {
    if (c.readHead().empty())
      return;
    if (!c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
      return;
    size_t at = 0;
    while (at + 512 <= body.size() - 100 && !c.stopping()) {
      if (!c.write(body.substr(at, 512)))
        return;
      at += 512;
      std::this_thread::sleep_for(std::chrono::milliseconds(31));
    }
    c.write(body.substr(at));
    c.close();
  }));
  auto stream = HTTPReadStream::streamWithRequest(URLRequest::requestWithURL(server.url("/live")));
  std::string got;
  bool ended = false, failed = false;
  stream->setClient(
      HTTPReadStream::EventHasBytesAvailable | HTTPReadStream::EventEndEncountered |
          HTTPReadStream::EventErrorOccurred,
      [&](HTTPReadStream &s, HTTPReadStream::Event e) {
        if (e == HTTPReadStream::EventHasBytesAvailable) {
          uint8_t buffer[4096];
          long n = 0;
          while ((n = s.read(buffer, sizeof buffer)) > 0)
            got.append(reinterpret_cast<const char *>(buffer), size_t(n));
        }
        ended = ended || e == HTTPReadStream::EventEndEncountered;
        failed = failed || e == HTTPReadStream::EventErrorOccurred;
      },
      [](std::function<void()> fn) { RunLoop::main().post(std::move(fn)); });
  ASSERT_TRUE(stream->open());
  RunLoop::main().runUntilCondition([&] { return ended || failed; }, 30);
  stream->close();
  server.stop();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(failed);
  EXPECT_EQ(got.size(), body.size());
  EXPECT_TRUE(got == body) << "the bytes came in order";
}

} // namespace
