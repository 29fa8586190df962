// The pictures of the settings screens: the background, panels, arrows, switches, sliders,
// check marks, row icons, the source tabs of the sound screens, the recorder's buttons and the
// delete-all bar.
#pragma once

#include "Artwork.h"

#include <vector>

void drawSettingsPictures(std::vector<Picture> &out);
