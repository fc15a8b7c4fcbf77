// Loading pictures into image slots by their content, and writing images as BMP or PNG files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banner/pictures.h"
#include "platform/image_store.h"

constexpr const char* BannerFileName = "tolva______.bmp";

// Why a picture was left out, or only partly read.
enum class PictureFault { None, Missing, Unreadable, NotAPicture, TooLarge, Damaged };

struct PictureLoad {
    ImageHandle image = nullptr;  // also set for a damaged picture whose first rows could be read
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

// Makes loadImageFile able to decode PNG files; later calls do nothing.
void registerPngDecoder();
// Forgets every registered decoder (for tests of the unregistered state).
void unregisterImageDecoders();
// Releases the slot first, then loads the file by its content (BMP, icon, a registered decoder),
// refusing a picture that needs more than budgetLeft.
PictureLoad loadImageFile(int slot, const std::string& fileName, uint64_t budgetLeft = PictureBudgetBytes);
// One line for the user, empty when the picture loaded whole: "no mid.png here",
// "win.bmp: not a picture", "left.png: too large (...)", "mid.png: damaged (...)".
std::string describePictureLoad(std::string_view fileName, const PictureLoad& load);

struct AssetLoad {
    const char* fileName;
    PictureLoad load;
};
// The bar pieces and the icons into their slots, from the folder (empty: the working directory),
// in that order, all of them sharing one PictureBudgetBytes.
std::vector<AssetLoad> loadAssetImages(const std::string& folder = std::string());
// What the store holds in the pictures' slots, for composing a banner.
BannerPictures assetPictures();

// What became of a save: the file's size and where it went, or the OS error that stopped it.
struct SaveResult {
    int errorNumber = 0;
    uint64_t bytes = 0;
    std::string path;  // the file written, links followed, absolute where it could be worked out
    SaveResult() = default;
    // So that SaveResult{error, 0} needs no path.
    explicit SaveResult(int error, uint64_t size = 0, std::string written = std::string())
        : errorNumber(error), bytes(size), path(std::move(written)) {}
    bool ok() const { return errorNumber == 0; }
};

enum class ImageFileFormat { Bmp, Png };
// Writes the image as an uncompressed 24-bit bottom-up BMP or as the smallest PNG of the same
// pixels that encodePng finds (a palette when 256 colours do). The
// file appears only when complete: written to a temporary file beside it, then renamed over it;
// on any failure an earlier file stays as it was.
SaveResult saveImageFile(ImageHandle image, const std::string& fileName, ImageFileFormat format);
// The slot's image as BMP: 1 for a complete file, else 0.
int writeImageBmp(int slot, const std::string& fileName);
// The banner (image slot 0) as the BMP file tolva______.bmp in the folder (empty: the working one).
SaveResult saveBanner(const std::string& folder);
// Puts the bytes in place of the file only once all are written; on failure the file stays as it
// was and no temporary file is left. A symbolic link is written through to the file it leads to
// (created if missing; a loop is ELOOP). A file the user may not open for writing is refused
// (EACCES), as is anything but a regular file (EISDIR for a folder, else ENOTSUP). The new file
// keeps the old one's mode bits, access list and, where the process may, owner and group; what
// it may not keep never lets more people read the file.
SaveResult replaceFileContents(const std::string& fileName, const std::string& contents);
