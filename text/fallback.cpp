// Fallback faces: fontconfig's sorted set for the banner request, or the catalogue's faces in the
// order it searches them, first to last.
#include "font_internals.h"

namespace sigbar {

namespace {
FallbackFaces& fallbacksOf(const Font& banner) {
    if (banner.fallbacks) return *banner.fallbacks;
    banner.fallbacks = std::make_unique<FallbackFaces>();
    FallbackFaces& list = *banner.fallbacks;
    if (banner.engine->catalogue) {
        catalogueFallbacks(banner, list);
        return list;
    }
#ifndef SIGBAR_TEXT_NO_FONTCONFIG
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
#endif
    return list;
}

// The fallback's font at the banner's em size and style, made at first use; nullptr when it cannot be.
const Font* fallbackFont(const Font& banner, FallbackFace& entry) {
    if (entry.tried) return entry.font.get();
    entry.tried = true;
    FaceChoice choice;
#ifdef SIGBAR_TEXT_NO_FONTCONFIG
    const bool found = entry.entry && faceFromCatalogue(*banner.engine, *entry.entry, banner.request.bold,
                                                        banner.request.italic, true, choice);
#else
    const bool found = entry.entry ? faceFromCatalogue(*banner.engine, *entry.entry, banner.request.bold,
                                                       banner.request.italic, true, choice)
                                   : faceFromPattern(*banner.engine, entry.pattern, banner.request.bold,
                                                     banner.request.italic, true, choice);
#endif
    if (!found || choice.face == banner.face)
        return nullptr;
    entry.font = sizedFont(*banner.engine, choice, banner.ppem, banner.smooth);
    if (entry.font) {
        entry.font->request = banner.request;
        entry.font->poolLimit = FallbackGlyphPoolLimit;
    }
    return entry.font.get();
}

bool faceHasGlyph(const Font& font, char32_t c) { return FT_Get_Char_Index(font.face, FT_ULong(c)) != 0; }

// The first fallback face, in their order, that has the code point (a colour one when asked), as
// a face number; 0 when there is none.
int fallbackFaceFor(const Font& banner, char32_t c, bool colourWanted) {
    FallbackFaces& list = fallbacksOf(banner);
    const uint32_t key = uint32_t(c) | (colourWanted ? 0x80000000u : 0);
    auto found = list.choice.find(key);
    if (found != list.choice.end()) return found->second;
    int chosen = 0;
    for (size_t i = 0; i < list.faces.size() && chosen == 0; ++i) {
        FallbackFace& entry = list.faces[i];
#ifdef SIGBAR_TEXT_NO_FONTCONFIG
        const bool listed = entry.entry && catalogueFaceHas(*entry.entry, c);
#else
        const bool listed = entry.entry ? catalogueFaceHas(*entry.entry, c)
                                        : entry.charset && FcCharSetHasChar(entry.charset, FcChar32(c));
#endif
        if ((colourWanted && !entry.colour) || !listed) continue;
        const Font* font = fallbackFont(banner, entry);
        if (font && faceHasGlyph(*font, c)) chosen = int(i) + 1;
    }
    if (list.choice.size() >= FallbackChoiceLimit) list.choice.clear();
    list.choice.emplace(key, chosen);
    return chosen;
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

// True when the face has every code point of text[first, end).
bool faceHasAll(const Font& face, std::u32string_view text, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i)
        if (!faceHasGlyph(face, text[i])) return false;
    return true;
}
}  // namespace

const Font& faceNumbered(const Font& banner, int number) {
    return number == 0 ? banner : *banner.fallbacks->faces[size_t(number - 1)].font;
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

}  // namespace sigbar
