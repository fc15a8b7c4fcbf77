#include "keyed_blit.h"

#include <algorithm>
#include <vector>

// The net result of the mask passes, computed directly over the icon's pixels.
int drawKeyedImage(RasterImage* target, ImageHandle icon, int x, int y, int width, int height,
                   uint32_t keyColour) {
    if (!target || !icon) return 0;
    width = std::min(width, icon->width);
    height = std::min(height, icon->height);
    int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t(x) + width, target->width);
    int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(int64_t(y) + height, target->height);
    if (left >= right || top >= bottom) return 0;
    const int count = int(right - left);
    std::vector<uint32_t> iconRow(static_cast<size_t>(count)), targetRow(static_cast<size_t>(count));
    for (int64_t py = top; py < bottom; ++py) {
        readRowColours(*icon, int(left - x), int(py - y), count, iconRow.data());
        readRowColours(*target, int(left), int(py), count, targetRow.data());
        for (int i = 0; i < count; ++i)
            if (iconRow[i] != keyColour) targetRow[i] = iconRow[i];
        writeRowColours(*target, int(left), int(py), count, targetRow.data());
    }
    return 0;
}
