// The banner's editable state, the nine editing commands and the one banner font.
#pragma once
#include <string>

#include "platform/fonts.h"

constexpr int CommandQuit = 10;
constexpr int CommandGrowFont = 11;
constexpr int CommandShrinkFont = 12;
constexpr int CommandToggleBold = 13;
constexpr int CommandToggleQuality = 14;
constexpr int CommandToggleItalic = 15;
constexpr int CommandNudgeLeft = 16;
constexpr int CommandNudgeRight = 17;
constexpr int CommandNudgeUp = 18;
constexpr int CommandNudgeDown = 19;
constexpr int CommandSaveBanner = 20;

constexpr int BannerFontSlot = 0;

struct BannerSettings {
    std::string defaultText =
        "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>";
    std::string face = "Verdana";
    int size = 8;
    int bold = 1;
    int quality = 1;
    int italic = 0;
    int offsetX = 0;
    int offsetY = 0;
    int width = 160;  // the slider's start position until the first render, then the banner width
    int height = 18;
};

extern BannerSettings bannerSettings;
extern FontHandle bannerFont;

void resetBannerSettings();
int bannerStyleWord(const BannerSettings& settings);
void rebuildFont(const BannerSettings& settings);
// Ids 11 to 19 change one setting and rebuild the font; any other id does nothing.
void applyEditCommand(BannerSettings& settings, int commandId);
