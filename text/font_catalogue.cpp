// The font catalogue: faces read by FreeType, their style and coverage, and the order a request
// searches them in.
#include "font_catalogue.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <initializer_list>
#include <tuple>

#include "utf8.h"

namespace sigbar {

namespace {
// The letters a face must have, every one, to count as covering a script.
struct ScriptLetters {
    const char* code;
    std::initializer_list<CodePointRange> letters;
};

const ScriptLetters scriptTable[] = {
    {"Latn", {{U'A', U'Z'}, {U'a', U'z'}}},
    {"Grek", {{0x391, 0x3A1}, {0x3A3, 0x3A9}, {0x3B1, 0x3C9}}},
    {"Cyrl", {{0x410, 0x44F}}},
    {"Armn", {{0x531, 0x556}}},
    {"Hebr", {{0x5D0, 0x5EA}}},
    {"Arab", {{0x627, 0x63A}, {0x641, 0x64A}}},
    {"Deva", {{0x905, 0x939}}},
    {"Beng", {{0x995, 0x9A8}}},
    {"Thai", {{0xE01, 0xE2E}}},
    {"Geor", {{0x10D0, 0x10F0}}},
    {"Hang", {{0xAC00, 0xAC1B}}},
    {"Hira", {{0x3041, 0x3093}}},
    {"Kana", {{0x30A1, 0x30F3}}},
    {"Hani", {{0x4E00, 0x4E00}, {0x4E2D, 0x4E2D}, {0x4EBA, 0x4EBA}, {0x56FD, 0x56FD}, {0x5927, 0x5927},
              {0x5B57, 0x5B57}, {0x6587, 0x6587}, {0x65E5, 0x65E5}, {0x672C, 0x672C}, {0x6C34, 0x6C34}}},
};
// Colour emoji: not a script of letters, but what a colour face is chosen for.
constexpr const char* EmojiScript = "Zsye";
constexpr char32_t EmojiSample = 0x1F600;
constexpr char32_t LastCodePoint = 0x10FFFF;

bool covers(const std::vector<CodePointRange>& coverage, char32_t c) {
    auto after = std::upper_bound(coverage.begin(), coverage.end(), c,
                                  [](char32_t point, const CodePointRange& range) { return point < range.first; });
    return after != coverage.begin() && c <= std::prev(after)->last;
}

bool coversAll(const std::vector<CodePointRange>& coverage, std::initializer_list<CodePointRange> letters) {
    for (const CodePointRange& range : letters)
        for (char32_t c = range.first; c <= range.last; ++c)
            if (!covers(coverage, c)) return false;
    return true;
}

std::vector<CodePointRange> coverageOf(FT_Face face) {
    std::vector<CodePointRange> ranges;
    FT_UInt index = 0;
    FT_ULong c = FT_Get_First_Char(face, &index);
    while (index != 0 && c <= LastCodePoint) {
        if (!ranges.empty() && c == FT_ULong(ranges.back().last) + 1) ranges.back().last = char32_t(c);
        else ranges.push_back({char32_t(c), char32_t(c)});
        const FT_ULong previous = c;
        c = FT_Get_Next_Char(face, c, &index);
        if (c <= previous) break;  // a broken table would not end
    }
    return ranges;
}

// Symbol and dingbat faces: a symbol character map or a PostScript encoding of their own (such
// faces map letters to symbols, or symbols to the Greek letters they look like), a pictorial
// PANOSE class, or the symbol code page in OS/2.
bool isSymbolFace(FT_Face face) {
    for (int i = 0; i < face->num_charmaps; ++i)
        if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL || face->charmaps[i]->encoding == FT_ENCODING_ADOBE_CUSTOM)
            return true;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (!os2 || os2->version == 0xFFFF) return false;
    constexpr FT_Byte PictorialFamily = 5;
    return os2->panose[0] == PictorialFamily || (os2->version >= 1 && (os2->ulCodePageRange1 & (1ul << 31)) != 0);
}

// Faces the engine can draw: outlines, or colour bitmap strikes that it scales to the text.
bool isDrawable(FT_Face face) { return FT_IS_SCALABLE(face) || (FT_HAS_COLOR(face) && face->num_fixed_sizes > 0); }

CatalogueFace describeFace(FT_Face face) {
    CatalogueFace entry;
    entry.family = face->family_name ? face->family_name : "";
    entry.style = face->style_name ? face->style_name : "";
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const bool os2Weight = os2 && os2->version != 0xFFFF && os2->usWeightClass != 0;
    entry.weight = os2Weight ? std::clamp<int>(os2->usWeightClass, 1, 1000)
                             : (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
    entry.width = os2 && os2->version != 0xFFFF && os2->usWidthClass >= 1 && os2->usWidthClass <= 9 ? os2->usWidthClass : 5;
    entry.slanted = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    entry.colour = FT_HAS_COLOR(face);
    entry.scalable = FT_IS_SCALABLE(face);
    entry.coverage = coverageOf(face);
    bool letters = false;
    for (const ScriptLetters& script : scriptTable)
        if (coversAll(entry.coverage, script.letters)) {
            entry.scripts.push_back(script.code);
            letters = true;
        }
    if (entry.colour && covers(entry.coverage, EmojiSample)) entry.scripts.push_back(EmojiScript);
    entry.textFace = letters && entry.scalable && !entry.colour && !isSymbolFace(face);
    return entry;
}

bool sameStyle(const CatalogueFace& a, const CatalogueFace& b) {
    return a.weight == b.weight && a.width == b.width && a.slanted == b.slanted && equalIgnoringAsciiCase(a.family, b.family);
}

// Opens the file's faces one by one; open(library, index, face) is FT_New_Face or FT_New_Memory_Face.
template <typename Open>
int addFaces(FontCatalogue& catalogue, const std::string& name, Open open, const std::shared_ptr<const std::string>& bytes,
             const std::string& path, std::string& problem) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        problem = "the font library could not start";
        return 0;
    }
    int added = 0, readable = 0;
    long faceCount = 1;
    for (long index = 0; index < faceCount && index < long(MostCatalogueFaces); ++index) {
        FT_Face face = nullptr;
        if (open(library, FT_Long(index), &face) != 0) break;
        faceCount = face->num_faces;
        if (isDrawable(face) && face->family_name) {
            ++readable;
            CatalogueFace entry = describeFace(face);
            entry.path = bytes ? std::string() : path;
            entry.bytes = bytes;
            entry.index = int(index);
            added += addCatalogueFace(catalogue, std::move(entry));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    if (readable == 0) problem = name + " is no font that can be drawn";
    return added;
}

// fontconfig's weight scale, where the steps from regular to bold are far apart and those past
// bold close together: the distance a request for regular or bold measures a face by.
int matchWeight(int weight) {
    constexpr int openType[] = {0, 100, 200, 300, 350, 380, 400, 500, 600, 700, 800, 900, 1000};
    constexpr int scale[] = {0, 0, 40, 50, 55, 75, 80, 100, 180, 200, 205, 210, 215};
    for (size_t i = 1; i < std::size(openType); ++i)
        if (weight <= openType[i])
            return scale[i - 1] + (scale[i] - scale[i - 1]) * (weight - openType[i - 1]) / (openType[i] - openType[i - 1]);
    return scale[std::size(scale) - 1];
}

constexpr int widthPercent[] = {100, 50, 62, 75, 87, 100, 112, 125, 150, 200};

auto styleDistance(const CatalogueFace& face, bool bold, bool italic) {
    const int wanted = bold ? 200 : 80;
    return std::make_tuple(face.slanted != italic, std::abs(matchWeight(face.weight) - wanted),
                           std::abs(widthPercent[std::clamp(face.width, 1, 9)] - 100));
}
}  // namespace

bool addCatalogueFace(FontCatalogue& catalogue, CatalogueFace face) {
    if (catalogue.faces.size() >= MostCatalogueFaces ||
        std::any_of(catalogue.faces.begin(), catalogue.faces.end(), [&](const CatalogueFace& kept) { return sameStyle(kept, face); }))
        return false;
    catalogue.faces.push_back(std::move(face));
    return true;
}

int addFontFile(FontCatalogue& catalogue, const std::string& path, std::string& problem) {
    auto open = [&](FT_Library library, FT_Long index, FT_Face* face) {
        return FT_New_Face(library, path.c_str(), index, face);
    };
    return addFaces(catalogue, path, open, nullptr, path, problem);
}

int addFontBytes(FontCatalogue& catalogue, std::shared_ptr<const std::string> bytes, const std::string& name,
                 std::string& problem) {
    if (!bytes || bytes->empty()) {
        problem = name + " is empty";
        return 0;
    }
    auto open = [&](FT_Library library, FT_Long index, FT_Face* face) {
        return FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes->data()), FT_Long(bytes->size()), index,
                                  face);
    };
    return addFaces(catalogue, name, open, bytes, std::string(), problem);
}

