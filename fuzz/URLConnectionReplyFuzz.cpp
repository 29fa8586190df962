// A server's whole reply as a request reads it: the status line, the fields (an interim or a
// redirect head before the last), a body as it is, or the same body sent in chunks, and an ICY
// head with its metadata interval. The reply comes from a server of the run's own on loopback,
// one connection a reply; every address it could name is replaced by one of that server.
//
// Input: a first byte of choices (bit 0: the body in chunks of the sizes the next bytes give;
// bit 1: a head without a status line begins "ICY 200 OK"; bits 2-3: a bound on the body's size), then the head's
// lines, then after a NUL the body.
//
// Checked beyond crashes: a body sent in chunks arrives whole and unchanged under a status line
// the target wrote; a body with its length arrives with that length; a bounded request never
// gives more than its bound; the expected length is one the head gave or -1; a field of plain
// text arrives under its canonical name with its value; the metadata interval read is the
// number the head gave, or none.
#include "Classes/radio/IcyStream.h"
#include "FuzzInput.h"
#include "Platform/net/URLConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Answers every connection with the reply of the moment, then closes it.
class ReplyServer {
public:
  ReplyServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      std::abort();
    port_ = ntohs(a.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  void setReply(std::string reply) {
    std::lock_guard<std::mutex> guard(lock_);
    reply_ = std::move(reply);
  }
  std::string url(const char *path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
  void serve() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      // The request's head, up to its blank line.
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
          break;
        request.append(buf, size_t(n));
      }
      std::string reply;
      {
        std::lock_guard<std::mutex> guard(lock_);
        reply = reply_;
      }
      for (size_t at = 0; at < reply.size();) {
        ssize_t n = ::send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
          break;
        at += size_t(n);
      }
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::mutex lock_;
  std::string reply_;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string trimmed(const std::string &s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool isToken(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c);
  });
}

bool isPlainValue(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

struct Field {
  std::string name, value;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static ReplyServer server;
  if (size < 1)
    return 0;
  const uint8_t choices = data[0];
  const bool chunked = choices & 1, icy = choices & 2;
  const uint64_t bound = (choices >> 2) & 3 ? uint64_t(1) << (4 * ((choices >> 2) & 3)) : 0;
  std::string text = fuzzText(data + 1, size - 1);
  size_t nul = text.find('\0');
  std::string headText = text.substr(0, nul), body = nul == std::string::npos ? "" : text.substr(nul + 1);

  // The head's lines, each ended by CRLF. An address there is one of the server's own, so a
  // redirect comes back to it; with the body in chunks the target owns the framing and the status.
  std::vector<std::string> lines;
  std::vector<Field> plain; // fields the reply must carry as they were sent
  bool statusWritten = false, lengthGiven = false;
  for (size_t at = 0; at <= headText.size() && lines.size() < 64;) {
    size_t end = headText.find('\n', at);
    std::string line = headText.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? headText.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty()) {
      if (!chunked)
        lines.push_back(line); // the end of a head: an interim or a redirect one when more follow
      continue;
    }
    std::string low = lower(line);
    if (low.find("location") != std::string::npos)
      line = "Location: " + server.url("/again");
    else if (chunked && (low.find("length") != std::string::npos || low.rfind("http/", 0) == 0 || low.rfind("icy", 0) == 0 ||
                         low.find("length") != std::string::npos || low.find("encoding") != std::string::npos ||
                         line[0] == ' ' || line[0] == '\t' || line.find(':') == std::string::npos ||
                         std::any_of(line.begin(), line.end(), [](unsigned char c) { return c < 0x20 && c != '\t'; })))
      continue;
    if (low.rfind("http/", 0) == 0 || low.rfind("icy", 0) == 0)
      statusWritten = true;
    size_t colon = line.find(':');
    if (colon != std::string::npos && colon > 0) {
      std::string name = trimmed(line.substr(0, colon)), value = trimmed(line.substr(colon + 1));
      if (lower(name) == "content-length")
        lengthGiven = true;
      if (chunked && isToken(name) && isPlainValue(value) && lower(name) != "location")
        plain.push_back({name, value});
    }
    lines.push_back(line);
  }
  std::string reply;
  if (chunked) {
    reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
    for (const std::string &line : lines)
      if (line.rfind("Location:", 0) != 0)
        reply += line + "\r\n";
    reply += "\r\n";
    size_t at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
      size_t piece = std::min(body.size() - at, size_t(1 + (i < headText.size() ? uint8_t(headText[i]) : 200)));
      char sizeLine[32];
      std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", piece);
      reply += sizeLine + body.substr(at, piece) + "\r\n";
      at += piece;
    }
    reply += "0\r\n\r\n";
  } else {
    if (icy && !statusWritten)
      reply = "ICY 200 OK\r\n";
    for (const std::string &line : lines)
      reply += line + "\r\n";
    reply += "\r\n" + body;
  }
  server.setReply(reply);

  URLRequest request(server.url("/"), 5.0);
  if (bound)
    request.setMaxBodyBytes(bound);
  URLResponse response;
  URLError error;
  std::optional<Data> got = URLConnection::sendSynchronousRequest(request, &response, &error);

  if (response.expectedContentLength < -1)
    std::abort();
  if (got) {
    if (bound && got->size() > bound)
      std::abort();
    if (response.expectedContentLength >= 0 && !lengthGiven && !chunked)
      std::abort(); // a length read that no field gave
    if (chunked && response.expectedContentLength != -1)
      std::abort();
    // A body of a length the head gave arrives with that length.
    bool bodied = response.statusCode >= 200 && response.statusCode < 300 && response.statusCode != 204;
    if (!chunked && bodied && response.expectedContentLength >= 0 &&
        response.headerValue("Transfer-Encoding").empty() && int64_t(got->size()) != response.expectedContentLength)
      std::abort();
    if (chunked) {
      if (response.statusCode != 200 || std::string(got->begin(), got->end()) != body)
        std::abort();
      for (const Field &f : plain)
        if (response.headerValue(f.name).find(f.value) == std::string::npos)
          std::abort();
    }
    if (!chunked && !statusWritten && !icy)
      std::abort(); // a reply without a status line is refused
  } else if (chunked && !(bound && body.size() > bound && error.code == URLError::ReplyTooLarge)) {
    std::abort(); // the target framed the reply itself: only a bound may refuse it
  }
  unsigned interval = IcyStream::metaInterval(response.headerValue("icy-metaint"));
  if (interval > (16u << 20))
    std::abort();
  std::string given = response.headerValue("icy-metaint");
  if (interval != 0 && std::strtoull(given.c_str(), nullptr, 10) != interval)
    std::abort();
  return 0;
}
