#include "Platform/net/SignatureV4.h"

#include <gtest/gtest.h>

namespace {

const char *kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// AWS's published example: GET Object of examplebucket/test.txt with a Range header.
TEST(SignatureV4, SignsThePublishedGetObjectExample) {
  SignatureV4::Request r;
  r.method = "GET";
  r.path = "/test.txt";
  r.payloadHash = kEmptyHash;
  r.headers = {{"Host", "examplebucket.s3.amazonaws.com"},
               {"Range", "bytes=0-9"},
               {"x-amz-content-sha256", kEmptyHash},
               {"x-amz-date", "20130524T000000Z"}};
  EXPECT_EQ(SignatureV4::amzDate(1369353600), "20130524T000000Z");
  EXPECT_EQ(SignatureV4::sha256Hex(""), kEmptyHash);
  EXPECT_EQ(SignatureV4::authorization(r,
                                       {"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
                                       "20130524T000000Z", "us-east-1", "s3"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date,"
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(SignatureV4, CanonicalFormSortsFoldsAndEncodes) {
  SignatureV4::Request r;
  r.method = "GET";
  r.path = SignatureV4::encodePath("/bucket/my file+ü.txt");
  r.query = "b=2&a=1";
  r.payloadHash = kEmptyHash;
  r.headers = {
      {"X-Amz-Date", "20130524T000000Z"}, {"Host", "h"}, {"X-Multi", "  one   two "}, {"x-multi", "three"}};
  EXPECT_EQ(r.path, "/bucket/my%20file%2B%C3%BC.txt");
  EXPECT_EQ(SignatureV4::canonicalRequest(r),
            std::string("GET\n/bucket/my%20file%2B%C3%BC.txt\na=1&b=2\n"
                        "host:h\nx-amz-date:20130524T000000Z\nx-multi:one two,three\n\n"
                        "host;x-amz-date;x-multi\n") +
                kEmptyHash);
}

} // namespace
