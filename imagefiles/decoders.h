// The readers behind loadImageFile. Each takes the whole file's bytes and says what it made of
// them. Every header field is checked, and the picture's size judged against the caller's
// PictureLimits (image_files.h), before anything is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "image_files.h"
#include "raster/image.h"

namespace sigbar {

// A reader's verdict. None: the image is whole. Damaged: the image, when it was set, holds what
// was read before the damage. Any other fault leaves the image untouched. The cost is what the
// decoding took of the budget, whether or not it gave an image.
struct ReadOutcome {
    PictureFault fault = PictureFault::None;
    std::string detail;
    uint64_t cost = 0;
    PassedLimit passed = PassedLimit::None;
};

inline ReadOutcome readFault(PictureFault fault, std::string detail = std::string()) {
    return ReadOutcome{fault, std::move(detail), 0};
}
inline ReadOutcome tooLarge(PassedLimit passed, std::string detail) {
    return ReadOutcome{PictureFault::TooLarge, std::move(detail), 0, passed};
}

// Bytes of an image of 1 to 32 bits per pixel, rows padded to 4 bytes as every image here is.
inline uint64_t paddedImageBytes(uint64_t width, uint64_t height, int bitsPerPixel) {
    return (width * uint64_t(bitsPerPixel) + 31) / 32 * 4 * height;
}
// TooLarge, naming the limit, for a picture over the limits of a picture or needing more than the
// budget left (cost: what decoding it takes of the budget); else None with that cost.
ReadOutcome judgePictureSize(int64_t width, int64_t height, uint64_t cost, const PictureLimits& limits);
// "image data ends at row 7 of 18": the row (from 1) where the data stops.
std::string rowsEndDetail(int64_t rowsRead, int64_t height);

// Little-endian fields of the BMP and icon headers.
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t readS32(const uint8_t* p) { return int32_t(readU32(p)); }

// One display-format pixel (blue, green, red, unused) into a row, from a 0x00BBGGRR colour.
inline void putDisplayColour(uint8_t* row, int x, uint32_t colour) {
    uint8_t* p = row + size_t(x) * 4;
    p[0] = uint8_t(colourBlue(colour));
    p[1] = uint8_t(colourGreen(colour));
    p[2] = uint8_t(colourRed(colour));
    p[3] = 0;
}

// A BMP file in its own layout: more than 8 bits per pixel keeps the file's pixel layout
// (16, 24 or 32 bits with its masks); 8 bits or fewer converts to the display format. An RLE file
// whose data ends early is Damaged with the rows decoded so far.
ReadOutcome readBmpImage(const uint8_t* data, size_t size, RasterImage& image,
                         const PictureLimits& limits);
// A Windows icon file: of the entries within the limits, the largest image at most the limits'
// icon height high, else the smallest, preferring more colours; its transparent pixels black.
// Chosen by the directory and each entry's own header; only the chosen entry is decoded (and,
// should it fail, a few next best).
bool acceptsIcon(const uint8_t* data, size_t size);
ReadOutcome readIconImage(const uint8_t* data, size_t size, RasterImage& image,
                          const PictureLimits& limits);
// A PNG file through libpng: 24-bit BGR or 32-bit BGRA, top-down; with FourBytes, 32 bits for every
// kind, the unused fourth byte 0 where the file has no alpha. A transparency chunk (tRNS) gives an
// alpha plane beside the 24-bit colours, or with FourBytes the alpha in the fourth byte. A file
// damaged inside its image data is Damaged with its full-size image, the rows read so far and
// black (and, with alpha, transparent) below.
enum class PngPixels { AsStored, FourBytes };
bool acceptsPng(const uint8_t* data, size_t size);
ReadOutcome readPngImage(const uint8_t* data, size_t size, RasterImage& image,
                         const PictureLimits& limits, PngPixels pixels = PngPixels::AsStored);
// The size a PNG file declares in its IHDR, and what decoding it takes of the budget. False when
// the file does not start with the signature and an IHDR.
struct PngHeader {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    bool hasAlpha = false;  // an alpha channel, or a transparency chunk before the image data
    uint64_t decodeCost(PngPixels pixels) const;
};
bool readPngHeader(const uint8_t* data, size_t size, PngHeader& header);

}  // namespace sigbar
