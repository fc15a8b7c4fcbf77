// The font store over FreeType (outlines, hinting, rasterising), fontconfig (face lookup and
// fallback faces), HarfBuzz (shaping) and FriBidi (direction, through text_runs).
#include "text_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>

#include <algorithm>
#include <array>
#include <deque>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text_runs.h"

namespace {
// Glyphs with a box beyond this are rendered clipped at every draw instead of being kept whole.
constexpr int LargestCachedGlyphSide = 256;
// Bitmap bytes the banner face keeps at most; further glyphs are rendered at every draw.
constexpr size_t GlyphPoolLimit = size_t(8) << 20;
// The same for each fallback face, which usually draws a few characters only.
constexpr size_t FallbackGlyphPoolLimit = size_t(2) << 20;
// Distinct code points above 255 (or glyph numbers) a face remembers before it starts over.
constexpr size_t HighGlyphLimit = 65536;
// Code points whose fallback face the banner font remembers before it starts over.
constexpr size_t FallbackChoiceLimit = 65536;
// Laid-out runs kept for the next measure or draw, and the longest run kept.
constexpr size_t LaidOutRunsKept = 16;
constexpr size_t LongestKeptRun = 2048;
// Code points of one run that shaping and direction look at; the rest is not drawn.
constexpr size_t LongestLaidOutRun = size_t(1) << 22;
// Coverage bytes one band of a large glyph may take.
constexpr size_t BandBytes = size_t(1) << 20;
// Oblique shear of a synthesized italic, 16.16: tan(12 degrees).
constexpr FT_Fixed ObliqueShear = 0x0366A;
constexpr int32_t AdvanceUnknown = INT32_MIN;
constexpr int32_t NotPlain = -1;

// Cached: coverage bytes in the pool; Colour: premultiplied blue, green, red, alpha in the pool;
// Outline and Strike: too large to keep, rendered from the outline or scaled from the strike at each draw.
enum class GlyphKind : uint8_t { Unloaded, Empty, Cached, Outline, Colour, Strike };

struct Glyph {
    GlyphKind kind = GlyphKind::Unloaded;
    bool plain = false;  // the face has it and it needs no layout: the plain path may draw it
    FT_UInt index = 0;
    int32_t advance = 0;
    // Box relative to the pen on the baseline: columns [left, left + width), rows [-top, -top + rows) downwards.
    int32_t left = 0, top = 0, width = 0, rows = 0;
    size_t offset = 0;  // bytes in the pool: one per pixel, four for colour
};

// One glyph of a laid-out run: a code point (placed as the plain path would) or a shaped glyph number.
struct PlacedGlyph {
    const Font* face = nullptr;
    uint32_t id = 0;
    bool byIndex = false;
    int32_t y = 0;  // from the baseline, downwards
    int64_t x = 0;  // pen position from the run's left edge
};

struct LaidOutRun {
    std::u32string text;
    std::vector<PlacedGlyph> glyphs;
    int64_t width = 0;
};

// One face of the banner request's sorted fontconfig set, opened and sized at first use.
struct FallbackFace {
    FcPattern* pattern = nullptr;  // owned by the set
    FcCharSet* charset = nullptr;
    bool colour = false;
    bool tried = false;
    std::unique_ptr<Font> font;
};

struct FallbackFaces {
    FcFontSet* sorted = nullptr;
    std::vector<FallbackFace> faces;
    // Code point (top bit: colour wanted) to face number: 0 the banner face, n the fallback n - 1.
    std::unordered_map<uint32_t, int> choice;
};
}  // namespace

struct Font {
    TextEngine* engine = nullptr;  // the engine that made it: its shaping buffer and scratch
    FontRequest request;
    FT_Face face = nullptr;
    FT_Size size = nullptr;
    bool smooth = false;
    bool emboldened = false;
    bool oblique = false;
    bool colour = false;          // colour glyphs are drawn in their own colours
    FT_Pos emboldenStrength = 0;  // 26.6, whole pixels
    int64_t ppem = 0;
    double strikeScale = 1;       // strike pixels to text pixels for faces made of bitmaps; 1 for outlines
    size_t poolLimit = GlyphPoolLimit;
    int ascent = 0, descent = 0;
    int64_t leftmostInk = 0;  // no glyph inks further left of its pen than this
    mutable std::array<int32_t, 256> lowAdvance;  // advances of plain glyphs; AdvanceUnknown or NotPlain
    mutable std::array<Glyph, 256> lowGlyphs;
    mutable std::unordered_map<char32_t, Glyph> highGlyphs;
    mutable std::unordered_map<FT_UInt, Glyph> indexedGlyphs;
    mutable std::vector<uint8_t> pool;
    mutable hb_font_t* shaper = nullptr;
    // The banner font's own: the faces it falls back to and the runs it laid out last.
    mutable std::unique_ptr<FallbackFaces> fallbacks;
    mutable std::vector<LaidOutRun> laidOutRuns;
    mutable size_t nextLaidOutRun = 0;

    ~Font() {
        if (shaper) hb_font_destroy(shaper);
        if (fallbacks && fallbacks->sorted) FcFontSetDestroy(fallbacks->sorted);
        if (size) FT_Done_Size(size);
    }
};

