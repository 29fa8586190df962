#include "RawSocketServer.h"
#include "S3rverFixture.h"

#include "Platform/base/RunLoop.h"
#include "Platform/net/CloudObjectRequest.h"
#include "Platform/net/CloudObjectStore.h"
#include "Platform/net/SignatureV4.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

struct Recorder : CloudObjectRequestDelegate {
  std::vector<std::string> events;
  Value headers;
  std::string body;
  URLError error;
  int status = 0;
  bool allOnMain = true;
  bool ended = false;

  void note(const std::string &e) {
    events.push_back(e);
    if (!RunLoop::isMainThread())
      allOnMain = false;
  }
  void request_didReceiveResponseHeaders(CloudObjectRequest &, const Value &h) override {
    note("headers");
    headers = h;
  }
  void request_didReceiveData(CloudObjectRequest &, const Data &d) override {
    note("data");
    body.append(d.begin(), d.end());
  }
  void requestFinished(CloudObjectRequest &r) override {
    note("finished");
    status = r.responseStatusCode();
    ended = true;
  }
  void requestFailed(CloudObjectRequest &r) override {
    note("failed");
    error = r.error();
    status = r.responseStatusCode();
    ended = true;
  }
  bool wait(double seconds = 15) {
    return RunLoop::main().runUntilCondition([this] { return ended; }, seconds);
  }
  // headers, data..., finished.
  void expectDelivered(const std::string &bytes) const {
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(), "headers");
    EXPECT_EQ(events.back(), "finished");
    for (size_t i = 1; i + 1 < events.size(); i++)
      EXPECT_EQ(events[i], "data") << i;
    EXPECT_EQ(body.size(), bytes.size());
    EXPECT_TRUE(body == bytes);
    EXPECT_TRUE(allOnMain);
  }
};

std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++)
    s[i] = char((i * 131 + i / 7) & 0xff);
  return s;
}

Ref<CloudObjectRequest> get(const std::string &bucket, const std::string &key, const Ref<Recorder> &rec) {
  return CloudObjectStore::getObject(bucket, key, rec);
}

class ObjectFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    root = std::filesystem::temp_directory_path() / ("lw-objects-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "objects/larkwave/data");
    std::ofstream(root / "objects/larkwave/data/alarmbasic_channel.zip", std::ios::binary) << pack;
    std::ofstream(root / "outside.txt") << "OUTSIDE";
    CloudObjectStore::reset();
    CloudObjectStore::setObjectsRoot((root / "objects").string());
  }
  void TearDown() override {
    CloudObjectStore::setObjectsRoot("");
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  std::string pack = patterned(200 * 1024 + 17);
};

TEST_F(ObjectFolderTest, DeliversAnObjectInChunksWithItsLength) {
  auto rec = std::make_shared<Recorder>();
  auto request = get("larkwave", "data/alarmbasic_channel.zip", rec);
  EXPECT_TRUE(rec->events.empty());
  ASSERT_TRUE(rec->wait());
  rec->expectDelivered(pack);
  EXPECT_GT(rec->events.size(), 3u) << "a large object comes in several chunks";
  EXPECT_EQ(rec->headers.get("Content-Length").stringValue(), std::to_string(pack.size()));
  EXPECT_EQ(rec->status, 200);
}

TEST_F(ObjectFolderTest, MissingOrUnsafeObjectsFail) {
  struct Case {
    std::string bucket, key;
    URLError::Code code;
  };
  for (const Case &c :
       {Case{"larkwave", "data/nothing.zip", URLError::NotFound},
        Case{"other", "data/alarmbasic_channel.zip", URLError::NotFound},
        Case{"larkwave", "data", URLError::NotFound}, Case{"larkwave", "../../outside.txt", URLError::BadURL},
        Case{"..", "outside.txt", URLError::BadURL}, Case{"larkwave", "", URLError::BadURL}}) {
    SCOPED_TRACE(c.bucket + "/" + c.key);
    auto rec = std::make_shared<Recorder>();
    auto request = get(c.bucket, c.key, rec);
    ASSERT_TRUE(rec->wait());
    EXPECT_EQ(rec->events, std::vector<std::string>{"failed"});
    EXPECT_EQ(rec->error.code, c.code);
    if (c.code == URLError::NotFound) {
      EXPECT_EQ(rec->status, 404);
    }
  }
}

