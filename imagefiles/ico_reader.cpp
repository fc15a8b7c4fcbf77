// Windows icon (and cursor) files: the largest image, more colours winning a tie, converted to the
// display format with its transparent pixels black, the key colour that the icon blit leaves out.
#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders.h"

namespace {
constexpr size_t DirectoryHeaderBytes = 6;
constexpr size_t DirectoryEntryBytes = 16;
constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t readBigU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct IconEntry {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool png = false;
    int64_t width = 0, height = 0;
    int bitCount = 0;
};

bool isPng(const uint8_t* data, size_t size) { return size >= 8 && std::memcmp(data, PngSignature, 8) == 0; }

// Size and colour depth from the entry's own header: the directory's bytes are often wrong.
bool describeEntry(IconEntry& entry) {
    if (isPng(entry.data, entry.size)) {
        if (entry.size < 24 || std::memcmp(entry.data + 12, "IHDR", 4) != 0) return false;
        entry.png = true;
        entry.width = readBigU32(entry.data + 16);
        entry.height = readBigU32(entry.data + 20);
        entry.bitCount = 32;
        return entry.width > 0 && entry.height > 0 && entry.width <= INT32_MAX && entry.height <= INT32_MAX;
    }
    if (entry.size < 40) return false;
    uint32_t headerBytes = readU32(entry.data);
    if (headerBytes < 40 || headerBytes > entry.size) return false;
    entry.width = int32_t(readU32(entry.data + 4));
    entry.height = int32_t(readU32(entry.data + 8)) / 2;  // colour image and mask stacked
    entry.bitCount = readU16(entry.data + 14);
    return entry.width > 0 && entry.height > 0;
}

uint32_t channelByMask(uint32_t value, int shift, int bits) {
    uint32_t v = (value >> shift) & ((1u << bits) - 1);
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// A DIB entry: 40-byte header or longer, uncompressed, colour rows then the 1-bit AND mask, both
// bottom-up, the header's height covering both.
bool readDibEntry(const IconEntry& entry, RasterImage& image) {
    const uint8_t* dib = entry.data;
    uint32_t headerBytes = readU32(dib);
    int32_t storedHeight = int32_t(readU32(dib + 8));
    uint16_t planes = readU16(dib + 12);
    int bitCount = entry.bitCount;
    uint32_t compression = readU32(dib + 16);
    uint32_t clrUsed = readU32(dib + 32);
    if (planes > 1 || compression != 0 || storedHeight <= 0) return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    int width = int(entry.width), height = int(entry.height);
    if (!imageSizeAllowed(width, height, 32)) return false;

    // The colour table holds clrUsed entries when given, even ahead of direct-colour bits.
    uint64_t paletteEntries = clrUsed != 0 ? clrUsed : bitCount <= 8 ? 1u << bitCount : 0;
    uint64_t colourOffset = headerBytes + paletteEntries * 4;
    uint64_t colourStride = (uint64_t(width) * bitCount + 31) / 32 * 4;
    uint64_t maskOffset = colourOffset + colourStride * uint64_t(height);
    uint64_t maskStride = (uint64_t(width) + 31) / 32 * 4;
    if (maskOffset > entry.size) return false;
    bool hasMask = maskOffset + maskStride * uint64_t(height) <= entry.size;

    uint32_t palette[256] = {};
    uint64_t usable = bitCount <= 8 ? std::min<uint64_t>(paletteEntries, 256) : 0;
    for (uint64_t i = 0; i < usable; ++i) {
        const uint8_t* p = dib + headerBytes + i * 4;
        palette[i] = makeColour(p[2], p[1], p[0]);
    }
    const uint8_t* colours = dib + colourOffset;
    // 32-bit icons without any alpha are the older kind that relies on the mask.
    bool useAlpha = false;
    if (bitCount == 32)
        for (uint64_t y = 0; y < uint64_t(height) && !useAlpha; ++y)
            for (int x = 0; x < width && !useAlpha; ++x) useAlpha = colours[y * colourStride + size_t(x) * 4 + 3] != 0;
    // Only an icon with an alpha channel may leave the mask out.
    if (!useAlpha && !hasMask) return false;

    RasterImage result = makeDisplayImage(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = colours + uint64_t(height - 1 - y) * colourStride;
        const uint8_t* mask = hasMask ? dib + maskOffset + uint64_t(height - 1 - y) * maskStride : nullptr;
        uint8_t* target = imageRow(result, y);
        for (int x = 0; x < width; ++x) {
            uint32_t colour = 0;
            bool transparent = !useAlpha && ((mask[x >> 3] >> (7 - (x & 7))) & 1);
            switch (bitCount) {
            case 1: colour = palette[(source[x >> 3] >> (7 - (x & 7))) & 1]; break;
            case 4: colour = palette[(source[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 8: colour = palette[source[x]]; break;
            case 16: {
                uint32_t v = readU16(source + size_t(x) * 2);
                colour = makeColour(channelByMask(v, 10, 5), channelByMask(v, 5, 5), channelByMask(v, 0, 5));
                break;
            }
            default: {
                const uint8_t* p = source + size_t(x) * (bitCount / 8);
                colour = makeColour(p[2], p[1], p[0]);
                if (useAlpha) transparent = p[3] == 0;
            }
            }
            putDisplayColour(target, x, transparent ? 0 : colour);
        }
    }
    image = std::move(result);
    return true;
}

bool readPngEntry(const IconEntry& entry, RasterImage& image) {
    RasterImage decoded;
    if (!readPngImage(entry.data, entry.size, decoded)) return false;
    if (!imageSizeAllowed(decoded.width, decoded.height, 32)) return false;
    bool alpha = decoded.bitsPerPixel == 32 && decoded.alphaMask != 0;
    RasterImage result = makeDisplayImage(decoded.width, decoded.height);
    std::vector<uint32_t> colours(size_t(decoded.width));
    for (int y = 0; y < decoded.height; ++y) {
        readRowColours(decoded, 0, y, decoded.width, colours.data());
        const uint8_t* source = imageRow(decoded, y);
        uint8_t* target = imageRow(result, y);
        for (int x = 0; x < decoded.width; ++x) {
            bool transparent = false;
            if (alpha) {
                const uint8_t* p = source + size_t(x) * 4;
                uint32_t pixel = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
                transparent = (pixel & decoded.alphaMask) == 0;
            }
            putDisplayColour(target, x, transparent ? 0 : colours[size_t(x)]);
        }
    }
    image = std::move(result);
    return true;
}
}  // namespace

bool readIconImage(const uint8_t* data, size_t size, RasterImage& image) {
    if (!data || size < DirectoryHeaderBytes) return false;
    uint16_t reserved = readU16(data), type = readU16(data + 2), count = readU16(data + 4);
    if (reserved != 0 || (type != 1 && type != 2) || count == 0) return false;
    uint64_t directoryEnd = DirectoryHeaderBytes + uint64_t(count) * DirectoryEntryBytes;
    if (directoryEnd > size) return false;

    // Every entry must lie past the directory and inside the file; a random file rarely passes.
    std::vector<IconEntry> entries;
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = data + DirectoryHeaderBytes + size_t(i) * DirectoryEntryBytes;
        uint64_t bytes = readU32(record + 8), offset = readU32(record + 12);
        if (offset < directoryEnd || bytes == 0 || offset + bytes > size) return false;
        IconEntry entry;
        entry.data = data + offset;
        entry.size = size_t(bytes);
        if (describeEntry(entry)) entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const IconEntry& a, const IconEntry& b) {
        int64_t areaA = a.width * a.height, areaB = b.width * b.height;
        return areaA != areaB ? areaA > areaB : a.bitCount > b.bitCount;
    });
    for (const IconEntry& entry : entries)
        if (entry.png ? readPngEntry(entry, image) : readDibEntry(entry, image)) return true;
    return false;
}