struct TextEngine {
    FT_Library library = nullptr;
    bool libraryFailed = false;
    std::map<std::pair<std::string, int>, FT_Face> faces;
    std::deque<std::unique_ptr<Font>> kept;  // most recently asked for first
    std::unique_ptr<Font> engineDefault;
    hb_buffer_t* shapingBuffer = nullptr;
    std::vector<uint32_t> scratch;  // one row of colours for drawing into other layouts

    ~TextEngine() {
        // Fonts hold sizes of the faces, and the faces belong to the library: in that order.
        kept.clear();
        engineDefault.reset();
        for (auto& [key, face] : faces)
            if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
        if (shapingBuffer) hb_buffer_destroy(shapingBuffer);
    }
};

namespace {
const FontRequest emptyRequest;

FT_Library freetype(TextEngine& engine) {
    if (!engine.library && !engine.libraryFailed && FT_Init_FreeType(&engine.library) != 0) {
        engine.library = nullptr;
        engine.libraryFailed = true;
    }
    return engine.library;
}

FT_Face openFace(TextEngine& engine, const std::string& file, int index) {
    auto key = std::make_pair(file, index);
    auto found = engine.faces.find(key);
    if (found != engine.faces.end()) return found->second;
    FT_Face face = nullptr;
    if (FT_New_Face(freetype(engine), file.c_str(), index, &face) != 0) face = nullptr;
    // Outlines, or colour bitmap strikes (emoji) that are scaled to the text.
    if (face && !FT_IS_SCALABLE(face) && !(FT_HAS_COLOR(face) && face->num_fixed_sizes > 0)) {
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

// Colour faces are drawn as they are: no weight or slant is synthesized for them.
bool faceFromPattern(TextEngine& engine, FcPattern* font, bool bold, bool italic, bool strikesAllowed, FaceChoice& choice) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FT_Face face = openFace(engine, reinterpret_cast<const char*>(file), index);
    if (!face || (!strikesAllowed && !FT_IS_SCALABLE(face))) return false;
    choice.face = face;
    choice.embolden = bold && !faceIsBold(face) && !FT_HAS_COLOR(face);
    choice.oblique = italic && !faceIsSlanted(face) && !FT_HAS_COLOR(face);
    return true;
}

// The request as fontconfig matches and sorts it, after its substitutions; nullptr when none can be made.
FcPattern* requestPattern(const std::string& family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// The face fontconfig picks for the family, weight and slant; where it lacks them they are synthesized.
bool chooseFace(TextEngine& engine, const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    if (!freetype(engine)) return false;
    FcPattern* pattern = requestPattern(family, bold, italic);
    if (!pattern) return false;
    FcResult result = FcResultNoMatch;
    bool found = false;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        found = faceFromPattern(engine, match, bold, italic, false, choice);
        FcPatternDestroy(match);
    }
    if (!found) {
        // The best match is unusable (missing file, bitmap only): take the next that opens.
        if (FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result)) {
            for (int i = 0; i < sorted->nfont && !found; ++i)
                found = faceFromPattern(engine, sorted->fonts[i], bold, italic, false, choice);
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

// Outline faces take the em size itself; strike faces the smallest strike at least that large (else
// the largest), scaled to the em when drawn.
bool setPixelSize(Font& font) {
    FT_Face face = font.face;
    if (FT_IS_SCALABLE(face)) return FT_Set_Pixel_Sizes(face, 0, FT_UInt(font.ppem)) == 0;
    int best = -1;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const FT_Pos strike = face->available_sizes[i].y_ppem;
        if (strike <= 0) continue;
        const FT_Pos bestStrike = best < 0 ? 0 : face->available_sizes[best].y_ppem;
        const bool large = strike >= font.ppem * 64, bestLarge = bestStrike >= font.ppem * 64;
        if (best < 0 || (large && (!bestLarge || strike < bestStrike)) || (!large && !bestLarge && strike > bestStrike))
            best = i;
    }
    if (best < 0 || FT_Select_Size(face, best) != 0) return false;
    font.strikeScale = double(font.ppem) * 64 / double(face->available_sizes[best].y_ppem);
    return true;
}

// A font on the chosen face at the em size, with the synthesized weight and slant it needs.
std::unique_ptr<Font> sizedFont(TextEngine& engine, const FaceChoice& choice, int64_t ppem, bool smooth) {
    auto font = std::make_unique<Font>();
    font->engine = &engine;
    font->face = choice.face;
    font->ppem = ppem;
    if (FT_New_Size(choice.face, &font->size) != 0) {
        font->size = nullptr;
        return nullptr;
    }
    if (FT_Activate_Size(font->size) != 0 || !setPixelSize(*font)) return nullptr;
    font->smooth = smooth;
    font->colour = FT_HAS_COLOR(choice.face);
    font->emboldened = choice.embolden;
    font->oblique = choice.oblique;
    // A whole number of pixels, so the widened advance stays an integer: about ppem / 24, at least 1.
    font->emboldenStrength = choice.embolden ? std::max<int64_t>(1, (ppem + 12) / 24) * 64 : 0;
    font->lowAdvance.fill(AdvanceUnknown);
    return font;
}

std::unique_ptr<Font> makeFont(TextEngine& engine, const FontRequest& request) {
    FaceChoice choice;
    if (!chooseFace(engine, request.family, request.bold, request.italic, choice)) return nullptr;
    FT_Face face = choice.face;
    const int64_t ppem = ppemForHeight(face, request.height);
    if (ppem <= 0) return nullptr;

    auto font = sizedFont(engine, choice, ppem, request.smooth);
    if (!font) return nullptr;
    font->request = request;

    int64_t ascent, descent;
    designMetrics(face, ascent, descent);
    const int64_t upem = std::max<int64_t>(face->units_per_EM, 1);
    font->ascent = int(scaledRounded(ascent, ppem, upem));
    font->descent = int(scaledRounded(descent, ppem, upem));

    // The face's box bounds every glyph's ink; hinting and the shear of the descent can reach a bit further.
    int64_t bboxLeft = std::min<int64_t>(0, face->bbox.xMin) * ppem / upem;
    int64_t shearLeft = choice.oblique ? std::min<int64_t>(0, face->bbox.yMin) * ppem / upem / 4 : 0;
    font->leftmostInk = bboxLeft + shearLeft - 3;
    return font;
}

FT_Int32 loadFlags(const Font& font) {
    return FT_LOAD_NO_BITMAP | (font.smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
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

// Loads the glyph as FreeType gives it in colour; false when it has no colour bitmap to give.
bool loadColourBitmap(const Font& font, FT_UInt index) {
    if (font.face->size != font.size && FT_Activate_Size(font.size) != 0) return false;
    if (FT_Load_Glyph(font.face, index, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Layered outlines render to a colour bitmap; large ones are drawn as plain outlines instead.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if ((box.xMax - box.xMin) / 64 > LargestCachedGlyphSide || (box.yMax - box.yMin) / 64 > LargestCachedGlyphSide)
            return false;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    }
    return slot->format == FT_GLYPH_FORMAT_BITMAP && slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
}

// The loaded colour bitmap's box once scaled to the text: whole pixels around the scaled edges.
void scaledColourBox(FT_GlyphSlot slot, double scale, Glyph& glyph) {
    const double left = slot->bitmap_left * scale, right = (slot->bitmap_left + double(slot->bitmap.width)) * scale;
    const double top = slot->bitmap_top * scale, bottom = (slot->bitmap_top - double(slot->bitmap.rows)) * scale;
    glyph.left = int32_t(std::floor(left));
    glyph.top = int32_t(std::ceil(top));
    glyph.width = int32_t(std::ceil(right)) - glyph.left;
    glyph.rows = glyph.top - int32_t(std::floor(bottom));
}

// Fills width x rows premultiplied pixels (blue, green, red, alpha) of the loaded colour bitmap scaled
// to the text, for the text pixels from (x0, y0): pen-relative columns, rows down from the baseline.
// Each is the area average of the bitmap pixels under it; aliased text keeps the pixels at least
// half covered, at full strength.
void scaleColourBitmap(FT_GlyphSlot slot, double scale, bool smooth, int64_t x0, int64_t y0, int width, int rows,
                       uint8_t* out) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const double step = 1 / scale;
    const int sourceWidth = int(bitmap.width), sourceRows = int(bitmap.rows);
    for (int row = 0; row < rows; ++row) {
        const double top = double(y0 + row) * step + slot->bitmap_top, bottom = top + step;
        const int firstRow = std::max(0, int(std::floor(top))), endRow = std::min(sourceRows, int(std::ceil(bottom)));
        for (int column = 0; column < width; ++column) {
            const double left = double(x0 + column) * step - slot->bitmap_left, right = left + step;
            const int firstColumn = std::max(0, int(std::floor(left)));
            const int endColumn = std::min(sourceWidth, int(std::ceil(right)));
            double sum[4] = {0, 0, 0, 0};
            for (int sy = firstRow; sy < endRow; ++sy) {
                const double rowShare = std::min(bottom, sy + 1.0) - std::max(top, double(sy));
                const uint8_t* line = bitmapRow(bitmap, unsigned(sy));
                for (int sx = firstColumn; sx < endColumn; ++sx) {
                    const double share = rowShare * (std::min(right, sx + 1.0) - std::max(left, double(sx)));
                    for (int k = 0; k < 4; ++k) sum[k] += share * line[4 * sx + k];
                }
            }
            uint8_t* pixel = out + 4 * (size_t(row) * size_t(width) + size_t(column));
            const double area = step * step;
            const long alpha = std::clamp(std::lround(sum[3] / area), 0L, 255L);
            for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(std::clamp(std::lround(sum[k] / area), 0L, alpha));
            pixel[3] = uint8_t(alpha);
            if (!smooth) {
                for (int k = 0; k < 3; ++k) pixel[k] = alpha >= 128 ? uint8_t(pixel[k] * 255 / alpha) : 0;
                pixel[3] = alpha >= 128 ? 255 : 0;
            }
        }
    }
}

// Colour glyphs are kept scaled; strikes too large for that are scaled again, clipped, at each draw.
bool loadColourGlyph(const Font& font, Glyph& glyph) {
    if (!loadColourBitmap(font, glyph.index)) return false;
    FT_GlyphSlot slot = font.face->glyph;
    glyph.advance = int32_t(std::clamp<double>(std::round(double(slot->advance.x) * font.strikeScale / 64), 0, INT32_MAX / 2));
    scaledColourBox(slot, font.strikeScale, glyph);
    if (glyph.width <= 0 || glyph.rows <= 0) return true;
    const size_t bytes = size_t(glyph.width) * size_t(glyph.rows) * 4;
    if (glyph.width > LargestCachedGlyphSide || glyph.rows > LargestCachedGlyphSide || font.pool.size() + bytes > font.poolLimit) {
        if (FT_IS_SCALABLE(font.face)) return false;
        glyph.kind = GlyphKind::Strike;
        return true;
    }
    glyph.kind = GlyphKind::Colour;
    glyph.offset = font.pool.size();
    font.pool.resize(font.pool.size() + bytes);
    scaleColourBitmap(slot, font.strikeScale, font.smooth, glyph.left, -int64_t(glyph.top), glyph.width, glyph.rows,
                      font.pool.data() + glyph.offset);
    return true;
}

Glyph loadGlyphAtIndex(const Font& font, FT_UInt index) {
    Glyph glyph;
    glyph.kind = GlyphKind::Empty;
    glyph.index = index;
    if (font.colour && loadColourGlyph(font, glyph)) return glyph;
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
        font.pool.size() + size_t(LargestCachedGlyphSide * LargestCachedGlyphSide) > font.poolLimit) {
        // Kept as a box with a margin for the rasterizer's rounding; drawn from the outline, clipped.
        glyph.kind = GlyphKind::Outline;
        glyph.left = int32_t((box.xMin >> 6) - 1);
        glyph.top = int32_t((box.yMax + 63) / 64 + 1);
        glyph.width = int32_t(width + 2);
        glyph.rows = int32_t(rows + 2);
        return glyph;
    }
    if (FT_Render_Glyph(slot, font.smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return glyph;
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

Glyph loadGlyph(const Font& font, char32_t codePoint) {
    const FT_UInt index = FT_Get_Char_Index(font.face, FT_ULong(codePoint));
    Glyph glyph = loadGlyphAtIndex(font, index);
    glyph.plain = index != 0 && !needsLayout(codePoint);
    return glyph;
}

const Glyph& glyphFor(const Font& font, char32_t codePoint) {
    if (codePoint < 256) {
        Glyph& glyph = font.lowGlyphs[codePoint];
        if (glyph.kind == GlyphKind::Unloaded) {
            glyph = loadGlyph(font, codePoint);
            font.lowAdvance[codePoint] = glyph.plain ? glyph.advance : NotPlain;
        }
        return glyph;
    }
    auto found = font.highGlyphs.find(codePoint);
    if (found != font.highGlyphs.end()) return found->second;
    if (font.highGlyphs.size() >= HighGlyphLimit) font.highGlyphs.clear();
    return font.highGlyphs.emplace(codePoint, loadGlyph(font, codePoint)).first->second;
}

const Glyph& glyphAtIndex(const Font& font, FT_UInt index) {
    auto found = font.indexedGlyphs.find(index);
    if (found != font.indexedGlyphs.end()) return found->second;
    if (font.indexedGlyphs.size() >= HighGlyphLimit) font.indexedGlyphs.clear();
    return font.indexedGlyphs.emplace(index, loadGlyphAtIndex(font, index)).first->second;
}

// The code point's advance when the plain path may draw it, else NotPlain.
inline int32_t plainAdvance(const Font& font, char32_t codePoint) {
    if (codePoint < 256) {
        int32_t advance = font.lowAdvance[codePoint];
        if (advance != AdvanceUnknown) return advance;
    }
    const Glyph& glyph = glyphFor(font, codePoint);
    return glyph.plain ? glyph.advance : NotPlain;
}

// The run's width when every code point of it may take the plain path: the sum of the advances.
bool plainRunWidth(const Font& font, std::u32string_view text, int64_t& width) {
    // Two sums, so the table look-ups of neighbouring characters overlap.
    int64_t even = 0, odd = 0;
    size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        const int32_t first = plainAdvance(font, text[i]), second = plainAdvance(font, text[i + 1]);
        if ((first | second) < 0) return false;
        even += first;
        odd += second;
    }
    if (i < text.size()) {
        const int32_t last = plainAdvance(font, text[i]);
        if (last < 0) return false;
        even += last;
    }
    width = even + odd;
    return true;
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

// Layouts other than the display's go through colour rows; only the inked run is read and written back.
template <typename Inked, typename Blend>
void paintThroughColours(TextTarget& target, int x, int y, int count, Inked inked, Blend blend) {
    int first = 0, end = count;
    while (first < end && !inked(first)) ++first;
    while (end > first && !inked(end - 1)) --end;
    if (first == end) return;
    target.scratch.resize(size_t(end - first));
    uint32_t* colours = target.scratch.data();
    readRowColours(target.image, x + first, y, end - first, colours);
    for (int i = first; i < end; ++i)
        if (inked(i)) colours[i - first] = blend(colours[i - first], i);
    writeRowColours(target.image, x + first, y, end - first, colours);
}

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
    paintThroughColours(target, x, y, count, [&](int i) { return coverage[i] != 0; }, [&](uint32_t dst, int i) {
        const uint32_t c = coverage[i];
        return c == 255 ? target.colour : blendColour(dst, target.colour, c);
    });
}

// A premultiplied colour pixel (blue, green, red, alpha) over a colour.
inline uint32_t colourOver(uint32_t dst, const uint8_t* pixel) {
    const uint32_t keep = 255 - pixel[3];
    return makeColour(pixel[2] + (colourRed(dst) * keep + 127) / 255, pixel[1] + (colourGreen(dst) * keep + 127) / 255,
                      pixel[0] + (colourBlue(dst) * keep + 127) / 255);
}

// Puts count premultiplied colour pixels onto row y of the target from column x (all inside the target).
void paintColour(TextTarget& target, int x, int y, int count, const uint8_t* pixels) {
    if (target.display) {
        uint32_t* row = reinterpret_cast<uint32_t*>(imageRow(target.image, y)) + x;
        for (int i = 0; i < count; ++i)
            if (pixels[4 * i + 3] != 0) row[i] = displayPixelFromColour(colourOver(colourFromDisplayPixel(row[i]), pixels + 4 * i));
        return;
    }
    paintThroughColours(target, x, y, count, [&](int i) { return pixels[4 * i + 3] != 0; },
                        [&](uint32_t dst, int i) { return colourOver(dst, pixels + 4 * i); });
}

// The part of the glyph's box inside the target: columns [x0, x1), rows [y0, y1); false when none.
inline bool visiblePart(const Glyph& glyph, const TextTarget& target, int64_t penX, int64_t baseline, int& x0, int& x1,
                        int& y0, int& y1) {
    return clipSpan(penX + glyph.left, glyph.width, target.image.width, x0, x1) &&
           clipSpan(baseline - glyph.top, glyph.rows, target.image.height, y0, y1);
}

// Rows of a band of a large glyph: as many as BandBytes holds, at least one.
int bandRowsFor(int width, size_t bytesPerPixel, int rows) {
    return int(std::clamp<size_t>(BandBytes / (size_t(width) * bytesPerPixel), 1, size_t(rows)));
}

// A glyph kept in the pool, clipped to the target: coverage bytes or colour pixels.
template <size_t BytesPerPixel, void (*Paint)(TextTarget&, int, int, int, const uint8_t*)>
void drawKeptGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    const int64_t gx = penX + glyph.left, gy = baseline - glyph.top;
    int x0, x1, y0, y1;
    if (!visiblePart(glyph, target, penX, baseline, x0, x1, y0, y1)) return;
    const uint8_t* bitmap = font.pool.data() + glyph.offset;
    for (int y = y0; y < y1; ++y)
        Paint(target, x0, y, x1 - x0, bitmap + BytesPerPixel * (size_t(y - gy) * size_t(glyph.width) + size_t(x0 - gx)));
}

void drawCachedGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    drawKeptGlyph<1, paintCoverage>(font, glyph, target, penX, baseline);
}

// Scales only the visible part of a colour strike glyph too large to keep, band by band.
void drawStrikeGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    int x0, x1, y0, y1;
    if (!visiblePart(glyph, target, penX, baseline, x0, x1, y0, y1) || !loadColourBitmap(font, glyph.index)) return;
    const int width = x1 - x0;
    const int bandRows = bandRowsFor(width, 4, y1 - y0);
    std::vector<uint8_t> buffer(size_t(width) * size_t(bandRows) * 4);
    for (int bandTop = y0; bandTop < y1; bandTop += bandRows) {
        const int rows = std::min(bandRows, y1 - bandTop);
        scaleColourBitmap(font.face->glyph, font.strikeScale, font.smooth, x0 - penX, bandTop - baseline, width, rows,
                          buffer.data());
        for (int row = 0; row < rows; ++row)
            paintColour(target, x0, bandTop + row, width, buffer.data() + size_t(row) * size_t(width) * 4);
    }
}

// Rasterizes only the visible part of a large glyph, band by band, straight from its outline.
// Always through the grey rasterizer, which clips exactly; aliased text keeps the half-covered pixels.
void drawOutlineGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    int x0, x1, y0, y1;
    if (!visiblePart(glyph, target, penX, baseline, x0, x1, y0, y1) || !loadOutline(font, glyph.index)) return;
    FT_Outline& outline = font.face->glyph->outline;
    const int width = x1 - x0;
    const int bandRows = bandRowsFor(width, 1, y1 - y0);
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
        if (FT_Outline_Get_Bitmap(freetype(*font.engine), &outline, &band) != 0) return;
        if (!font.smooth)
            for (uint8_t& coverage : buffer) coverage = coverage >= 128 ? 255 : 0;
        for (int row = 0; row < rows; ++row)
            paintCoverage(target, x0, bandTop + row, width, buffer.data() + size_t(row) * size_t(width));
    }
}

void drawGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    switch (glyph.kind) {
    case GlyphKind::Cached: drawCachedGlyph(font, glyph, target, penX, baseline); break;
    case GlyphKind::Colour: drawKeptGlyph<4, paintColour>(font, glyph, target, penX, baseline); break;
    case GlyphKind::Outline: drawOutlineGlyph(font, glyph, target, penX, baseline); break;
    case GlyphKind::Strike: drawStrikeGlyph(font, glyph, target, penX, baseline); break;
    case GlyphKind::Unloaded:
    case GlyphKind::Empty: break;
    }
}

