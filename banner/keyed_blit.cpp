#include "keyed_blit.h"

#include <algorithm>
#include <vector>

#include "raster/blend.h"

namespace sigbar {

namespace {
// An icon with alpha over the target, pixel by pixel.
void drawByAlpha(RasterImage& target, const RasterImage& icon, int x, int y, int left, int right, int top,
                 int bottom) {
    const int count = right - left;
    std::vector<uint32_t> iconRow(static_cast<size_t>(count)), targetRow(static_cast<size_t>(count));
    std::vector<uint8_t> alpha(static_cast<size_t>(count));
    for (int py = top; py < bottom; ++py) {
        const int iconX = int(int64_t(left) - x), iconY = int(int64_t(py) - y);
        readRowColours(icon, iconX, iconY, count, iconRow.data());
        readRowAlpha(icon, iconX, iconY, count, alpha.data());
        readRowColours(target, left, py, count, targetRow.data());
        for (int i = 0; i < count; ++i) {
            const uint32_t a = alpha[size_t(i)], c = iconRow[size_t(i)], b = targetRow[size_t(i)];
            if (a == 255) targetRow[size_t(i)] = c;
            else if (a != 0)
                targetRow[size_t(i)] = blendPixel(b, c, a);
        }
        writeRowColours(target, left, py, count, targetRow.data());
    }
}
}  // namespace

// Without alpha, row by row: each icon pixel not of the key colour replaces the target's.
void drawKeyedImage(RasterImage& target, ImageHandle icon, int x, int y, int width, int height, uint32_t keyColour) {
    if (!icon) return;
    // A width or height beyond the icon's is cut to it, so no row is read past its end and the
    // icon is never stretched.
    width = std::min(width, icon->width);
    height = std::min(height, icon->height);
    int left, right, top, bottom;
    if (!clipSpan(x, width, target.width, left, right) || !clipSpan(y, height, target.height, top, bottom)) return;
    if (imageHasAlpha(*icon)) {
        drawByAlpha(target, *icon, x, y, left, right, top, bottom);
        return;
    }
    const int count = right - left;
    std::vector<uint32_t> iconRow(static_cast<size_t>(count)), targetRow(static_cast<size_t>(count));
    const bool display = isDisplayFormat(target);
    // The shipped icons are 24-bit: their bytes go straight into display pixels.
    const bool direct = display && icon->bitsPerPixel == 24;
    // The key is converted once, so that the 24-bit loop can compare whole pixels without turning
    // each back into a colour.
    const uint32_t keyPixel = displayPixelFromColour(keyColour);
    for (int py = top; py < bottom; ++py) {
        if (direct) {
            const uint8_t* from = imageRow(*icon, int(int64_t(py) - y)) + size_t(int64_t(left) - x) * 3;
            uint32_t* pixels = reinterpret_cast<uint32_t*>(imageRow(target, py)) + left;
            for (int i = 0; i < count; ++i, from += 3) {
                // The three bytes land in the low 24 bits with the top byte zero. The comparison
                // depends on displayPixelFromColour laying out its pixels the same way.
                const uint32_t pixel = uint32_t(from[0]) | uint32_t(from[1]) << 8 | uint32_t(from[2]) << 16;
                if (pixel != keyPixel) pixels[i] = pixel;
            }
            continue;
        }
        // Other depths go through colours, so from here the key is compared as a colour, before
        // any conversion to a display pixel.
        readRowColours(*icon, int(int64_t(left) - x), int(int64_t(py) - y), count, iconRow.data());
        if (display) {
            uint32_t* pixels = reinterpret_cast<uint32_t*>(imageRow(target, py)) + left;
            for (int i = 0; i < count; ++i)
                if (iconRow[i] != keyColour) pixels[i] = displayPixelFromColour(iconRow[i]);
            continue;
        }
        // The target's row is read first because the whole row is written back: where the icon has
        // the key colour, the target's own colour returns.
        readRowColours(target, left, py, count, targetRow.data());
        for (int i = 0; i < count; ++i)
            if (iconRow[i] != keyColour) targetRow[i] = iconRow[i];
        writeRowColours(target, left, py, count, targetRow.data());
    }
}

}  // namespace sigbar
