// The banners the benchmarks measure: composed from the shipped pictures, as the editor would.
#pragma once
#include <string>

#include "banner/renderer.h"
#include "banner/settings.h"

using namespace sigbar;

// The shipped pictures in their slots (pictures of the same kinds made here when missing).
BannerPictures benchPictures();
// The banner of the settings, composed by an engine of its own.
RasterImage benchBanner(const BannerSettings& settings);
