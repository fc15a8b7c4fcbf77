// What the text engine's parts share: the font and engine records, glyphs, laid-out runs and
// fallback faces, and the operations one part asks of another. Included by text/*.cpp only.
#pragma once
#ifdef SIGBAR_TEXT_NO_FONTCONFIG
// Built to draw with a catalogue alone (the web engine): fontconfig's records are never made.
typedef struct _FcPattern FcPattern;
typedef struct _FcCharSet FcCharSet;
typedef struct _FcFontSet FcFontSet;
#else
#include <fontconfig/fontconfig.h>
#endif
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "font_catalogue.h"
#include "text_engine.h"
#include "text_runs.h"

namespace sigbar {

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

// One face the banner request falls back to (of fontconfig's sorted set, or of the catalogue),
// opened and sized at first use.
struct FallbackFace {
    FcPattern* pattern = nullptr;  // owned by the set
    FcCharSet* charset = nullptr;
    const CatalogueFace* entry = nullptr;  // instead of the pattern, with a catalogue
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
#ifndef SIGBAR_TEXT_NO_FONTCONFIG
        if (fallbacks && fallbacks->sorted) FcFontSetDestroy(fallbacks->sorted);
#endif
        if (size) FT_Done_Size(size);
    }
};

struct TextEngine {
    const FontCatalogue* catalogue = nullptr;  // the faces to draw with; fontconfig's when none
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

// ---- Faces (faces.cpp): fontconfig's choice, FreeType's faces and sizes.
struct FaceChoice {
    FT_Face face = nullptr;
    bool embolden = false;
    bool oblique = false;
};
FT_Library freetype(TextEngine& engine);
FT_Face openFace(TextEngine& engine, const std::string& file, int index, const std::string* bytes);
bool faceChoiceFor(FT_Face face, bool bold, bool italic, bool strikesAllowed, FaceChoice& choice);
bool faceFromPattern(TextEngine& engine, FcPattern* font, bool bold, bool italic, bool strikesAllowed, FaceChoice& choice);
FcPattern* requestPattern(const std::string& family, bool bold, bool italic);
std::unique_ptr<Font> sizedFont(TextEngine& engine, const FaceChoice& choice, int64_t ppem, bool smooth);

// ---- Faces from the engine's catalogue (catalogue_faces.cpp), in place of fontconfig's.
bool chooseCatalogueFace(TextEngine& engine, const std::string& family, bool bold, bool italic, FaceChoice& choice);
bool faceFromCatalogue(TextEngine& engine, const CatalogueFace& entry, bool bold, bool italic, bool strikesAllowed,
                       FaceChoice& choice);
void catalogueFallbacks(const Font& banner, FallbackFaces& list);

// ---- Glyphs (glyphs.cpp): loading, rasterising and keeping them.
FT_Int32 loadFlags(const Font& font);
bool loadOutline(const Font& font, FT_UInt index);
bool loadColourBitmap(const Font& font, FT_UInt index);
void scaleColourBitmap(FT_GlyphSlot slot, double scale, bool smooth, int64_t x0, int64_t y0, int width, int rows,
                       uint8_t* out);
const Glyph& glyphFor(const Font& font, char32_t codePoint);
const Glyph& glyphAtIndex(const Font& font, FT_UInt index);
// The width of a run the plain path draws whole; false when the run needs laying out.
bool plainRunWidth(const Font& font, std::u32string_view text, int64_t& width);

// ---- Fallback faces (fallback.cpp).
// The face numbers of a run, one per code point, and the marks that could not join their base's face.
struct RunFaces {
    std::vector<int> faces;
    std::vector<bool> detachedMarks;
};
const Font& faceNumbered(const Font& banner, int number);
RunFaces facesForText(const Font& banner, std::u32string_view text);

// ---- Laying out runs (shaping.cpp).
const LaidOutRun& laidOutRunFor(const Font& banner, std::u32string_view run, LaidOutRun& unkept);

}  // namespace sigbar
