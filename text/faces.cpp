// Faces: fontconfig or the engine's catalogue chooses them, FreeType opens and sizes them; the fonts
// an engine keeps.
#include "font_internals.h"
#include "utf8.h"

namespace sigbar {

namespace {
const FontRequest emptyRequest;
}  // namespace

FT_Library freetype(TextEngine& engine) {
    if (!engine.library && !engine.libraryFailed && FT_Init_FreeType(&engine.library) != 0) {
        engine.library = nullptr;
        engine.libraryFailed = true;
    }
    return engine.library;
}

// A face read from the file, or from bytes in memory when given (kept under their address).
FT_Face openFace(TextEngine& engine, const std::string& file, int index, const std::string* bytes) {
    std::string name = bytes ? std::string(1, '\0') : file;
    if (bytes) name += std::to_string(reinterpret_cast<uintptr_t>(bytes));
    auto key = std::make_pair(std::move(name), index);
    auto found = engine.faces.find(key);
    if (found != engine.faces.end()) return found->second;
    FT_Face face = nullptr;
    const FT_Error error =
        bytes ? FT_New_Memory_Face(freetype(engine), reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()),
                                   index, &face)
              : FT_New_Face(freetype(engine), file.c_str(), index, &face);
    if (error != 0) face = nullptr;
    // Outlines, or colour bitmap strikes (emoji) that are scaled to the text.
    if (face && !FT_IS_SCALABLE(face) && !(FT_HAS_COLOR(face) && face->num_fixed_sizes > 0)) {
        FT_Done_Face(face);
        face = nullptr;
    }
    engine.faces.emplace(std::move(key), face);  // failures too, so they are not retried
    return face;
}

namespace {
// The face's own weight and slant, whatever fontconfig's rules wrote into the match.
bool faceIsBold(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWeightClass != 0) return os2->usWeightClass >= 600;
    return (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

bool faceIsSlanted(FT_Face face) { return (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }
}  // namespace

// Colour faces are drawn as they are: no weight or slant is synthesized for them.
bool faceChoiceFor(FT_Face face, bool bold, bool italic, bool strikesAllowed, FaceChoice& choice) {
    if (!face || (!strikesAllowed && !FT_IS_SCALABLE(face))) return false;
    choice.face = face;
    choice.embolden = bold && !faceIsBold(face) && !FT_HAS_COLOR(face);
    choice.oblique = italic && !faceIsSlanted(face) && !FT_HAS_COLOR(face);
    return true;
}

#ifndef SIGBAR_TEXT_NO_FONTCONFIG
bool faceFromPattern(TextEngine& engine, FcPattern* font, bool bold, bool italic, bool strikesAllowed, FaceChoice& choice) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return faceChoiceFor(openFace(engine, reinterpret_cast<const char*>(file), index, nullptr), bold, italic,
                         strikesAllowed, choice);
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
#endif

namespace {
// The face the catalogue, else fontconfig, picks for the family, weight and slant; where it lacks
// them they are synthesized.
bool chooseFace(TextEngine& engine, const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    if (!freetype(engine)) return false;
    if (engine.catalogue) return chooseCatalogueFace(engine, family, bold, italic, choice);
#ifdef SIGBAR_TEXT_NO_FONTCONFIG
    return false;
#else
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
#endif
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
}  // namespace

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

namespace {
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
    if (!fontHeightForPoints(sizePoints, dpiY > 0 ? dpiY : DefaultDpi, request.height)) request.height = INT_MIN;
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

std::string fontFamilyName(FontHandle font) {
    return font && font->face && font->face->family_name ? font->face->family_name : std::string();
}

namespace {
// Names that stand for whatever face the font configuration gives them.
constexpr const char* GenericFamilies[] = {"sans-serif", "sans", "serif", "monospace", "mono", "cursive", "fantasy",
                                           "system-ui"};
}  // namespace

std::vector<std::string> outlineFontFamilies() {
    std::vector<std::string> families(std::begin(GenericFamilies), std::end(GenericFamilies));
#ifndef SIGBAR_TEXT_NO_FONTCONFIG
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (pattern && objects) {
        FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
        if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcChar8* name = nullptr;
                for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
                    families.push_back(reinterpret_cast<const char*>(name));
            }
            FcFontSetDestroy(fonts);
        }
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
#endif
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

bool fontFamilyMatches(FontHandle font, const std::string& family) {
    for (const char* generic : GenericFamilies)
        if (equalIgnoringAsciiCase(family, generic)) return true;
    return equalIgnoringAsciiCase(family, fontFamilyName(font));
}

}  // namespace sigbar
