// Draws an icon so that its pixels of the key colour let the target show through.
#pragma once
#include <cstdint>

#include "raster/image.h"

namespace sigbar {

// Every icon pixel (i, j) inside width x height whose colour equals the key colour exactly leaves
// the target pixel (x + i, y + j) as it was; every other pixel replaces it. An icon with alpha is
// drawn by its alpha alone instead: 0 leaves the target, 255 replaces it (black too), and between
// each channel becomes round((a x icon + (255 - a) x target) / 255). Clipped.
void drawKeyedImage(RasterImage& target, ImageHandle icon, int x, int y, int width, int height, uint32_t keyColour);

}  // namespace sigbar
