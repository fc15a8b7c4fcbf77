// The BMP file: a 54-byte header and 24-bit bottom-up rows.
#include <cstdint>
#include <string>
#include <vector>

#include "decoders.h"
#include "encoders.h"

namespace sigbar {

namespace {
// Turns an image into a complete BMP in memory. Both refusals come before the output is assigned,
// so a rejected image leaves it unchanged. Little-endian helpers then fill the header, and each
// row passes through one reused colour buffer.
constexpr uint32_t BmpHeaderBytes = 54;

void putU16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void putU32(uint8_t* at, uint32_t value) {
    putU16(at, value & 0xFFFF);
    putU16(at + 2, value >> 16);
}

bool layoutReadable(const RasterImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.stride <= 0) return false;
    if (image.bitsPerPixel != 16 && image.bitsPerPixel != 24 && image.bitsPerPixel != 32) return false;
    uint64_t rowBytes = uint64_t(image.width) * uint64_t(image.bitsPerPixel / 8);
    // The last row needs only its pixels, not a full stride, so a buffer without final padding
    // passes.
    return rowBytes <= uint64_t(image.stride) &&
           uint64_t(image.stride) * uint64_t(image.height - 1) + rowBytes <= image.pixels.size();
}
}  // namespace

bool encodeBmp24(const RasterImage& image, std::string& out) {
    if (!layoutReadable(image)) return false;
    const uint32_t width = uint32_t(image.width);
    const uint32_t height = uint32_t(image.height);
    // Pads rows to 4 bytes: width 5 gives 15 + 1 = 16, width 3 gives 9 + 3 = 12.
    const uint64_t stride = 3 * uint64_t(width) + (width & 3);
    const uint64_t pixelBytes = stride * height;
    // The header's size field has 32 bits.
    if (BmpHeaderBytes + pixelBytes > UINT32_MAX) return false;

    // Zero filling also supplies the row padding, which the pixel loop skips.
    out.assign(size_t(BmpHeaderBytes + pixelBytes), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes + 2, uint32_t(BmpHeaderBytes + pixelBytes));
    putU32(bytes + 10, BmpHeaderBytes);
    putU32(bytes + 14, 40);
    putU32(bytes + 18, width);
    putU32(bytes + 22, height);
    putU16(bytes + 26, 1);
    putU16(bytes + 28, 24);
    putU32(bytes + 34, uint32_t(pixelBytes));
    // Compression, resolution and colour counts stay zero.

    std::vector<uint32_t> colours(width);
    for (uint32_t row = 0; row < height; ++row) {
        // File row 0 is the image's bottom row, as the positive height in the header implies.
        readRowColours(image, 0, int(height - 1 - row), int(width), colours.data());
        uint8_t* p = bytes + BmpHeaderBytes + size_t(row) * size_t(stride);
        for (uint32_t colour : colours) {
            *p++ = uint8_t(colourBlue(colour));
            *p++ = uint8_t(colourGreen(colour));
            *p++ = uint8_t(colourRed(colour));
        }
    }
    return true;
}

}  // namespace sigbar
