// The stream player against hand-written servers: ICY metadata in its many forms, stations that
// answer "ICY 200 OK", silent servers and servers that close early.
#include "AudioTestKit.h"
#include "RawSocketServer.h"

#include "Classes/radio/AudioStreamer.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

const std::string kEucKrTitle = "StreamTitle='\xC7\xD1\xB1\xB9\xBE\xEE \xB3\xEB\xB7\xA1';"; // 한국어 노래

// One metadata block: its length byte (in 16-byte units) and the text padded with zeros.
std::string metadataBlock(const std::string &text) {
  size_t units = (text.size() + 15) / 16;
  std::string block(1, char(units));
  block += text;
  block.append(units * 16 - text.size(), '\0');
  return block;
}

// The audio with a metadata block after every `interval` bytes; the blocks cycle through texts
// ("" gives the length byte 0).
std::string withMetadata(const std::string &audio, size_t interval, const std::vector<std::string> &texts) {
  std::string out;
  size_t k = 0;
  for (size_t at = 0; at < audio.size(); at += interval) {
    out += audio.substr(at, interval);
    if (at + interval <= audio.size())
      out += metadataBlock(texts[k++ % texts.size()]);
  }
  return out;
}

// Writes the head, then the body in pieces of changing sizes, so that reads split blocks
// anywhere.
void serve(RawSocketServer::Connection &c, const std::vector<std::string> &head, const std::string &body) {
  if (c.readHead().empty())
    return;
  // Each piece of the head is a read of its own.
  for (const auto &h : head) {
    if (!c.write(h))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  static const size_t sizes[] = {1000, 7, 3001, 1, 517, 4096, 13, 2200};
  size_t at = 0, k = 0;
  while (at < body.size() && !c.stopping()) {
    size_t n = std::min(sizes[k++ % 8], body.size() - at);
    if (!c.write(body.substr(at, n)))
      return;
    at += n;
  }
  c.waitForClose(10);
}

class RawStreamServer : public StreamerFixture {
protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    audio_ = readFile(ToneFiles::get().mp3);
    ASSERT_GT(audio_.size(), 60000u) << "the ffmpeg tool made no tone";
  }

  // Plays the server's stream until the parser has had `bytes` bytes; returns what it had.
  std::string parserInput(const Ref<AudioStreamer> &s, size_t bytes) {
    auto input = std::make_shared<std::string>();
    auto mutex = std::make_shared<std::mutex>();
    s->setParserInputObserver([input, mutex](const uint8_t *p, size_t n) {
      std::lock_guard<std::mutex> lock(*mutex);
      input->append(reinterpret_cast<const char *>(p), n);
    });
    s->start();
    runUntil(
        [&] {
          std::lock_guard<std::mutex> lock(*mutex);
          return input->size() >= bytes;
        },
        15);
    std::lock_guard<std::mutex> lock(*mutex);
    return *input;
  }

  std::string audio_;
};

struct MetadataCase {
  const char *name;
  std::vector<std::string> head; // written as they are, one write each
  bool metadataInBody;           // whether the body carries metadata blocks
  unsigned interval;
  bool expectTitles;
};

