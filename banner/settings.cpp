#include "settings.h"

BannerSettings bannerSettings;
FontHandle bannerFont = nullptr;

void resetBannerSettings() { bannerSettings = BannerSettings{}; }

int bannerStyleWord(const BannerSettings& settings) {
    return settings.bold * FontStyleBold + settings.quality * FontStyleProofQuality +
           settings.italic * FontStyleItalic;
}

void rebuildFont(const BannerSettings& settings) {
    bannerFont = createFont(BannerFontSlot, settings.face, settings.size, bannerStyleWord(settings));
}

namespace {
// The counters have no bounds; wrap instead of overflowing.
void step(int& counter, int by) { counter = int(unsigned(counter) + unsigned(by)); }
}  // namespace

void applyEditCommand(BannerSettings& settings, int commandId) {
    switch (commandId) {
    case CommandGrowFont: step(settings.size, 1); break;
    case CommandShrinkFont: step(settings.size, -1); break;
    case CommandToggleBold: settings.bold ^= 1; break;
    case CommandToggleQuality: settings.quality ^= 1; break;
    case CommandToggleItalic: settings.italic ^= 1; break;
    case CommandNudgeLeft: step(settings.offsetX, -1); break;
    case CommandNudgeRight: step(settings.offsetX, 1); break;
    case CommandNudgeUp: step(settings.offsetY, -1); break;
    case CommandNudgeDown: step(settings.offsetY, 1); break;
    default: return;
    }
    rebuildFont(settings);
}
