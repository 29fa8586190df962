// Where cloud objects come from, set once from the settings of the build.
//
// With no endpoint the objects are files in a folder (by default the bundle's objects folder):
// <root>/<bucket>/<key>. With an endpoint ("http://127.0.0.1:4568") they are fetched from an
// S3-compatible server by path-style GET, signed with AWS signature version 4.
// The secret access key is kept in memory only; it is never logged or described.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <string>

class CloudObjectRequest;
class CloudObjectRequestDelegate;

class CloudObjectStore {
public:
  // Reads "ObjectStoreEndpoint" ("" or absent: the objects folder), "ObjectStoreRegion"
  // (default "us-east-1"), "ObjectStoreAccessKeyId" and "ObjectStoreSecretAccessKey"; the keys
  // fall back to the environment's LARKWAVE_S3_ACCESS_KEY_ID and LARKWAVE_S3_SECRET_ACCESS_KEY.
  static void configure(const Value &buildSettings);
  // Back to the defaults: no endpoint, "us-east-1", keys from the environment only.
  static void reset();

  static std::string endpoint();
  static std::string region();
  static std::string accessKeyId();
  static std::string secretAccessKey();
  static bool usesEndpoint() { return !endpoint().empty(); }

  // The folder of objects for the folder back end; "" (the default) is the bundle's objects folder.
  static void setObjectsRoot(const std::string &folder);
  static std::string objectsRoot();

  // A started GET of bucket/key with the configured keys, reporting to the delegate.
  static Ref<CloudObjectRequest> getObject(const std::string &bucket, const std::string &key,
                                           const Weak<CloudObjectRequestDelegate> &delegate);

  // Whether a bucket name and an object key are safe to use (no empty, "." or ".." parts, no
  // control characters), so that neither can reach outside its bucket.
  static bool isValidBucket(const std::string &bucket);
  static bool isValidKey(const std::string &key);
};