TEST_F(RawStreamServer, MetadataIsTakenOutOfTheAudioByteForByte) {
  const std::vector<std::string> titles = {"StreamTitle='Artist One - Song One';StreamUrl='';", "", kEucKrTitle};
  const MetadataCase cases[] = {
      {"header metaint",
       {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\n"},
       true,
       16000,
       true},
      {"ICY status line with in-body headers",
       {"ICY 200 OK\r\nicy-name: Raw FM\r\nicy-metaint: 8192\r\nicy-br: 128\r\n\r\n"},
       true,
       8192,
       true},
      {"ICY head split over two writes",
       {"ICY 200 OK\r\nicy-na", "me: Raw FM\r\nicy-metaint: 8192\r\n\r\n"},
       true,
       8192,
       true},
      {"ICY status line trickled", {"IC", "Y 2", "00 OK\r\nicy-metaint: 8192\r\n\r\n"}, true, 8192, true},
      {"Nanocaster keeps every byte",
       {"HTTP/1.0 200 OK\r\nServer: Nanocaster/2.0\r\nicy-metaint: 8192\r\n\r\n"},
       true,
       8192,
       false},
      {"no metaint", {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"}, false, 0, false},
      // Out of range: no metaint, every byte is audio (beyond 32 bits it used to wrap to 16).
      {"metaint beyond 32 bits",
       {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 4294967312\r\n\r\n"},
       false,
       0,
       false},
      {"negative metaint",
       {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: -16\r\n\r\n"},
       false,
       0,
       false},
      {"in-body metaint past 64 bits",
       {"ICY 200 OK\r\nicy-metaint: 99999999999999999999999\r\n\r\n"},
       false,
       0,
       false},
      {"metaint with text",
       {"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16k\r\n\r\n"},
       false,
       0,
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string body = c.metadataInBody ? withMetadata(audio_, c.interval, titles) : audio_;
    RawSocketServer server;
    ASSERT_TRUE(server.start([&](RawSocketServer::Connection &conn) { serve(conn, c.head, body); }));
    auto s = make<AudioStreamer>();
    s->initWithURL(server.url("/live"));
    auto rec = make<StreamerRecorder>();
    rec->observe(s);
    size_t want = c.interval ? 3 * c.interval + 2000 : 30000;
    std::string input = parserInput(s, want);
    ASSERT_GE(input.size(), want);
    // The parser had exactly the audio (or, without separation, the whole body), in order.
    const std::string &expected = c.expectTitles ? audio_ : body;
    EXPECT_TRUE(input == expected.substr(0, input.size())) << "the parser's bytes differ from the audio";
    if (c.expectTitles) {
      auto t = rec->titles();
      ASSERT_GE(t.size(), 2u); // the empty block posts nothing
      EXPECT_EQ(t[0].value_or(""), titles[0]);
      EXPECT_EQ(t[1].value_or(""), "StreamTitle='\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x85\xB8\xEB\x9E\x98';");
      EXPECT_EQ(s->strSongTitle().value_or(""), t.back().value_or(""));
    } else {
      EXPECT_TRUE(rec->titles().empty());
    }
    EXPECT_TRUE(runUntil([&] { return rec->sawState(AudioStreamerPlaying); }, 5));
    stopAndWait(s);
    EXPECT_TRUE(rec->alertCodes().empty());
    server.stop();
  }
}

TEST_F(RawStreamServer, AServerThatClosesBeforeAnyAudioIsError7) {
  RawSocketServer server;
  ASSERT_TRUE(server.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 16000\r\n\r\nnot audio");
    c.close();
  }));
  auto s = make<AudioStreamer>();
  s->initWithURL(server.url("/live.mp3"));
  auto rec = make<StreamerRecorder>();
  rec->observe(s);
  s->start();
  ASSERT_TRUE(runUntil([&] { return !rec->alertCodes().empty() && s->state() == AudioStreamerInitialized; }, 10));
  EXPECT_EQ(rec->alertCodes(), std::vector<int>{AudioStreamerNetworkConnectionFailed});
  EXPECT_EQ(s->errorCode(), AudioStreamerNetworkConnectionFailed);
  EXPECT_FALSE(rec->sawState(AudioStreamerPlaying));
}

TEST_F(RawStreamServer, ARefusedConnectionAndABadAddressAreReported) {
  // A port nobody listens on: the read stream fails (7). An address of another scheme cannot be
  // opened: the alert comes without a code.
  int port;
  {
    RawSocketServer probe;
    probe.start([](RawSocketServer::Connection &) {});
    port = probe.port();
  }
  for (const std::string &url : {"http://127.0.0.1:" + std::to_string(port) + "/x", std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(url);
    auto s = make<AudioStreamer>();
    s->initWithURL(url);
    auto rec = make<StreamerRecorder>();
    rec->observe(s);
    s->start();
    ASSERT_TRUE(runUntil([&] { return !rec->alertCodes().empty() && s->state() == AudioStreamerInitialized; }, 10));
    EXPECT_EQ(rec->alertCodes().size(), 1u);
  }
}

TEST_F(RawStreamServer, AStreamerDroppedInsideItsOwnNotificationLivesUntilItReturns) {
  RawSocketServer server;
  ASSERT_TRUE(server.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.close();
  }));
  auto s = make<AudioStreamer>();
  s->initWithURL(server.url("/gone"));
  Weak<AudioStreamer> weak = s;
  std::atomic<bool> aliveInside{false}, done{false};
  auto holder = std::make_shared<Ref<AudioStreamer>>(s);
  Object token;
  NotificationCenter::defaultCenter().addObserver(
      &token, ASPresentAlertWithTitleNotification,
      [&, holder](const Notification &) {
        holder->reset(); // the client's last reference, dropped on the streamer's thread
        aliveInside = !weak.expired();
        done = true;
      },
      s.get());
  s->start();
  s.reset();
  ASSERT_TRUE(runUntil([&] { return done.load(); }, 10));
  EXPECT_TRUE(aliveInside.load());
  EXPECT_TRUE(runUntil([&] { return weak.expired(); }, 5)); // gone once its thread ended
  NotificationCenter::defaultCenter().removeObserver(&token);
}

TEST_F(RawStreamServer, StopBeforeTheThreadBeganOpensNothing) {
  RawSocketServer server;
  ASSERT_TRUE(server.start([](RawSocketServer::Connection &c) { c.readHead(1); }));
  auto s = make<AudioStreamer>();
  s->initWithURL(server.url("/x"));
  auto rec = make<StreamerRecorder>();
  rec->observe(s);
  // The stop comes while the start still holds the streamer, before its thread can begin.
  Object observer;
  NotificationCenter::defaultCenter().addObserver(
      &observer, ASStatusChangedNotification,
      [&](const Notification &n) {
        if (n.userInfo.get("state").intValue() != AudioStreamerStartingThread)
          return;
        s->start(); // a second start does nothing
        s->stop();
      },
      s.get());
  s->start();
  EXPECT_TRUE(runUntil([&] { return rec->sawState(AudioStreamerInitialized); }, 5));
  NotificationCenter::defaultCenter().removeObserver(&observer);
  EXPECT_EQ(rec->states(), (std::vector<int>{AudioStreamerStartingThread, AudioStreamerStopped, AudioStreamerInitialized}));
}

// The watchdog runs on the process clock: on the virtual clock a test moves it past 10 s.
class SilentServer : public StreamerFixture {
protected:
  void SetUp() override {
    StreamerFixture::SetUp();
    Clock::useVirtual(800000000);
  }
  void TearDown() override {
    Clock::useSystem();
    StreamerFixture::TearDown();
  }
};

TEST_F(SilentServer, RaisesTheAlertAfterTenSecondsWithoutCode) {
  RawSocketServer server;
  ASSERT_TRUE(server.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.waitForClose(30); // says nothing
  }));
  auto s = make<AudioStreamer>();
  s->initWithURL(server.url("/silent.mp3"));
  auto rec = make<StreamerRecorder>();
  rec->observe(s);
  s->start();
  ASSERT_TRUE(runUntil([&] { return server.connectionCount() == 1 && s->state() == AudioStreamerWaitingForData; }, 5));
  RunLoop::main().advance(9.5);
  // Once the streamer's thread has looked at its watchdog at 9.5 s (the main run loop would move
  // the clock on meanwhile: it is not run), no alert.
  uint64_t looks = s->watchdogLooks();
  for (int i = 0; i < 3000 && s->watchdogLooks() == looks; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(s->watchdogLooks(), looks) << "the streamer's thread turns";
  RunLoop::main().runPending();
  EXPECT_TRUE(rec->alertCodes().empty());
  RunLoop::main().advance(0.6);
  ASSERT_TRUE(runUntil([&] { return !rec->alertCodes().empty(); }, 3));
  EXPECT_EQ(rec->alertCodes(), std::vector<int>{0});
  // The watchdog stops nothing: the client decides.
  EXPECT_EQ(s->state(), AudioStreamerWaitingForData);
  stopAndWait(s);
}

} // namespace
