#include "image.h"

#include <algorithm>

namespace sigbar {

namespace {
// Scales one masked channel to 8 bits. A 5-bit value of 22 is repeated to 22 * 32 + 22 = 726, ten
// bits long, and the top eight give 726 >> 2 = 181. Channels wider than 8 bits just lose their low
// bits.
uint32_t channelFromMask(uint32_t value, uint32_t mask) {
    // Counting trailing zeros of 0 is undefined, so an absent channel has to leave here.
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t bits = mask >> shift;
    int width = 32 - __builtin_clz(bits);
    uint32_t v = (value & mask) >> shift;
    if (width >= 8) return v >> (width - 8);
    // Widen by repeating the bit pattern, so full scale stays full scale.
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << width) | v;
        filled += width;
    }
    return out >> (filled - 8);
}
}  // namespace

bool imageSizeAllowed(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return false;
    // Counts padded rows in 64 bits, where even the largest int width and height at 32 bits fit.
    // The limit itself is allowed: 8192 x 8192 at 32 bits is exactly 256 MiB.
    uint64_t rowBytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 31) / 32 * 4;
    return rowBytes * uint64_t(height) <= MaxImageBytes;
}

bool imageHasAlpha(const RasterImage& image) {
    // A mask counts only at 16 and 32 bits, because 24-bit pixels have no room for alpha.
    return !image.alphaPlane.empty() || ((image.bitsPerPixel == 16 || image.bitsPerPixel == 32) && image.alphaMask != 0);
}

void readRowAlpha(const RasterImage& image, int x, int y, int count, uint8_t* alpha) {
    if (!image.alphaPlane.empty()) {
        // The plane wins over any mask. Its rows are top-down and unpadded whatever the pixels'
        // order, so imageRow must not be used for it.
        const uint8_t* row = image.alphaPlane.data() + size_t(y) * size_t(image.width) + size_t(x);
        std::copy(row, row + count, alpha);
        return;
    }
    if (!imageHasAlpha(image)) {
        std::fill(alpha, alpha + count, uint8_t(255));
        return;
    }
    const uint8_t* row = imageRow(image, y);
    const size_t bytes = size_t(image.bitsPerPixel / 8);
    for (int i = 0; i < count; ++i) {
        const uint8_t* p = row + size_t(x + i) * bytes;
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        // The upper two bytes are read only for 32-bit pixels; at 16 bits they belong to the next
        // pixel or lie past the buffer's end.
        if (bytes == 4) v |= uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        alpha[i] = uint8_t(channelFromMask(v, image.alphaMask));
    }
}

namespace {
// Does no size check of its own, so imageSizeAllowed has to pass before an image is made. The
// alpha mask stays 0.
RasterImage makeZeroImage(int width, int height, int bitsPerPixel, int stride) {
    RasterImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bitsPerPixel;
    image.stride = stride;
    image.redMask = 0xFF0000;
    image.greenMask = 0xFF00;
    image.blueMask = 0xFF;
    image.pixels.assign(size_t(stride) * size_t(height), 0);
    return image;
}
}  // namespace

RasterImage makeDisplayImage(int width, int height) { return makeZeroImage(width, height, 32, width * 4); }

RasterImage makeTopDownImage(int width, int height, int bitsPerPixel) {
    // Adding width mod 4 pads the row to a multiple of 4, since 3w + w is one: width 5 gives 15 +
    // 1 = 16 bytes.
    if (bitsPerPixel == 24) return makeZeroImage(width, height, 24, 3 * width + (width & 3));
    RasterImage image = makeZeroImage(width, height, 32, width * 4);
    // With this mask the zeroed pixels start fully transparent, and become opaque as
    // writeRowColours reaches them. Any depth other than 24 ends up here as 32 bits.
    image.alphaMask = 0xFF000000;
    return image;
}

uint32_t readPixelColour(const RasterImage& image, int x, int y) {
    uint32_t colour;
    readRowColours(image, x, y, 1, &colour);
    return colour;
}

void readRowColours(const RasterImage& image, int x, int y, int count, uint32_t* colours) {
    const uint8_t* row = imageRow(image, y);
    switch (image.bitsPerPixel) {
    case 24:
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = row + size_t(x + i) * 3;
            colours[i] = makeColour(p[2], p[1], p[0]);
        }
        return;
    case 32:
        // The common layout needs only a swap of red and blue, with no mask work per channel. The
        // fourth byte is dropped, so images with and without alpha both qualify.
        if (hasDisplayChannels(image)) {
            const uint32_t* p = reinterpret_cast<const uint32_t*>(row) + x;
            for (int i = 0; i < count; ++i) colours[i] = colourFromDisplayPixel(p[i]);
            return;
        }
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = row + size_t(x + i) * 4;
            uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            colours[i] = makeColour(channelFromMask(v, image.redMask), channelFromMask(v, image.greenMask),
                                    channelFromMask(v, image.blueMask));
        }
        return;
    case 16:
        for (int i = 0; i < count; ++i) {
            const uint8_t* p = row + size_t(x + i) * 2;
            uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            colours[i] = makeColour(channelFromMask(v, image.redMask), channelFromMask(v, image.greenMask),
                                    channelFromMask(v, image.blueMask));
        }
        return;
    default:
        // Other depths read as black, so the caller's buffer is filled in every case.
        for (int i = 0; i < count; ++i) colours[i] = 0;
    }
}

namespace {
// The reverse of channelFromMask: 181 into 5 bits is 181 >> 3 = 22, so a narrow channel survives
// being read and written back. A channel wider than 8 bits gets zeros in its low bits.
uint32_t packChannel(uint32_t value8, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = __builtin_ctz(mask);
    int width = 32 - __builtin_clz(mask >> shift);
    uint32_t v = width >= 8 ? value8 << (width - 8) : value8 >> (8 - width);
    return (v << shift) & mask;
}
}  // namespace

void writeRowColours(RasterImage& image, int x, int y, int count, const uint32_t* colours) {
    uint8_t* row = imageRow(image, y);
    if (image.bitsPerPixel == 24) {
        for (int i = 0; i < count; ++i) {
            uint8_t* p = row + size_t(x + i) * 3;
            p[0] = uint8_t(colourBlue(colours[i]));
            p[1] = uint8_t(colourGreen(colours[i]));
            p[2] = uint8_t(colourRed(colours[i]));
        }
        return;
    }
    if (hasDisplayChannels(image)) {
        // Opaque where the image has an alpha mask, as the header says of every write.
        const uint32_t opaque = image.alphaMask;
        uint32_t* p = reinterpret_cast<uint32_t*>(row) + x;
        for (int i = 0; i < count; ++i) p[i] = displayPixelFromColour(colours[i]) | opaque;
        return;
    }
    // An image of another depth is left untouched.
    if (image.bitsPerPixel != 16 && image.bitsPerPixel != 32) return;
    for (int i = 0; i < count; ++i) {
        uint32_t c = colours[i];
        // Adding the whole alpha mask sets every alpha bit, which is full opacity at any channel
        // width.
        uint32_t v = packChannel(colourRed(c), image.redMask) | packChannel(colourGreen(c), image.greenMask) |
                     packChannel(colourBlue(c), image.blueMask) | image.alphaMask;
        if (image.bitsPerPixel == 32) {
            uint8_t* p = row + size_t(x + i) * 4;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
            p[3] = uint8_t(v >> 24);
        } else {
            uint8_t* p = row + size_t(x + i) * 2;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
    }
}

}  // namespace sigbar
