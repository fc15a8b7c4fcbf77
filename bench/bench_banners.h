// The banners the benchmarks measure: composed from the shipped pictures, as the editor would.
#pragma once
#include <string>

#include "banner/renderer.h"
#include "banner/settings.h"

// The shipped pictures in their slots (pictures of the same kinds made here when missing).
BannerPictures benchPictures();
// The banner for the text at the slider position, with the font the settings ask for.
RasterImage benchBanner(const std::string& text, const BannerSettings& settings);
