/*
 * Turns a port into its fixed lower-case name; a value outside the enum reads as "speaker".
 */
#include "Platform/audio/AudioRoute.h"

const char *audioPortName(AudioPort port) {
  switch (port) {
  case AudioPort::speaker:
    return "speaker";
  case AudioPort::headphones:
    return "headphones";
  case AudioPort::headset:
    return "headset";
  case AudioPort::lineOut:
    return "lineout";
  }
  return "speaker";
}