// ---- Fallback faces: fontconfig's sorted set for the banner request, first to last.

FallbackFaces& fallbacksOf(const Font& banner) {
    if (banner.fallbacks) return *banner.fallbacks;
    banner.fallbacks = std::make_unique<FallbackFaces>();
    FallbackFaces& list = *banner.fallbacks;
    FcPattern* pattern = requestPattern(banner.request.family, banner.request.bold, banner.request.italic);
    if (!pattern) return list;
    FcResult result = FcResultNoMatch;
    // Trimmed: a face that adds no code points to those before it is left out.
    list.sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!list.sorted) return list;
    for (int i = 0; i < list.sorted->nfont; ++i) {
        FallbackFace face;
        face.pattern = list.sorted->fonts[i];
        if (FcPatternGetCharSet(face.pattern, FC_CHARSET, 0, &face.charset) != FcResultMatch) face.charset = nullptr;
        FcBool colour = FcFalse;
        face.colour = FcPatternGetBool(face.pattern, FC_COLOR, 0, &colour) == FcResultMatch && colour;
        list.faces.push_back(std::move(face));
    }
    return list;
}

// The fallback's font at the banner's em size and style, made at first use; nullptr when it cannot be.
const Font* fallbackFont(const Font& banner, FallbackFace& entry) {
    if (entry.tried) return entry.font.get();
    entry.tried = true;
    FaceChoice choice;
    if (!faceFromPattern(*banner.engine, entry.pattern, banner.request.bold, banner.request.italic, true, choice) ||
        choice.face == banner.face)
        return nullptr;
    entry.font = sizedFont(*banner.engine, choice, banner.ppem, banner.smooth);
    if (entry.font) {
        entry.font->request = banner.request;
        entry.font->poolLimit = FallbackGlyphPoolLimit;
    }
    return entry.font.get();
}

