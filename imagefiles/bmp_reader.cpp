// BMP reading: file header, then a core (12), OS/2 2.x (16, 64) or Windows (40, 52, 56, 108, 124)
// info header. Uncompressed 1, 2, 4, 8, 16, 24 and 32 bits, bit-field masks, RLE8 and RLE4.
// Every field is checked, in 64-bit arithmetic, before any pixel buffer is made.
#include <cstring>
#include <vector>

#include "decoders.h"

namespace sigbar {

namespace {
// The info header starts right after these bytes, with its own length as the first field.
constexpr size_t FileHeaderBytes = 14;

constexpr uint32_t CompressionNone = 0;
constexpr uint32_t CompressionRle8 = 1;
constexpr uint32_t CompressionRle4 = 2;
constexpr uint32_t CompressionBitFields = 3;
constexpr uint32_t CompressionAlphaBitFields = 6;


// What parseBmpLayout learns from the headers and the decoders rely on. It is complete only when
// parsing reports no fault; an early return leaves it partly filled. Offsets count from the start
// of the file.
struct BmpLayout {
    int width = 0;
    int height = 0;  // always positive; topDown tells the row order
    bool topDown = false;
    int bitCount = 0;
    // Core and 16-byte headers have no such field here, so they keep this default.
    uint32_t compression = CompressionNone;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint64_t pixelOffset = 0;
    uint64_t paletteOffset = 0;
    int paletteEntryBytes = 4;
    int paletteEntries = 0;  // entries usable for lookup, at most 1 << bitCount
    // Bytes from one uncompressed row to the next, padding included; run-length data has no fixed
    // row length and does not use it.
    uint64_t fileStride = 0;
};

// Shifts the mask down to bit 0, where an unbroken run of ones is one less than a power of two and
// shares no bit with its successor. 0x7C00 becomes 0x1F, and 0x1F & 0x20 is 0; a mask of 5 gives 5
// & 6 = 4 and fails. Zero returns first because __builtin_ctz is undefined for it.
bool isContiguous(uint32_t mask) {
    if (mask == 0) return true;
    uint32_t bits = mask >> __builtin_ctz(mask);
    return (bits & (bits + 1)) == 0;
}

// Masks that the image store can read: contiguous, disjoint, inside the pixel, some colour.
bool masksUsable(const BmpLayout& layout) {
    uint32_t masks[4] = {layout.redMask, layout.greenMask, layout.blueMask, layout.alphaMask};
    uint32_t seen = 0;
    for (uint32_t mask : masks) {
        // seen gathers the bits of the masks before this one, so a shared bit shows as an overlap.
        if (!isContiguous(mask) || (seen & mask) != 0) return false;
        seen |= mask;
    }
    if (layout.bitCount == 16 && seen > 0xFFFF) return false;
    // One colour mask may be zero, but an alpha mask alone is not enough.
    return (layout.redMask | layout.greenMask | layout.blueMask) != 0;
}

bool bitCountKnown(int bitCount, bool coreHeader) {
    switch (bitCount) {
    case 1: case 2: case 4: case 8: case 24: return true;
    case 16: case 32: return !coreHeader;
    default: return false;
    }
}

// Needs bitCount and topDown to be set already. Run-length data must be bottom-up, because
// decodeRunLengths counts its rows from the bottom.
bool compressionFits(const BmpLayout& layout) {
    switch (layout.compression) {
    case CompressionNone: return true;
    case CompressionRle8: return layout.bitCount == 8 && !layout.topDown;
    case CompressionRle4: return layout.bitCount == 4 && !layout.topDown;
    case CompressionBitFields:
    case CompressionAlphaBitFields: return layout.bitCount == 16 || layout.bitCount == 32;
    default: return false;
    }
}

// Compressions that are BMPs of a kind not read here, named for the user.
const char* unreadKind(uint32_t compression, bool os2Header, int bitCount) {
    // The same number means different things in the two families: 4 is RLE24 here and an embedded
    // JPEG in a Windows header.
    if (os2Header) {
        if (compression == 3) return "Huffman BMP";
        if (compression == 4) return "RLE24 BMP";
    } else {
        if (compression == 4) return "BMP with embedded JPEG";
        if (compression == 5) return "BMP with embedded PNG";
        if (compression >= 11 && compression <= 13) return "CMYK BMP";
    }
    if (bitCount == 64) return "64-bit BMP";
    return nullptr;
}

ReadOutcome parseBmpLayout(const uint8_t* data, size_t size, const PictureLimits& limits, BmpLayout& layout) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return readFault(PictureFault::NotAPicture);
    const ReadOutcome damagedHeader = readFault(PictureFault::Damaged, "header");
    if (size < FileHeaderBytes + 4) return damagedHeader;
    const uint8_t* info = data + FileHeaderBytes;
    uint32_t headerBytes = readU32(info);
    bool coreHeader = headerBytes == 12;
    bool os2Header = headerBytes == 16 || headerBytes == 64;
    if (!coreHeader && !os2Header && headerBytes != 40 && headerBytes != 52 && headerBytes != 56 &&
        headerBytes != 108 && headerBytes != 124)
        return damagedHeader;
    if (size < FileHeaderBytes + headerBytes) return damagedHeader;

