#include "keyed_blit.h"

#include <algorithm>
#include <vector>

// The net result of the mask passes, computed directly over the icon's pixels.
int drawKeyedImage(RasterImage* target, ImageHandle icon, int x, int y, int width, int height,
                   uint32_t keyColour) {
    if (!target || !icon) return 0;
    width = std::min(width, icon->width);
    height = std::min(height, icon->height);
    int left, right, top, bottom;
    if (!clipSpan(x, width, target->width, left, right) || !clipSpan(y, height, target->height, top, bottom))
        return 0;
    const int count = right - left;
    std::vector<uint32_t> iconRow(static_cast<size_t>(count)), targetRow(static_cast<size_t>(count));
    const bool display = isDisplayFormat(*target);
    for (int py = top; py < bottom; ++py) {
        readRowColours(*icon, int(int64_t(left) - x), int(int64_t(py) - y), count, iconRow.data());
        if (display) {
            uint32_t* pixels = reinterpret_cast<uint32_t*>(imageRow(*target, py)) + left;
            for (int i = 0; i < count; ++i)
                if (iconRow[i] != keyColour) pixels[i] = displayPixelFromColour(iconRow[i]);
            continue;
        }
        readRowColours(*target, left, py, count, targetRow.data());
        for (int i = 0; i < count; ++i)
            if (iconRow[i] != keyColour) targetRow[i] = iconRow[i];
        writeRowColours(*target, left, py, count, targetRow.data());
    }
    return 0;
}
