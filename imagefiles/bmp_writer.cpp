// The banner file: a 54-byte header and 24-bit bottom-up rows, written so that the file on disk
// is always either the previous one or the complete new one.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "decoders.h"
#include "image_files.h"

namespace {
constexpr uint32_t BmpHeaderBytes = 54;
// Attempts at finding an unused temporary name before giving up.
constexpr int TemporaryNameAttempts = 64;
// Keeps the temporary name within the file system's name limit whatever the target is called.
constexpr size_t MaxBaseInTemporaryName = 200;

void putU16(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}
void putU32(uint8_t* at, uint32_t value) {
    putU16(at, value & 0xFFFF);
    putU16(at + 2, value >> 16);
}

bool layoutReadable(const RasterImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.stride <= 0) return false;
    if (image.bitsPerPixel != 16 && image.bitsPerPixel != 24 && image.bitsPerPixel != 32) return false;
    uint64_t rowBytes = uint64_t(image.width) * uint64_t(image.bitsPerPixel / 8);
    return rowBytes <= uint64_t(image.stride) &&
           uint64_t(image.stride) * uint64_t(image.height - 1) + rowBytes <= image.pixels.size();
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::string hexName(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Creates a new file beside the target under a name nobody else holds. O_EXCL refuses an
// existing name, symbolic links included, so nothing can redirect the write elsewhere.
int createTemporaryBeside(const std::string& target, std::string& temporaryName) {
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > MaxBaseInTemporaryName) base.resize(MaxBaseInTemporaryName);
    static uint64_t counter = 0;
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            random = (uint64_t(getpid()) << 32) ^ ++counter;
        temporaryName = directory + "." + base + "." + hexName(random) + ".tmp";
        // Mode 0666 under the umask, as for any newly created file.
        int fd = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void syncDirectoryOf(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

bool encodeBmp24(const RasterImage& image, std::string& out) {
    if (!layoutReadable(image)) return false;
    const uint32_t width = uint32_t(image.width);
    const uint32_t height = uint32_t(image.height);
    const uint64_t stride = 3 * uint64_t(width) + (width & 3);
    const uint64_t pixelBytes = stride * height;
    if (BmpHeaderBytes + pixelBytes > UINT32_MAX) return false;

    out.assign(size_t(BmpHeaderBytes + pixelBytes), '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    bytes[0] = 'B';
    bytes[1] = 'M';
    putU32(bytes + 2, uint32_t(BmpHeaderBytes + pixelBytes));
    putU32(bytes + 10, BmpHeaderBytes);
    putU32(bytes + 14, 40);
    putU32(bytes + 18, width);
    putU32(bytes + 22, height);
    putU16(bytes + 26, 1);
    putU16(bytes + 28, 24);
    putU32(bytes + 34, uint32_t(pixelBytes));
    // Compression, resolution and colour counts stay zero.

    std::vector<uint32_t> colours(width);
    for (uint32_t row = 0; row < height; ++row) {
        readRowColours(image, 0, int(height - 1 - row), int(width), colours.data());
        uint8_t* p = bytes + BmpHeaderBytes + size_t(row) * size_t(stride);
        for (uint32_t colour : colours) {
            *p++ = uint8_t(colourBlue(colour));
            *p++ = uint8_t(colourGreen(colour));
            *p++ = uint8_t(colourRed(colour));
        }
    }
    return true;
}

int writeImageBmp(int slot, const std::string& fileName) {
    ImageHandle image = imageHandle(slot);
    if (!image || fileName.empty()) return 0;
    std::string contents;
    try {
        if (!encodeBmp24(*image, contents)) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }

    std::string temporaryName;
    int fd = createTemporaryBeside(fileName, temporaryName);
    if (fd < 0) return 0;
    bool complete = writeAll(fd, reinterpret_cast<const uint8_t*>(contents.data()), contents.size()) &&
                    ::fsync(fd) == 0;
    complete = ::close(fd) == 0 && complete;
    complete = complete && ::rename(temporaryName.c_str(), fileName.c_str()) == 0;
    if (!complete) {
        ::unlink(temporaryName.c_str());
        return 0;
    }
    syncDirectoryOf(fileName);
    return 1;
}
