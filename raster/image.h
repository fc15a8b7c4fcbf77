// Raster images: the one pixel layout type, its rows and its colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sigbar {

// Largest pixel buffer any image may have; callers check imageSizeAllowed before making one.
constexpr size_t MaxImageBytes = size_t(256) << 20;

// One raster image in the layout it was made or loaded with.
// 16 and 32 bits per pixel read their channels through the masks (a zero alphaMask: no alpha);
// 24 bits per pixel is always blue, green, red.
struct RasterImage {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;   // 16, 24 or 32
    int stride = 0;         // bytes from one stored row to the next
    bool bottomUp = false;  // first stored row is the image's bottom row
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    std::vector<uint8_t> pixels;
    // The alpha of an image whose pixels hold none (a PNG's transparency chunk): one byte a pixel,
    // rows top-down, 255 opaque. Empty when there is none.
    std::vector<uint8_t> alphaPlane;
};

// An image to draw from: the image itself, or nullptr, which draws nothing.
using ImageHandle = const RasterImage*;

// The display format: 32 bits, blue, green, red, unused; top-down rows.
RasterImage makeDisplayImage(int width, int height);
// A fresh 24-bit blue-green-red or 32-bit blue-green-red-alpha top-down image; rows padded to 4 bytes.
RasterImage makeTopDownImage(int width, int height, int bitsPerPixel);
// True when width x height pixels at bitsPerPixel fit MaxImageBytes (and both are positive).
bool imageSizeAllowed(int width, int height, int bitsPerPixel);

// The part of [start, start + length) inside [0, limit), computed without overflow.
inline bool clipSpan(int64_t start, int64_t length, int limit, int& first, int& end) {
    int64_t lo = start > 0 ? start : 0;
    int64_t hi = start + length < limit ? start + length : limit;
    if (lo >= hi) return false;
    first = int(lo);
    end = int(hi);
    return true;
}

inline uint8_t* imageRow(RasterImage& image, int y) {
    int stored = image.bottomUp ? image.height - 1 - y : y;
    return image.pixels.data() + size_t(stored) * size_t(image.stride);
}
inline const uint8_t* imageRow(const RasterImage& image, int y) {
    int stored = image.bottomUp ? image.height - 1 - y : y;
    return image.pixels.data() + size_t(stored) * size_t(image.stride);
}

// Colours are 0x00BBGGRR. Channels narrower than 8 bits widen by bit replication.
uint32_t readPixelColour(const RasterImage& image, int x, int y);
// Converts count pixels of row y, starting at x, to 0x00BBGGRR colours.
void readRowColours(const RasterImage& image, int x, int y, int count, uint32_t* colours);
// True when the image says how opaque each pixel is: an alpha mask or an alpha plane.
bool imageHasAlpha(const RasterImage& image);
// Converts count pixels of row y, starting at x, to 8-bit alpha (255 where the image has none).
void readRowAlpha(const RasterImage& image, int x, int y, int count, uint8_t* alpha);
// Writes count colours into row y from x, packed into the image's own layout (alpha set opaque).
void writeRowColours(RasterImage& image, int x, int y, int count, const uint32_t* colours);
// The display format proper: no alpha mask, so that the fourth byte may be written freely.
inline bool isDisplayFormat(const RasterImage& image) {
    return image.bitsPerPixel == 32 && image.redMask == 0xFF0000 && image.greenMask == 0xFF00 &&
           image.blueMask == 0xFF && image.alphaMask == 0;
}
// Blue, green, red in the first three bytes of each 32-bit pixel, whatever the fourth holds.
inline bool hasDisplayChannels(const RasterImage& image) {
    return image.bitsPerPixel == 32 && image.redMask == 0xFF0000 && image.greenMask == 0xFF00 &&
           image.blueMask == 0xFF;
}
// Display-format pixel (0xXXRRGGBB in memory order B, G, R, X) from a 0x00BBGGRR colour, and back.
inline uint32_t displayPixelFromColour(uint32_t colour) {
    return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
inline uint32_t colourFromDisplayPixel(uint32_t pixel) {
    return ((pixel & 0xFF) << 16) | (pixel & 0xFF00) | ((pixel >> 16) & 0xFF);
}
inline uint32_t colourRed(uint32_t c) { return c & 0xFF; }
inline uint32_t colourGreen(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t colourBlue(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t makeColour(uint32_t red, uint32_t green, uint32_t blue) { return red | (green << 8) | (blue << 16); }

}  // namespace sigbar
