/*
 * Holds one process-wide set of object store settings behind a mutex and hands out copies of them.
 * An empty endpoint selects the folder of objects, any other the server. configure() replaces
 * everything but the objects root, which has its own setter. The environment is read only then, so
 * both keys are empty before the first configure(). getObject() gives a request its delegate
 * before starting it.
 */
#include "Platform/net/CloudObjectStore.h"

#include "Platform/base/Bundle.h"
#include "Platform/net/CloudObjectRequest.h"

#include <cstdlib>
#include <mutex>

namespace {

struct Config {
  std::mutex mutex;
  std::string endpoint;
  std::string region = "us-east-1";
  std::string accessKeyId;
  std::string secret;
  std::string objectsRoot;
};

// Made on first use and not destroyed, so a thread still running at exit can lock the mutex.
Config &config() {
  static Config *c = new Config();
  return *c;
}

std::string envValue(const char *name) {
  const char *v = std::getenv(name);
  return v ? v : "";
}

std::string settingOrEnv(const Value &settings, const char *key, const char *env) {
  std::string v = settings.get(key).stringValue();
  return v.empty() ? envValue(env) : v;
}

// Takes one path part. The unsigned char matters: as a signed char, a UTF-8 byte such as 0xC3
// would be negative, count as below 0x20 and be refused. A slash passes here, so the callers deal
// with it.
bool isSafePart(const std::string &part) {
  if (part.empty() || part == "." || part == "..")
    return false;
  for (unsigned char c : part)
    if (c < 0x20 || c == 0x7f || c == '\\')
      return false;
  return true;
}

} // namespace

void CloudObjectStore::configure(const Value &settings) {
  Config &c = config();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.endpoint = settings.get("ObjectStoreEndpoint").stringValue();
  while (!c.endpoint.empty() && c.endpoint.back() == '/')
    c.endpoint.pop_back();
  c.region = settings.get("ObjectStoreRegion").stringValue();
  if (c.region.empty())
    c.region = "us-east-1";
  c.accessKeyId = settingOrEnv(settings, "ObjectStoreAccessKeyId", "LARKWAVE_S3_ACCESS_KEY_ID");
  c.secret = settingOrEnv(settings, "ObjectStoreSecretAccessKey", "LARKWAVE_S3_SECRET_ACCESS_KEY");
}

void CloudObjectStore::reset() { configure(Value::dictionary()); }

std::string CloudObjectStore::endpoint() {
  std::lock_guard<std::mutex> lock(config().mutex);
  return config().endpoint;
}

std::string CloudObjectStore::region() {
  std::lock_guard<std::mutex> lock(config().mutex);
  return config().region;
}

std::string CloudObjectStore::accessKeyId() {
  std::lock_guard<std::mutex> lock(config().mutex);
  return config().accessKeyId;
}

std::string CloudObjectStore::secretAccessKey() {
  std::lock_guard<std::mutex> lock(config().mutex);
  return config().secret;
}

void CloudObjectStore::setObjectsRoot(const std::string &folder) {
  std::lock_guard<std::mutex> lock(config().mutex);
  config().objectsRoot = folder;
}

std::string CloudObjectStore::objectsRoot() {
  {
    std::lock_guard<std::mutex> lock(config().mutex);
    if (!config().objectsRoot.empty())
      return config().objectsRoot;
  }
  // The lock is already released here, so the mutex is not held during the call to Bundle.
  return Bundle::objectsPath();
}

Ref<CloudObjectRequest> CloudObjectStore::getObject(const std::string &bucket, const std::string &key,
                                                    const Weak<CloudObjectRequestDelegate> &delegate) {
  auto request = CloudObjectRequest::requestWithBucket_key(bucket, key);
  request->setDelegate(delegate);
  request->startAsynchronous();
  return request;
}

bool CloudObjectStore::isValidBucket(const std::string &bucket) {
  return isSafePart(bucket) && bucket.find('/') == std::string::npos;
}

// Walks from slash to slash: "data/a.zip" gives "data" and "a.zip". "/a", "a//b" and "a/" each
// yield an empty part and are refused; for "a/" the last start equals the length, where substr
// gives "" rather than throwing.
bool CloudObjectStore::isValidKey(const std::string &key) {
  if (key.empty())
    return false;
  size_t start = 0;
  while (true) {
    size_t slash = key.find('/', start);
    if (!isSafePart(key.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
      return false;
    if (slash == std::string::npos)
      return true;
    start = slash + 1;
  }
}
