#include "server_fonts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <tuple>

#include "caching.h"
#include "text/utf8.h"

namespace sigbar {

namespace {
// The files of the font packages sigbar-server depends on, in the order fallbacks are searched:
// DejaVu for text, then the faces for Han, Devanagari and colour emoji. Those not installed are
// left out (fonts-dejavu-core's are needed unless a folder gives the default family).
struct PackagedFont {
    const char* package;
    const char* path;
};
constexpr const char* DejavuFolder = "/usr/share/fonts/truetype/dejavu/";
const PackagedFont packagedFonts[] = {
    {"fonts-dejavu-core", "DejaVuSans.ttf"},
    {"fonts-dejavu-core", "DejaVuSans-Bold.ttf"},
    {"fonts-dejavu-extra", "DejaVuSans-Oblique.ttf"},
    {"fonts-dejavu-extra", "DejaVuSans-BoldOblique.ttf"},
    {"fonts-dejavu-extra", "DejaVuSans-ExtraLight.ttf"},
    {"fonts-dejavu-extra", "DejaVuSansCondensed.ttf"},
    {"fonts-dejavu-extra", "DejaVuSansCondensed-Bold.ttf"},
    {"fonts-dejavu-extra", "DejaVuSansCondensed-Oblique.ttf"},
    {"fonts-dejavu-extra", "DejaVuSansCondensed-BoldOblique.ttf"},
    {"fonts-dejavu-core", "DejaVuSerif.ttf"},
    {"fonts-dejavu-core", "DejaVuSerif-Bold.ttf"},
    {"fonts-dejavu-extra", "DejaVuSerif-Italic.ttf"},
    {"fonts-dejavu-extra", "DejaVuSerif-BoldItalic.ttf"},
    {"fonts-dejavu-extra", "DejaVuSerifCondensed.ttf"},
    {"fonts-dejavu-extra", "DejaVuSerifCondensed-Bold.ttf"},
    {"fonts-dejavu-extra", "DejaVuSerifCondensed-Italic.ttf"},
    {"fonts-dejavu-extra", "DejaVuSerifCondensed-BoldItalic.ttf"},
    {"fonts-dejavu-core", "DejaVuSansMono.ttf"},
    {"fonts-dejavu-core", "DejaVuSansMono-Bold.ttf"},
    {"fonts-dejavu-extra", "DejaVuSansMono-Oblique.ttf"},
    {"fonts-dejavu-extra", "DejaVuSansMono-BoldOblique.ttf"},
    {"fonts-droid-fallback", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"},
    {"fonts-lohit-deva", "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf"},
    {"fonts-noto-color-emoji", "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"},
};

// What the generic names and the default family are drawn in when no file of theirs is given.
const FontStandIn standIns[] = {
    {"Verdana", "DejaVu Sans"},    {"sans-serif", "DejaVu Sans"},      {"sans", "DejaVu Sans"},
    {"system-ui", "DejaVu Sans"},  {"serif", "DejaVu Serif"},          {"monospace", "DejaVu Sans Mono"},
    {"mono", "DejaVu Sans Mono"},  {"cursive", "DejaVu Sans"},         {"fantasy", "DejaVu Sans"},
};
constexpr const char* LastResortFamily = "DejaVu Sans";

// Files looked at in one folder and its subfolders, the bytes of one file, and of all together.
constexpr size_t MostFolderFiles = 2000;
constexpr int DeepestSubfolder = 8;
constexpr uintmax_t LargestFontFile = uintmax_t(128) << 20;
constexpr uintmax_t MostFontBytes = uintmax_t(1) << 30;
constexpr const char* FontExtensions[] = {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".t1", ".woff", ".woff2"};

bool isFontFileName(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return std::any_of(std::begin(FontExtensions), std::end(FontExtensions),
                       [&](const char* known) { return equalIgnoringAsciiCase(extension, known); });
}

struct FontFile {
    std::string name;
    std::shared_ptr<const std::string> bytes;
    uint64_t digest = 0;
};

bool readFontFile(const std::string& path, uintmax_t& totalBytes, FontFile& file, std::string& problem) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        problem = "cannot read the font file " + path + ": " + error.message();
        return false;
    }
    if (size > LargestFontFile || totalBytes + size > MostFontBytes) {
        problem = "the font file " + path + " is past the " +
                  (size > LargestFontFile ? std::to_string(LargestFontFile >> 20) + " MB a file may have"
                                          : std::to_string(MostFontBytes >> 20) + " MB all fonts may have");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<std::string>(size_t(size), '\0');
    if (!in.read(bytes->data(), std::streamsize(size)) || in.peek() != std::ifstream::traits_type::eof()) {
        problem = "cannot read the font file " + path + " whole";
        return false;
    }
    totalBytes += bytes->size();
    file.name = path;
    file.bytes = std::move(bytes);
    return true;
}

// The font files of the folder and its subfolders, in an order fixed by their contents alone, so
// that the same files in another folder, under other names, give the same catalogue.
bool readFontFolder(const std::string& folder, uintmax_t& totalBytes, std::vector<FontFile>& files, std::string& problem) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator entry(folder, std::filesystem::directory_options::skip_permission_denied,
                                                        error);
    if (error) {
        problem = "cannot read the font folder " + folder + ": " + error.message();
        return false;
    }
    std::vector<FontFile> found;
    size_t looked = 0;
    for (; entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (error) {
            problem = "cannot read the font folder " + folder + ": " + error.message();
            return false;
        }
        if (entry.depth() >= DeepestSubfolder) entry.disable_recursion_pending();
        if (++looked > MostFolderFiles) {
            problem = "the font folder " + folder + " holds more than " + std::to_string(MostFolderFiles) + " files";
            return false;
        }
        if (!entry->is_regular_file(error) || !isFontFileName(entry->path())) continue;
        FontFile file;
        if (!readFontFile(entry->path().string(), totalBytes, file, problem)) return false;
        file.digest = digestBytes(0, *file.bytes);
        found.push_back(std::move(file));
    }
    std::sort(found.begin(), found.end(), [](const FontFile& a, const FontFile& b) {
        return std::tie(a.digest, *a.bytes) < std::tie(b.digest, *b.bytes);
    });
    for (FontFile& file : found) files.push_back(std::move(file));
    return true;
}

auto familyAndStyle(const CatalogueFace& face) { return std::make_tuple(face.family, face.slanted, face.weight, face.width); }

// The folders' faces, each folder's sorted by family and style, then the packages'; of faces of one
// family and style the first is kept.
bool fillCatalogue(const FontsOption& option, FontCatalogue& catalogue, std::string& problem) {
    uintmax_t totalBytes = 0;
    for (const std::string& folder : option.folders) {
        std::vector<FontFile> files;
        if (!readFontFolder(folder, totalBytes, files, problem)) return false;
        FontCatalogue own;
        for (const FontFile& file : files) {
            std::string unreadable;
            addFontBytes(own, file.bytes, file.name, unreadable);  // a file that is no font adds nothing
        }
        std::stable_sort(own.faces.begin(), own.faces.end(),
                         [](const CatalogueFace& a, const CatalogueFace& b) { return familyAndStyle(a) < familyAndStyle(b); });
        for (CatalogueFace& face : own.faces) addCatalogueFace(catalogue, std::move(face));
    }
    for (const PackagedFont& packaged : packagedFonts) {
        const std::string path = packaged.path[0] == '/' ? packaged.path : std::string(DejavuFolder) + packaged.path;
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        FontFile file;
        std::string unreadable;
        if (!readFontFile(path, totalBytes, file, unreadable)) continue;
        addFontBytes(catalogue, file.bytes, file.name, unreadable);
    }
    catalogue.standIns.assign(std::begin(standIns), std::end(standIns));
    catalogue.lastResort = LastResortFamily;
    return true;
}

OfferedFamily offeredFamily(const FontCatalogue& catalogue, const std::string& name) {
    const std::string drawnAs = catalogueFamilyFor(catalogue, name);
    return {name, drawnAs, catalogueFamilyScripts(catalogue, drawnAs)};
}

// The faces in catalogue order, and how requests are resolved: not where the files were found.
uint64_t digestCatalogue(const ServerFonts& fonts) {
    uint64_t digest = digestBytes(0, "fonts");
    std::map<const std::string*, uint64_t> fileDigests;
    for (const CatalogueFace& face : fonts.catalogue.faces) {
        auto [known, added] = fileDigests.try_emplace(face.bytes.get(), 0);
        if (added) known->second = digestBytes(0, *face.bytes);
        digest = digestBytes(digest, face.family + "\n" + std::to_string(face.index) + "\n");
        digest = digestBytes(digest, std::to_string(known->second));
    }
    for (const FontStandIn& standIn : fonts.catalogue.standIns) digest = digestBytes(digest, standIn.asked + "\n" + standIn.drawnAs);
    digest = digestBytes(digest, fonts.catalogue.lastResort);
    for (const OfferedFamily& family : fonts.offered) digest = digestBytes(digest, family.name + "\n" + family.drawnAs);
    return digest;
}
}  // namespace