bool faceHasGlyph(const Font& font, char32_t c) { return FT_Get_Char_Index(font.face, FT_ULong(c)) != 0; }

// The first face of the sorted set that has the code point (a colour one when asked), as a face
// number; 0 when there is none.
int fallbackFaceFor(const Font& banner, char32_t c, bool colourWanted) {
    FallbackFaces& list = fallbacksOf(banner);
    const uint32_t key = uint32_t(c) | (colourWanted ? 0x80000000u : 0);
    auto found = list.choice.find(key);
    if (found != list.choice.end()) return found->second;
    int chosen = 0;
    for (size_t i = 0; i < list.faces.size() && chosen == 0; ++i) {
        FallbackFace& entry = list.faces[i];
        if ((colourWanted && !entry.colour) || !entry.charset || !FcCharSetHasChar(entry.charset, FcChar32(c))) continue;
        const Font* font = fallbackFont(banner, entry);
        if (font && faceHasGlyph(*font, c)) chosen = int(i) + 1;
    }
    if (list.choice.size() >= FallbackChoiceLimit) list.choice.clear();
    list.choice.emplace(key, chosen);
    return chosen;
}

const Font& faceNumbered(const Font& banner, int number) {
    return number == 0 ? banner : *banner.fallbacks->faces[size_t(number - 1)].font;
}

