#include "image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "decoders.h"

namespace {
// No picture may need more than the largest image allows, plus room for headers and palettes.
constexpr off_t MaxPictureFileBytes = off_t(MaxImageBytes) + (1 << 20);

struct ImageDecoder {
    bool (*accepts)(const uint8_t*, size_t);
    bool (*read)(const uint8_t*, size_t, RasterImage&);
};
std::vector<ImageDecoder> registeredDecoders;

PictureLoad fault(PictureFault kind, std::string detail = std::string()) {
    PictureLoad load;
    load.fault = kind;
    load.detail = std::move(detail);
    return load;
}

// Only regular files are read: a FIFO or device under an asset's name must not block or stream.
PictureLoad readWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fault(errno == ENOENT ? PictureFault::Missing : PictureFault::Unreadable, std::strerror(errno));
    struct stat info;
    PictureLoad result;
    if (::fstat(fd, &info) != 0) result = fault(PictureFault::Unreadable, std::strerror(errno));
    else if (!S_ISREG(info.st_mode)) result = fault(PictureFault::Unreadable, "not a regular file");
    else if (info.st_size > MaxPictureFileBytes) result = fault(PictureFault::TooLarge, "file too large");
    if (result.fault == PictureFault::None) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                result = fault(PictureFault::Unreadable, got < 0 ? std::strerror(errno) : "file shrank while read");
                break;
            }
            done += size_t(got);
        }
    }
    ::close(fd);
    return result;
}

bool decodePicture(const std::vector<uint8_t>& bytes, RasterImage& image) {
    const uint8_t* data = bytes.data();
    size_t size = bytes.size();
    if (size < 2) return false;
    // A file that starts like a BMP is read as one and nothing else.
    if (data[0] == 'B' && data[1] == 'M') return readBmpImage(data, size, image);
    if (readIconImage(data, size, image)) return true;
    for (const ImageDecoder& decoder : registeredDecoders)
        if (decoder.accepts(data, size)) return decoder.read(data, size, image);
    return false;
}

std::string joined(const std::string& folder, const char* fileName) {
    if (folder.empty()) return fileName;
    return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
}
}  // namespace

void registerPngDecoder() {
    for (const ImageDecoder& decoder : registeredDecoders)
        if (decoder.read == readPngImage) return;
    registeredDecoders.push_back({acceptsPng, readPngImage});
}

void unregisterImageDecoders() { registeredDecoders.clear(); }

PictureLoad loadImageFile(int slot, const std::string& fileName) {
    releaseImage(slot);
    std::vector<uint8_t> bytes;
    PictureLoad load;
    try {
        load = readWholeFile(fileName, bytes);
        if (load.fault != PictureFault::None) return load;
        RasterImage image;
        if (!decodePicture(bytes, image)) return fault(PictureFault::NotAPicture);
        load.image = storeImage(slot, std::move(image));
    } catch (const std::bad_alloc&) {
        return fault(PictureFault::TooLarge, "out of memory");
    }
    return load;
}

std::string describePictureLoad(std::string_view fileName, const PictureLoad& load) {
    const std::string name(fileName);
    const std::string detail = load.detail.empty() ? std::string() : " (" + load.detail + ")";
    switch (load.fault) {
    case PictureFault::None: return std::string();
    case PictureFault::Missing: return "no " + name + " here";
    case PictureFault::Unreadable: return name + ": cannot be read" + detail;
    case PictureFault::NotAPicture: return name + ": not a picture" + detail;
    case PictureFault::TooLarge: return name + ": too large" + detail;
    case PictureFault::Damaged: return name + ": damaged" + detail;
    }
    return std::string();
}

std::vector<AssetLoad> loadAssetImages(const std::string& folder) {
    std::vector<AssetLoad> loads;
    for (const BarPiece& piece : barPieces)
        loads.push_back({piece.fileName, loadImageFile(piece.slot, joined(folder, piece.fileName))});
    for (const IconTag& icon : iconTags)
        loads.push_back({icon.fileName, loadImageFile(icon.slot, joined(folder, icon.fileName))});
    return loads;
}

BannerPictures assetPictures() {
    BannerPictures pictures{};
    for (const BarPiece& piece : barPieces) pictures[size_t(piece.slot)] = imageHandle(piece.slot);
    for (const IconTag& icon : iconTags) pictures[size_t(icon.slot)] = imageHandle(icon.slot);
    return pictures;
}

SaveResult saveImageFile(ImageHandle image, const std::string& fileName, ImageFileFormat format) {
    if (!image || fileName.empty()) return SaveResult{EINVAL, 0};
    std::string contents;
    try {
        const bool encoded = format == ImageFileFormat::Bmp ? encodeBmp24(*image, contents) : encodePng(*image, contents);
        if (!encoded) return SaveResult{EINVAL, 0};
    } catch (const std::bad_alloc&) {
        return SaveResult{ENOMEM, 0};
    }
    return replaceFileContents(fileName, contents);
}

int writeImageBmp(int slot, const std::string& fileName) {
    return saveImageFile(imageHandle(slot), fileName, ImageFileFormat::Bmp).ok() ? 1 : 0;
}

SaveResult saveBanner(const std::string& folder) {
    return saveImageFile(imageHandle(BannerSlot), joined(folder, BannerFileName), ImageFileFormat::Bmp);
}
