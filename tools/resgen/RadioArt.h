// The radio's pictures: the connecting overlay's box, its moving bar and its close button, and
// the artwork of the now-playing information.
#pragma once

#include "Artwork.h"

#include <vector>

// "images/common/loading_bg.png", "loading_bar.png", "loading_cancel.png" and
// "img_nowPlaying.png", each with its "@2x" picture.
void drawRadioPictures(std::vector<Picture> &out);
