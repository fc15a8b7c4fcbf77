#include "canvas.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sigbar {

void fillRectangle(RasterImage& target, int x, int y, int width, int height, uint32_t colour) {
    int x0, x1, y0, y1;
    // Clipping gives half-open ranges and stops when nothing is visible. For x = -5 and width 20
    // on a target 100 wide, columns 0 to 14 are filled.
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;
    if (isDisplayFormat(target)) {
        // Writing whole words leaves the fourth byte 0. That is right only without an alpha mask,
        // where the byte means nothing; with one, the pixels would turn transparent.
        const uint32_t pixel = displayPixelFromColour(colour);
        for (int py = y0; py < y1; ++py)
            std::fill_n(reinterpret_cast<uint32_t*>(imageRow(target, py)) + x0, x1 - x0, pixel);
        return;
    }
    // One row of the colour is prepared once and packed into the target's layout for each row.
    std::vector<uint32_t> row(size_t(x1 - x0), colour);
    for (int py = y0; py < y1; ++py) writeRowColours(target, x0, py, x1 - x0, row.data());
}

void blitImage(RasterImage& target, ImageHandle image, int x, int y) {
    if (!image) return;
    int x0, x1, y0, y1;
    if (!clipSpan(x, image->width, target.width, x0, x1) || !clipSpan(y, image->height, target.height, y0, y1))
        return;
    std::vector<uint32_t> row(size_t(x1 - x0));
    for (int py = y0; py < y1; ++py) {
        // Subtracting the position turns target coordinates into source ones: drawn at x = -10,
        // the first visible column 0 reads source column 10.
        readRowColours(*image, x0 - x, py - y, x1 - x0, row.data());
        writeRowColours(target, x0, py, x1 - x0, row.data());
    }
}

namespace {
// Each pixel of one row repeated factor times, for pixels of that many bytes.
template <size_t Bytes>
void enlargeRow(const uint8_t* from, int width, int factor, uint8_t* to) {
    for (int x = 0; x < width; ++x, from += Bytes)
        for (int k = 0; k < factor; ++k, to += Bytes) std::memcpy(to, from, Bytes);
}

// The banner's own layout, at the factors banners are made at, unrolled by the compiler.
template <int Factor>
void enlargeRow32(const uint8_t* from, int width, uint8_t* to) {
    for (int x = 0; x < width; ++x, from += 4, to += 4 * Factor)
        for (int k = 0; k < Factor; ++k) std::memcpy(to + 4 * k, from, 4);
}
}  // namespace

RasterImage enlargedImage(const RasterImage& image, int factor) {
    if (factor == 1) return image;
    // The products are taken in 64 bits so that a large factor cannot wrap before the limits are
    // tested.
    const int64_t width = int64_t(image.width) * factor, height = int64_t(image.height) * factor;
    if (factor < 1 || width > INT32_MAX || height > INT32_MAX || !imageSizeAllowed(int(width), int(height), image.bitsPerPixel))
        return RasterImage{};
    RasterImage large;
    large.width = int(width);
    large.height = int(height);
    large.bitsPerPixel = image.bitsPerPixel;
    large.redMask = image.redMask;
    large.greenMask = image.greenMask;
    large.blueMask = image.blueMask;
    large.alphaMask = image.alphaMask;
    // Rows are rounded up to 4 bytes: 3 pixels of 24 bits are 72 bits, which gives 12 bytes. The
    // result's rows are top-down even for a bottom-up source, since imageRow resolves the order on
    // both sides.
    large.stride = int((width * image.bitsPerPixel + 31) / 32 * 4);
    large.pixels.resize(size_t(large.stride) * size_t(height));
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = imageRow(image, y);
        uint8_t* first = imageRow(large, y * factor);
        switch (image.bitsPerPixel) {
        case 32:
            if (factor == 2) enlargeRow32<2>(from, image.width, first);
            else if (factor == 3) enlargeRow32<3>(from, image.width, first);
            else enlargeRow<4>(from, image.width, factor, first);
            break;
        case 24: enlargeRow<3>(from, image.width, factor, first); break;
        default: enlargeRow<2>(from, image.width, factor, first); break;
        }
        // Only the first of each group of rows is expanded pixel by pixel; the others are whole
        // copies of it, padding included.
        for (int k = 1; k < factor; ++k) std::memcpy(imageRow(large, y * factor + k), first, size_t(large.stride));
    }
    if (!image.alphaPlane.empty()) {
        // The alpha plane is top-down without padding, so its rows are found by width alone, not
        // by stride.
        large.alphaPlane.resize(size_t(width) * size_t(height));
        for (int y = 0; y < image.height; ++y) {
            uint8_t* first = large.alphaPlane.data() + size_t(y) * size_t(factor) * size_t(width);
            enlargeRow<1>(image.alphaPlane.data() + size_t(y) * size_t(image.width), image.width, factor, first);
            for (int k = 1; k < factor; ++k) std::memcpy(first + size_t(k) * size_t(width), first, size_t(width));
        }
    }
    return large;
}

}  // namespace sigbar
