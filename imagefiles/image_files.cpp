#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "decoders.h"
#include "image_files.h"

const AssetFile assetFiles[AssetFileCount] = {
    {1, "left.png"}, {2, "right.png"}, {3, "mid.png"}, {4, "win.bmp"},
    {5, "mac.bmp"},  {6, "tux.bmp"},   {7, "ami.bmp"}, {8, "qor.bmp"},
};

namespace {
// No picture may need more than the largest image allows, plus room for headers and palettes.
constexpr off_t MaxPictureFileBytes = off_t(MaxImageBytes) + (1 << 20);

struct ImageDecoder {
    bool (*accepts)(const uint8_t*, size_t);
    bool (*read)(const uint8_t*, size_t, RasterImage&);
};
std::vector<ImageDecoder> registeredDecoders;

// Only regular files are read: a FIFO or device under an asset's name must not block or stream.
bool readWholeFile(const std::string& fileName, std::vector<uint8_t>& bytes) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= MaxPictureFileBytes;
    if (ok) {
        bytes.resize(size_t(info.st_size));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            ok = got > 0;
            if (ok) done += size_t(got);
        }
    }
    ::close(fd);
    return ok;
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
}  // namespace

void registerPngDecoder() {
    for (const ImageDecoder& decoder : registeredDecoders)
        if (decoder.read == readPngImage) return;
    registeredDecoders.push_back({acceptsPng, readPngImage});
}

void unregisterImageDecoders() { registeredDecoders.clear(); }

ImageHandle loadImageFile(int slot, const std::string& fileName) {
    releaseImage(slot);
    std::vector<uint8_t> bytes;
    RasterImage image;
    if (!readWholeFile(fileName, bytes) || !decodePicture(bytes, image)) return nullptr;
    return storeImage(slot, std::move(image));
}

void loadAssetImages() {
    for (const AssetFile& asset : assetFiles) loadImageFile(asset.slot, asset.fileName);
}

void saveBanner() { writeImageBmp(0, BannerFileName); }
