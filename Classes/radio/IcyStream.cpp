/*
 * Splits a station's body into audio and metadata blocks, byte by byte, with all progress kept in
 * members so that a read may end anywhere. An expected head is gathered first; after it, take
 * counts interval_ audio bytes, reads a length byte and collects that block. Whatever is known of
 * the head or interval has to be set before the first take.
 */
#include "Classes/radio/IcyStream.h"

#include "Platform/base/StringUtil.h"

#include <algorithm>
#include <strings.h>

unsigned IcyStream::metaInterval(const std::string &text) {
  constexpr uint64_t kMaxMetaInterval = 16u << 20;
  std::string digits = strTrim(text);
  // Nine digits at most keep stoull from overflowing. " 8192 " gives 8192; "-1" gives 0.
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  uint64_t v = std::stoull(digits);
  return v <= kMaxMetaInterval ? unsigned(v) : 0;
}

void IcyStream::takeHeaderInterval(const std::string &metaint) {
  interval_ = metaInterval(metaint);
  // A value that is present but unusable still counts as framing, with interval 0: all bytes then
  // pass through take as audio.
  if (!metaint.empty())
    framed_ = true;
}

bool IcyStream::take(const uint8_t *in, size_t n, std::vector<uint8_t> &audio,
                     const std::function<void(const std::string &block)> &block) {
  const uint8_t *from = in;
  size_t count = n;
  std::vector<uint8_t> afterHead;
  bool inHead = false;
  if (headInBody_ && !headEnded_) {
    // The in-body head, gathered across reads until its empty line; none of it is audio.
    inHead = true;
    head_.insert(head_.end(), in, in + n);
    static const char kEnd[] = "\r\n\r\n";
    // The search covers everything gathered so far, so an ending split between two reads is found.
    auto it = std::search(head_.begin(), head_.end(), kEnd, kEnd + 4);
    if (it != head_.end()) {
      std::string head(head_.begin(), it);
      for (const std::string &line : strSplit(head, "\r\n")) {
        std::vector<std::string> parts = strSplit(line, ":");
        if (parts.size() >= 2 && strcasecmp(parts[0].c_str(), "icy-metaint") == 0)
          interval_ = metaInterval(parts[1]);
      }
      headEnded_ = true;
      framed_ = true;
      afterHead.assign(it + 4, head_.end());
      head_.clear();
      from = afterHead.data();
      count = afterHead.size();
    } else if (head_.size() > kMaxHeadBytes) {
      headEnded_ = true;
      framed_ = true;
      head_.clear();
      count = 0;
    } else {
      count = 0;
    }
  }

  if (!framed_)
    return inHead || interval_ != 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t c = from[i];
    if (blockRemaining_ > 0) {
      block_.push_back(char(c));
      if (--blockRemaining_ == 0) {
        block(block_);
        audioSinceBlock_ = 0;
      }
    } else if (interval_ > 0 && audioSinceBlock_ == interval_) {
      // The block's length byte: sixteen bytes a unit.
      blockRemaining_ = unsigned(c) * 16;
      block_.clear();
      if (c == 0)
        audioSinceBlock_ = 0;
    } else {
      audio.push_back(c);
      ++audioSinceBlock_;
    }
  }
  return true;
}