bool catalogueHasFamily(const FontCatalogue& catalogue, const std::string& family) {
    return std::any_of(catalogue.faces.begin(), catalogue.faces.end(),
                       [&](const CatalogueFace& face) { return equalIgnoringAsciiCase(face.family, family); });
}

std::string catalogueFamilyFor(const FontCatalogue& catalogue, const std::string& family) {
    for (const CatalogueFace& face : catalogue.faces)
        if (equalIgnoringAsciiCase(face.family, family)) return face.family;
    for (const FontStandIn& standIn : catalogue.standIns)
        if (equalIgnoringAsciiCase(standIn.asked, family) && catalogueHasFamily(catalogue, standIn.drawnAs))
            return catalogueFamilyFor(catalogue, standIn.drawnAs);
    if (!catalogue.lastResort.empty() && catalogueHasFamily(catalogue, catalogue.lastResort))
        return catalogueFamilyFor(catalogue, catalogue.lastResort);
    for (const CatalogueFace& face : catalogue.faces)
        if (face.textFace) return face.family;
    return std::string();
}

std::vector<std::string> catalogueTextFamilies(const FontCatalogue& catalogue) {
    std::vector<std::string> families;
    for (const CatalogueFace& face : catalogue.faces)
        if (face.textFace && std::none_of(families.begin(), families.end(),
                                          [&](const std::string& kept) { return equalIgnoringAsciiCase(kept, face.family); }))
            families.push_back(face.family);
    std::sort(families.begin(), families.end());
    return families;
}

