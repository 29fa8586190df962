// An S3-compatible server (npm s3rver, installed by `npm ci --prefix tests/peers`) on a free
// 127.0.0.1 port with a temporary data folder, for tests of the cloud object store.
// It accepts the access key id "S3RVER" (secret "S3RVER"); it does not check signatures.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class S3rverFixture {
public:
  static constexpr const char *kAccessKeyId = "S3RVER";
  static constexpr const char *kSecretAccessKey = "S3RVER";

  S3rverFixture() = default;
  ~S3rverFixture(); // stops
  S3rverFixture(const S3rverFixture &) = delete;
  S3rverFixture &operator=(const S3rverFixture &) = delete;

  // Starts the server with these buckets made. False, with the reason in error(), when node or
  // s3rver is missing or the server does not come up.
  bool start(const std::vector<std::string> &buckets = {"larkwave"});
  void stop();
  bool isRunning() const { return pid_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string endpoint() const;
  const std::string &error() const { return error_; }

  // Stores an object with a plain PUT (the server takes unsigned writes).
  bool putObject(const std::string &bucket, const std::string &key, const std::string &bytes);

  // The s3rver command script: $LARKWAVE_S3RVER, else the one under tests/peers/node_modules.
  static std::string scriptPath();

private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string dir_;
  std::string error_;
};
