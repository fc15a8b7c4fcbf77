// The font store: numbered font slots over FreeType and fontconfig, with fallback faces for what the
// banner face lacks, shaping (HarfBuzz) and right-to-left runs (FriBidi).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "image_store.h"

// Style word bits.
constexpr int FontStyleUnderline = 4;
constexpr int FontStyleStrikeOut = 8;
constexpr int FontStyleProofQuality = 16;  // anti-aliased grey text; without it aliased one-bit text
constexpr int FontStyleBold = 256;
constexpr int FontStyleItalic = 512;

constexpr int FontSlotCount = 1;

// Height 0 asks for the default size: an em of 12 pixels.
constexpr int DefaultFontEmPixels = 12;
// Largest em the engine makes, in pixels; larger requests give no font.
constexpr int MaxFontPixelSize = 10000;
// The family of the engine's own font: the default sans-serif at the default size, anti-aliased.
constexpr const char* DefaultFontFace = "sans-serif";

// What a creation asks of the engine, after the sign convention of heights:
// negative height = em height in pixels, positive = cell height (ascent + descent), 0 = default size.
struct FontRequest {
    std::string face;
    int height = 0;
    int weight = 400;     // 700 bold, 400 regular
    bool italic = false;
    int quality = 0;      // 2 proof (anti-aliased), 0 default (aliased)
    bool operator==(const FontRequest&) const = default;
};

struct Font;
using FontHandle = const Font*;

// The display's vertical resolution is read through this hook at every creation; nullptr or a
// result <= 0 means 96.
void setDisplayDpiSource(int (*readDpiY)());
int currentDpiY();

// -(size x dpiY / 72), rounded half away from zero; false when it does not fit 32 bits.
bool fontHeightForPoints(int sizePoints, int dpiY, int& height);
FontRequest fontRequestFor(const std::string& face, int sizePoints, int styleWord, int dpiY);

// Releases the slot's font first, then makes the requested font; nullptr when none can be made.
// The last few fonts released are kept, with the glyphs they drew, and one of them is handed out
// again for the same request: a nudge or a toggle back makes no new glyphs.
FontHandle createFont(int slot, const std::string& face, int sizePoints, int styleWord);
void releaseFont(int slot);
void releaseAllFonts();
FontHandle fontInSlot(int slot);
// The engine's own font, which a fresh canvas starts with. Never nullptr while a face exists.
FontHandle defaultFont();

const FontRequest& fontRequestOf(FontHandle font);
// One run of text is laid out on its own, in a left-to-right paragraph. A run the banner face has
// whole, in left-to-right scripts that need no shaping, measures as the sum of the hinted integer
// advances, no kerning; any other run as fallback faces, shaping and direction lay it out. Tab and
// line breaks take the room of a space, other control characters none.
// Always exactly what drawing the run advances by.
int fontTextWidth(FontHandle font, std::u32string_view text);
// Ascent + descent in pixels.
int fontCellHeight(FontHandle font);
int fontAscent(FontHandle font);
// Draws the run with the top-left corner of its cell at (x, y), only its glyph pixels, clipped.
// Colour emoji keep their own colours, blended by their alpha.
void fontDrawText(FontHandle font, RasterImage& target, int x, int y, std::u32string_view text, uint32_t colour);

// The family of the face the engine chose ("DejaVu Sans" where "Verdana" was asked for).
std::string fontFamilyName(FontHandle font);
// True when the face is of the family asked for, or the family is a generic one (sans-serif...).
bool fontFamilyMatches(FontHandle font, const std::string& family);
