// The bundle's own short sounds, synthesised here and encoded with FFmpeg's encoders:
//   noSound.wav                              one second of silence (the background keep-alive loop)
//   data/effect/click.aiff                   the button click
//   data/effect/shake.mp3                    the shake effect of the ringing screen
//   data/effect/radio_connection_sound.mp3   the loop heard while a station connects
#pragma once

#include "Canvas.h"

#include <filesystem>
#include <functional>

// Writes every sound through write (paths relative to the bundle). scratch is a folder for
// temporary files. Throws std::runtime_error on failure.
void makeBundleSounds(const std::filesystem::path &scratch,
                      const std::function<void(const std::filesystem::path &, const Bytes &)> &write);
