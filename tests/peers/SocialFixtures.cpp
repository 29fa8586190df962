/*
 * Plays two sharing services over HTTP, each handling sign-in and posting and noting what a client
 * got wrong. The Twitter side goes from request token through the authorize page to access token
 * and status update, with verify() checking every step but the page. The Facebook side hands out
 * one token in its dialog and compares it in the later calls. Handlers and accessors share their
 * state under m_; verify() takes that lock itself, so handlers call it before locking.
 */
#include "SocialFixtures.h"

#include "Platform/base/RunLoop.h"
#include "Platform/net/OAuth1.h"
#include "Platform/net/URLConnection.h"
#include "Platform/ui/WebView.h"

#include <memory>

namespace {
// Names and values are encoded so that a "&" or "=" inside a value doesn't split it: status "a b"
// gives "status=a%20b". verify() parses the result back into a parameter list.
std::string formOf(const HttpRequestInfo &req) {
  // The query and form parameters as the client sent them, for the signature.
  std::string out;
  for (const auto &[k, v] : req.params)
    out += (out.empty() ? "" : "&") + OAuth1::percentEncode(k) + "=" + OAuth1::percentEncode(v);
  return out;
}

void html(HttpReply &rep, const std::string &body) {
  rep.contentType = "text/html";
  rep.body = "<html><head><title>Sign in</title></head><body>" + body + "</body></html>";
}
} // namespace

// ---- Twitter ----

