// Pictures of the ringing screen and its flip clocks: the snooze, stop and shake buttons
// ("images/alarm/"), the phone flip clock's background ("images/alarmflip/bg_flip.jpg"; its
// cards are drawn with the shared flip-card artwork) and the tablet flip clock's cards
// ("images_ipad/flip_h/"). Each at normal and double resolution.
#pragma once

#include "Artwork.h"

#include <vector>

void drawRingingPictures(std::vector<Picture> &out);
