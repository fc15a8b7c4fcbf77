// The banner's pictures: the three bar pieces and one icon per tag, each with its file and its
// slot in the image store. Adding a tag is one row here and one picture in assets/.
#pragma once
#include <array>
#include <cstddef>

#include "platform/image_store.h"

constexpr int BannerSlot = 0;  // the composed banner itself

// A picture's slot and the file it is loaded from.
struct PictureFile {
    int slot;
    const char* fileName;
};
constexpr int LeftCapSlot = 1;
constexpr int RightCapSlot = 2;
constexpr int MiddlePieceSlot = 3;
constexpr PictureFile barPieces[] = {
    {LeftCapSlot, "left.png"},
    {RightCapSlot, "right.png"},
    {MiddlePieceSlot, "mid.png"},
};

// A tag is its picture's base name in angle brackets, matched exactly, case-sensitive.
struct IconTag {
    const char32_t* tag;
    const char* fileName;
    int slot;
};
constexpr IconTag iconTags[] = {
    {U"<win>", "win.bmp", 4},
    {U"<mac>", "mac.bmp", 5},
    {U"<tux>", "tux.bmp", 6},
    {U"<ami>", "ami.bmp", 7},
    {U"<qor>", "qor.bmp", 8},
};
constexpr size_t IconTagLength = 5;

constexpr int PictureSlotCount = int(std::size(barPieces) + std::size(iconTags)) + 1;

constexpr bool picturesFillTheirSlots() {
    bool used[PictureSlotCount] = {true};
    for (const PictureFile& piece : barPieces) {
        if (piece.slot <= 0 || piece.slot >= PictureSlotCount || used[piece.slot]) return false;
        used[piece.slot] = true;
    }
    for (const IconTag& icon : iconTags) {
        if (icon.slot <= 0 || icon.slot >= PictureSlotCount || used[icon.slot]) return false;
        used[icon.slot] = true;
        size_t length = 0;
        while (icon.tag[length]) ++length;
        if (length != IconTagLength || icon.tag[0] != U'<' || icon.tag[length - 1] != U'>') return false;
    }
    return true;
}
static_assert(picturesFillTheirSlots(), "every picture needs a slot of its own; tags are <xxx>");

// Every picture, the bar pieces first, then the icons in tag order.
constexpr std::array<PictureFile, PictureSlotCount - 1> allPictureFiles() {
    std::array<PictureFile, PictureSlotCount - 1> files{};
    size_t next = 0;
    for (const PictureFile& piece : barPieces) files[next++] = piece;
    for (const IconTag& icon : iconTags) files[next++] = {icon.slot, icon.fileName};
    return files;
}
constexpr std::array<PictureFile, PictureSlotCount - 1> pictureFiles = allPictureFiles();

// The pictures a banner is composed from, by slot; an empty handle draws nothing.
using BannerPictures = std::array<ImageHandle, PictureSlotCount>;