TwitterFixture::TwitterFixture(std::string consumerKey, std::string consumerSecret, std::string callback)
    : key_(std::move(consumerKey)), secret_(std::move(consumerSecret)), callback_(std::move(callback)) {
  // The handlers keep `this`, so the fixture has to stay where it was built; its mutex rules out
  // copies and moves.
  http.on("POST", "/oauth/request_token", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::string token;
    // m_ is not recursive, so locking it before verify() would deadlock. The cast to void lets the
    // handler set the status and leave in one statement.
    if (!verify(req, token))
      return void(rep.status = 401);
    auto auth = OAuth1::parseAuthorizationHeader(req.header("Authorization"));
    std::lock_guard<std::mutex> lock(m_);
    // The signature only shows that the client signed what it sent; the callback still has to
    // equal the registered one.
    if (auth["oauth_callback"] != callback_) {
      problems_.push_back("request_token: callback " + auth["oauth_callback"]);
      return void(rep.status = 401);
    }
    // One counter numbers request and access tokens alike: the first sign-in gets "req-1" with
    // "reqsecret-1", and its access token is then "acc-2". The token is built first, so the secret
    // carries the same number.
    std::string t = "req-" + std::to_string(++counter_), s = "reqsecret-" + std::to_string(counter_);
    requestTokens_[t] = s;
    // The verifier is made now but left out of this reply; the client gets it only through the
    // link on the authorize page.
    verifiers_[t] = "verifier-" + std::to_string(counter_);
    rep.body = "oauth_token=" + t + "&oauth_token_secret=" + s + "&oauth_callback_confirmed=true";
  });
  http.on("GET", "/oauth/authorize", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::lock_guard<std::mutex> lock(m_);
    // A browser opens this page without a signature, so verify() is not involved and the call is
    // recorded here.
    calls_.push_back("/oauth/authorize");
    auto it = req.params.find("oauth_token");
    if (it == req.params.end() || !verifiers_.count(it->second))
      return html(rep, "Unknown request");
    std::string t = it->second;
    // The page offers both outcomes as links to the callback: approval carries
    // "oauth_token=req-1&oauth_verifier=verifier-1", refusal only "denied=req-1".
    html(rep, "<a href=\"" + callback_ + "?oauth_token=" + t + "&oauth_verifier=" + verifiers_[t] +
                  "\">Authorize app</a> <a href=\"" + callback_ + "?denied=" + t + "\">No, thanks</a>");
  });
  http.on("POST", "/oauth/access_token", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::string token;
    if (!verify(req, token))
      return void(rep.status = 401);
    auto auth = OAuth1::parseAuthorizationHeader(req.header("Authorization"));
    std::lock_guard<std::mutex> lock(m_);
    // verify() accepts access and revoked tokens as well, so the token must also be a pending
    // request token, and the verifier must be the one made for it.
    if (!requestTokens_.count(token) || verifiers_[token] != auth["oauth_verifier"]) {
      problems_.push_back("access_token: bad token or verifier");
      return void(rep.status = 401);
    }
    // A request token is good for one exchange; using it again fails in verify() as an unknown
    // token.
    requestTokens_.erase(token);
    std::string t = "acc-" + std::to_string(++counter_), s = "accsecret-" + std::to_string(counter_);
    accessTokens_[t] = s;
    rep.body = "oauth_token=" + t + "&oauth_token_secret=" + s + "&user_id=42&screen_name=sleepyhead";
  });
  http.on("POST", "/1.1/statuses/update.json", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::string token;
    if (!verify(req, token))
      return void(rep.status = 401);
    std::lock_guard<std::mutex> lock(m_);
    rep.contentType = "application/json";
    // A revoked token is something tests set up on purpose, so it is refused without an entry in
    // problems_.
    if (revokedTokens_.count(token)) {
      rep.status = 401;
      rep.body = R"({"errors":[{"code":89,"message":"Invalid or expired token."}]})";
      return;
    }
    // A request token passes verify() with a valid signature and is stopped here.
    if (!accessTokens_.count(token)) {
      problems_.push_back("update: not signed in");
      rep.status = 401;
      rep.body = R"({"errors":[{"code":89,"message":"Invalid or expired token."}]})";
      return;
    }
    auto it = req.params.find("status");
    std::string status = it == req.params.end() ? "" : it->second;
    // This comes before the text is stored, so a status refused here can still be posted once the
    // mode is Accept again.
    if (mode_ == UpdateMode::RefuseAll403) {
      rep.status = 403;
      rep.body = R"({"errors":[{"code":64,"message":"Your account is suspended."}]})";
      return;
    }
    // Only an exact repeat of an accepted status counts, however long ago it was posted. A request
    // without a status is treated as an empty text.
    if (std::find(statuses_.begin(), statuses_.end(), status) != statuses_.end()) {
      rep.status = 403;
      rep.body = R"({"errors":[{"code":187,"message":"Status is a duplicate."}]})";
      return;
    }
    statuses_.push_back(status);
    rep.body = R"({"id":1,"text":"posted"})";
  });
}