void readFontsOption(const std::string& value, FontsOption& option) {
    std::error_code error;
    if (value.find('/') != std::string::npos || std::filesystem::is_directory(value, error)) {
        option.folders.push_back(value);
        return;
    }
    size_t start = 0;
    while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        std::string family = value.substr(start, comma - start);
        while (!family.empty() && family.front() == ' ') family.erase(0, 1);
        while (!family.empty() && family.back() == ' ') family.pop_back();
        if (!family.empty()) option.families.push_back(family);
        start = comma + 1;
    }
}

bool loadServerFonts(const FontsOption& option, const std::string& defaultFamily, ServerFonts& fonts,
                     std::string& problem) {
    for (const std::string& folder : option.folders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            problem = "no font folder " + folder;
            return false;
        }
    }
    if (!fillCatalogue(option, fonts.catalogue, problem)) return false;
    const std::vector<std::string> textFamilies = catalogueTextFamilies(fonts.catalogue);
    if (textFamilies.empty()) {
        problem = "no font to draw text with: install fonts-dejavu-core or give --fonts DIR";
        return false;
    }
    fonts.offered.push_back(offeredFamily(fonts.catalogue, defaultFamily));
    for (const std::string& asked : option.families.empty() ? textFamilies : option.families) {
        const auto found = std::find_if(textFamilies.begin(), textFamilies.end(),
                                        [&](const std::string& family) { return equalIgnoringAsciiCase(family, asked); });
        if (found == textFamilies.end() && !equalIgnoringAsciiCase(asked, defaultFamily)) {
            problem = "--fonts: no font files of the family \"" + asked + "\" here";
            return false;
        }
        const std::string& name = found != textFamilies.end() ? *found : asked;
        if (std::none_of(fonts.offered.begin(), fonts.offered.end(),
                         [&](const OfferedFamily& kept) { return equalIgnoringAsciiCase(kept.name, name); }))
            fonts.offered.push_back(offeredFamily(fonts.catalogue, name));
    }
    fonts.digest = digestCatalogue(fonts);
    return true;
}

std::string offeredFamilyLabel(const OfferedFamily& family) {
    return equalIgnoringAsciiCase(family.drawnAs, family.name) ? family.name
                                                               : family.name + " \u2014 drawn here as " + family.drawnAs;
}

}  // namespace sigbar