// The banner face when it has the code point, else the best fallback that has it, else the banner
// face and its missing-glyph box. Emoji take a colour face first when one has them.
int faceForCodePoint(const Font& banner, char32_t c, bool colourWanted) {
    if (!isValidCodePoint(c)) return 0;
    const bool bannerHas = faceHasGlyph(banner, c);
    if (bannerHas && (!colourWanted || banner.colour)) return 0;
    if (colourWanted) {
        const int colourFace = fallbackFaceFor(banner, c, true);
        if (colourFace != 0) return colourFace;
    }
    return bannerHas ? 0 : fallbackFaceFor(banner, c, false);
}

// The face numbers of a run, one per code point, and the marks that could not join their base's face.
struct RunFaces {
    std::vector<int> faces;
    std::vector<bool> detachedMarks;
};

// True when the face has every code point of text[first, end).
bool faceHasAll(const Font& face, std::u32string_view text, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
        if (!faceHasGlyph(face, text[i])) return false;
    return true;
}

// Marks, joiners and the rest of an emoji sequence stay with the face of the character they belong
// to, so the shaper sees them together. A mark that face lacks takes its whole cluster to the face
// that has the mark when that one has the rest too; otherwise the mark stands alone, detached.
RunFaces facesForText(const Font& banner, std::u32string_view text) {
    RunFaces run{std::vector<int>(text.size(), 0), std::vector<bool>(text.size(), false)};
    std::vector<int>& faces = run.faces;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (i > 0) {
            const bool staysWithPrevious = isInvisibleJoiner(c) ||
                                           ((extendsCluster(c) || text[i - 1] == ZeroWidthJoiner) &&
                                            faceHasGlyph(faceNumbered(banner, faces[i - 1]), c));
            if (staysWithPrevious) {
                faces[i] = faces[i - 1];
                continue;
            }
        }
        const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        const bool colourWanted = next == EmojiSelector || (next != TextSelector && prefersColourGlyph(c));
        faces[i] = faceForCodePoint(banner, c, colourWanted);
        if (i == 0 || !extendsCluster(c) || faces[i] == faces[i - 1]) continue;
        size_t base = i - 1;
        while (base > 0 && i - base <= MostMarksInOneItem && (extendsCluster(text[base]) || isInvisibleJoiner(text[base])))
            --base;
        const bool baseFound = i - base <= MostMarksInOneItem;
        if (baseFound && faceHasAll(faceNumbered(banner, faces[i]), text, base, i))
            std::fill(faces.begin() + std::ptrdiff_t(base), faces.begin() + std::ptrdiff_t(i), faces[i]);
        else
            run.detachedMarks[i] = isNonSpacingMark(c);
    }
    return run;
}

