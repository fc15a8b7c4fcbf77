#include "image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <cctype>
#include <new>

#include "decoders.h"
#include "text/utf8.h"

namespace sigbar {

namespace {
// The size test comes first, so an empty buffer is never indexed.
bool acceptsBmp(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }

ReadOutcome readBmpFile(const uint8_t* data, size_t size, RasterImage& image, const PictureLimits& limits) {
    return readBmpImage(data, size, image, limits);
}
ReadOutcome readIconFile(const uint8_t* data, size_t size, RasterImage& image, const PictureLimits& limits) {
    return readIconImage(data, size, image, limits);
}
ReadOutcome readPngFile(const uint8_t* data, size_t size, RasterImage& image, const PictureLimits& limits) {
    return readPngImage(data, size, image, limits);
}

// Tried in order; the first whose sniff takes the bytes reads them, and nothing else does: a file
// that starts like a BMP is read as one.
struct ImageDecoder {
    bool (*accepts)(const uint8_t*, size_t);
    ReadOutcome (*read)(const uint8_t*, size_t, RasterImage&, const PictureLimits& limits);
};
constexpr ImageDecoder imageDecoders[] = {
    {acceptsBmp, readBmpFile},
    {acceptsIcon, readIconFile},
    {acceptsPng, readPngFile},
};

PictureLoad fault(PictureFault kind, std::string detail = std::string()) {
    PictureLoad load;
    load.fault = kind;
    load.detail = std::move(detail);
    return load;
}
PictureLoad fault(PictureFault kind, PassedLimit passed, std::string detail) {
    PictureLoad load = fault(kind, std::move(detail));
    load.passed = passed;
    return load;
}

// Whole megabytes, as a user reads them: what is needed rounded up, what is left rounded down.
std::string megabytes(uint64_t bytes, bool roundUp) {
    // 48 000 001 bytes needed become "49 MB", while a budget of 65 048 576 bytes is shown as "65
    // MB".
    return std::to_string((bytes + (roundUp ? 999999 : 0)) / 1000000) + " MB";
}

// "4000 x 3000 pixels need 48 MB; 20 MB left of 65 MB for all pictures"
std::string budgetDetail(const std::string& need, const PictureLimits& limits) {
    return need + "; " + megabytes(limits.budgetLeft, false) + " left of " + megabytes(limits.budgetBytes, false) +
           " for all pictures";
}

// Only regular files are read: a FIFO or device under an asset's name must not block or stream.
PictureLoad readWholeFile(const std::string& fileName, const PictureLimits& limits, std::vector<uint8_t>& bytes) {
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fault(errno == ENOENT ? PictureFault::Missing : PictureFault::Unreadable, std::strerror(errno));
    struct stat info;
    PictureLoad result;
    if (::fstat(fd, &info) != 0) result = fault(PictureFault::Unreadable, std::strerror(errno));
    else if (!S_ISREG(info.st_mode)) result = fault(PictureFault::Unreadable, "not a regular file");
    else if (uint64_t(info.st_size) > limits.maxFileBytes)
        result = fault(PictureFault::TooLarge, PassedLimit::OfThePicture,
                       "a " + megabytes(uint64_t(info.st_size), true) + " file; at most " +
                           megabytes(limits.maxFileBytes, false));
    else if (uint64_t(info.st_size) > limits.budgetLeft)
        result = fault(PictureFault::TooLarge, PassedLimit::Budget,
                       budgetDetail("a " + megabytes(uint64_t(info.st_size), true) + " file", limits));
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

ReadOutcome decodePicture(const uint8_t* data, size_t size, const PictureLimits& limits, RasterImage& image) {
    for (const ImageDecoder& decoder : imageDecoders)
        if (decoder.accepts(data, size)) return decoder.read(data, size, image, limits);
    return readFault(PictureFault::NotAPicture);
}

// What decoding the file's bytes made, into the load.
void keepDecoded(PictureLoad& load, const uint8_t* data, size_t size, const PictureLimits& limits) {
    RasterImage image;
    ReadOutcome outcome = decodePicture(data, size, limits, image);
    load.fault = outcome.fault;
    load.detail = std::move(outcome.detail);
    load.passed = outcome.passed;
    load.budgetUsed = std::max<uint64_t>(size, outcome.cost);
    if (image.width > 0 && image.height > 0 && !image.pixels.empty()) load.image = std::move(image);
}

bool encodeBmpFile(const RasterImage& image, std::string& out, PngEffort) { return encodeBmp24(image, out); }

const ImageFileFormat imageFileFormats[] = {
    {"png", "image/png", encodePng},
    {"bmp", "image/bmp", encodeBmpFile},
};
}  // namespace

const ImageFileFormat& pngFormat() { return imageFileFormats[0]; }
const ImageFileFormat& bmpFormat() { return imageFileFormats[1]; }

const ImageFileFormat* formatNamed(std::string_view extension) {
    for (const ImageFileFormat& format : imageFileFormats) {
        if (equalIgnoringAsciiCase(format.extension, extension)) return &format;
    }
    return nullptr;
}

const ImageFileFormat* formatForFileName(std::string_view fileName) {
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.rfind('/');
    // "dir/a.PNG" gives the PNG format. Refused are "a.b/pic" (the dot belongs to the folder),
    // "pic." (nothing after the dot), and ".png" or "dir/.png" (nothing before it).
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash) || dot + 1 == fileName.size() ||
        dot == 0 || (slash != std::string_view::npos && dot == slash + 1))
        return nullptr;
    return formatNamed(fileName.substr(dot + 1));
}

