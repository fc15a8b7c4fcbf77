// The readers behind loadImageFile. Each takes the whole file's bytes and returns false, leaving
// the image untouched, when it cannot read them. Every header field is checked before anything
// is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/image_store.h"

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
// (16, 24 or 32 bits with its masks); 8 bits or fewer converts to the display format.
bool readBmpImage(const uint8_t* data, size_t size, RasterImage& image);
// A Windows icon file: the largest image, preferring more colours; its transparent pixels black.
bool readIconImage(const uint8_t* data, size_t size, RasterImage& image);
// A PNG file through libpng: 24-bit BGR or 32-bit BGRA, top-down. A file damaged inside its image
// data still succeeds, with the rows read so far.
bool acceptsPng(const uint8_t* data, size_t size);
bool readPngImage(const uint8_t* data, size_t size, RasterImage& image);
// The 24-bit bottom-up rows and 54-byte header of the banner file.
bool encodeBmp24(const RasterImage& image, std::string& out);
// The smallest PNG the encoder finds for the image: a palette of 1, 2, 4 or 8 bits per pixel when
// it has 256 colours or fewer, else 8-bit RGB; no alpha and no ancillary chunks.
bool encodePng(const RasterImage& image, std::string& out);
