#include "settings_edits.h"

#include <cstdint>

namespace sigbar {

namespace {
// The offsets have no bounds; wrap instead of overflowing.
void step(int& counter, int by) { counter = int(unsigned(counter) + unsigned(by)); }
}  // namespace

void changeFontSize(BannerSettings& settings, int by) {
    const int64_t size = int64_t(settings.size) + by;
    if (size >= SmallestFontSize && size <= largestFontSize(settings.dpi)) settings.size = int(size);
}
void toggleBold(BannerSettings& settings, int) { settings.bold = !settings.bold; }
void toggleSmooth(BannerSettings& settings, int) { settings.smooth = !settings.smooth; }
void toggleItalic(BannerSettings& settings, int) { settings.italic = !settings.italic; }
void toggleIconRoom(BannerSettings& settings, int) { settings.iconRoom = !settings.iconRoom; }
void toggleOutline(BannerSettings& settings, int) { settings.outline = !settings.outline; }
void toggleShadow(BannerSettings& settings, int) { settings.shadow = !settings.shadow; }
void nudgeTextX(BannerSettings& settings, int by) { step(settings.offsetX, by); }
void nudgeTextY(BannerSettings& settings, int by) { step(settings.offsetY, by); }

}  // namespace sigbar
