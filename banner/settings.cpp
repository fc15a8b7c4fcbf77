#include "settings.h"

BannerSettings bannerSettings;
FontHandle bannerFont = nullptr;

void resetBannerSettings() { bannerSettings = BannerSettings{}; }

int bannerStyleWord(const BannerSettings& settings) {
    return (settings.bold ? FontStyleBold : 0) | (settings.quality ? FontStyleProofQuality : 0) |
           (settings.italic ? FontStyleItalic : 0);
}

void rebuildFont(const BannerSettings& settings) {
    bannerFont = createFont(BannerFontSlot, settings.face, settings.size, bannerStyleWord(settings));
}

namespace {
// The counters have no bounds; wrap instead of overflowing.
void step(int& counter, int by) { counter = int(unsigned(counter) + unsigned(by)); }
}  // namespace

void changeFontSize(BannerSettings& settings, int by) { step(settings.size, by); }
void toggleBold(BannerSettings& settings, int) { settings.bold = !settings.bold; }
void toggleQuality(BannerSettings& settings, int) { settings.quality = !settings.quality; }
void toggleItalic(BannerSettings& settings, int) { settings.italic = !settings.italic; }
void nudgeTextX(BannerSettings& settings, int by) { step(settings.offsetX, by); }
void nudgeTextY(BannerSettings& settings, int by) { step(settings.offsetY, by); }

void applyEditCommand(BannerSettings& settings, SettingsEdit edit, int argument) {
    if (!edit) return;
    edit(settings, argument);
    rebuildFont(settings);
}