std::vector<std::string> catalogueFamilyScripts(const FontCatalogue& catalogue, const std::string& family) {
    std::vector<std::string> scripts;
    auto add = [&](const std::string& code) {
        for (const CatalogueFace& face : catalogue.faces)
            if (equalIgnoringAsciiCase(face.family, family) && std::count(face.scripts.begin(), face.scripts.end(), code)) {
                scripts.push_back(code);
                return;
            }
    };
    for (const ScriptLetters& script : scriptTable) add(script.code);
    add(EmojiScript);
    return scripts;
}

std::vector<const CatalogueFace*> catalogueSearchOrder(const FontCatalogue& catalogue, const std::string& family,
                                                       bool bold, bool italic) {
    // Families in the order they first appear, the one drawn first; each family's faces by style.
    std::vector<std::string> families;
    const std::string drawn = catalogueFamilyFor(catalogue, family);
    if (!drawn.empty()) families.push_back(drawn);
    for (const CatalogueFace& face : catalogue.faces)
        if (std::none_of(families.begin(), families.end(), [&](const std::string& kept) { return kept == face.family; }))
            families.push_back(face.family);
    std::vector<const CatalogueFace*> order;
    order.reserve(catalogue.faces.size());
    for (const std::string& name : families) {
        const size_t start = order.size();
        for (const CatalogueFace& face : catalogue.faces)
            if (face.family == name) order.push_back(&face);
        std::stable_sort(order.begin() + std::ptrdiff_t(start), order.end(),
                         [&](const CatalogueFace* a, const CatalogueFace* b) {
                             return styleDistance(*a, bold, italic) < styleDistance(*b, bold, italic);
                         });
    }
    return order;
}

bool catalogueFaceHas(const CatalogueFace& face, char32_t codePoint) { return covers(face.coverage, codePoint); }

}  // namespace sigbar
