// Writing an image as the bytes of a file: one table of the formats, found by a name's extension.
#pragma once
#include <string>
#include <string_view>

#include "raster/image.h"

namespace sigbar {

// How hard the PNG encoder looks for a small file. Max: the smallest it can find (palette orders,
// filters and compression strategies tried), for files that are kept. Fast: one palette order, one
// filter choice and one compression pass, for answers made on request: a file a few percent
// larger in a small fraction of the time.
enum class PngEffort { Fast, Max };

// The BMP file of 24-bit bottom-up rows behind a 54-byte header, what forums take.
bool encodeBmp24(const RasterImage& image, std::string& out);
// A palette of 1, 2, 4 or 8 bits per pixel when the image has 256 colours or fewer, else 8-bit
// RGB; no alpha and no ancillary chunks.
bool encodePng(const RasterImage& image, std::string& out, PngEffort effort = PngEffort::Max);

struct ImageFileFormat {
    const char* extension;  // without the dot, lower case
    const char* mediaType;
    bool (*encode)(const RasterImage& image, std::string& out, PngEffort effort);
};
const ImageFileFormat& pngFormat();
const ImageFileFormat& bmpFormat();
// The format whose extension the name ends in (".PNG" as ".png"); nullptr for any other name.
const ImageFileFormat* formatForFileName(std::string_view fileName);
// The format of that extension ("png", "BMP"), or nullptr.
const ImageFileFormat* formatNamed(std::string_view extension);

}  // namespace sigbar