ReadOutcome judgePictureSize(int64_t width, int64_t height, uint64_t cost, const PictureLimits& limits) {
    if (width <= 0 || height <= 0) return readFault(PictureFault::Damaged, "header");
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Area first: a picture over both limits is told the one that matters.
    if (width > limits.maxPixels / height)
        return tooLarge(PassedLimit::OfThePicture,
                        size + "; at most " + std::to_string(limits.maxPixels / 1000000) + " megapixels");
    if (width > limits.maxSide || height > limits.maxSide)
        return tooLarge(PassedLimit::OfThePicture, size + "; at most " + std::to_string(limits.maxSide) + " a side");
    if (cost > limits.budgetLeft)
        return tooLarge(PassedLimit::Budget, budgetDetail(size + " need " + megabytes(cost, true), limits));
    return ReadOutcome{PictureFault::None, std::string(), cost};
}

// rowsRead counts complete rows, so the failing row is the next one: 99 of 200 gives "row 100 of
// 200".
std::string rowsEndDetail(int64_t rowsRead, int64_t height) {
    return "image data ends at row " + std::to_string(rowsRead + 1) + " of " + std::to_string(height);
}

PictureLoad loadImageFile(const std::string& fileName, const PictureLimits& limits) {
    std::vector<uint8_t> bytes;
    PictureLoad load;
    try {
        load = readWholeFile(fileName, limits, bytes);
        if (load.fault != PictureFault::None) return load;
        keepDecoded(load, bytes.data(), bytes.size(), limits);
    } catch (const std::bad_alloc&) {
        return fault(PictureFault::TooLarge, "out of memory");
    }
    return load;
}

PictureLoad loadImageBytes(const uint8_t* data, size_t size, const PictureLimits& limits) {
    if (size > limits.maxFileBytes || size > limits.budgetLeft)
        return fault(PictureFault::TooLarge, size > limits.maxFileBytes ? PassedLimit::OfThePicture : PassedLimit::Budget,
                     budgetDetail("a " + megabytes(size, true) + " file", limits));
    PictureLoad load;
    try {
        keepDecoded(load, data, size, limits);
    } catch (const std::bad_alloc&) {
        return fault(PictureFault::TooLarge, "out of memory");
    }
    return load;
}

std::string describePictureFault(std::string_view fileName, PictureFault fault, const std::string& reason) {
    const std::string name(fileName);
    const std::string detail = reason.empty() ? std::string() : " (" + reason + ")";
    switch (fault) {
    case PictureFault::None: return std::string();
    // The reason is left out here, unlike in the faults below.
    case PictureFault::Missing: return "no " + name + " here";
    case PictureFault::Unreadable: return name + ": cannot be read" + detail;
    case PictureFault::NotAPicture: return name + ": not a picture" + detail;
    case PictureFault::TooLarge: return name + ": too large" + detail;
    case PictureFault::Damaged: return name + ": damaged" + detail;
    }
    return std::string();
}

SaveResult saveImageFile(const RasterImage& image, const std::string& fileName, const ImageFileFormat& format,
                         PngEffort effort) {
    if (image.pixels.empty() || fileName.empty()) return SaveResult{EINVAL, 0};
    std::string contents;
    try {
        // Encoding finishes in memory before the target is touched, so a failure here leaves an
        // existing file alone.
        if (!format.encode(image, contents, effort)) return SaveResult{EINVAL, 0};
    } catch (const std::bad_alloc&) {
        return SaveResult{ENOMEM, 0};
    }
    return replaceFileContents(fileName, contents);
}

}  // namespace sigbar
