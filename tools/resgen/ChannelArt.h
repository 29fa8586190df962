// The pictures of the channel screens: the favourite star, the play mark, the home button, the
// worldwide screens' two tabs and their bar line, the directory banner, and the three icons of
// the settings tab bar.
#pragma once

#include "Artwork.h"

#include <vector>

void drawChannelPictures(std::vector<Picture> &out);
