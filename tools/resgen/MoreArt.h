// The pictures of the theme list and the more menu: the theme rows' plates, buttons, badge and
// separator, the theme list's background and the second theme's preview pages, the more menu's
// row icons, the notice page's frame and button, and the about page with its two links.
#pragma once

#include "Artwork.h"

#include <vector>

void drawMorePictures(std::vector<Picture> &out);
