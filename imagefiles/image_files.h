// Loading pictures by their content, and writing images as BMP or PNG files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encoders.h"
#include "files/file_replace.h"
#include "raster/image.h"

constexpr const char* BannerFileName = "tolva______.bmp";

// Why a picture was left out, or only partly read.
enum class PictureFault { None, Missing, Unreadable, NotAPicture, TooLarge, Damaged };

struct PictureLoad {
    RasterImage image;  // without pixels when left out; a damaged picture keeps the rows that could be read
    PictureFault fault = PictureFault::None;
    std::string detail;  // a few words: the OS error, the limit, where the damage is
    uint64_t budgetUsed = 0;  // what reading and decoding took of the pictures' budget
};

// Limits for pictures that end up in a bar 18 pixels high and at most 500 wide, judged from the
// headers before anything is decoded or allocated. The middle piece is stretched horizontally only
// and shows its top 18 rows; caps and icons are drawn at their own size, clipped. So nothing needs
// to be large, but a photograph of a few megapixels used as the middle piece should still load.
// No side may exceed this: it is also the widest middle piece there can be.
constexpr int MaxPictureSide = 8192;
// 16 megapixels: 4000 x 4000, or a 4:3 photograph of 4600 x 3450.
constexpr int64_t MaxPicturePixels = 16000000;
// What all pictures loaded together may take, in bytes: of each picture, the larger of its file
// and of what decoding it works through (its decoded image, or the rows a 16-bit PNG inflates to,
// twice what is kept). One picture of the largest size in 32 bits, even as an uncompressed BMP with
// its headers, takes all of it. It bounds both the memory the pictures hold and the time reading
// them takes, whatever the files declare.
constexpr uint64_t PictureBudgetBytes = uint64_t(MaxPicturePixels) * 4 + (1 << 20);
// A larger file could not be loaded even on its own.
constexpr uint64_t MaxPictureFileBytes = PictureBudgetBytes;

// Loads the file by its content (BMP, icon, PNG), refusing a picture that needs more than budgetLeft.
PictureLoad loadImageFile(const std::string& fileName, uint64_t budgetLeft = PictureBudgetBytes);
// The same from the file's bytes, for pictures that come from elsewhere than a folder (the web engine's).
PictureLoad loadImageBytes(const uint8_t* data, size_t size, uint64_t budgetLeft = PictureBudgetBytes);
// One line for the user, empty when the picture loaded whole: "no mid.png here",
// "win.bmp: not a picture", "left.png: too large (...)", "mid.png: damaged (...)".
std::string describePictureFault(std::string_view fileName, PictureFault fault, const std::string& detail);

// Writes the image in the format (the BMP: uncompressed 24-bit bottom-up; the PNG: what encodePng
// makes at that effort). The file appears only when complete, through replaceFileContents; on any
// failure an earlier file stays as it was.
SaveResult saveImageFile(const RasterImage& image, const std::string& fileName, const ImageFileFormat& format,
                         PngEffort effort = PngEffort::Max);
// The banner as the BMP file tolva______.bmp in the folder (empty: the working one).
SaveResult saveBanner(const RasterImage& banner, const std::string& folder);
