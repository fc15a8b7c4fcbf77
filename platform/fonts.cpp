// The font store over FreeType (outlines, hinting, rasterising) and fontconfig (face lookup).
#include "fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
// Glyphs with a box beyond this are rendered clipped at every draw instead of being kept whole.
constexpr int LargestCachedGlyphSide = 256;
// Bitmap bytes a font keeps at most; further glyphs are rendered at every draw.
constexpr size_t GlyphPoolLimit = size_t(8) << 20;
// Distinct code points above 255 a font remembers before it starts over.
constexpr size_t HighGlyphLimit = 65536;
// Coverage bytes one band of a large glyph may take.
constexpr size_t BandBytes = size_t(1) << 20;
// Oblique shear of a synthesized italic, 16.16: tan(12 degrees).
constexpr FT_Fixed ObliqueShear = 0x0366A;
constexpr int32_t AdvanceUnknown = INT32_MIN;

enum class GlyphKind : uint8_t { Unloaded, Empty, Cached, Outline };

struct Glyph {
    GlyphKind kind = GlyphKind::Unloaded;
    FT_UInt index = 0;
    int32_t advance = 0;
    // Box relative to the pen on the baseline: columns [left, left + width), rows [-top, -top + rows) downwards.
    int32_t left = 0, top = 0, width = 0, rows = 0;
    size_t offset = 0;  // coverage bytes in the pool, one per pixel (0..255)
};
}  // namespace

struct Font {
    FontRequest request;
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    bool antialiased = false;
    bool emboldened = false;
    bool oblique = false;
    FT_Pos emboldenStrength = 0;  // 26.6, whole pixels
    int ascent = 0, descent = 0;
    int64_t leftmostInk = 0;  // no glyph inks further left of its pen than this
    mutable std::array<int32_t, 256> lowAdvance;
    mutable std::array<Glyph, 256> lowGlyphs;
    mutable std::unordered_map<char32_t, Glyph> highGlyphs;
    mutable std::vector<uint8_t> pool;
};

namespace {
struct FontEngine {
    FT_Library library = nullptr;
    bool libraryFailed = false;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    std::array<std::unique_ptr<Font>, FontSlotCount> slots;
    std::unique_ptr<Font> engineDefault;
};
FontEngine engine;
int (*dpiSource)() = nullptr;
const FontRequest emptyRequest;

void destroyFont(std::unique_ptr<Font>& font) {
    if (font && font->size) FT_Done_Size(font->size);
    font.reset();
}

FT_Library freetype() {
    if (!engine.library && !engine.libraryFailed && FT_Init_FreeType(&engine.library) != 0) {
        engine.library = nullptr;
        engine.libraryFailed = true;
    }
    return engine.library;
}

FT_Face openFace(const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto found = engine.faces.find(key);
    if (found != engine.faces.end()) return found->second;
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(), file.c_str(), index, &face) != 0) face = nullptr;
    if (face && !FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        face = nullptr;
    }
    engine.faces.emplace(std::move(key), face);  // failures too, so they are not retried
    return face;
}

struct FaceChoice {
    FT_Face face = nullptr;
    bool embolden = false;
    bool oblique = false;
};

// The face's own weight and slant, whatever fontconfig's rules wrote into the match.
bool faceIsBold(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWeightClass != 0) return os2->usWeightClass >= 600;
    return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

bool faceIsSlanted(FT_Face face) { return (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

bool faceFromPattern(FcPattern* font, bool bold, bool italic, FaceChoice& choice) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FT_Face face = openFace(reinterpret_cast<const char*>(file), index);
    if (!face) return false;
    choice.face = face;
    choice.embolden = bold && !faceIsBold(face);
    choice.oblique = italic && !faceIsSlanted(face);
    return true;
}

// The face fontconfig picks for the family, weight and slant; where it lacks them they are synthesized.
bool chooseFace(const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    if (!freetype()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    bool found = false;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        found = faceFromPattern(match, bold, italic, choice);
        FcPatternDestroy(match);
    }
    if (!found) {
        // The best match is unusable (missing file, bitmap only): take the next that opens.
        if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
            for (int i = 0; i < sorted->nfont && !found; ++i) found = faceFromPattern(sorted->fonts[i], bold, italic, choice);
            FcFontSetDestroy(sorted);
        }
    }
    FcPatternDestroy(pattern);
    return found;
}