// ---- Laying out a run that needs more than the plain path. Positions are 26.6 pixels.

int64_t wholePixels(int64_t position) { return (position + 32) >> 6; }

int64_t toTextPixels(const Font& face, hb_position_t value) {
    return face.strikeScale == 1 ? value : int64_t(std::llround(double(value) * face.strikeScale));
}

struct LayoutPen {
    int64_t x = 0;
    int64_t lastAdvance = 0;  // of the last glyph that moved the pen
};

// Where a glyph stands and how far it moves the pen. A mark that must take no room moves the pen
// not at all; when its face gave it an advance all the same, it is centred over the glyph before.
void placeGlyph(PlacedGlyph glyph, int64_t offsetX, int64_t advance, bool takesNoRoom, LayoutPen& pen,
                std::vector<PlacedGlyph>& out) {
    const int64_t back = takesNoRoom && advance != 0 ? (pen.lastAdvance + advance) / 2 : 0;
    glyph.x = wholePixels(pen.x + offsetX - back);
    out.push_back(glyph);
    if (takesNoRoom) return;
    pen.x += advance;
    pen.lastAdvance = advance;
}

// Code point by code point at the face's own advances, as the plain path draws them.
void placeCodePoints(const Font& face, std::u32string_view text, const RunFaces& faces, const TextItem& item,
                     LayoutPen& pen, std::vector<PlacedGlyph>& out) {
    for (size_t i = item.start; i < item.end; ++i)
        placeGlyph({&face, uint32_t(text[i]), false, 0, 0}, 0, int64_t(glyphFor(face, text[i]).advance) * 64,
                   faces.detachedMarks[i], pen, out);
}