// Recomputes the request's signature from its parameters and the secrets on record, and compares
// it with the one sent. The token goes to tokenOut before its own check, so callers use it only
// when the result is true.
bool TwitterFixture::verify(const HttpRequestInfo &req, std::string &tokenOut) {
  auto auth = OAuth1::parseAuthorizationHeader(req.header("Authorization"));
  std::lock_guard<std::mutex> lock(m_);
  // Recorded ahead of the checks, so refused requests show up in calls() as well.
  calls_.push_back(req.path);
  auto fail = [&](const std::string &why) {
    problems_.push_back(req.path + ": " + why);
    return false;
  };
  if (auth.empty())
    return fail("no OAuth header");
  if (auth["oauth_consumer_key"] != key_)
    return fail("consumer key");
  if (auth["oauth_signature_method"] != "HMAC-SHA1" || auth["oauth_version"] != "1.0" ||
      auth["oauth_timestamp"].empty())
    return fail("protocol parameters");
  // insert() reports false for a nonce seen before, whichever token it came with. The nonce stays
  // used even if a later check refuses the request.
  if (!nonces_.insert(auth["oauth_nonce"]).second || auth["oauth_nonce"].empty())
    return fail("nonce reused");
  // A request for a request token has no oauth_token. count() and at() are used because [] would
  // add an empty entry, which the loop below would copy into the signed parameters.
  tokenOut = auth.count("oauth_token") ? auth.at("oauth_token") : "";
  std::string tokenSecret;
  // Revoked tokens keep their secrets so that their signatures still verify and the update handler
  // can give its own answer.
  if (!tokenOut.empty()) {
    if (requestTokens_.count(tokenOut))
      tokenSecret = requestTokens_[tokenOut];
    else if (accessTokens_.count(tokenOut))
      tokenSecret = accessTokens_[tokenOut];
    else if (revokedTokens_.count(tokenOut))
      tokenSecret = revokedTokens_[tokenOut];
    else
      return fail("unknown token");
  }
  OAuth1::Params params = OAuth1::parseForm(formOf(req));
  // The OAuth fields are signed along with the query and form parameters, except for the signature
  // itself and the realm.
  for (const auto &[k, v] : auth)
    if (k != "oauth_signature" && k != "realm")
      params.emplace_back(k, v);
  // The URL in the base string has no query and must match the address the client used, port
  // included.
  std::string base = OAuth1::signatureBaseString(req.method, http.url(req.path), params);
  // tokenSecret is empty when no token was sent. On a mismatch the whole base string goes into
  // problems_, to be compared with the client's.
  if (OAuth1::hmacSHA1Signature(base, secret_, tokenSecret) != auth["oauth_signature"])
    return fail("signature over " + base);
  return true;
}

// The accessors hand out copies made under the lock, so a test can go through them while requests
// are still being served.
std::vector<std::string> TwitterFixture::statuses() const {
  std::lock_guard<std::mutex> lock(m_);
  return statuses_;
}
std::vector<std::string> TwitterFixture::problems() const {
  std::lock_guard<std::mutex> lock(m_);
  return problems_;
}
std::vector<std::string> TwitterFixture::calls() const {
  std::lock_guard<std::mutex> lock(m_);
  return calls_;
}
void TwitterFixture::setUpdateMode(UpdateMode m) {
  std::lock_guard<std::mutex> lock(m_);
  mode_ = m;
}
// The secrets move along with the tokens. Access issued after this call is valid again, as it gets
// new numbers.
void TwitterFixture::revokeAccess() {
  std::lock_guard<std::mutex> lock(m_);
  revokedTokens_.insert(accessTokens_.begin(), accessTokens_.end());
  accessTokens_.clear();
}
// Has the form of the access_token reply, but without any request being made, so calls_ stays as
// it was.
std::string TwitterFixture::issueAccessData() {
  std::lock_guard<std::mutex> lock(m_);
  std::string t = "acc-" + std::to_string(++counter_), s = "accsecret-" + std::to_string(counter_);
  accessTokens_[t] = s;
  return "oauth_token=" + t + "&oauth_token_secret=" + s + "&user_id=42&screen_name=sleepyhead";
}

// ---- Facebook ----

