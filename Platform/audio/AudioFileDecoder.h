// Reads an audio file (WAV, AIFF, CAF, MP3, M4A and whatever else FFmpeg opens) as 44.1 kHz
// stereo float frames, from the start or from a position. A mono file plays on both channels at
// full level. Used by the file players, system sounds and the music library.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class AudioFileDecoder {
public:
  // Opens a local regular file once (RegularFileIO: never waits on a pipe or a device, and
  // reads what it checked); null (and *error) when it is not a file with an audio stream we
  // decode.
  static std::unique_ptr<AudioFileDecoder> open(const std::string &path, std::string *error = nullptr);
  // The whole file decoded, interleaved stereo. Null when it cannot be opened, or when it is
  // longer than maxSeconds (then read it with a decoder instead).
  static std::shared_ptr<const std::vector<float>> decodeFile(const std::string &path, double maxSeconds,
                                                              std::string *error = nullptr);
  // A "file://" URL or a path -> the path ("" for another scheme).
  static std::string pathFromURL(const std::string &url);

  ~AudioFileDecoder();
  AudioFileDecoder(const AudioFileDecoder &) = delete;
  AudioFileDecoder &operator=(const AudioFileDecoder &) = delete;

  // Length in seconds as the file announces it (0 when unknown).
  double duration() const;
  // Reads up to `frames` frames into out (2 floats a frame); fewer only at the end of the file.
  size_t read(float *out, size_t frames);
  // Moves to a position in seconds (the next read starts there).
  bool seek(double seconds);

  struct Impl;

private:
  AudioFileDecoder();
  std::unique_ptr<Impl> d_;
};
