/*
 * Runs an S3 server as a child process for tests and stores objects in it over HTTP. start() makes
 * a temporary folder, launches node on the server script with its output going to a log in that
 * folder, and polls the log until it tells the port. endpoint() is built from that port and
 * putObject() from endpoint(), so both need a start() that returned true. stop() ends the child
 * and removes the folder, and also runs when waiting for the server fails and on destruction.
 */
#include "S3rverFixture.h"

#include "SandboxFixture.h"
#include "TestChild.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef LARKWAVE_SOURCE_DIR
#define LARKWAVE_SOURCE_DIR "."
#endif

namespace {

// Slashes stay as they are so that a key keeps its path segments: "a b/c" becomes "a%20b/c". The
// bytes are read as unsigned because a negative char would be an invalid argument to isalnum() and
// a wrong index into digits.
std::string encodeKey(const std::string &key) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

} // namespace

S3rverFixture::~S3rverFixture() { stop(); }

std::string S3rverFixture::scriptPath() {
  if (const char *env = std::getenv("LARKWAVE_S3RVER"); env && *env)
    return env;
  return std::string(LARKWAVE_SOURCE_DIR) + "/tests/peers/node_modules/s3rver/bin/s3rver.js";
}

std::string S3rverFixture::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

bool S3rverFixture::start(const std::vector<std::string> &buckets) {
  if (pid_ > 0)
    return true;
  std::string script = scriptPath();
  if (!std::filesystem::exists(script)) {
    error_ = "s3rver is not installed (" + script + "): run npm ci --prefix tests/peers";
    return false;
  }
  std::string base = std::filesystem::temp_directory_path().string() + "/s3rver-XXXXXX";
  // mkdtemp() writes the final name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> tmpl(base.begin(), base.end());
  tmpl.push_back('\0');
  if (!mkdtemp(tmpl.data())) {
    error_ = "no temporary folder";
    return false;
  }
  dir_ = tmpl.data();
  std::string data = dir_ + "/data";
  std::string log = dir_ + "/server.log";
  std::filesystem::create_directories(data);

  // Port 0 lets the system pick a free port, which is why the real one has to be read from the
  // log.
  std::vector<std::string> args = {"node",      script, "-d", data, "-a",
                                   "127.0.0.1", "-p",   "0",  "-s", "--no-vhost-buckets"};
  for (const auto &b : buckets) {
    args.push_back("--configure-bucket");
    args.push_back(b);
  }
  const char *node = std::getenv("LARKWAVE_NODE");
  if (node && *node)
    args[0] = node;
  std::string why;
  pid_t pid = test_child::start(test_child::Spec(args).logTo(log), &why);
  if (pid <= 0) {
    error_ = "node could not be started: " + why;
    std::filesystem::remove_all(dir_);
    dir_.clear();
    return false;
  }
  pid_ = pid;

  // The server prints "S3rver listening on 127.0.0.1:PORT" once it takes requests.
  std::regex listening("listening on [0-9.]+:([0-9]+)");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    std::string text = readFile(log);
    if (std::regex_search(text, m, listening)) {
      port_ = std::stoi(m[1].str());
      return true;
    }
    int status = 0;
    // This call reaps an ended child, so pid_ is cleared before stop() gets to use a number that
    // is no longer ours.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "s3rver ended at start: " + text;
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The log is read before stop(), which deletes it.
  error_ = "s3rver did not start: " + readFile(log);
  stop();
  return false;
}

void S3rverFixture::stop() {
  test_child::stop(pid_, std::chrono::seconds(5));
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

bool S3rverFixture::putObject(const std::string &bucket, const std::string &key, const std::string &bytes) {
  CURL *curl = curl_easy_init();
  if (!curl)
    return false;
  std::string url = endpoint() + "/" + bucket + "/" + encodeKey(key);
  curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  // An empty "Expect:" keeps curl from announcing a larger body and waiting for the server's
  // go-ahead.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT");
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes.data());
  // With the size given, zero bytes in the object are sent too. curl doesn't copy the data, so
  // `bytes` must last until the transfer is over.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bytes.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // The reply's body is dropped; claiming fewer bytes than were given would make curl fail the
  // transfer.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char *, size_t s, size_t n, void *) { return s * n; });
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return code == CURLE_OK && status == 200;
}
