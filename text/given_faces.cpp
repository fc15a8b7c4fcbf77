// Faces given as the bytes of their files, for a build without fontconfig: the family's best face
// for the weight and slant, and every face given as a fallback, in the order given.
#include "font_internals.h"

bool addFontFace(TextEngine& engine, const std::string& family, std::string bytes) {
    if (!freetype(engine)) return false;
    GivenFace given{family, std::make_unique<std::string>(std::move(bytes)), nullptr};
    if (FT_New_Memory_Face(engine.library, reinterpret_cast<const FT_Byte*>(given.bytes->data()),
                           FT_Long(given.bytes->size()), 0, &given.face) != 0)
        return false;
    if (!FT_IS_SCALABLE(given.face) && !(FT_HAS_COLOR(given.face) && given.face->num_fixed_sizes > 0)) {
        FT_Done_Face(given.face);
        return false;
    }
    engine.givenFaces.push_back(std::move(given));
    return true;
}

#ifdef SIGBAR_TEXT_GIVEN_FACES
namespace {
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool familyGiven(const TextEngine& engine, const std::string& family) {
    return std::any_of(engine.givenFaces.begin(), engine.givenFaces.end(),
                       [&](const GivenFace& given) { return sameName(given.family, family); });
}
}  // namespace

bool faceIsBold(FT_Face face);
bool faceIsSlanted(FT_Face face);

// The slant matters more than the weight, as in fontconfig's order; the first face given wins a tie.
bool chooseFace(TextEngine& engine, const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    const std::string& asked = familyGiven(engine, family) ? family : std::string(DefaultFontFamily);
    const bool anyFamily = !familyGiven(engine, asked);
    FT_Face best = nullptr;
    int bestScore = -1;
    for (const GivenFace& given : engine.givenFaces) {
        if ((!anyFamily && !sameName(given.family, asked)) || !FT_IS_SCALABLE(given.face)) continue;
        const int score = 2 * (faceIsSlanted(given.face) == italic) + (faceIsBold(given.face) == bold);
        if (score > bestScore) {
            best = given.face;
            bestScore = score;
        }
    }
    return faceChoiceOf(best, bold, italic, false, choice);
}

FallbackFaces& fallbacksOf(const Font& banner) {
    if (banner.fallbacks) return *banner.fallbacks;
    banner.fallbacks = std::make_unique<FallbackFaces>();
    for (const GivenFace& given : banner.engine->givenFaces) {
        FallbackFace face;
        face.given = given.face;
        face.colour = FT_HAS_COLOR(given.face);
        banner.fallbacks->faces.push_back(std::move(face));
    }
    return *banner.fallbacks;
}

bool fallbackMayHave(const FallbackFace& face, char32_t c) { return FT_Get_Char_Index(face.given, FT_ULong(c)) != 0; }

bool fallbackFaceChoice(TextEngine&, const FallbackFace& face, bool bold, bool italic, FaceChoice& choice) {
    return faceChoiceOf(face.given, bold, italic, true, choice);
}

#endif
