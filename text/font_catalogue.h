// A font catalogue: the faces a text engine draws with when its owner names them, instead of the
// faces fontconfig finds. Each face is read by FreeType from a file path or from bytes in memory;
// where the paths or bytes come from is the owner's choice (the server reads its fonts at start-up,
// a browser is sent them by name). Nothing here asks fontconfig.
//
// A request for a family is drawn in the catalogue's faces of that family, else in its stand-in,
// else in the last resort family; the faces closest in weight, slant and width come first. Code
// points the banner face lacks are looked for in the same family's other faces, then in the other
// faces in catalogue order.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sigbar {

struct TextEngine;

// Faces one catalogue holds at most; files past it add none.
constexpr size_t MostCatalogueFaces = 4096;

struct CodePointRange {
    char32_t first, last;
};

struct CatalogueFace {
    std::string family;  // the face's own family name
    std::string style;   // its style name ("Bold Oblique"), for people
    std::string path;    // the file FreeType reads it from, when bytes is empty
    std::shared_ptr<const std::string> bytes;  // the whole file, when the face is given in memory
    int index = 0;       // the face within a collection file
    int weight = 400;    // OpenType weight class, 100 to 900
    int width = 5;       // OpenType width class, 1 to 9; 5 is normal
    bool slanted = false;   // italic or oblique
    bool colour = false;    // has colour glyphs (emoji)
    bool scalable = true;   // outlines; false for faces of bitmap strikes, scaled when drawn
    bool textFace = false;  // has the letters of a script, and is no symbol, dingbat or colour-only face
    // ISO 15924 codes of the scripts whose letters it has ("Latn", "Cyrl", "Hani", ...), and
    // "Zsye" for colour emoji.
    std::vector<std::string> scripts;
    std::vector<CodePointRange> coverage;  // the code points it maps, ascending
};

// A family asked for that the catalogue draws with another: a generic name (sans-serif) or a
// family it does not hold.
struct FontStandIn {
    std::string asked, drawnAs;
};

struct FontCatalogue {
    std::vector<CatalogueFace> faces;  // fallbacks are searched in this order
    std::vector<FontStandIn> standIns;
    std::string lastResort;            // the family of anything else asked for
};

// Reads the faces of a font file (every face of a collection) and adds those the catalogue has no
// face of the same family and style for yet. The number added; 0 with problem said when the file
// is no font FreeType can draw.
int addFontFile(FontCatalogue& catalogue, const std::string& path, std::string& problem);
// The same for a font file given as bytes; name says where they came from, for problem.
int addFontBytes(FontCatalogue& catalogue, std::shared_ptr<const std::string> bytes, const std::string& name,
                 std::string& problem);

// Adds the face unless the catalogue has one of the same family and style; false when it has, or
// is full.
bool addCatalogueFace(FontCatalogue& catalogue, CatalogueFace face);

// The family, spelled as the catalogue spells it, that a request for family is drawn in; empty
// when the catalogue has no face to draw it with.
std::string catalogueFamilyFor(const FontCatalogue& catalogue, const std::string& family);
// True when the catalogue holds faces of this family (any case), not only a stand-in.
bool catalogueHasFamily(const FontCatalogue& catalogue, const std::string& family);
// The families that have a text face, sorted.
std::vector<std::string> catalogueTextFamilies(const FontCatalogue& catalogue);
// The scripts the family's faces cover together, in the order of the engine's script table.
std::vector<std::string> catalogueFamilyScripts(const FontCatalogue& catalogue, const std::string& family);
// Every face in the order a request searches them: those of the family it is drawn in, closest in
// style first, then the others in catalogue order, each family's closest in style first.
std::vector<const CatalogueFace*> catalogueSearchOrder(const FontCatalogue& catalogue, const std::string& family,
                                                       bool bold, bool italic);
bool catalogueFaceHas(const CatalogueFace& face, char32_t codePoint);

// From now on the engine draws with the catalogue's faces only (nullptr: with fontconfig's
// again); the fonts it kept are dropped. The catalogue must outlive the engine and not change.
void useFontCatalogue(TextEngine& engine, const FontCatalogue* catalogue);

}  // namespace sigbar