// HarfBuzz over FreeType, with the face's hinted advances; made once per font.
hb_font_t* shaperOf(const Font& font) {
    if (!font.shaper && FT_Activate_Size(font.size) == 0) {
        font.shaper = hb_ft_font_create_referenced(font.face);
        hb_ft_font_set_load_flags(font.shaper, FT_IS_SCALABLE(font.face) ? loadFlags(font) : FT_LOAD_COLOR);
    }
    return font.shaper;
}

// Shapes the item in its direction and script, with the whole text around it as context.
void shapeItem(const Font& face, std::u32string_view text, const RunFaces& faces, const TextItem& item, LayoutPen& pen,
               std::vector<PlacedGlyph>& out) {
    hb_font_t* shaper = shaperOf(face);
    if (!shaper || (face.face->size != face.size && FT_Activate_Size(face.size) != 0)) {
        placeCodePoints(face, text, faces, item, pen, out);
        return;
    }
    hb_buffer_t*& buffer = face.engine->shapingBuffer;
    if (!buffer) buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), unsigned(item.start),
                        int(item.end - item.start));
    hb_buffer_set_direction(buffer, (item.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, item.script);
    // In scripts whose marks sit on their letters, every mark takes no room, whatever its face says;
    // each glyph then tells its own code point.
    const bool marksTakeNoRoom = marksSitOnLetters(item.script);
    hb_buffer_set_cluster_level(buffer, marksTakeNoRoom ? HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS
                                                        : HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_buffer_set_language(buffer, hb_language_get_default());
    // A mark that starts the item belongs to a letter before it, drawn in another item.
    const bool startsWithMark = item.start > 0 && extendsCluster(text[item.start]);
    hb_buffer_set_flags(buffer, hb_buffer_flags_t((item.start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                  (item.end == text.size() ? HB_BUFFER_FLAG_EOT : 0) |
                                                  (startsWithMark ? HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE : 0)));
    hb_shape(shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        const hb_glyph_position_t& position = positions[i];
        // Synthesized bold widens every glyph that advances, as on the plain path.
        const int64_t advance = toTextPixels(face, position.x_advance) + (position.x_advance != 0 ? face.emboldenStrength : 0);
        const size_t source = std::min<size_t>(infos[i].cluster, text.size() - 1);
        const bool takesNoRoom = faces.detachedMarks[source] || (marksTakeNoRoom && isNonSpacingMark(text[source]));
        placeGlyph({&face, infos[i].codepoint, true, int32_t(-wholePixels(toTextPixels(face, position.y_offset))), 0},
                   toTextPixels(face, position.x_offset), advance, takesNoRoom, pen, out);
    }
}

void layOutRun(const Font& banner, std::u32string_view run, LaidOutRun& laidOut) {
    laidOut.glyphs.clear();
    const std::u32string text = withControlsResolved(run.substr(0, LongestLaidOutRun));
    const RunFaces faces = facesForText(banner, text);
    LayoutPen pen;
    for (const TextItem& item : itemsInVisualOrder(text, faces.faces)) {
        const Font& face = faceNumbered(banner, item.face);
        if (item.shaped) shapeItem(face, text, faces, item, pen, laidOut.glyphs);
        else placeCodePoints(face, text, faces, item, pen, laidOut.glyphs);
    }
    laidOut.width = std::max<int64_t>(0, wholePixels(pen.x));
}

// The run laid out, from the few kept since the last measure or draw when it is among them.
// Runs too long to keep are laid out into the caller's own.
const LaidOutRun& laidOutRunFor(const Font& banner, std::u32string_view run, LaidOutRun& unkept) {
    for (const LaidOutRun& kept : banner.laidOutRuns)
        if (kept.text == run) return kept;
    if (run.size() > LongestKeptRun) {
        layOutRun(banner, run, unkept);
        return unkept;
    }
    if (banner.laidOutRuns.empty()) banner.laidOutRuns.reserve(LaidOutRunsKept);
    LaidOutRun& slot = banner.laidOutRuns.size() < LaidOutRunsKept
                           ? banner.laidOutRuns.emplace_back()
                           : banner.laidOutRuns[banner.nextLaidOutRun++ % LaidOutRunsKept];
    slot.text.clear();
    layOutRun(banner, run, slot);
    slot.text = run;
    return slot;
}

void drawLaidOutRun(const Font& banner, const LaidOutRun& run, TextTarget& target, int x, int y) {
    const int64_t baseline = int64_t(y) + banner.ascent;
    for (const PlacedGlyph& placed : run.glyphs) {
        const Font& face = *placed.face;
        const Glyph& glyph = placed.byIndex ? glyphAtIndex(face, placed.id) : glyphFor(face, placed.id);
        drawGlyph(face, glyph, target, int64_t(x) + placed.x, baseline + placed.y);
    }
}
}  // namespace

TextEngine* createTextEngine() { return new TextEngine(); }

void destroyTextEngine(TextEngine* engine) { delete engine; }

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

FontRequest fontRequestFor(const std::string& family, int sizePoints, int dpiY, bool bold, bool italic, bool smooth) {
    FontRequest request;
    request.family = family;
    // A size past 32 bits asks for an em no font has, never for the default size.
    if (!fontHeightForPoints(sizePoints, dpiY > 0 ? dpiY : 96, request.height)) request.height = INT_MIN;
    request.bold = bold;
    request.italic = italic;
    request.smooth = smooth;
    return request;
}

FontHandle fontFor(TextEngine& engine, const FontRequest& request) {
    for (auto kept = engine.kept.begin(); kept != engine.kept.end(); ++kept)
        if ((*kept)->request == request) {
            if (kept != engine.kept.begin()) {
                std::unique_ptr<Font> font = std::move(*kept);
                engine.kept.erase(kept);
                engine.kept.push_front(std::move(font));
            }
            return engine.kept.front().get();
        }
    std::unique_ptr<Font> font = makeFont(engine, request);
    if (!font) return nullptr;
    engine.kept.push_front(std::move(font));
    if (engine.kept.size() > size_t(FontsKept) + 1) engine.kept.pop_back();
    return engine.kept.front().get();
}

FontHandle defaultFont(TextEngine& engine) {
    if (!engine.engineDefault) {
        FontRequest request;
        request.family = DefaultFontFamily;
        request.height = 0;
        request.smooth = true;
        engine.engineDefault = makeFont(engine, request);
    }
    return engine.engineDefault.get();
}

const FontRequest& fontRequestOf(FontHandle font) { return font ? font->request : emptyRequest; }

int fontTextWidth(FontHandle font, std::u32string_view text) {
    if (!font) return 0;
    int64_t width = 0;
    if (!plainRunWidth(*font, text, width)) {
        LaidOutRun unkept;
        width = laidOutRunFor(*font, text, unkept).width;
    }
    return int(std::min<int64_t>(width, INT_MAX));
}

int fontCellHeight(FontHandle font) { return font ? font->ascent + font->descent : 0; }

int fontAscent(FontHandle font) { return font ? font->ascent : 0; }

void fontDrawText(FontHandle font, RasterImage& target, int x, int y, std::u32string_view text, uint32_t colour) {
    if (!font || text.empty() || target.width <= 0 || target.height <= 0 || target.pixels.empty()) return;
    TextTarget destination{target, isDisplayFormat(target), colour & 0xFFFFFF, displayPixelFromColour(colour & 0xFFFFFF),
                           font->engine->scratch};
    int64_t plainWidth = 0;
    if (!plainRunWidth(*font, text, plainWidth)) {
        LaidOutRun unkept;
        drawLaidOutRun(*font, laidOutRunFor(*font, text, unkept), destination, x, y);
        return;
    }
    const int64_t baseline = int64_t(y) + font->ascent;
    // Advances are never negative, so once the pen passes this no later glyph can reach the image.
    const int64_t stopX = int64_t(target.width) - font->leftmostInk;
    int64_t penX = x;
    for (char32_t c : text) {
        if (penX >= stopX) break;
        const Glyph& glyph = glyphFor(*font, c);
        if (glyph.kind == GlyphKind::Cached) drawCachedGlyph(*font, glyph, destination, penX, baseline);
        else if (glyph.kind != GlyphKind::Empty) drawGlyph(*font, glyph, destination, penX, baseline);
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
