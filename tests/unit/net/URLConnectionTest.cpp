#include "HttpFixture.h"
#include "RawSocketServer.h"

#include "Platform/base/RunLoop.h"
#include "Platform/net/URLConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Records a connection's events in order, and on which thread they came.
struct ConnectionRecorder {
  std::vector<std::string> events;
  URLResponse response;
  std::string body;
  URLError error;
  bool allOnMain = true;
  bool ended = false;

  URLConnection::Handlers handlers() {
    URLConnection::Handlers h;
    h.response = [this](const URLResponse &r) {
      note("response");
      response = r;
    };
    h.data = [this](const Data &d) {
      note("data");
      body.append(d.begin(), d.end());
    };
    h.finished = [this] {
      note("finished");
      ended = true;
    };
    h.failed = [this](const URLError &e) {
      note("failed");
      error = e;
      ended = true;
    };
    return h;
  }
  void note(const std::string &e) {
    events.push_back(e);
    if (!RunLoop::isMainThread())
      allOnMain = false;
  }
  bool wait(double seconds = 10) {
    return RunLoop::main().runUntilCondition([this] { return ended; }, seconds);
  }
  // response, data..., then the last event; nothing after it.
  void expectOrder(const std::string &last) const {
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), last);
    EXPECT_EQ(std::count(events.begin(), events.end(), "finished") +
                  std::count(events.begin(), events.end(), "failed"),
              1);
    if (last == "finished") {
      EXPECT_EQ(events.front(), "response");
      for (size_t i = 1; i + 1 < events.size(); i++)
        EXPECT_EQ(events[i], "data") << i;
    }
  }
};

class URLConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    folder = std::filesystem::temp_directory_path() / ("lw-net-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "thousand.bin") << std::string(1000, 'x');
    std::ofstream(folder / "secret.txt") << "TOP-SECRET-CONTENT";
    server.serveFolder(folder.string(), "/files");
    server.on("GET", "/chunked", [](const HttpRequestInfo &, HttpReply &r) {
      r.chunks = {"alpha", "beta", "gamma"};
      r.headers = {{"x-custom-thing", "1"}};
    });
    server.on("GET", "/missing", [](const HttpRequestInfo &, HttpReply &r) {
      r.status = 404;
      r.body = "no such page";
    });
    server.on("GET", "/slow", [](const HttpRequestInfo &, HttpReply &r) {
      r.chunks = std::vector<std::string>(40, "tick");
      r.chunkDelay = 0.05;
    });
    server.on("GET", "/chunked-thousand", [](const HttpRequestInfo &, HttpReply &r) {
      r.chunks = std::vector<std::string>(10, std::string(100, 'y'));
    });
    server.on("GET", "/to-file", [this](const HttpRequestInfo &, HttpReply &r) {
      r.status = 302;
      r.headers = {{"Location", "file://" + (folder / "secret.txt").string()}};
    });
    server.on("GET", "/to-final", [](const HttpRequestInfo &, HttpReply &r) {
      r.status = 301;
      r.headers = {{"Location", "/final"}};
    });
    server.on("GET", "/final", [](const HttpRequestInfo &, HttpReply &r) { r.body = "arrived"; });
    server.on("POST", "/echo", [](const HttpRequestInfo &q, HttpReply &r) {
      r.body = q.method + "|" + q.header("X-Token") + "|" + q.header("User-Agent") + "|" + q.body;
    });
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    server.stop();
    std::filesystem::remove_all(folder);
  }
  HttpFixture server;
  std::filesystem::path folder;
};

TEST_F(URLConnectionTest, GetDeliversResponseChunksAndFinishedInOrderOnTheMainRunLoop) {
  struct Case {
    std::string path, body;
    int64_t length;
  };
  for (const Case &c :
       {Case{"/chunked", "alphabetagamma", -1}, Case{"/files/thousand.bin", std::string(1000, 'x'), 1000}}) {
    SCOPED_TRACE(c.path);
    ConnectionRecorder rec;
    auto connection = URLConnection::connectionWithRequest(URLRequest(server.url(c.path)), rec.handlers());
    EXPECT_TRUE(rec.events.empty()) << "events come through the run loop, not from the start call";
    ASSERT_TRUE(rec.wait());
    rec.expectOrder("finished");
    EXPECT_TRUE(rec.allOnMain);
    EXPECT_EQ(rec.body, c.body);
    EXPECT_EQ(rec.response.statusCode, 200);
    EXPECT_EQ(rec.response.expectedContentLength, c.length);
    EXPECT_FALSE(connection->isRunning());
  }
  ConnectionRecorder rec;
  auto connection = URLConnection::connectionWithRequest(URLRequest(server.url("/chunked")), rec.handlers());
  ASSERT_TRUE(rec.wait());
  // Header names come capitalised word by word, whatever the server sent.
  EXPECT_EQ(rec.response.allHeaderFields.get("X-Custom-Thing").stringValue(), "1");
  EXPECT_EQ(rec.response.headerValue("x-CUSTOM-thing"), "1");
}

