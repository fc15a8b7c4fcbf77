#include "pictures.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <utility>

#include "files/file_replace.h"
#include "pictures_by_name.h"
#include "settings_parser.h"
#include "text/utf8.h"

namespace sigbar {

namespace {
// What one own icon may take of the pictures' budget: a 256 x 256 icon in any layout the loaders
// know, read from an uncompressed file; larger ones are refused from their headers.
constexpr uint64_t OwnIconBudgetBytes = uint64_t(2) * LargestOwnIconSide * LargestOwnIconSide * 4 + 65536;
constexpr const char* IconExtensions[] = {".bmp", ".ico", ".png"};

std::string realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result = resolved;
    std::free(resolved);
    return result;
}

// The tag name of an icon file ("logo" of "logo.png"), or empty for a file that is no icon.
std::string iconFileStem(const std::string& fileName) {
    for (const std::string_view ending : IconExtensions) {
        if (fileName.size() <= ending.size()) continue;
        const std::string_view end = std::string_view(fileName).substr(fileName.size() - ending.size());
        // "heart.PNG" too, as Save as reads an ending.
        if (equalIgnoringAsciiCase(end, ending))
            return fileName.substr(0, fileName.size() - ending.size());
    }
    return std::string();
}

bool isBuiltInTag(const std::string& name) {
    for (const PictureFile& picture : pictureFiles) {
        if (!picture.tag) continue;
        std::string tag;
        for (const char32_t* c = picture.tag; *c; ++c) tag += char(*c);
        if (tag == "<" + name + ">") return true;
    }
    return false;
}

std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    // Bounded: a folder of millions of files costs one pass over their names, no more.
    while (dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        if (names.size() > 16 * MostOwnIcons) break;
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// The own icons of one icons/ folder into the pictures; a name taken already is taken again only
// when replace is set.
void loadOwnIcons(const std::string& folder, bool replace, BannerPictures& pictures, uint64_t& budgetLeft) {
    const std::string icons = joinedPath(folder, OwnIconFolder);
    const std::string realIcons = realPath(icons);
    if (realIcons.empty()) return;
    for (const std::string& fileName : sortedEntries(icons)) {
        const std::string name = iconFileStem(fileName);
        if (name.empty()) continue;
        const std::string shown = std::string(OwnIconFolder) + "/" + fileName;
        auto note = [&](PictureFault fault, std::string detail) { pictures.notes.push_back({shown, fault, std::move(detail)}); };
        auto leaveUnread = [&](std::string why) {
            pictures.notes.push_back({shown, PictureFault::NotAPicture, std::move(why), true});
        };
        if (!isIconOrSetName(name)) {
            leaveUnread("\"" + name + "\" is not a tag name (1 to " + std::to_string(LongestIconOrSetName) +
                       " of a-z, 0-9, - and _)");
            continue;
        }
        if (isBuiltInTag(name)) {
            leaveUnread("<" + name + "> is a built-in tag");
            continue;
        }
        auto same = std::find_if(pictures.ownIcons.begin(), pictures.ownIcons.end(),
                                 [&](const OwnIcon& icon) { return icon.name == name; });
        if (same != pictures.ownIcons.end() && !replace) continue;
        if (same == pictures.ownIcons.end() && pictures.ownIcons.size() >= MostOwnIcons) {
            leaveUnread("one icon too many: at most " + std::to_string(MostOwnIcons) + " are read");
            continue;
        }
        const std::string path = joinedPath(icons, fileName);
        const std::string real = realPath(path);
        if (real.empty() || real.compare(0, realIcons.size() + 1, realIcons + "/") != 0) {
            note(PictureFault::Unreadable, "it leads outside " + icons);
            continue;
        }
        PictureLoad load = loadImageFile(path, withBudgetLeft(BannerPictureLimits, std::min(budgetLeft, OwnIconBudgetBytes)));
        budgetLeft -= std::min(budgetLeft, load.budgetUsed);
        const RasterImage& image = load.image;
        const bool tooLarge = load.fault == PictureFault::TooLarge && load.passed == PassedLimit::Budget;
        if (tooLarge || image.width > LargestOwnIconSide || image.height > LargestOwnIconSide) {
            note(PictureFault::TooLarge, image.pixels.empty() ? "icons are at most 256 x 256 pixels"
                                                              : std::to_string(image.width) + " x " +
                                                                    std::to_string(image.height) +
                                                                    " pixels; icons are at most 256 x 256");
            continue;
        }
        if (load.fault != PictureFault::None) note(load.fault, load.detail);
        if (image.pixels.empty()) continue;
        auto shared = std::make_shared<const RasterImage>(std::move(load.image));
        if (same != pictures.ownIcons.end()) same->image = std::move(shared);
        else pictures.ownIcons.push_back({name, std::move(shared)});
    }
    std::sort(pictures.ownIcons.begin(), pictures.ownIcons.end(),
              [](const OwnIcon& a, const OwnIcon& b) { return a.name < b.name; });
}
}  // namespace

BannerPictures loadBannerPictures(const std::string& folder, const std::string& barFolder) {
    BannerPictures pictures;
    uint64_t budgetLeft = BannerPictureLimits.budgetBytes;
    for (size_t i = 0; i < std::size(pictureFiles); ++i) {
        const PictureFile& picture = pictureFiles[i];
        const std::string& from = !picture.tag && !barFolder.empty() ? barFolder : folder;
        PictureLoad load = loadImageFile(joinedPath(from, picture.fileName), withBudgetLeft(BannerPictureLimits, budgetLeft));
        budgetLeft -= load.budgetUsed;
        if (!load.image.pixels.empty())
            pictures.images[size_t(slotOfPicture(i))] = std::make_shared<const RasterImage>(std::move(load.image));
        pictures.notes.push_back({picture.fileName, load.fault, std::move(load.detail)});
    }
    loadOwnIcons(folder, false, pictures, budgetLeft);
    if (!barFolder.empty() && realPath(barFolder) != realPath(folder)) loadOwnIcons(barFolder, true, pictures, budgetLeft);
    return pictures;
}

int ownIconSlot(const BannerPictures& pictures, std::u32string_view name) {
    auto lower = std::lower_bound(pictures.ownIcons.begin(), pictures.ownIcons.end(), name,
                                  [](const OwnIcon& icon, std::u32string_view wanted) {
                                      return std::lexicographical_compare(icon.name.begin(), icon.name.end(),
                                                                          wanted.begin(), wanted.end(),
                                                                          [](char a, char32_t b) { return char32_t(a) < b; });
                                  });
    if (lower == pictures.ownIcons.end() || lower->name.size() != name.size() ||
        !std::equal(name.begin(), name.end(), lower->name.begin(), [](char32_t a, char b) { return a == char32_t(b); }))
        return NoPictureSlot;
    return PictureSlotCount + int(lower - pictures.ownIcons.begin());
}

std::string describePictureNote(const PictureNote& note) {
    if (note.unread) return note.fileName + ": " + note.detail;
    return describePictureFault(note.fileName, note.fault, note.detail);
}

}  // namespace sigbar
