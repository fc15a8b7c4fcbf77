// Loading pictures by their content, under the limits their caller passes, and writing images as
// BMP or PNG files (the formats and their encoders are encoders.h's).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoders.h"
#include "files/file_replace.h"
#include "raster/image.h"

namespace sigbar {

// Why a picture was left out, or only partly read.
enum class PictureFault { None, Missing, Unreadable, NotAPicture, TooLarge, Damaged };
// Which limit a TooLarge picture passed: one of its own (file size, area, side, chunks) or the
// budget left of all the caller's pictures.
enum class PassedLimit { None, OfThePicture, Budget };

struct PictureLoad {
    RasterImage image;  // without pixels when left out; a damaged picture keeps the rows that could be read
    PictureFault fault = PictureFault::None;
    std::string detail;  // a few words: the OS error, the limit, where the damage is
    PassedLimit passed = PassedLimit::None;
    uint64_t budgetUsed = 0;  // what reading and decoding took of the pictures' budget
};

// What the caller lets a picture take, judged from its headers before anything is decoded or
// allocated; the caller knows what its pictures are for, and so how large they may be.
struct PictureLimits {
    int maxSide = 0;            // no side larger
    int64_t maxPixels = 0;      // width x height at most
    uint64_t maxFileBytes = 0;  // a larger file is not read
    // What all the caller's pictures may take together, in bytes: of each picture, the larger of
    // its file and of what decoding it works through (its decoded image, or the rows a 16-bit PNG
    // inflates to, twice what is kept). It bounds both the memory the pictures hold and the time
    // reading them takes, whatever the files declare.
    uint64_t budgetBytes = 0;
    uint64_t budgetLeft = 0;    // what is left of it for this picture
    int64_t iconHeight = 0;     // an icon file's image up to this high is preferred (icon files hold several)
};
// The limits with that much of their budget left.
inline PictureLimits withBudgetLeft(PictureLimits limits, uint64_t left) {
    limits.budgetLeft = left;
    return limits;
}

// Loads the file by its content (BMP, icon, PNG), refusing a picture over the limits.
PictureLoad loadImageFile(const std::string& fileName, const PictureLimits& limits);
// The same from the file's bytes, for pictures that come from elsewhere than a folder (the web engine's).
PictureLoad loadImageBytes(const uint8_t* data, size_t size, const PictureLimits& limits);
// One line for the user, empty when the picture loaded whole: "no mid.png here",
// "win.bmp: not a picture", "left.png: too large (...)", "mid.png: damaged (...)".
std::string describePictureFault(std::string_view fileName, PictureFault fault, const std::string& detail);

// Writes the image in the format (the BMP: uncompressed 24-bit bottom-up; the PNG: what encodePng
// makes at that effort). The file appears only when complete, through replaceFileContents; on any
// failure an earlier file stays as it was.
SaveResult saveImageFile(const RasterImage& image, const std::string& fileName, const ImageFileFormat& format,
                         PngEffort effort = PngEffort::Max);

}  // namespace sigbar
