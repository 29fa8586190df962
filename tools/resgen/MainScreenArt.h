// Pictures of the main screen's clock faces that the shared artwork does not draw: the flip
// calendar's year cards from 2021 on, so that the year card shows every year up to 2040.
#pragma once

#include "Artwork.h"

#include <vector>

// Year cards "images/flipclock/y_2021" to "y_2040" (.png and @2x.png), drawn like the earlier
// years' cards.
void drawMainScreenPictures(std::vector<Picture> &out);
