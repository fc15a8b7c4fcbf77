// Windows icon (and cursor) files: the largest image at most the limits' icon height high, else the
// smallest, more colours winning a tie, within the limits, converted to the display format with its
// transparent pixels black, the key colour that the icon blit leaves out. The entry is chosen by the directory and the entries' own headers (a PNG entry's
// IHDR, a DIB entry's info header), so a directory of 65535 entries costs milliseconds and only the
// chosen entry is decoded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders.h"

namespace sigbar {

namespace {
constexpr size_t DirectoryHeaderBytes = 6;
constexpr size_t DirectoryEntryBytes = 16;
// An entry whose header is sound can still fail when decoded (a 32-bit image with neither alpha nor
// mask): the next best are tried, but only this many entries are ever decoded.
constexpr int MaxEntriesDecoded = 3;

struct IconEntry {
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool png = false;
    int64_t width = 0, height = 0;  // from the entry's own header: the directory's bytes are often wrong
    int bitCount = 0;
    uint64_t cost = 0;
};

// Where a DIB entry's parts lie: 40-byte header or longer, uncompressed, colour rows then the 1-bit
// AND mask, both bottom-up, the header's height covering both.
struct DibLayout {
    uint32_t headerBytes = 0;
    uint64_t paletteEntries = 0;
    uint64_t colourOffset = 0, colourStride = 0;
    uint64_t maskOffset = 0, maskStride = 0;
    bool hasMask = false;
};

ReadOutcome judgePngEntry(IconEntry& entry, const PictureLimits& limits) {
    PngHeader header;
    if (!readPngHeader(entry.data, entry.size, header)) return readFault(PictureFault::Damaged, "header");
    entry.png = true;
    entry.width = header.width;
    entry.height = header.height;
    entry.bitCount = 32;
    entry.cost = header.decodeCost(PngPixels::FourBytes);
    return judgePictureSize(entry.width, entry.height, entry.cost, limits);
}

// Checks everything decoding relies on except the alpha channel, which needs the pixels.
ReadOutcome judgeDibEntry(IconEntry& entry, const PictureLimits& limits, DibLayout& layout) {
    const ReadOutcome damagedHeader = readFault(PictureFault::Damaged, "header");
    const uint8_t* dib = entry.data;
    if (entry.size < 40) return damagedHeader;
    layout.headerBytes = readU32(dib);
    if (layout.headerBytes < 40 || layout.headerBytes > entry.size) return damagedHeader;
    int32_t width = readS32(dib + 4);
    int32_t storedHeight = readS32(dib + 8);
    uint16_t planes = readU16(dib + 12);
    int bitCount = readU16(dib + 14);
    uint32_t compression = readU32(dib + 16);
    uint32_t clrUsed = readU32(dib + 32);
    if (planes > 1 || width <= 0 || storedHeight / 2 <= 0) return damagedHeader;
    if (compression != 0) return readFault(PictureFault::NotAPicture, "compressed icon image");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return damagedHeader;
    entry.width = width;
    entry.height = storedHeight / 2;  // colour image and mask stacked
    entry.bitCount = bitCount;
    entry.cost = paddedImageBytes(uint64_t(entry.width), uint64_t(entry.height), 32);
    ReadOutcome sized = judgePictureSize(entry.width, entry.height, entry.cost, limits);
    if (sized.fault != PictureFault::None) return sized;

    // The colour table holds clrUsed entries when given, even ahead of direct-colour bits.
    layout.paletteEntries = clrUsed != 0 ? clrUsed : bitCount <= 8 ? 1u << bitCount : 0;
    layout.colourOffset = layout.headerBytes + layout.paletteEntries * 4;
    if (layout.colourOffset > entry.size) return readFault(PictureFault::Damaged, "palette");
    layout.colourStride = (uint64_t(entry.width) * bitCount + 31) / 32 * 4;
    uint64_t rowsInEntry = (entry.size - layout.colourOffset) / layout.colourStride;
    if (rowsInEntry < uint64_t(entry.height))
        return readFault(PictureFault::Damaged, rowsEndDetail(int64_t(rowsInEntry), entry.height));
    layout.maskOffset = layout.colourOffset + layout.colourStride * uint64_t(entry.height);
    layout.maskStride = (uint64_t(entry.width) + 31) / 32 * 4;
    layout.hasMask = layout.maskOffset + layout.maskStride * uint64_t(entry.height) <= entry.size;
    // Only an icon with an alpha channel may leave the mask out.
    if (!layout.hasMask && bitCount != 32) return readFault(PictureFault::Damaged, "mask");
    return sized;
}

uint32_t channelByMask(uint32_t value, int shift, int bits) {
    uint32_t v = (value >> shift) & ((1u << bits) - 1);
    return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

ReadOutcome decodeDibEntry(const IconEntry& entry, const DibLayout& layout, RasterImage& image) {
    const uint8_t* dib = entry.data;
    const int width = int(entry.width), height = int(entry.height), bitCount = entry.bitCount;
    uint32_t palette[256] = {};
    uint64_t usable = bitCount <= 8 ? std::min<uint64_t>(layout.paletteEntries, 256) : 0;
    for (uint64_t i = 0; i < usable; ++i) {
        const uint8_t* p = dib + layout.headerBytes + i * 4;
        palette[i] = makeColour(p[2], p[1], p[0]);
    }
    const uint8_t* colours = dib + layout.colourOffset;
    // 32-bit icons without any alpha are the older kind that relies on the mask.
    bool useAlpha = false;
    if (bitCount == 32)
        for (uint64_t y = 0; y < uint64_t(height) && !useAlpha; ++y)
            for (int x = 0; x < width && !useAlpha; ++x)
                useAlpha = colours[y * layout.colourStride + size_t(x) * 4 + 3] != 0;
    ReadOutcome outcome{PictureFault::None, std::string(), entry.cost};
    if (!useAlpha && !layout.hasMask) {
        outcome.fault = PictureFault::Damaged;
        outcome.detail = "mask";
        return outcome;
    }

    // With alpha, the alpha decides how each pixel is drawn: the colours stay as they are.
    RasterImage result = makeDisplayImage(width, height);
    if (useAlpha) result.alphaMask = 0xFF000000;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = colours + uint64_t(height - 1 - y) * layout.colourStride;
        const uint8_t* mask =
            layout.hasMask ? dib + layout.maskOffset + uint64_t(height - 1 - y) * layout.maskStride : nullptr;
        uint8_t* target = imageRow(result, y);
        for (int x = 0; x < width; ++x) {
            uint32_t colour = 0;
            uint8_t alpha = 255;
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
                if (useAlpha) alpha = p[3];
            }
            }
            putDisplayColour(target, x, transparent ? 0 : colour);
            if (useAlpha) target[size_t(x) * 4 + 3] = alpha;
        }
    }
    image = std::move(result);
    return outcome;
}

