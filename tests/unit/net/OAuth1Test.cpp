#include "Platform/net/OAuth1.h"

#include <gtest/gtest.h>

namespace {

// The worked examples of the OAuth 1.0 protocol document (RFC 5849, sections 1.2 and 3.4.1).
TEST(OAuth1, SignsTheWorkedExamplesOfTheProtocolDocument) {
  struct Case {
    const char *method, *url;
    OAuth1::Params extra;
    OAuth1::Credentials creds;
    const char *nonce, *timestamp, *signature;
  };
  const OAuth1::Credentials client{"dpf43f3p2l4k3l03", "kd94hf93k423kf44", "", ""};
  OAuth1::Credentials temporary = client;
  temporary.token = "hh5s93j4hdidpola";
  temporary.tokenSecret = "hdhd0244k9j7ao03";
  OAuth1::Credentials access = client;
  access.token = "nnch734d00sl2jdk";
  access.tokenSecret = "pfkkdhi9sl3r4s00";
  const Case cases[] = {
      {"POST",
       "https://photos.example.net/initiate",
       {{"oauth_callback", "http://printer.example.com/ready"}},
       client,
       "wIjqoS",
       "137131200",
       "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
      {"POST",
       "https://photos.example.net/token",
       {{"oauth_verifier", "hfdp7dh39dks9884"}},
       temporary,
       "walatlh",
       "137131201",
       "gKgrFCywp7rO0OXSjdot/IHF7IU="},
      {"GET",
       "http://photos.example.net/photos?file=vacation.jpg&size=original",
       {},
       access,
       "chapoH",
       "137131202",
       "MdpQcU8iPSUjWoN/UDMsK2sui9I="},
  };
  for (const Case &c : cases) {
    // The examples sign without oauth_version; compute that way, then check ours carries it.
    OAuth1::Params params = {{"oauth_consumer_key", c.creds.consumerKey}};
    if (!c.creds.token.empty())
      params.emplace_back("oauth_token", c.creds.token);
    params.insert(params.end(), c.extra.begin(), c.extra.end());
    params.emplace_back("oauth_signature_method", "HMAC-SHA1");
    params.emplace_back("oauth_timestamp", c.timestamp);
    params.emplace_back("oauth_nonce", c.nonce);
    std::string base = OAuth1::signatureBaseString(c.method, c.url, params);
    EXPECT_EQ(OAuth1::hmacSHA1Signature(base, c.creds.consumerSecret, c.creds.tokenSecret), c.signature)
        << c.url;
  }
  auto signedParams = OAuth1::signedProtocolParameters("POST", "https://photos.example.net/initiate", {},
                                                       client, {}, "n", "1");
  EXPECT_EQ(signedParams[signedParams.size() - 2],
            (std::pair<std::string, std::string>("oauth_version", "1.0")));
}

TEST(OAuth1, BuildsTheBaseStringOfTheDocumentsRequest) {
  // POST /request?b5=%3D%253D&a3=a&c%40=&a2=r%20b with body c2&a3=2+q (section 3.4.1.1).
  OAuth1::Params params = OAuth1::parseForm("c2&a3=2+q");
  for (auto p : OAuth1::Params{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                               {"oauth_token", "kkk9d7dh3k39sjv7"},
                               {"oauth_signature_method", "HMAC-SHA1"},
                               {"oauth_timestamp", "137131201"},
                               {"oauth_nonce", "7d8f3e4a"},
                               {"oauth_signature", "ignored"},
                               {"realm", "Example"}})
    params.push_back(p);
  EXPECT_EQ(
      OAuth1::signatureBaseString("POST", "http://EXAMPLE.COM:80/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b",
                                  params),
      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%"
      "2540%"
      "3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%"
      "3DHMAC-SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkk9d7dh3k39sjv7");
  EXPECT_EQ(OAuth1::baseStringURI("https://www.example.net:8080/?q=1"), "https://www.example.net:8080/");
}

TEST(OAuth1, AuthorizationHeaderReadsBack) {
  OAuth1::Params p = {{"oauth_consumer_key", "k y"}, {"oauth_signature", "a+b/c="}};
  std::string header = OAuth1::authorizationHeader(p, "Photos");
  EXPECT_EQ(header, "OAuth realm=\"Photos\", oauth_consumer_key=\"k%20y\", oauth_signature=\"a%2Bb%2Fc%3D\"");
  auto back = OAuth1::parseAuthorizationHeader(header);
  EXPECT_EQ(back["oauth_consumer_key"], "k y");
  EXPECT_EQ(back["oauth_signature"], "a+b/c=");
  EXPECT_TRUE(OAuth1::parseAuthorizationHeader("Basic abc").empty());
  EXPECT_EQ(OAuth1::percentEncode("Ladies + Gentlemen"), "Ladies%20%2B%20Gentlemen");
}

} // namespace
