// ICY streams (the SHOUTcast protocol's framing of a station's body): the head that "ICY 200 OK"
// servers send inside the body, ended by an empty line, and the metadata blocks (the song
// titles) that interrupt the audio every "icy-metaint" bytes. Fed the body's bytes as they come,
// in reads of any size, it gives back the audio alone and each metadata block whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IcyStream {
public:
  // An in-body head longer than this is no head: its bytes are dropped.
  static constexpr size_t kMaxHeadBytes = 16 * 1024;

  // The audio bytes between two metadata blocks that an "icy-metaint" may name: a whole number
  // from 1 to 16 MiB. Anything else (a sign, text, a number past 32 bits that would wrap to a
  // small one) is no metaint at all (0), so that every byte stays audio.
  static unsigned metaInterval(const std::string &text);

  // The reply's own headers named the metaint (`metaint` empty: they did not).
  void takeHeaderInterval(const std::string &metaint);
  // The body begins with "ICY 200 OK": its head comes first, in the body.
  void expectHeadInBody() { headInBody_ = true; }

  // One read of the body. False when its bytes are all audio as they came (no framing is known);
  // else `audio` gets the audio among them (none while the head lasts) and `block` is called
  // with each metadata block as it completes.
  bool take(const uint8_t *in, size_t n, std::vector<uint8_t> &audio,
            const std::function<void(const std::string &block)> &block);

  unsigned interval() const { return interval_; }

private:
  bool headInBody_ = false;
  bool headEnded_ = false;
  bool framed_ = false; // the metaint is known (or known to be none): the bytes are split
  unsigned interval_ = 0;
  unsigned blockRemaining_ = 0;
  unsigned audioSinceBlock_ = 0;
  std::string block_;
  std::vector<uint8_t> head_; // in-body head not yet ended
};
