// Small picture files made inside the tests, and a scratch working directory per test.
#pragma once
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imagefiles/image_files.h"

using namespace sigbar;

// Faults by name in test failures; beside the type, where the test framework looks for it.
namespace sigbar {
inline void PrintTo(PictureFault fault, std::ostream* out) {
    static const char* const names[] = {"None", "Missing", "Unreadable", "NotAPicture", "TooLarge", "Damaged"};
    *out << names[int(fault)];
}
}  // namespace sigbar

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// A PNG as stored: samples per row (channel by channel), packed at the file's bit depth.
struct PngPicture {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    std::vector<std::vector<unsigned>> rows;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // tRNS of a palette picture
    bool hasTransparentColour = false;   // tRNS of a grey or RGB picture
    png_color_16 transparentColour{};
    int compressionLevel = 6;
};

// A 16-bit image with the given channel masks and stored bytes; rows padded to 4 bytes.
inline RasterImage sixteenBitImage(int width, int height, uint32_t red, uint32_t green, uint32_t blue,
                                   uint32_t alpha, Bytes pixels, bool bottomUp = false) {
    RasterImage image;
    image.width = width;
    image.height = height;
    image.bitsPerPixel = 16;
    image.stride = (2 * width + 3) / 4 * 4;
    image.bottomUp = bottomUp;
    image.redMask = red;
    image.greenMask = green;
    image.blueMask = blue;
    image.alphaMask = alpha;
    image.pixels = std::move(pixels);
    image.pixels.resize(size_t(image.stride) * size_t(height));
    return image;
}

inline Bytes packRow(const std::vector<unsigned>& samples, int bitDepth) {
    Bytes row;
    if (bitDepth == 16) {
        for (unsigned s : samples) {
            row.push_back(uint8_t(s >> 8));
            row.push_back(uint8_t(s));
        }
    } else if (bitDepth == 8) {
        for (unsigned s : samples) row.push_back(uint8_t(s));
    } else {
        int perByte = 8 / bitDepth;
        row.assign((samples.size() + perByte - 1) / perByte, 0);
        for (size_t i = 0; i < samples.size(); ++i)
            row[i / perByte] |= uint8_t(samples[i] << (8 - bitDepth * (int(i % perByte) + 1)));
    }
    return row;
}

namespace detail {
inline void appendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void flushNothing(png_structp) {}

// Only trivially destructible locals: libpng may longjmp back here.
inline bool writePng(const PngPicture& picture, png_bytep* rowPointers, Bytes* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) return false;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendToBytes, flushNothing);
    png_set_compression_level(png, picture.compressionLevel);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitDepth,
                 picture.colourType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), int(picture.paletteAlpha.size()), nullptr);
    if (picture.hasTransparentColour) png_set_tRNS(png, info, nullptr, 0, &picture.transparentColour);
    png_write_info(png, info);
    if (picture.interlaced) png_set_interlace_handling(png);
    png_write_image(png, rowPointers);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
}  // namespace detail

inline Bytes encodePng(const PngPicture& picture) {
    std::vector<Bytes> packed;
    for (const auto& samples : picture.rows) packed.push_back(packRow(samples, picture.bitDepth));
    std::vector<png_bytep> pointers;
    for (Bytes& row : packed) pointers.push_back(row.data());
    Bytes out;
    if (!detail::writePng(picture, pointers.data(), &out)) ADD_FAILURE() << "libpng could not write the fixture";
    return out;
}

// An 8-bit RGB picture whose every pixel differs from its neighbours.
inline PngPicture rgbPattern(int width, int height) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y) {
        std::vector<unsigned> row;
        for (int x = 0; x < width; ++x) {
            row.push_back(unsigned(x * 37 + y * 11) & 0xFF);
            row.push_back(unsigned(x * 5 + y * 71 + 3) & 0xFF);
            row.push_back(unsigned(x * y * 13 + 7) & 0xFF);
        }
        picture.rows.push_back(row);
    }
    return picture;
}

inline uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Little-endian fields of BMP and icon headers.
inline void putU16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void putU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline void appendU32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// One chunk with its length and a correct CRC.
inline Bytes makeChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    appendU32(chunk, uint32_t(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    appendU32(chunk, crc32Of(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

inline Bytes pngSignature() { return {137, 80, 78, 71, 13, 10, 26, 10}; }

inline Bytes ihdrData(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    Bytes data;
    appendU32(data, width);
    appendU32(data, height);
    data.insert(data.end(), {bitDepth, colourType, 0, 0, 0});
    return data;
}

// Signature, IHDR, an empty IDAT and IEND: a file judged by its header alone.
inline Bytes headerOnly(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType) {
    Bytes png = pngSignature();
    for (const Bytes& chunk : {makeChunk("IHDR", ihdrData(width, height, bitDepth, colourType)), makeChunk("IDAT", {}),
                               makeChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// Offset of the first chunk of that type (its length field), or 0.
inline size_t findChunk(const Bytes& png, const char* type) {
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::equal(type, type + 4, png.begin() + long(at) + 4)) return at;
        at += 12 + size_t(length);
    }
    return 0;
}

// Stored (uncompressed) image data, so that cutting the file cuts the rows at a known place.
inline Bytes stripesPng(int height) {
    PngPicture picture = rgbPattern(64, height);
    picture.compressionLevel = 0;
    return encodePng(picture);
}

// 64 x 64, cut about a quarter of the way into its image data.
inline Bytes cutInsideFirstIdat() {
    Bytes png = stripesPng(64);
    size_t idat = findChunk(png, "IDAT");
    png.resize(idat + 8 + 4000);
    return png;
}

// An icon file whose directory holds `entries` entries, all pointing at one PNG.
inline Bytes iconFileOfOnePng(const Bytes& png, int entries) {
    const size_t directoryBytes = 6 + 16 * size_t(entries);
    Bytes file(directoryBytes, 0);
    putU16(file, 2, 1);
    putU16(file, 4, uint32_t(entries));
    for (int i = 0; i < entries; ++i) {
        size_t entry = 6 + 16 * size_t(i);
        putU16(file, entry + 4, 1);
        putU16(file, entry + 6, 32);
        putU32(file, entry + 8, uint32_t(png.size()));
        putU32(file, entry + 12, uint32_t(directoryBytes));
    }
    file.insert(file.end(), png.begin(), png.end());
    return file;
}

// An 8-bit RLE BMP of two colours: runs of 255 white pixels up to about `bytes`, then the end of
// the bitmap.
inline Bytes rleBmp(int32_t width, int32_t height, size_t bytes) {
    constexpr size_t pixelOffset = 14 + 40 + 8;
    Bytes file(pixelOffset, 0);
    file[0] = 'B', file[1] = 'M';
    putU32(file, 10, pixelOffset);
    putU32(file, 14, 40);
    putU32(file, 18, uint32_t(width));
    putU32(file, 22, uint32_t(height));
    putU16(file, 26, 1);
    putU16(file, 28, 8);
    putU32(file, 30, 1);
    putU32(file, 46, 2);
    putU32(file, 58, 0xFFFFFF);
    while (file.size() + 4 <= bytes) file.insert(file.end(), {255, 1});
    file.insert(file.end(), {0, 1});
    putU32(file, 2, uint32_t(file.size()));
    return file;
}

inline void writeFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh empty directory made the working directory for one test, removed afterwards.
class ScratchDirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/sigbar-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory_ = pattern;
        std::filesystem::current_path(directory_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::permissions(directory_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(directory_, ignored);
    }
    std::vector<std::string> directoryEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path previous_;
    std::filesystem::path directory_;
};

}  // namespace fixtures
