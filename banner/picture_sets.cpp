#include "picture_sets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "files/file_replace.h"
#include "pictures_by_name.h"
#include "raster/contrast.h"
#include "renderer.h"
#include "settings_parser.h"

namespace sigbar {

namespace {
// A set needs at least one of its bar pieces to be a set at all.
bool holdsABarPiece(const std::string& folder) {
    // stat follows links, so a linked piece counts; whether the file is a readable picture is not
    // checked here.
    struct stat info;
    for (const char* piece : {"left.png", "mid.png", "right.png"})
        if (::stat(joinedPath(folder, piece).c_str(), &info) == 0 && S_ISREG(info.st_mode)) return true;
    return false;
}

// Sets folders of a few dozen sets are what people have; this bounds a hostile one.
constexpr size_t MostSetsRead = 1024;
}  // namespace

std::vector<std::string> pictureSetNames(const std::vector<std::string>& setsFolders) {
    std::vector<std::string> names;
    for (const std::string& folder : setsFolders) {
        DIR* listing = folder.empty() ? nullptr : ::opendir(folder.c_str());
        if (!listing) continue;
        size_t read = 0;
        while (dirent* entry = ::readdir(listing)) {
            // Counts each entry, "." and ".." included, and starts anew for each folder.
            if (++read > MostSetsRead) break;
            const std::string name = entry->d_name;
            if (name != ClassicSetName && isIconOrSetName(name) && holdsABarPiece(joinedPath(folder, name)))
                names.push_back(name);
        }
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    // unique drops just neighbouring repeats, so the sort must come first. The classic name goes
    // in afterwards to lead the list whatever its spelling.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    names.insert(names.begin(), ClassicSetName);
    return names;
}

std::string pictureSetFolder(const std::vector<std::string>& setsFolders, const std::string& classicFolder,
                             const std::string& name) {
    if (name == ClassicSetName) return classicFolder;
    // The name is checked before it becomes part of a path.
    if (!isIconOrSetName(name)) return std::string();
    for (const std::string& folder : setsFolders) {
        if (folder.empty()) continue;
        const std::string set = joinedPath(folder, name);
        // The first folder that holds the set wins, so the order of setsFolders decides between
        // sets of the same name.
        if (holdsABarPiece(set)) return set;
    }
    return std::string();
}

std::string unknownSetMessage(const std::string& name, const std::vector<std::string>& setsFolders) {
    std::string list;
    // The list is never empty, as the classic set is always in it.
    for (const std::string& set : pictureSetNames(setsFolders)) list += (list.empty() ? "" : ", ") + set;
    return "no set " + name + " here; the sets are " + list;
}

std::string readSetTextColour(const std::string& setFolder) {
    if (setFolder.empty()) return "";  // the folder's own bar names none
    std::ifstream file(joinedPath(setFolder, SetTextColourFile), std::ios::binary);
    char text[9] = {};
    file.read(text, sizeof text);  // RRGGBB, a line end, and no more
    const std::streamsize length = file.gcount();
    std::string colour;
    for (std::streamsize i = 0; i < length && colour.size() <= 6; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') break;
        if (!std::isxdigit(c)) return "";
        colour += char(std::toupper(c));
    }
    return colour.size() == 6 ? colour : "";
}

SetColourOffer setColourOffer(const std::string& setFolder, BannerEngine& engine, const BannerPictures& pictures,
                              uint32_t textColour) {
    const std::string named = readSetTextColour(setFolder);
    uint32_t ground = 0;
    if (named.empty() || named == colourHex(textColour) || !barMiddleColour(engine, pictures, ground)) return {};
    const double contrast = colourContrast(textColour, ground);
    if (contrast >= LeastReadableContrast) return {};
    return {named, contrast};
}

}  // namespace sigbar
