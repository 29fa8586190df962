// The library's song files: which names it looks at, and the reading of their tags.
#pragma once

#include "Platform/media/MediaItem.h"

#include <string>
#include <utility>
#include <vector>

namespace SongFiles {

// File name endings of the audio files the library looks at; anything else (pictures, texts,
// play lists) is not opened.
bool isSongFileName(const std::string &name);

// The songs among those files (each its path inside the folder and its full path), in their
// order, null for a file that is no song FFmpeg can read; read a few at a time on as many threads.
std::vector<Ref<MediaItem>> read(const std::vector<std::pair<std::string, std::string>> &files);

} // namespace SongFiles
