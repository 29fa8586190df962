// Fixture servers for the sharing services, on HttpFixture: a Twitter-like OAuth 1.0a service
// and a Facebook-like dialog, Graph and REST service. Each checks every request it gets (OAuth
// signatures, tokens, parameters) and records what was posted and what was wrong.
#pragma once

#include "HttpFixture.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

class TwitterFixture {
public:
  // How the status update answers.
  enum class UpdateMode { Accept, RefuseAll403 };

  TwitterFixture(std::string consumerKey, std::string consumerSecret, std::string callback);
  bool start() { return http.start(); }
  std::string url(const std::string &path = "") const { return http.url(path); }

  std::vector<std::string> statuses() const;
  std::vector<std::string> problems() const;
  // Requests by path, in order ("/oauth/request_token", ...).
  std::vector<std::string> calls() const;
  void setUpdateMode(UpdateMode m);
  // Access data the service would have issued earlier (for a stored sign-in).
  std::string issueAccessData();
  // Every access issued so far is revoked: updates signed with it get 401.
  void revokeAccess();

  HttpFixture http;

private:
  bool verify(const HttpRequestInfo &req, std::string &tokenOut);
  mutable std::mutex m_;
  std::string key_, secret_, callback_;
  std::map<std::string, std::string> requestTokens_; // token -> secret
  std::map<std::string, std::string> verifiers_;     // token -> verifier
  std::map<std::string, std::string> accessTokens_;  // token -> secret
  std::map<std::string, std::string> revokedTokens_; // token -> secret
  std::set<std::string> nonces_;
  std::vector<std::string> statuses_, problems_, calls_;
  UpdateMode mode_ = UpdateMode::Accept;
  int counter_ = 0;
};

class FacebookFixture {
public:
  enum class DuplicateText { Capitalised, LowerCase };
  // How a post is answered: the post's id as a JSON text, or an object holding it as "id".
  enum class PostReply { IDText, ObjectWithID };

  FacebookFixture(std::string appID, std::string redirect);
  bool start() { return http.start(); }
  std::string url(const std::string &path = "") const { return http.url(path); }

  std::vector<std::string> posts() const;
  std::vector<std::string> problems() const;
  std::vector<std::string> calls() const;
  void setDuplicateText(DuplicateText t);
  void setPostReply(PostReply r);
  // The token issued so far is refused from now on (error 190); the dialog issues a new one.
  void revokeToken();
  std::string token() const;
  static constexpr const char *kUserID = "100001";

  HttpFixture http;

private:
  mutable std::mutex m_;
  std::string appID_, redirect_, token_ = "FB-ACCESS-7f3a";
  std::vector<std::string> posts_, problems_, calls_;
  std::set<std::string> revoked_;
  DuplicateText dup_ = DuplicateText::Capitalised;
  PostReply postReply_ = PostReply::IDText;
};
