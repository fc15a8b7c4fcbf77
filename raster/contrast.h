// How well one colour reads on another: the relative luminance of each (its sRGB channels made
// linear, weighted 0.2126 red, 0.7152 green, 0.0722 blue) and the ratio of the lighter plus 0.05 to
// the darker plus 0.05, from 1:1 (the same) to 21:1 (black on white).
#pragma once
#include <cstdint>

#include "image.h"

namespace sigbar {

// Below this against the ground it stands on, text is hard to read.
constexpr double LeastReadableContrast = 3.0;

// Of a 0x00BBGGRR colour: 0 (black) to 1 (white).
double relativeLuminance(uint32_t colour);
double colourContrast(uint32_t first, uint32_t second);
// The mean of each channel over the image's columns [left, right) (clipped to it), every row, as a
// 0x00BBGGRR colour; false where that holds no pixel.
bool meanColour(const RasterImage& image, int left, int right, uint32_t& colour);

}  // namespace sigbar