TEST_F(URLConnectionTest, ErrorStatusIsAReplyAndAnUnreachableServerFails) {
  ConnectionRecorder rec;
  auto c1 = URLConnection::connectionWithRequest(URLRequest(server.url("/missing")), rec.handlers());
  ASSERT_TRUE(rec.wait());
  rec.expectOrder("finished");
  EXPECT_EQ(rec.response.statusCode, 404);
  EXPECT_EQ(rec.body, "no such page");

  URLResponse response;
  URLError error;
  auto body = URLConnection::sendSynchronousRequest(URLRequest(server.url("/missing")), &response, &error);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(response.statusCode, 404);

  // A port nobody listens on: the fixture's after it stopped.
  std::string deadURL = server.url("/chunked");
  server.stop();
  ConnectionRecorder dead;
  auto c2 = URLConnection::connectionWithRequest(URLRequest(deadURL, 5), dead.handlers());
  ASSERT_TRUE(dead.wait());
  EXPECT_EQ(dead.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(dead.error.code, URLError::CannotConnect);
  EXPECT_FALSE(dead.error.description.empty());
  EXPECT_FALSE(URLConnection::sendSynchronousRequest(URLRequest(deadURL, 5), nullptr, &error).has_value());
  EXPECT_EQ(error.code, URLError::CannotConnect);
}

TEST_F(URLConnectionTest, CancelStopsEveryLaterCallback) {
  // Cancelled after the first chunk of a slow reply.
  ConnectionRecorder rec;
  Ref<URLConnection> connection;
  auto h = rec.handlers();
  auto onData = h.data;
  h.data = [&](const Data &d) {
    onData(d);
    connection->cancel();
  };
  connection = URLConnection::connectionWithRequest(URLRequest(server.url("/slow")), h);
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !rec.body.empty(); }, 10));
  RunLoop::main().run(0.5);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"response", "data"}));
  EXPECT_FALSE(connection->isRunning());

  // Cancelled with the rest of the reply already waiting in the run loop.
  ConnectionRecorder queued;
  Ref<URLConnection> c0;
  auto hq = queued.handlers();
  auto onQueuedData = hq.data;
  hq.data = [&](const Data &d) {
    onQueuedData(d);
    c0->cancel();
  };
  // A server that sends the whole reply in chunks and says when the client has read it all and
  // hung up: every chunk then waits in the run loop before it first turns.
  std::atomic<bool> hungUp{false};
  RawSocketServer whole;
  ASSERT_TRUE(whole.start([&](RawSocketServer::Connection &c) {
    if (c.readHead().empty())
      return;
    std::string reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (int i = 0; i < 10; ++i)
      reply += "64\r\n" + std::string(100, 'y') + "\r\n";
    c.write(reply + "0\r\n\r\n");
    hungUp = c.waitForClose(10);
  }));
  c0 = URLConnection::connectionWithRequest(URLRequest(whole.url("/chunked-thousand")), hq);
  for (int i = 0; i < 1000 && !hungUp; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(hungUp);
  RunLoop::main().run(0.2);
  EXPECT_EQ(queued.events, (std::vector<std::string>{"response", "data"}));

  // Cancelled, or let go, before the run loop turned: nothing at all.
  ConnectionRecorder early, dropped;
  auto c = URLConnection::connectionWithRequest(URLRequest(server.url("/chunked")), early.handlers());
  c->cancel();
  URLConnection::connectionWithRequest(URLRequest(server.url("/chunked")), dropped.handlers()).reset();
  RunLoop::main().run(0.5);
  EXPECT_TRUE(early.events.empty());
  EXPECT_TRUE(dropped.events.empty());
}

