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