TEST_F(ObjectFolderTest, CancelledOrReleasedRequestsTellNothing) {
  auto cancelled = std::make_shared<Recorder>();
  auto request = get("larkwave", "data/alarmbasic_channel.zip", cancelled);
  request->cancel();
  auto released = std::make_shared<Recorder>();
  get("larkwave", "data/alarmbasic_channel.zip", released).reset();
  // A delegate that cancels once the headers are in hears nothing more.
  struct Stopper : Recorder {
    void request_didReceiveResponseHeaders(CloudObjectRequest &r, const Value &h) override {
      Recorder::request_didReceiveResponseHeaders(r, h);
      r.cancel();
    }
  };
  auto stopper = std::make_shared<Stopper>();
  auto r3 = CloudObjectStore::getObject("larkwave", "data/alarmbasic_channel.zip", stopper);
  RunLoop::main().run(0.5);
  EXPECT_TRUE(cancelled->events.empty());
  EXPECT_TRUE(released->events.empty());
  EXPECT_EQ(stopper->events, std::vector<std::string>{"headers"});
}

// A synchronous request: the body or the reason, on the calling thread, from either back end.
void expectSynchronousGets(const std::string &pack) {
  struct Case {
    std::string key;
    uint64_t limit;
    URLError::Code code; // None: the body comes
  };
  for (const Case &c :
       {Case{"data/alarmbasic_channel.zip", 0, URLError::None},
        Case{"data/alarmbasic_channel.zip", pack.size(), URLError::None},
        Case{"data/alarmbasic_channel.zip", pack.size() - 1, URLError::ReplyTooLarge},
        Case{"data/none.zip", 0, URLError::NotFound}, Case{"../../outside.txt", 0, URLError::BadURL}}) {
    SCOPED_TRACE(c.key + " limit " + std::to_string(c.limit));
    std::optional<Data> body;
    auto request = CloudObjectRequest::requestWithBucket_key("larkwave", c.key);
    // Off the main thread, where the picture fetches of the theme list run.
    std::thread([&] { body = request->startSynchronous(c.limit); }).join();
    EXPECT_EQ(request->error().code, c.code);
    if (c.code == URLError::None) {
      ASSERT_TRUE(body);
      EXPECT_TRUE(std::string(body->begin(), body->end()) == pack);
      EXPECT_EQ(request->responseStatusCode(), 200);
    } else {
      EXPECT_FALSE(body);
    }
  }
}

TEST_F(ObjectFolderTest, SynchronousRequestsGiveTheBodyOrTheReason) { expectSynchronousGets(pack); }

// One s3rver for the tests of the S3 back end.
class S3ObjectStoreTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server = new S3rverFixture();
    if (!server->start({"larkwave"}))
      return;
    ok = server->putObject("larkwave", "data/alarmbasic_channel.zip", pack()) &&
         server->putObject("larkwave", "channelData/channel list+1.dat", "LIST");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    RunLoop::setMainThread();
    ASSERT_TRUE(server->isRunning()) << server->error();
    ASSERT_TRUE(ok) << "objects could not be stored";
    CloudObjectStore::configure(
        Value::dictionary({{"ObjectStoreEndpoint", server->endpoint() + "/"},
                           {"ObjectStoreAccessKeyId", S3rverFixture::kAccessKeyId},
                           {"ObjectStoreSecretAccessKey", S3rverFixture::kSecretAccessKey}}));
  }
  void TearDown() override { CloudObjectStore::reset(); }
  static std::string pack() { return patterned(150 * 1024 + 5); }
  static S3rverFixture *server;
  static bool ok;
};
S3rverFixture *S3ObjectStoreTest::server = nullptr;
bool S3ObjectStoreTest::ok = false;

TEST_F(S3ObjectStoreTest, GetsObjectsFromTheServer) {
  EXPECT_EQ(CloudObjectStore::region(), "us-east-1");
  auto rec = std::make_shared<Recorder>();
  auto request = get("larkwave", "data/alarmbasic_channel.zip", rec);
  ASSERT_TRUE(rec->wait());
  rec->expectDelivered(pack());
  EXPECT_EQ(rec->headers.get("Content-Length").stringValue(), std::to_string(pack().size()));
  EXPECT_EQ(rec->status, 200);

  auto odd = std::make_shared<Recorder>();
  auto r2 = get("larkwave", "channelData/channel list+1.dat", odd);
  ASSERT_TRUE(odd->wait());
  odd->expectDelivered("LIST");
}

TEST_F(S3ObjectStoreTest, ErrorRepliesFail) {
  auto missing = std::make_shared<Recorder>();
  auto r1 = get("larkwave", "data/none.zip", missing);
  ASSERT_TRUE(missing->wait());
  EXPECT_EQ(missing->events, std::vector<std::string>{"failed"});
  EXPECT_EQ(missing->error.code, URLError::NotFound);
  EXPECT_EQ(missing->status, 404);
  EXPECT_NE(missing->error.description.find("NoSuchKey"), std::string::npos) << missing->error.description;

  auto stranger = std::make_shared<Recorder>();
  auto r2 = CloudObjectRequest::requestWithBucket_key("larkwave", "data/alarmbasic_channel.zip");
  r2->setDelegate(stranger);
  r2->setAccessKey("NOT-A-KEY");
  r2->startAsynchronous();
  ASSERT_TRUE(stranger->wait());
  EXPECT_EQ(stranger->events, std::vector<std::string>{"failed"});
  EXPECT_EQ(stranger->status, 403);
  EXPECT_EQ(stranger->error.code, URLError::HTTPStatus);
}