    int64_t width, height;
    uint32_t planes, clrUsed = 0;
    if (coreHeader) {
        width = readU16(info + 4);
        height = readU16(info + 6);
        planes = readU16(info + 8);
        layout.bitCount = readU16(info + 10);
        layout.paletteEntryBytes = 3;
    } else {
        width = readS32(info + 4);
        height = readS32(info + 8);
        planes = readU16(info + 12);
        layout.bitCount = readU16(info + 14);
        if (headerBytes >= 40) {
            layout.compression = readU32(info + 16);
            clrUsed = readU32(info + 32);
        }
    }
    // OS/2 2.x numbers Huffman and RLE24 where Windows has bit fields: neither is read.
    if (const char* kind = unreadKind(layout.compression, os2Header, layout.bitCount))
        return readFault(PictureFault::NotAPicture, kind);
    if (os2Header && layout.compression > CompressionRle4) return damagedHeader;
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return damagedHeader;
    layout.width = int(width);
    layout.topDown = height < 0;
    layout.height = int(height < 0 ? -height : height);
    if (!bitCountKnown(layout.bitCount, coreHeader) || !compressionFits(layout)) return damagedHeader;

    uint64_t afterHeader = FileHeaderBytes + uint64_t(headerBytes);
    uint64_t paletteOffset = afterHeader;
    bool bitFields = layout.compression == CompressionBitFields || layout.compression == CompressionAlphaBitFields;
    if (bitFields) {
        // A 40-byte header is followed by the masks; longer headers hold them.
        int maskCount = headerBytes >= 56 ? 4 : 3;
        const uint8_t* masks = info + 40;
        if (headerBytes == 40) {
            maskCount = layout.compression == CompressionAlphaBitFields ? 4 : 3;
            if (uint64_t(size) < afterHeader + 4u * maskCount) return damagedHeader;
            paletteOffset += 4u * maskCount;
        }
        layout.redMask = readU32(masks);
        layout.greenMask = readU32(masks + 4);
        layout.blueMask = readU32(masks + 8);
        layout.alphaMask = maskCount == 4 ? readU32(masks + 12) : 0;
    } else if (layout.bitCount == 16) {
        layout.redMask = 0x7C00, layout.greenMask = 0x3E0, layout.blueMask = 0x1F;
    } else if (layout.bitCount >= 24) {
        layout.redMask = 0xFF0000, layout.greenMask = 0xFF00, layout.blueMask = 0xFF;
    }
    if (bitFields && !masksUsable(layout)) return readFault(PictureFault::Damaged, "colour masks");

    layout.pixelOffset = readU32(data + 10);
    if (layout.pixelOffset < paletteOffset) return damagedHeader;
    if (layout.pixelOffset >= size) return readFault(PictureFault::Damaged, "no image data");