FacebookFixture::FacebookFixture(std::string appID, std::string redirect)
    : appID_(std::move(appID)), redirect_(std::move(redirect)) {
  http.on("GET", "/dialog/oauth", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back("/dialog/oauth");
    // A missing parameter reads as empty, so the comparisons below refuse it like a wrong one.
    auto get = [&](const char *k) {
      auto it = req.params.find(k);
      return it == req.params.end() ? std::string() : it->second;
    };
    // The scopes are looked for as substrings, so their order and separator don't matter.
    if (get("client_id") != appID_ || get("redirect_uri") != redirect_ ||
        get("scope").find("publish_stream") == std::string::npos ||
        get("scope").find("offline_access") == std::string::npos) {
      problems_.push_back("dialog: client_id, redirect_uri or scope");
      return html(rep, "Invalid request");
    }
    // Approval puts the token after "#", a part that browsers keep to themselves, so the client
    // must read it from the page's address. Refusal comes in the query.
    html(rep, "<a href=\"" + redirect_ + "#access_token=" + token_ + "&expires_in=0\">Allow</a> <a href=\"" +
                  redirect_ + "?error_reason=user_denied&error=access_denied\">Don't allow</a>");
  });
  http.on("GET", "/me", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back("/me");
    rep.contentType = "application/json";
    auto it = req.params.find("access_token");
    // Tested ahead of the comparison with token_, which has changed since; otherwise a planned
    // revocation would be recorded as a problem.
    if (it != req.params.end() && revoked_.count(it->second)) {
      rep.status = 400;
      rep.body =
          R"({"error":{"type":"OAuthException","code":190,"message":"Error validating access token."}})";
      return;
    }
    if (it == req.params.end() || it->second != token_) {
      problems_.push_back("me: token");
      rep.status = 400;
      rep.body = R"({"error":{"type":"OAuthException","message":"Invalid OAuth access token."}})";
      return;
    }
    rep.body = std::string(R"({"id":")") + kUserID + R"(","name":"Sam Sleeper"})";
  });
  http.on("POST", "/restserver.php", [this](const HttpRequestInfo &req, HttpReply &rep) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back("/restserver.php");
    rep.contentType = "application/json";
    auto get = [&](const char *k) {
      auto it = req.params.find(k);
      return it == req.params.end() ? std::string() : it->second;
    };
    // Errors of this call are told in the body alone; the status is not touched, unlike in /me,
    // which answers 400.
    if (revoked_.count(get("access_token"))) {
      rep.body = R"({"error_code":190,"error_msg":"Error validating access token: the session has expired"})";
      return;
    }
    if (get("method") != "stream.publish" || get("api_key") != appID_ || get("uid") != kUserID ||
        get("access_token") != token_ || get("format") != "json") {
      problems_.push_back("stream.publish: method, api_key, uid, token or format");
      rep.body = R"({"error_code":102,"error_msg":"Session key invalid or no longer valid"})";
      return;
    }
    std::string message = get("message");
    if (std::find(posts_.begin(), posts_.end(), message) != posts_.end()) {
      // Both texts carry code 506 and differ only in the first letter, for clients that look at
      // the wording.
      rep.body = dup_ == DuplicateText::Capitalised
                     ? R"({"error_code":506,"error_msg":"Duplicate status message"})"
                     : R"({"error_code":506,"error_msg":"duplicate status message"})";
      return;
    }
    posts_.push_back(message);
    // Counted after the post is stored, so the first id is "100001_1".
    std::string id = std::string(kUserID) + "_" + std::to_string(posts_.size());
    // The same id goes out either as "100001_1", a bare JSON string, or as {"id":"100001_1"}.
    rep.body = postReply_ == PostReply::IDText ? "\"" + id + "\"" : R"({"id":")" + id + "\"}";
  });
}

std::vector<std::string> FacebookFixture::posts() const {
  std::lock_guard<std::mutex> lock(m_);
  return posts_;
}
std::vector<std::string> FacebookFixture::problems() const {
  std::lock_guard<std::mutex> lock(m_);
  return problems_;
}
std::vector<std::string> FacebookFixture::calls() const {
  std::lock_guard<std::mutex> lock(m_);
  return calls_;
}
void FacebookFixture::setDuplicateText(DuplicateText t) {
  std::lock_guard<std::mutex> lock(m_);
  dup_ = t;
}
void FacebookFixture::setPostReply(PostReply r) {
  std::lock_guard<std::mutex> lock(m_);
  postReply_ = r;
}
// The old value is noted before it changes. Each call adds another "-renewed", so the new token
// differs from all the revoked ones.
void FacebookFixture::revokeToken() {
  std::lock_guard<std::mutex> lock(m_);
  revoked_.insert(token_);
  token_ += "-renewed";
}
std::string FacebookFixture::token() const {
  std::lock_guard<std::mutex> lock(m_);
  return token_;
}
