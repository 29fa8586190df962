// What an audio file says about itself: its title, artist and album tags, its length and its
// cover picture, read by FFmpeg without decoding the sound. Used by the music library and the
// media assets of the asset player. Safe on any thread.
#pragma once

#include "Platform/base/Value.h"

#include <optional>
#include <string>

struct AudioFileMetadata {
  // Tags are read as valid UTF-8 (ill-formed bytes become U+FFFD) of at most this many bytes.
  static constexpr size_t kTagBytes = 1024;

  std::string title;  // empty when the file has no title tag
  std::string artist; // the "artist" tag, else "album_artist"
  std::string albumTitle;
  double duration = 0; // seconds; 0 when the file does not tell
  Data artwork;        // the attached picture's bytes (PNG or JPEG) when asked for and present

  // Reads a local file (a path or a "file://" URL). Nothing when it cannot be opened or has no
  // audio stream that can be decoded.
  static std::optional<AudioFileMetadata> read(const std::string &pathOrURL, bool withArtwork);
};
