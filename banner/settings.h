// The banner's settings: everything a banner is composed from besides its pictures.
#pragma once
#include <cstdint>
#include <string>

#include "text/text_engine.h"

namespace sigbar {

// Stored as 0x00BBGGRR: blue 0x99, green 0x6E, red 0x16, the blue of the banner text.
constexpr uint32_t BannerTextColour = 0x996E16;
// Outline and shadow colours that tell apart from each other and from the shipped bar: a black
// outline and a mid-grey shadow.
constexpr uint32_t DefaultOutlineColour = 0x000000;
constexpr uint32_t DefaultShadowColour = 0x8C8C8C;
constexpr int SmallestFontSize = 1;
// Every banner is this many pixels high.
constexpr int BannerHeight = 18;
// The range of BannerSettings::position, the width slider's: the bar is 2.5 pixels wide a step
// (bannerWidthForPosition), so 25 to 500 pixels.
constexpr int SmallestPosition = 10;
constexpr int LargestPosition = 200;
// The longest name of a picture set or of an own icon's tag.
constexpr int LongestIconOrSetName = 24;

struct BannerSettings {
    std::string text =  // UTF-8, with its icon tags
        "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>";
    int position = 160;  // not pixels but the width slider's position: 160 is a bar 400 pixels wide
    int size = 8;        // points
    bool bold = true;
    bool smooth = true;  // smoothed (anti-aliased) text; false gives crisp one-bit glyphs
    bool italic = false;
    int offsetX = 0;     // moves the text and the icons
    int offsetY = 0;     // moves the text only
    int dpi = DefaultDpi;  // the resolution the size in points is made at
    std::string font = "Verdana";  // the family
    uint32_t textColour = BannerTextColour;
    bool iconRoom = false;  // a tag takes its icon's width and one pixel, instead of one space
    bool outline = false;   // a 1-pixel outline around every glyph, under the text
    uint32_t outlineColour = DefaultOutlineColour;
    bool shadow = false;    // a drop shadow one pixel right and down
    uint32_t shadowColour = DefaultShadowColour;
    int scale = 1;          // 1, 2 or 3: every length times this, for high-density screens
    std::string set;        // the picture set of the bar pieces; empty: the picture folder's own
    bool operator==(const BannerSettings&) const = default;
};
constexpr int LargestBannerScale = 3;

// The largest size in points that the text engine makes at this resolution.
int largestFontSize(int dpiY);

}  // namespace sigbar
