#include "canvas.h"

#include <algorithm>
#include <vector>

void fillRectangle(RasterImage& target, int x, int y, int width, int height, uint32_t colour) {
    int x0, x1, y0, y1;
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;
    if (isDisplayFormat(target)) {
        const uint32_t pixel = displayPixelFromColour(colour);
        for (int py = y0; py < y1; ++py)
            std::fill_n(reinterpret_cast<uint32_t*>(imageRow(target, py)) + x0, x1 - x0, pixel);
        return;
    }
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
        readRowColours(*image, x0 - x, py - y, x1 - x0, row.data());
        writeRowColours(target, x0, py, x1 - x0, row.data());
    }
}

RasterImage enlargedImage(const RasterImage& image, int factor) {
    if (factor == 1) return image;
    const int64_t width = int64_t(image.width) * factor, height = int64_t(image.height) * factor;
    if (factor < 1 || width > INT32_MAX || height > INT32_MAX || !imageSizeAllowed(int(width), int(height), image.bitsPerPixel))
        return RasterImage{};
    RasterImage large = image;
    large.width = int(width);
    large.height = int(height);
    large.bottomUp = false;
    large.stride = int((width * image.bitsPerPixel + 31) / 32 * 4);
    large.pixels.assign(size_t(large.stride) * size_t(height), 0);
    const size_t bytes = size_t(image.bitsPerPixel / 8);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = imageRow(image, y);
        uint8_t* first = imageRow(large, y * factor);
        for (int x = 0; x < image.width; ++x)
            for (int k = 0; k < factor; ++k)
                std::copy_n(from + size_t(x) * bytes, bytes, first + (size_t(x) * size_t(factor) + size_t(k)) * bytes);
        for (int k = 1; k < factor; ++k) std::copy_n(first, size_t(large.stride), imageRow(large, y * factor + k));
    }
    if (!image.alphaPlane.empty()) {
        large.alphaPlane.assign(size_t(width) * size_t(height), 255);
        for (int y = 0; y < large.height; ++y)
            for (int x = 0; x < large.width; ++x)
                large.alphaPlane[size_t(y) * size_t(width) + size_t(x)] =
                    image.alphaPlane[size_t(y / factor) * size_t(image.width) + size_t(x / factor)];
    }
    return large;
}