// The face's ascent and descent in font units: OS/2 Windows metrics when present, else hhea.
void designMetrics(FT_Face face, int64_t& ascent, int64_t& descent) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && int64_t(os2->usWinAscent) + os2->usWinDescent > 0) {
        ascent = os2->usWinAscent;
        descent = os2->usWinDescent;
    } else {
        ascent = face->ascender;
        descent = -int64_t(face->descender);
    }
    if (ascent + descent <= 0) {
        ascent = face->units_per_EM * 4 / 5;
        descent = face->units_per_EM - ascent;
    }
}

int64_t scaledRounded(int64_t units, int64_t ppem, int64_t unitsPerEm) {
    int64_t product = units * ppem;
    return product >= 0 ? (2 * product + unitsPerEm) / (2 * unitsPerEm) : -((-2 * product + unitsPerEm) / (2 * unitsPerEm));
}

int64_t cellForPpem(int64_t ascent, int64_t descent, int64_t ppem, int64_t unitsPerEm) {
    return scaledRounded(ascent, ppem, unitsPerEm) + scaledRounded(descent, ppem, unitsPerEm);
}

// The em size in pixels that the request's height asks for, 0 when none fits the engine.
int64_t ppemForHeight(FT_Face face, int height) {
    if (height < 0) {
        int64_t ppem = -int64_t(height);
        return ppem <= MaxFontPixelSize ? ppem : 0;
    }
    if (height == 0) return DefaultFontEmPixels;
    int64_t ascent, descent;
    designMetrics(face, ascent, descent);
    const int64_t upem = std::max<int64_t>(face->units_per_EM, 1);
    int64_t ppem = std::max<int64_t>(1, scaledRounded(height, upem, ascent + descent));
    if (ppem > MaxFontPixelSize + 1) return 0;
    // Settle on the largest em whose cell is no taller than asked.
    for (int step = 0; step < 8 && ppem > 1 && cellForPpem(ascent, descent, ppem, upem) > height; ++step) --ppem;
    for (int step = 0; step < 8 && cellForPpem(ascent, descent, ppem + 1, upem) <= height; ++step) ++ppem;
    return ppem <= MaxFontPixelSize ? ppem : 0;
}

std::unique_ptr<Font> makeFont(const FontRequest& request) {
    FaceChoice choice;
    if (!chooseFace(request.face, request.weight >= 700, request.italic, choice)) return nullptr;
    FT_Face face = choice.face;
    const int64_t ppem = ppemForHeight(face, request.height);
    if (ppem <= 0) return nullptr;

    auto font = std::make_unique<Font>();
    font->request = request;
    font->face = face;
    if (FT_New_Size(face, &font->size) != 0) {
        font->size = nullptr;
        return nullptr;
    }
    if (FT_Activate_Size(font->size) != 0 || FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) {
        destroyFont(font);
        return nullptr;
    }
    font->antialiased = request.quality == 2;
    font->emboldened = choice.embolden;
    font->oblique = choice.oblique;
    // A whole number of pixels, so the widened advance stays an integer: about ppem / 24, at least 1.
    font->emboldenStrength = choice.embolden ? std::max<int64_t>(1, (ppem + 12) / 24) * 64 : 0;

    int64_t ascent, descent;
    designMetrics(face, ascent, descent);
    const int64_t upem = std::max<int64_t>(face->units_per_EM, 1);
    font->ascent = int(scaledRounded(ascent, ppem, upem));
    font->descent = int(scaledRounded(descent, ppem, upem));

    // The face's box bounds every glyph's ink; hinting and the shear of the descent can reach a bit further.
    int64_t bboxLeft = std::min<int64_t>(0, face->bbox.xMin) * ppem / upem;
    int64_t shearLeft = choice.oblique ? std::min<int64_t>(0, face->bbox.yMin) * ppem / upem / 4 : 0;
    font->leftmostInk = bboxLeft + shearLeft - 3;

    font->lowAdvance.fill(AdvanceUnknown);
    return font;
}