    if (layout.bitCount <= 8) {
        uint64_t fullPalette = uint64_t(1) << layout.bitCount;
        uint64_t declared = clrUsed != 0 ? clrUsed : fullPalette;
        // A declared palette must be in the file; lookups use what lies before the pixels.
        if (paletteOffset + declared * layout.paletteEntryBytes > size)
            return readFault(PictureFault::Damaged, "palette");
        uint64_t beforePixels = (layout.pixelOffset - paletteOffset) / layout.paletteEntryBytes;
        uint64_t usable = declared < fullPalette ? declared : fullPalette;
        layout.paletteEntries = int(usable < beforePixels ? usable : beforePixels);
    }
    layout.paletteOffset = paletteOffset;

    int storedBits = layout.bitCount <= 8 ? 32 : layout.bitCount;
    const uint64_t imageBytes = paddedImageBytes(uint64_t(width), uint64_t(layout.height), storedBits);
    ReadOutcome sized = judgePictureSize(width, layout.height, imageBytes, limits);
    if (sized.fault != PictureFault::None) return sized;
    layout.fileStride = (uint64_t(layout.width) * uint64_t(layout.bitCount) + 31) / 32 * 4;
    if (layout.compression == CompressionRle8 || layout.compression == CompressionRle4) return sized;
    // Uncompressed: every row must be in the file.
    uint64_t rowsInFile = (size - layout.pixelOffset) / layout.fileStride;
    if (rowsInFile < uint64_t(layout.height))
        return readFault(PictureFault::Damaged, rowsEndDetail(int64_t(rowsInFile), layout.height));
    return sized;
}

// The colour of each palette index; indices past the palette stay black.
void buildPalette(const uint8_t* data, const BmpLayout& layout, uint32_t (&palette)[256]) {
    // Clearing all 256 entries gives any byte used as an index a defined colour, whatever the
    // palette's length.
    std::memset(palette, 0, sizeof palette);
    const uint8_t* entry = data + layout.paletteOffset;
    for (int i = 0; i < layout.paletteEntries; ++i, entry += layout.paletteEntryBytes)
        palette[i] = makeColour(entry[2], entry[1], entry[0]);
}

// The leftmost pixel sits in the highest bits of its byte. At 2 bits, x = 5 reads byte 1 and
// shifts by 6 - 2 * 1 = 4, which picks the second pair of bits from the top.
unsigned paletteIndexAt(const uint8_t* row, int x, int bitCount) {
    switch (bitCount) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 2: return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
    }
}

void convertIndexedRows(const uint8_t* data, const BmpLayout& layout, const uint32_t (&palette)[256],
                        RasterImage& image) {
    for (int y = 0; y < layout.height; ++y) {
        const uint8_t* source = data + layout.pixelOffset + uint64_t(y) * layout.fileStride;
        // The first row in a bottom-up file is the lowest of the picture: at height 3, y = 0 goes
        // to row 2.
        int imageY = layout.topDown ? y : layout.height - 1 - y;
        uint8_t* target = imageRow(image, imageY);
        for (int x = 0; x < layout.width; ++x)
            putDisplayColour(target, x, palette[paletteIndexAt(source, x, layout.bitCount)]);
    }
}