TEST_F(S3ObjectStoreTest, SynchronousRequestsGiveTheBodyOrTheReason) { expectSynchronousGets(pack()); }

// The wire form of a signed request, captured by a raw server: the example of the signer test sent
// through the client, with its signing time fixed.
TEST(S3RequestSigning, SentRequestCarriesTheSignatureOfWhatWasSent) {
  RunLoop::setMainThread();
  RawSocketServer capture;
  ASSERT_TRUE(capture.start([](RawSocketServer::Connection &c) {
    if (c.readHead().empty())
      return;
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n0123456789");
  }));
  CloudObjectStore::configure(Value::dictionary({{"ObjectStoreEndpoint", capture.url("")}}));
  for (std::string key : {"test.txt", "dir/a b+c.txt"}) {
    SCOPED_TRACE(key);
    size_t before = capture.connectionCount();
    auto rec = std::make_shared<Recorder>();
    auto request = CloudObjectRequest::requestWithBucket_key("examplebucket", key);
    request->setDelegate(rec);
    request->setAccessKey("AKIAIOSFODNN7EXAMPLE");
    request->setSecretAccessKey("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
    request->addRequestHeader("Range", "bytes=0-9");
    request->setSigningTime(1369353600); // 2013-05-24T00:00:00Z
    request->startAsynchronous();
    ASSERT_TRUE(rec->wait());
    rec->expectDelivered("0123456789");
    ASSERT_EQ(capture.connectionCount(), before + 1);
    std::string head = capture.received().back();

    // Parse the request line and headers as they came over the wire.
    std::string line = head.substr(0, head.find("\r\n"));
    std::string method = line.substr(0, line.find(' '));
    std::string path = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    std::map<std::string, std::string> fields;
    size_t pos = line.size() + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      std::string f = head.substr(pos, end - pos);
      pos = end + 2;
      if (f.empty())
        break;
      std::string name = f.substr(0, f.find(':'));
      for (char &ch : name)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
      fields[name] = f.substr(f.find(':') + 2);
    }
    EXPECT_EQ(method, "GET");
    EXPECT_EQ(path, "/examplebucket/" + SignatureV4::encodePath(key));
    EXPECT_EQ(fields["host"], "127.0.0.1:" + std::to_string(capture.port()));
    EXPECT_EQ(fields["x-amz-date"], "20130524T000000Z");
    EXPECT_EQ(fields["x-amz-content-sha256"],
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(fields["range"], "bytes=0-9");

    SignatureV4::Request wire;
    wire.method = method;
    wire.path = path;
    wire.payloadHash = fields["x-amz-content-sha256"];
    for (const char *name : {"host", "range", "x-amz-content-sha256", "x-amz-date"})
      wire.headers.emplace_back(name, fields[name]);
    EXPECT_EQ(fields["authorization"],
              SignatureV4::authorization(wire,
                                         {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
                                         "20130524T000000Z", "us-east-1", "s3"));
    EXPECT_EQ(fields["authorization"].rfind(
                  "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                  "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,Signature=",
                  0),
              0u);
  }
  CloudObjectStore::reset();
}

TEST(CloudObjectStoreSettings, KeysComeFromSettingsOrTheEnvironment) {
  ::setenv("LARKWAVE_S3_ACCESS_KEY_ID", "ENV-ID", 1);
  ::setenv("LARKWAVE_S3_SECRET_ACCESS_KEY", "ENV-SECRET", 1);
  CloudObjectStore::configure(Value::dictionary({{"ObjectStoreRegion", ""}}));
  EXPECT_EQ(CloudObjectStore::accessKeyId(), "ENV-ID");
  EXPECT_EQ(CloudObjectStore::secretAccessKey(), "ENV-SECRET");
  EXPECT_EQ(CloudObjectStore::region(), "us-east-1");
  EXPECT_FALSE(CloudObjectStore::usesEndpoint());
  CloudObjectStore::configure(
      Value::dictionary({{"ObjectStoreAccessKeyId", "SET-ID"}, {"ObjectStoreRegion", "eu-west-1"}}));
  EXPECT_EQ(CloudObjectStore::accessKeyId(), "SET-ID");
  EXPECT_EQ(CloudObjectStore::secretAccessKey(), "ENV-SECRET");
  EXPECT_EQ(CloudObjectStore::region(), "eu-west-1");
  ::unsetenv("LARKWAVE_S3_ACCESS_KEY_ID");
  ::unsetenv("LARKWAVE_S3_SECRET_ACCESS_KEY");
  CloudObjectStore::reset();
}

} // namespace