FT_Int32 loadFlags(const Font& font) {
    return FT_LOAD_NO_BITMAP | (font.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
}

// Loads the glyph's outline at the font's size with the synthesized weight and slant applied.
bool loadOutline(const Font& font, FT_UInt index) {
    if (font.face->size != font.size && FT_Activate_Size(font.size) != 0) return false;
    if (FT_Load_Glyph(font.face, index, loadFlags(font)) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (font.emboldened) {
        FT_Outline_EmboldenXY(&slot->outline, font.emboldenStrength, 0);
        // Emboldening grows both sides; keep the left edge and widen to the right.
        FT_Outline_Translate(&slot->outline, font.emboldenStrength / 2, 0);
    }
    if (font.oblique) {
        FT_Matrix shear{0x10000, ObliqueShear, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    return true;
}

int32_t hintedAdvance(const Font& font) {
    FT_Pos advance = (font.face->glyph->advance.x + 32) >> 6;
    advance += font.emboldenStrength >> 6;
    return int32_t(std::clamp<FT_Pos>(advance, 0, INT32_MAX / 2));
}

const uint8_t* bitmapRow(const FT_Bitmap& bitmap, unsigned row) {
    int64_t pitch = bitmap.pitch;
    int64_t stored = pitch >= 0 ? row : int64_t(bitmap.rows) - 1 - row;
    return bitmap.buffer + stored * (pitch >= 0 ? pitch : -pitch);
}

void coverageFromBitmap(const FT_Bitmap& bitmap, unsigned row, unsigned width, uint8_t* out) {
    const uint8_t* source = bitmapRow(bitmap, row);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        for (unsigned x = 0; x < width; ++x) out[x] = (source[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
        std::copy(source, source + width, out);
    }
}

Glyph loadGlyph(const Font& font, char32_t codePoint) {
    Glyph glyph;
    glyph.kind = GlyphKind::Empty;
    glyph.index = FT_Get_Char_Index(font.face, FT_ULong(codePoint));
    if (!loadOutline(font, glyph.index)) {
        glyph.index = 0;
        if (!loadOutline(font, 0)) return glyph;
    }
    glyph.advance = hintedAdvance(font);
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->outline.n_points == 0) return glyph;

    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const int64_t width = (box.xMax + 63) / 64 - (box.xMin >> 6);
    const int64_t rows = (box.yMax + 63) / 64 - (box.yMin >> 6);
    if (width > LargestCachedGlyphSide || rows > LargestCachedGlyphSide ||
        font.pool.size() + size_t(LargestCachedGlyphSide * LargestCachedGlyphSide) > GlyphPoolLimit) {
        // Kept as a box with a margin for the rasterizer's rounding; drawn from the outline, clipped.
        glyph.kind = GlyphKind::Outline;
        glyph.left = int32_t((box.xMin >> 6) - 1);
        glyph.top = int32_t((box.yMax + 63) / 64 + 1);
        glyph.width = int32_t(width + 2);
        glyph.rows = int32_t(rows + 2);
        return glyph;
    }
    if (FT_Render_Glyph(slot, font.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0) return glyph;
    glyph.kind = GlyphKind::Cached;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int32_t(bitmap.width);
    glyph.rows = int32_t(bitmap.rows);
    glyph.offset = font.pool.size();
    font.pool.resize(font.pool.size() + size_t(bitmap.width) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row)
        coverageFromBitmap(bitmap, row, bitmap.width, font.pool.data() + glyph.offset + size_t(row) * bitmap.width);
    return glyph;
}

const Glyph& glyphFor(const Font& font, char32_t codePoint) {
    if (codePoint < 256) {
        Glyph& glyph = font.lowGlyphs[codePoint];
        if (glyph.kind == GlyphKind::Unloaded) {
            glyph = loadGlyph(font, codePoint);
            font.lowAdvance[codePoint] = glyph.advance;
        }
        return glyph;
    }
    auto found = font.highGlyphs.find(codePoint);
    if (found != font.highGlyphs.end()) return found->second;
    if (font.highGlyphs.size() >= HighGlyphLimit) font.highGlyphs.clear();
    return font.highGlyphs.emplace(codePoint, loadGlyph(font, codePoint)).first->second;
}

inline int32_t advanceOf(const Font& font, char32_t codePoint) {
    if (codePoint < 256) {
        int32_t advance = font.lowAdvance[codePoint];
        if (advance != AdvanceUnknown) return advance;
    }
    return glyphFor(font, codePoint).advance;
}

inline uint32_t blendChannel(uint32_t dst, uint32_t src, uint32_t coverage) {
    return (dst * (255 - coverage) + src * coverage + 127) / 255;
}

inline uint32_t blendColour(uint32_t dst, uint32_t src, uint32_t coverage) {
    return makeColour(blendChannel(colourRed(dst), colourRed(src), coverage),
                      blendChannel(colourGreen(dst), colourGreen(src), coverage),
                      blendChannel(colourBlue(dst), colourBlue(src), coverage));
}

// Where the text is drawn and in what colour.
struct TextTarget {
    RasterImage& image;
    bool display;
    uint32_t colour;
    uint32_t pixel;  // the colour as a display pixel
    std::vector<uint32_t>& scratch;
};

// Puts count coverage bytes onto row y of the target from column x (all inside the target).
void paintCoverage(TextTarget& target, int x, int y, int count, const uint8_t* coverage) {
    if (target.display) {
        uint32_t* row = reinterpret_cast<uint32_t*>(imageRow(target.image, y)) + x;
        for (int i = 0; i < count; ++i) {
            uint32_t c = coverage[i];
            if (c == 0) continue;
            if (c == 255) {
                row[i] = target.pixel;
            } else {
                uint32_t mixed = blendColour(colourFromDisplayPixel(row[i]), target.colour, c);
                row[i] = displayPixelFromColour(mixed);
            }
        }
        return;
    }
    // Other layouts go through colour rows; only the inked run is read and written back.
    int first = 0, end = count;
    while (first < end && coverage[first] == 0) ++first;
    while (end > first && coverage[end - 1] == 0) --end;
    if (first == end) return;
    target.scratch.resize(size_t(end - first));
    uint32_t* colours = target.scratch.data();
    readRowColours(target.image, x + first, y, end - first, colours);
    for (int i = first; i < end; ++i) {
        uint32_t c = coverage[i];
        if (c == 255) colours[i - first] = target.colour;
        else if (c != 0) colours[i - first] = blendColour(colours[i - first], target.colour, c);
    }
    writeRowColours(target.image, x + first, y, end - first, colours);
}

void drawCachedGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    const int64_t gx = penX + glyph.left, gy = baseline - glyph.top;
    int x0, x1, y0, y1;
    if (!clipSpan(gx, glyph.width, target.image.width, x0, x1) || !clipSpan(gy, glyph.rows, target.image.height, y0, y1))
        return;
    const uint8_t* bitmap = font.pool.data() + glyph.offset;
    for (int y = y0; y < y1; ++y)
        paintCoverage(target, x0, y, x1 - x0, bitmap + size_t(y - gy) * size_t(glyph.width) + size_t(x0 - gx));
}

// Rasterizes only the visible part of a large glyph, band by band, straight from its outline.
// Always through the grey rasterizer, which clips exactly; aliased text keeps the half-covered pixels.
void drawOutlineGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    int x0, x1, y0, y1;
    if (!clipSpan(penX + glyph.left, glyph.width, target.image.width, x0, x1) ||
        !clipSpan(baseline - glyph.top, glyph.rows, target.image.height, y0, y1))
        return;
    if (!loadOutline(font, glyph.index)) return;
    FT_Outline& outline = font.face->glyph->outline;
    const int width = x1 - x0;
    const int bandRows = int(std::clamp<size_t>(BandBytes / size_t(width), 1, size_t(y1 - y0)));
    std::vector<uint8_t> buffer(size_t(width) * size_t(bandRows));
    // The outline's origin sits at the pen; in the band's bitmap y grows upwards from its bottom row.
    FT_Pos shiftedX = 0, shiftedY = 0;
    for (int bandTop = y0; bandTop < y1; bandTop += bandRows) {
        const int rows = std::min(bandRows, y1 - bandTop);
        const FT_Pos wantX = FT_Pos(penX - x0) * 64, wantY = FT_Pos(bandTop + rows - baseline) * 64;
        FT_Outline_Translate(&outline, wantX - shiftedX, wantY - shiftedY);
        shiftedX = wantX;
        shiftedY = wantY;
        std::fill(buffer.begin(), buffer.end(), 0);
        FT_Bitmap band{};
        band.width = unsigned(width);
        band.rows = unsigned(rows);
        band.pitch = width;
        band.buffer = buffer.data();
        band.pixel_mode = FT_PIXEL_MODE_GRAY;
        band.num_grays = 256;
        if (FT_Outline_Get_Bitmap(freetype(), &outline, &band) != 0) return;
        if (!font.antialiased)
            for (uint8_t& coverage : buffer) coverage = coverage >= 128 ? 255 : 0;
        for (int row = 0; row < rows; ++row)
            paintCoverage(target, x0, bandTop + row, width, buffer.data() + size_t(row) * size_t(width));
    }
}
}  // namespace

void setDisplayDpiSource(int (*readDpiY)()) { dpiSource = readDpiY; }

int currentDpiY() {
    int dpi = dpiSource ? dpiSource() : 96;
    return dpi > 0 ? dpi : 96;
}

bool fontHeightForPoints(int sizePoints, int dpiY, int& height) {
    const int64_t product = int64_t(sizePoints) * dpiY;
    const int64_t scaled = product >= 0 ? (product + 36) / 72 : -((-product + 36) / 72);
    const int64_t negated = -scaled;
    if (negated < INT_MIN || negated > INT_MAX) {
        height = 0;
        return false;
    }
    height = int(negated);
    return true;
}

FontRequest fontRequestFor(const std::string& face, int sizePoints, int styleWord, int dpiY) {
    FontRequest request;
    request.face = face;
    fontHeightForPoints(sizePoints, dpiY, request.height);
    request.weight = (styleWord & FontStyleBold) ? 700 : 400;
    request.italic = (styleWord & FontStyleItalic) != 0;
    request.quality = (styleWord & FontStyleProofQuality) ? 2 : 0;
    return request;
}

FontHandle createFont(int slot, const std::string& face, int sizePoints, int styleWord) {
    if (slot < 0 || slot >= FontSlotCount) return nullptr;
    releaseFont(slot);
    const int dpiY = currentDpiY();
    int height = 0;
    if (!fontHeightForPoints(sizePoints, dpiY, height)) return nullptr;
    engine.slots[size_t(slot)] = makeFont(fontRequestFor(face, sizePoints, styleWord, dpiY));
    return engine.slots[size_t(slot)].get();
}

void releaseFont(int slot) {
    if (slot >= 0 && slot < FontSlotCount) destroyFont(engine.slots[size_t(slot)]);
}

void releaseAllFonts() {
    for (int slot = 0; slot < FontSlotCount; ++slot) releaseFont(slot);
}

FontHandle fontInSlot(int slot) {
    if (slot < 0 || slot >= FontSlotCount) return nullptr;
    return engine.slots[size_t(slot)].get();
}

FontHandle defaultFont() {
    if (!engine.engineDefault) {
        FontRequest request;
        request.face = DefaultFontFace;
        request.height = 0;
        request.quality = 2;
        engine.engineDefault = makeFont(request);
    }
    return engine.engineDefault.get();
}

const FontRequest& fontRequestOf(FontHandle font) { return font ? font->request : emptyRequest; }

int fontTextWidth(FontHandle font, std::u32string_view text) {
    if (!font) return 0;
    // Two sums, so the table look-ups of neighbouring characters overlap.
    int64_t even = 0, odd = 0;
    size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        even += advanceOf(*font, text[i]);
        odd += advanceOf(*font, text[i + 1]);
    }
    if (i < text.size()) even += advanceOf(*font, text[i]);
    return int(std::min<int64_t>(even + odd, INT_MAX));
}

int fontCellHeight(FontHandle font) { return font ? font->ascent + font->descent : 0; }

int fontAscent(FontHandle font) { return font ? font->ascent : 0; }

void fontDrawText(FontHandle font, RasterImage& target, int x, int y, std::u32string_view text, uint32_t colour) {
    if (!font || text.empty() || target.width <= 0 || target.height <= 0 || target.pixels.empty()) return;
    static std::vector<uint32_t> scratch;
    TextTarget destination{target, isDisplayFormat(target), colour & 0xFFFFFF, displayPixelFromColour(colour & 0xFFFFFF),
                           scratch};
    const int64_t baseline = int64_t(y) + font->ascent;
    // Advances are never negative, so once the pen passes this no later glyph can reach the image.
    const int64_t stopX = int64_t(target.width) - font->leftmostInk;
    int64_t penX = x;
    for (char32_t c : text) {
        if (penX >= stopX) break;
        const Glyph& glyph = glyphFor(*font, c);
        if (glyph.kind == GlyphKind::Cached) drawCachedGlyph(*font, glyph, destination, penX, baseline);
        else if (glyph.kind == GlyphKind::Outline) drawOutlineGlyph(*font, glyph, destination, penX, baseline);
        penX += glyph.advance;
    }
}

std::string fontFamilyName(FontHandle font) {
    return font && font->face && font->face->family_name ? font->face->family_name : std::string();
}

bool fontFamilyMatches(FontHandle font, const std::string& family) {
    auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string asked = lower(family);
    for (const char* generic : {"sans-serif", "sans", "serif", "monospace", "mono", "cursive", "fantasy", "system-ui"})
        if (asked == generic) return true;
    return asked == lower(fontFamilyName(font));
}