TEST_F(URLConnectionTest, BodyLimitFailsLongerReplies) {
  struct Case {
    std::string path;
    uint64_t limit;
    bool fails;
  };
  for (const Case &c : {Case{"/files/thousand.bin", 100, true}, Case{"/chunked-thousand", 100, true},
                        Case{"/files/thousand.bin", 1000, false}, Case{"/chunked-thousand", 1000, false}}) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    URLRequest request(server.url(c.path));
    request.setMaxBodyBytes(c.limit);
    ConnectionRecorder rec;
    auto connection = URLConnection::connectionWithRequest(request, rec.handlers());
    ASSERT_TRUE(rec.wait());
    if (c.fails) {
      rec.expectOrder("failed");
      EXPECT_EQ(rec.error.code, URLError::ReplyTooLarge);
      EXPECT_LE(rec.body.size(), c.limit);
    } else {
      rec.expectOrder("finished");
      EXPECT_EQ(rec.body.size(), 1000u);
    }
    URLError error;
    auto body = URLConnection::sendSynchronousRequest(request, nullptr, &error);
    EXPECT_EQ(body.has_value(), !c.fails);
    if (c.fails) {
      EXPECT_EQ(error.code, URLError::ReplyTooLarge);
    }
  }
}

TEST_F(URLConnectionTest, OnlyHttpAndHttpsAreFollowed) {
  ConnectionRecorder toFile;
  auto c1 = URLConnection::connectionWithRequest(URLRequest(server.url("/to-file")), toFile.handlers());
  ASSERT_TRUE(toFile.wait());
  EXPECT_EQ(toFile.events.back(), "failed");
  EXPECT_EQ(toFile.error.code, URLError::BadURL);
  EXPECT_EQ(toFile.body.find("TOP-SECRET"), std::string::npos);

  for (std::string url :
       {"file://" + (folder / "secret.txt").string(), std::string("ftp://127.0.0.1/x"), std::string("")}) {
    SCOPED_TRACE(url);
    ConnectionRecorder rec;
    auto c = URLConnection::connectionWithRequest(URLRequest(url), rec.handlers());
    ASSERT_TRUE(rec.wait());
    EXPECT_EQ(rec.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(rec.error.code, URLError::BadURL);
  }

  ConnectionRecorder redirected;
  auto c2 = URLConnection::connectionWithRequest(URLRequest(server.url("/to-final")), redirected.handlers());
  ASSERT_TRUE(redirected.wait());
  redirected.expectOrder("finished");
  EXPECT_EQ(redirected.response.url, server.url("/final"));
  EXPECT_EQ(redirected.response.statusCode, 200);
  EXPECT_EQ(redirected.body, "arrived");
}

TEST_F(URLConnectionTest, PostSendsBodyAndHeaders) {
  URLRequest request(server.url("/echo"));
  request.setHTTPMethod("POST");
  request.setValue_forHTTPHeaderField("abc", "X-Token");
  request.setValue_forHTTPHeaderField("Agent/2", "User-Agent");
  request.setValue_forHTTPHeaderField("bad\r\nInjected: 1", "X-Evil"); // would split the head: dropped
  request.setHTTPBody(std::string("k=v&w=1"));
  URLResponse response;
  auto body = URLConnection::sendSynchronousRequest(request, &response);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(std::string(body->begin(), body->end()), "POST|abc|Agent/2|k=v&w=1");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Injected"), "");
}

TEST(URLConnectionTimeout, SilentServerTimesOut) {
  RunLoop::setMainThread();
  RawSocketServer silent;
  ASSERT_TRUE(silent.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.waitForClose(10); // says nothing
  }));
  ConnectionRecorder rec;
  auto connection = URLConnection::connectionWithRequest(URLRequest(silent.url("/"), 1.0), rec.handlers());
  ASSERT_TRUE(rec.wait(15));
  EXPECT_EQ(rec.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(rec.error.code, URLError::TimedOut);
}

} // namespace

namespace {

TEST(URLConnectionStreaming, ResponseArrivesBeforeTheBodyDoes) {
  RunLoop::setMainThread();
  std::atomic<bool> sendBody{false};
  RawSocketServer server;
  ASSERT_TRUE(server.start([&](RawSocketServer::Connection &c) {
    if (c.readHead().empty())
      return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nicy-name: Test\r\n\r\n");
    for (int i = 0; i < 500 && !sendBody && !c.stopping(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c.write("hello");
  }));
  ConnectionRecorder rec;
  auto connection = URLConnection::connectionWithRequest(URLRequest(server.url("/stream")), rec.handlers());
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return !rec.events.empty(); }, 30));
  EXPECT_EQ(rec.events, std::vector<std::string>{"response"});
  EXPECT_EQ(rec.response.expectedContentLength, 5);
  EXPECT_EQ(rec.response.headerValue("Icy-Name"), "Test");
  sendBody = true;
  ASSERT_TRUE(rec.wait());
  rec.expectOrder("finished");
  EXPECT_EQ(rec.body, "hello");
}

} // namespace
