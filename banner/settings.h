// The banner's editable state, the editing steps and the one banner font.
#pragma once
#include <string>

#include <cstdint>

#include "platform/fonts.h"

constexpr int BannerFontSlot = 0;
// Stored as 0x00BBGGRR: blue 0x99, green 0x6E, red 0x16, the blue of the banner text.
constexpr uint32_t BannerTextColour = 0x996E16;
constexpr int SmallestFontSize = 1;

struct BannerSettings {
    std::string defaultText =
        "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>";
    std::string face = "Verdana";
    int size = 8;          // points
    bool bold = true;
    bool quality = true;   // smoothed (anti-aliased) text; false gives crisp one-bit glyphs
    bool italic = false;
    int offsetX = 0;       // moves the text and the icons
    int offsetY = 0;       // moves the text only
    uint32_t textColour = BannerTextColour;
    int startPosition = 160;  // the width slider's position at start-up: a bar 400 pixels wide
    int height = 18;
};

extern BannerSettings bannerSettings;
extern FontHandle bannerFont;

void resetBannerSettings();
int bannerStyleWord(const BannerSettings& settings);
void rebuildFont(const BannerSettings& settings);
// The largest size in points that the font engine makes at this resolution.
int largestFontSize(int dpiY);

// One editing step on the settings; applyEditCommand follows each with a rebuild of the font.
using SettingsEdit = void (*)(BannerSettings& settings, int argument);
// Within 1 and the largest size at the display's resolution; a step past either changes nothing.
void changeFontSize(BannerSettings& settings, int by);
void toggleBold(BannerSettings& settings, int);
void toggleQuality(BannerSettings& settings, int);
void toggleItalic(BannerSettings& settings, int);
void nudgeTextX(BannerSettings& settings, int by);
void nudgeTextY(BannerSettings& settings, int by);
void applyEditCommand(BannerSettings& settings, SettingsEdit edit, int argument);
