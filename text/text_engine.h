// The text engine: fonts over FreeType and fontconfig, with fallback faces for what the banner face
// lacks, shaping (HarfBuzz) and right-to-left runs (FriBidi). An engine given a font catalogue
// (font_catalogue.h) draws with the catalogue's faces instead of fontconfig's.
//
// A TextEngine is a context its owner makes with createTextEngine and ends with destroyTextEngine.
// It owns everything text needs: the FreeType library and every face it opened, the fonts it made
// with their glyphs, fallback faces and laid-out runs, the shaping buffer and the drawing scratch.
// Nothing of it is global. What it costs: a few hundred kilobytes at first, and up to about 10 MB a
// font for glyphs kept (GlyphPoolLimit and the fallbacks' pools) while that font is kept.
//
// One engine serves one thread at a time; separate engines run in parallel, each on its own thread.
// A FontHandle belongs to the engine that made it and stays valid while the engine keeps that font:
// at least until FontsKept other fonts have been asked for.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "raster/image.h"

namespace sigbar {

// Height 0 asks for the default size: an em of 12 pixels.
constexpr int DefaultFontEmPixels = 12;
// The resolution a size in points is made at when none is given.
constexpr int DefaultDpi = 96;
// Largest em the engine makes, in pixels; larger requests give no font.
constexpr int MaxFontPixelSize = 10000;
// The family of the engine's own font: the default sans-serif at the default size, smoothed.
constexpr const char* DefaultFontFamily = "sans-serif";
// Fonts the engine keeps besides the one asked for last: enough for every mix of bold, italic and
// smoothing at one size, and a step of size either way, so a toggle back makes no new glyphs.
constexpr int FontsKept = 10;

// What a font is asked for, after the sign convention of heights:
// negative height = em height in pixels, positive = cell height (ascent + descent), 0 = default size.
struct FontRequest {
    std::string family;
    int height = 0;
    bool bold = false;
    bool italic = false;
    bool smooth = false;  // anti-aliased grey text; without it aliased one-bit text
    bool operator==(const FontRequest&) const = default;
};

struct TextEngine;
struct Font;
using FontHandle = const Font*;

TextEngine* createTextEngine();
void destroyTextEngine(TextEngine* engine);

// -(size x dpiY / 72), rounded half away from zero; false when it does not fit 32 bits.
bool fontHeightForPoints(int sizePoints, int dpiY, int& height);
// A dpi of 0 or less counts as 96. A size whose height does not fit 32 bits asks for an em no
// font has, never for the default size.
FontRequest fontRequestFor(const std::string& family, int sizePoints, int dpiY, bool bold, bool italic, bool smooth);

// The font for the request, one the engine keeps when it was asked for lately; nullptr when none
// can be made (no face, or an em past MaxFontPixelSize).
FontHandle fontFor(TextEngine& engine, const FontRequest& request);
// The engine's own font. Never nullptr while a face exists.
FontHandle defaultFont(TextEngine& engine);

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

// The families banner text can be drawn in, as fontconfig names them: those of outline fonts (not
// bitmap-only ones such as colour emoji fonts) and the generic names (sans-serif, serif, ...).
std::vector<std::string> outlineFontFamilies();

// True when the text's first strong character is right to left (Hebrew, Arabic, ...): the
// paragraph direction a text field gives it. False for one that starts left to right or has none.
bool startsRightToLeft(std::u32string_view text);
// Around a text drawn or measured as a run, these make it one right-to-left paragraph of its own
// (a first strong isolate would take its own first strong character instead).
constexpr char32_t RightToLeftIsolate = 0x2067;
constexpr char32_t PopDirectionalIsolate = 0x2069;

// The family of the face the engine chose ("DejaVu Sans" where "Verdana" was asked for).
std::string fontFamilyName(FontHandle font);
// True when the face is of the family asked for, or the family is a generic one (sans-serif...).
bool fontFamilyMatches(FontHandle font, const std::string& family);

}  // namespace sigbar