// RLE8 / RLE4 into a black display image. Pixels the stream skips or never reaches stay black; runs
// are cut at the row's end and the stream stops at the top row, so work is bounded by the output and
// the stream's length. Returns the rows passed when the data ran out first, else the height.
int decodeRunLengths(const uint8_t* data, size_t size, const BmpLayout& layout, const uint32_t (&palette)[256],
                      RasterImage& image) {
    bool fourBits = layout.compression == CompressionRle4;
    const int width = layout.width;
    int x = 0, y = 0;  // y counts rows from the bottom
    uint8_t* row = imageRow(image, layout.height - 1);
    // Clamps the position to the picture's edges. At x == width the rest of the row is dropped
    // until the next move; at y == height the row pointer stays as it was, and the main loop ends
    // before using it. The 64-bit arguments keep a jump from overflowing int.
    auto moveTo = [&](int64_t newX, int64_t newY) {
        x = int(newX < width ? newX : width);
        y = int(newY < layout.height ? newY : layout.height);
        if (y < layout.height) row = imageRow(image, layout.height - 1 - y);
    };
    size_t pos = size_t(layout.pixelOffset);
    while (pos + 2 <= size && y < layout.height) {
        unsigned count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < width; ++i, ++x) {
                // In RLE4 the two halves of the value take turns, counted from the start of the
                // run: a count of 5 with 0x12 gives 1, 2, 1, 2, 1.
                unsigned index = fourBits ? ((i & 1) ? value & 15 : value >> 4) : value;
                putDisplayColour(row, x, palette[index]);
            }
            continue;
        }
        if (value == 0) {
            moveTo(0, int64_t(y) + 1);
        } else if (value == 1) {
            // The end marker makes the picture complete even when rows are left over; they stay
            // black and are no fault.
            return layout.height;
        } else if (value == 2) {
            if (pos + 2 > size) return y;
            // The two bytes move right and up, so y cannot go back to an earlier row.
            moveTo(int64_t(x) + data[pos], int64_t(y) + data[pos + 1]);
            pos += 2;
        } else {
            // A literal run is padded to an even length: five RLE4 pixels take three bytes, and
            // the position moves on by four.
            size_t bytes = fourBits ? (value + 1) / 2 : value;
            size_t available = size - pos;
            for (unsigned i = 0; i < value && x < width; ++i, ++x) {
                size_t at = fourBits ? i / 2 : i;
                // Tests only the bytes of pixels that are drawn. The position may then pass the
                // end of the data, which the loop's condition catches.
                if (at >= available) return y;
                unsigned byte = data[pos + at];
                unsigned index = fourBits ? ((i & 1) ? byte & 15 : byte >> 4) : byte;
                putDisplayColour(row, x, palette[index]);
            }
            pos += bytes + (bytes & 1);
        }
    }
    return y;
}
// Reuses one row of alpha values and stops at the first that is not zero, so just a picture with
// no alpha at all is read to its end.
bool anyAlpha(const RasterImage& image) {
    std::vector<uint8_t> alpha(size_t(image.width));
    for (int y = 0; y < image.height; ++y) {
        readRowAlpha(image, 0, y, image.width, alpha.data());
        for (uint8_t a : alpha)
            if (a != 0) return true;
    }
    return false;
}
}  // namespace

ReadOutcome readBmpImage(const uint8_t* data, size_t size, RasterImage& image, const PictureLimits& limits) {
    BmpLayout layout;
    if (!data) return readFault(PictureFault::NotAPicture);
    ReadOutcome outcome = parseBmpLayout(data, size, limits, layout);
    if (outcome.fault != PictureFault::None) return outcome;

    if (layout.bitCount > 8) {
        RasterImage result;
        result.width = layout.width;
        result.height = layout.height;
        result.bitsPerPixel = layout.bitCount;
        result.stride = int(layout.fileStride);
        result.bottomUp = !layout.topDown;
        result.redMask = layout.redMask;
        result.greenMask = layout.greenMask;
        result.blueMask = layout.blueMask;
        result.alphaMask = layout.alphaMask;
        const uint8_t* first = data + layout.pixelOffset;
        result.pixels.assign(first, first + layout.fileStride * uint64_t(layout.height));
        // An alpha mask over nothing but zeros is a mask nobody filled in: such a picture is opaque.
        if (result.alphaMask != 0 && !anyAlpha(result)) result.alphaMask = 0;
        image = std::move(result);
        return outcome;
    }

    uint32_t palette[256];
    buildPalette(data, layout, palette);
    RasterImage result = makeDisplayImage(layout.width, layout.height);
    if (layout.compression == CompressionNone) {
        convertIndexedRows(data, layout, palette, result);
    } else {
        int rowsDecoded = decodeRunLengths(data, size, layout, palette, result);
        if (rowsDecoded < layout.height) {
            outcome.fault = PictureFault::Damaged;
            outcome.detail = rowsEndDetail(rowsDecoded, layout.height);
        }
    }
    image = std::move(result);
    return outcome;
}

}  // namespace sigbar
