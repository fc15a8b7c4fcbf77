// The file F2 writes: the banner as an uncompressed 24-bit BMP under one fixed name.
#pragma once
#include <string>

#include "files/file_replace.h"
#include "raster/image.h"

namespace sigbar {

constexpr const char* BannerFileName = "tolva______.bmp";

// The banner as the BMP file BannerFileName in the folder (empty: the working one).
SaveResult saveBanner(const RasterImage& banner, const std::string& folder);

}  // namespace sigbar
