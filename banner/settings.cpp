#include "settings.h"

#include <algorithm>

#include "text/text_engine.h"

namespace sigbar {

int largestFontSize(int dpiY) {
    // The largest s whose em, s x dpi / 72 rounded half up, is at most MaxFontPixelSize.
    const int64_t dpi = dpiY > 0 ? dpiY : DefaultDpi;
    return int(std::min<int64_t>((72 * (int64_t(MaxFontPixelSize) + 1) - 37) / dpi, INT32_MAX));
}

}  // namespace sigbar
