// The banner's pictures: one table of the three bar pieces and one icon per tag, and the pictures
// a banner is composed from, held by value. Adding a tag is one row here and one picture in assets/.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imagefiles/image_files.h"
#include "raster/image.h"
#include "settings.h"

namespace sigbar {

// A picture's file, and for an icon the tag that stands for it: its base name in angle brackets,
// matched exactly, case-sensitive.
struct PictureFile {
    const char* fileName;
    const char32_t* tag;  // nullptr for the bar pieces
};
// The bar pieces first, then the icons in tag order. A picture's slot is its place here plus one:
// slot 0 is the composed banner itself.
constexpr PictureFile pictureFiles[] = {
    {"left.png", nullptr}, {"right.png", nullptr}, {"mid.png", nullptr},
    {"win.bmp", U"<win>"}, {"mac.bmp", U"<mac>"}, {"tux.bmp", U"<tux>"}, {"ami.bmp", U"<ami>"}, {"qor.bmp", U"<qor>"},
};
constexpr int PictureCount = int(std::size(pictureFiles));
constexpr int PictureSlotCount = PictureCount + 1;
constexpr int slotOfPicture(size_t index) { return int(index) + 1; }
// Slot 0 holds no picture: what a tag without one is given.
constexpr int NoPictureSlot = 0;
constexpr int LeftCapSlot = 1;
constexpr int RightCapSlot = 2;
constexpr int MiddlePieceSlot = 3;
constexpr size_t IconTagLength = 5;

constexpr bool pictureTableIsWellFormed() {
    const PictureFile& left = pictureFiles[LeftCapSlot - 1];
    const PictureFile& right = pictureFiles[RightCapSlot - 1];
    const PictureFile& middle = pictureFiles[MiddlePieceSlot - 1];
    if (left.tag || right.tag || middle.tag) return false;
    for (size_t i = MiddlePieceSlot; i < std::size(pictureFiles); ++i) {
        const char32_t* tag = pictureFiles[i].tag;
        if (!tag) return false;
        size_t length = 0;
        while (tag[length]) ++length;
        if (length != IconTagLength || tag[0] != U'<' || tag[length - 1] != U'>') return false;
    }
    return true;
}
static_assert(pictureTableIsWellFormed(), "the bar pieces come first, then icons whose tags are <xxx>");

// What became of one picture's load, when it was left out or only partly read.
struct PictureNote {
    std::string fileName;  // as the folder names it: "mid.png", "icons/logo.png"
    PictureFault fault;
    std::string detail;
    bool unread = false;  // left out unread, for its name or for the icons' count: the detail says why
};

// The user's own icons: a picture folder's subfolder icons/ may hold NAME.png, NAME.bmp or
// NAME.ico (the ending in any case), where NAME is 1 to 24 of a-z, 0-9, - and _; the text <NAME> then stands for it.
constexpr const char* OwnIconFolder = "icons";
constexpr size_t MostOwnIcons = 256;
constexpr int LargestOwnIconSide = 256;
struct OwnIcon {
    std::string name;
    std::shared_ptr<const RasterImage> image;
};

// The pictures a banner is composed from, by slot; an empty one draws nothing. Own icons follow
// the table's slots, in the order of their names. Shared read-only: several banners, or threads,
// may compose from one value.
struct BannerPictures {
    std::array<std::shared_ptr<const RasterImage>, PictureSlotCount> images;
    std::vector<OwnIcon> ownIcons;   // by name
    std::vector<PictureNote> notes;  // the table's in its order, then the own icons' problems
};

inline ImageHandle pictureIn(const BannerPictures& pictures, int slot) {
    if (slot < PictureSlotCount) return pictures.images[size_t(slot)].get();
    const size_t own = size_t(slot - PictureSlotCount);
    return own < pictures.ownIcons.size() ? pictures.ownIcons[own].image.get() : nullptr;
}

// Limits for pictures that end up in a bar 18 pixels high and at most 500 wide. The middle piece is
// stretched horizontally only and shows its top 18 rows; caps and icons are drawn at their own
// size, clipped. So nothing needs to be large, but a photograph of a few megapixels used as the
// middle piece should still load: 16 megapixels (4000 x 4000, or a 4:3 photograph of 4600 x
// 3450), no side over 8192, which is also the widest middle piece there can be. One picture of the
// largest size in 32 bits, even as an uncompressed BMP with its headers, takes the whole budget,
// and a larger file could not be loaded even on its own. Of an icon file's images, one as high as
// the bar or less is drawn whole.
constexpr int64_t MostBannerPicturePixels = 16000000;
constexpr uint64_t BannerPictureBudgetBytes = uint64_t(MostBannerPicturePixels) * 4 + (1 << 20);
constexpr PictureLimits BannerPictureLimits = {
    .maxSide = 8192,
    .maxPixels = MostBannerPicturePixels,
    .maxFileBytes = BannerPictureBudgetBytes,
    .budgetBytes = BannerPictureBudgetBytes,
    .budgetLeft = BannerPictureBudgetBytes,
    .iconHeight = BannerHeight,
};

// Every picture of the table from the folder (empty: the working directory), in table order, then
// the own icons of its icons/ subfolder, all of them sharing one budget of BannerPictureLimits. The bar pieces
// come from barFolder instead when one is given: a picture set's folder, whose own icons/ adds to
// the folder's (the set's taking a name both have).
BannerPictures loadBannerPictures(const std::string& folder, const std::string& barFolder = std::string());
// One line for the user, empty when the picture loaded whole: "no mid.png here",
// "win.bmp: not a picture", "icons/Steam.png: \"Steam\" is not a tag name (...)", "left.png: too large (...)", "mid.png: damaged (...)".
std::string describePictureNote(const PictureNote& note);

}  // namespace sigbar
