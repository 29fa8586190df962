// The pictures of the settings screens: the background, panels, arrows, switches, sliders,
// check marks, row icons, the source tabs of the sound screens, the recorder's buttons and the
// delete-all bar.
#pragma once

#include "Artwork.h"

#include <functional>
#include <vector>

void drawSettingsPictures(std::vector<Picture> &out);

// A row icon: a rounded tile with a simple sign drawn by paint in a 30-point square.
void iconTile(Canvas &c, const Rgba &tile, const std::function<void(cairo_t *)> &sign);