// Decoded straight into four bytes a pixel: the display format, with its alpha where it has one.
ReadOutcome decodePngEntry(const IconEntry& entry, const PictureLimits& limits, RasterImage& image) {
    RasterImage decoded;
    ReadOutcome outcome = readPngImage(entry.data, entry.size, decoded, limits, PngPixels::FourBytes);
    if (!decoded.pixels.empty()) image = std::move(decoded);
    return outcome;
}

ReadOutcome judgeEntry(IconEntry& entry, const PictureLimits& limits, DibLayout& layout) {
    static constexpr uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (entry.size >= 8 && std::memcmp(entry.data, pngSignature, 8) == 0) return judgePngEntry(entry, limits);
    return judgeDibEntry(entry, limits, layout);
}

ReadOutcome decodeEntry(IconEntry entry, const PictureLimits& limits, RasterImage& image) {
    DibLayout layout;
    ReadOutcome judged = judgeEntry(entry, limits, layout);
    if (judged.fault != PictureFault::None) return judged;
    return entry.png ? decodePngEntry(entry, limits, image) : decodeDibEntry(entry, layout, image);
}

// Images up to the limits' icon height come first, the largest of them first; then the taller ones,
// the smallest first, as it loses least when cut off.
bool ranksAbove(const IconEntry& a, const IconEntry& b, int64_t fittingHeight) {
    const bool fitsA = a.height <= fittingHeight, fitsB = b.height <= fittingHeight;
    if (fitsA != fitsB) return fitsA;
    int64_t areaA = a.width * a.height, areaB = b.width * b.height;
    if (areaA != areaB) return fitsA ? areaA > areaB : areaA < areaB;
    return a.bitCount > b.bitCount;
}
}  // namespace

// Every entry must lie past the directory and inside the file; a random file rarely passes.
bool acceptsIcon(const uint8_t* data, size_t size) {
    if (!data || size < DirectoryHeaderBytes) return false;
    uint16_t reserved = readU16(data), type = readU16(data + 2), count = readU16(data + 4);
    if (reserved != 0 || (type != 1 && type != 2) || count == 0) return false;
    uint64_t directoryEnd = DirectoryHeaderBytes + uint64_t(count) * DirectoryEntryBytes;
    if (directoryEnd > size) return false;
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = data + DirectoryHeaderBytes + size_t(i) * DirectoryEntryBytes;
        uint64_t bytes = readU32(record + 8), offset = readU32(record + 12);
        if (offset < directoryEnd || bytes == 0 || offset + bytes > size) return false;
    }
    return true;
}

ReadOutcome readIconImage(const uint8_t* data, size_t size, RasterImage& image, const PictureLimits& limits) {
    if (!acceptsIcon(data, size)) return readFault(PictureFault::NotAPicture);
    const int count = readU16(data + 4);
    // The entries worth decoding; when there is none, why the best ranked one cannot be read.
    std::vector<IconEntry> candidates;
    IconEntry refused;
    ReadOutcome refusal;
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = data + DirectoryHeaderBytes + size_t(i) * DirectoryEntryBytes;
        IconEntry entry;
        entry.data = data + readU32(record + 12);
        entry.size = readU32(record + 8);
        DibLayout layout;
        ReadOutcome judged = judgeEntry(entry, limits, layout);
        if (judged.fault == PictureFault::None) {
            candidates.push_back(entry);
        } else if (refusal.fault == PictureFault::None || ranksAbove(entry, refused, limits.iconHeight)) {
            refused = entry;
            refusal = judged;
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const IconEntry& a, const IconEntry& b) { return ranksAbove(a, b, limits.iconHeight); });

    uint64_t spent = 0;
    ReadOutcome outcome = refusal;
    for (size_t i = 0; i < candidates.size() && i < size_t(MaxEntriesDecoded); ++i) {
        RasterImage decoded;
        outcome = decodeEntry(candidates[i], withBudgetLeft(limits, limits.budgetLeft - spent), decoded);
        spent += outcome.cost;
        if (!decoded.pixels.empty()) {
            image = std::move(decoded);
            break;
        }
    }
    outcome.cost = spent;
    return outcome;
}

}  // namespace sigbar
