// BMP reading from fixtures built here as bytes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "banner/pictures.h"
#include "image_fixtures.h"
#include "imagefiles/decoders.h"

using namespace sigbar;

namespace {
using Bytes = std::vector<uint8_t>;

using fixtures::putU16;
using fixtures::putU32;

// Describes a file to build. Nothing here is checked for consistency, so a test can ask for a
// header that contradicts its pixels. The defaults give an uncompressed 8-bit file with a 40-byte
// header.
struct BmpFixture {
    uint32_t headerBytes = 40;
    int32_t width = 0, height = 0;  // negative height: top-down rows
    uint16_t planes = 1, bitCount = 8;
    uint32_t compression = 0, clrUsed = 0;
    std::vector<uint32_t> masks;      // after a 40-byte header, else inside the header
    std::vector<uint32_t> palette;    // 0x00RRGGBB
    Bytes pixels;                     // rows exactly as stored
};

// Lays the file out as a 14-byte file header, the info header, the masks if they go behind it, the
// palette and then the pixels. With a 40-byte header, four palette entries and 16 pixel bytes, the
// pixels start at 14 + 40 + 16 = 70 and the file is 86 bytes long.
Bytes buildBmp(const BmpFixture& f) {
    bool core = f.headerBytes == 12;
    // Longer headers have room for the masks, so there they add nothing to the size. Both kinds
    // are written at offset 54, which is right behind a 40-byte header and also where a longer
    // header keeps them.
    size_t masksAfter = f.headerBytes == 40 ? f.masks.size() * 4 : 0;
    // A 12-byte header goes with palette entries of three bytes, the others with four, the last of
    // which stays zero.
    size_t entryBytes = core ? 3 : 4;
    size_t pixelOffset = 14 + f.headerBytes + masksAfter + f.palette.size() * entryBytes;
    // Starting from zeros leaves the reserved words, the resolution and whatever else is not set
    // below at zero.
    Bytes b(pixelOffset, 0);
    b[0] = 'B', b[1] = 'M';
    putU32(b, 2, uint32_t(pixelOffset + f.pixels.size()));
    putU32(b, 10, uint32_t(pixelOffset));
    putU32(b, 14, f.headerBytes);
    if (core) {
        // Width and height are 16-bit fields in this header. It has no place for compression,
        // masks or clrUsed, so those fixture fields are dropped.
        putU16(b, 18, uint32_t(f.width));
        putU16(b, 20, uint32_t(f.height));
        putU16(b, 22, f.planes);
        putU16(b, 24, f.bitCount);
    } else {
        // The casts keep the two's complement bits, so a height of -2 is stored as 0xFFFFFFFE and
        // reads back as negative.
        putU32(b, 18, uint32_t(f.width));
        putU32(b, 22, uint32_t(f.height));
        putU16(b, 26, f.planes);
        putU16(b, 28, f.bitCount);
        putU32(b, 30, f.compression);
        putU32(b, 34, uint32_t(f.pixels.size()));
        putU32(b, 46, f.clrUsed);
        for (size_t i = 0; i < f.masks.size(); ++i) putU32(b, 54 + 4 * i, f.masks[i]);
    }
    size_t at = 14 + f.headerBytes + masksAfter;
    for (uint32_t colour : f.palette) {
        // Entries are stored blue, green, red, which is 0x00RRGGBB from its lowest byte up:
        // 0x102030 becomes 30 20 10.
        b[at] = uint8_t(colour), b[at + 1] = uint8_t(colour >> 8), b[at + 2] = uint8_t(colour >> 16);
        at += entryBytes;
    }
    // The buffer is exactly pixelOffset bytes long here, so appending puts the pixels where the
    // header says they are.
    b.insert(b.end(), f.pixels.begin(), f.pixels.end());
    return b;
}

// Packs values of bitCount bits (pixels top row first) into rows padded to 4 bytes, stored
// bottom-up unless topDown.
Bytes packRows(const std::vector<uint32_t>& values, int width, int height, int bitCount, bool topDown) {
    // Rounds a row's bits up to whole 32-bit words: three 1-bit pixels take (3 + 31) / 32 * 4 = 4
    // bytes, three 24-bit ones (72 + 31) / 32 * 4 = 12.
    size_t stride = (size_t(width) * bitCount + 31) / 32 * 4;
    Bytes rows(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        // The values begin with the top row, so of two bottom-up rows, y = 0 goes to the second
        // stored one.
        uint8_t* row = rows.data() + stride * size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            uint32_t v = values[size_t(y) * width + x];
            if (bitCount < 8) {
                int bitPos = x * bitCount;
                // The leftmost pixel takes the highest bits. At 2 bits, x = 2 gives bitPos 4 and a
                // shift of 8 - 2 - 4 = 2. The OR relies on rows that start as zeros and on values
                // that fit in bitCount bits.
                row[bitPos / 8] |= uint8_t(v << (8 - bitCount - bitPos % 8));
            } else {
                // Lowest byte first, so a 24-bit 0xFF0000 is stored as 00 00 FF: blue, green, red.
                for (int i = 0; i < bitCount / 8; ++i) row[size_t(x) * (bitCount / 8) + i] = uint8_t(v >> (8 * i));
            }
        }
    }
    return rows;
}

// 0x00RRGGBB as written in palettes, to the store's 0x00BBGGRR.
uint32_t colourOf(uint32_t rgb) { return makeColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Reads through readPixelColour, so the same expected list serves top-down and bottom-up images of
// different depths. The loops follow the image's own size, so expectedRgb needs at least width *
// height entries, top row first.
void expectColours(const RasterImage& image, const std::vector<uint32_t>& expectedRgb) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            EXPECT_EQ(readPixelColour(image, x, y), colourOf(expectedRgb[size_t(y) * image.width + x]))
                << "pixel " << x << "," << y;
}

// These fill a 2-bit palette exactly. At 4 or 8 bits, an index of 4 or more lies past the end.
const std::vector<uint32_t> fourColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// The indices and the expected colours match position by position; packRows turns the indices into
// file order.
struct IndexedCase {
    const char* name;
    uint32_t headerBytes;
    uint16_t bitCount;
    bool topDown;
    std::vector<uint32_t> palette;
    std::vector<uint32_t> indices;  // 3 x 2, top row first
    std::vector<uint32_t> expected;
};

// In the case with an index past the palette, 4 is the first index without an entry and 200 is far
// beyond; both must read as black instead of making the file unreadable. A width of 3 leaves
// padding in the stored rows, which must not show up as pixels.
const IndexedCase indexedCases[] = {
    {"1-bit", 40, 1, false, {0x102030, 0xF0E0D0}, {0, 1, 1, 1, 0, 0},
     {0x102030, 0xF0E0D0, 0xF0E0D0, 0xF0E0D0, 0x102030, 0x102030}},
    {"2-bit", 40, 2, false, fourColours, {0, 1, 2, 3, 2, 1},
     {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x0000FF, 0x00FF00}},
    {"4-bit", 40, 4, false, fourColours, {3, 2, 1, 0, 1, 2},
     {0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FF00, 0x0000FF}},
    {"8-bit index past palette black", 40, 8, false, fourColours, {0, 3, 200, 1, 4, 2},
     {0xFF0000, 0xFFFFFF, 0x000000, 0x00FF00, 0x000000, 0x0000FF}},
    {"8-bit top-down", 40, 8, true, fourColours, {0, 1, 2, 3, 0, 1},
     {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFF0000, 0x00FF00}},
    {"8-bit core header", 12, 8, false, fourColours, {2, 2, 0, 1, 3, 3},
     {0x0000FF, 0x0000FF, 0xFF0000, 0x00FF00, 0xFFFFFF, 0xFFFFFF}},
    {"8-bit V5 header", 124, 8, false, fourColours, {1, 0, 3, 3, 0, 1},
     {0x00FF00, 0xFF0000, 0xFFFFFF, 0xFFFFFF, 0xFF0000, 0x00FF00}},
};
}  // namespace

TEST(BmpRead, IndexedFilesConvertToDisplayFormatThroughPalette) {
    for (const IndexedCase& c : indexedCases) {
        SCOPED_TRACE(c.name);
        BmpFixture f;
        f.headerBytes = c.headerBytes;
        f.width = 3;
        f.height = c.topDown ? -2 : 2;
        f.bitCount = c.bitCount;
        f.palette = c.palette;
        f.clrUsed = c.headerBytes == 12 ? 0 : uint32_t(c.palette.size());
        f.pixels = packRows(c.indices, 3, 2, c.bitCount, c.topDown);
        if (c.headerBytes == 12) f.palette.resize(size_t(1) << c.bitCount, 0);  // core palettes are full
        Bytes file = buildBmp(f);
        RasterImage image;
        ASSERT_EQ(readBmpImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
        EXPECT_TRUE(isDisplayFormat(image));
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.stride, 12);
        EXPECT_FALSE(image.bottomUp);
        expectColours(image, c.expected);
    }
}

namespace {
// Keeps the masks written to the file apart from those the image should report, because they
// differ when the file gives none or when its alpha mask is dropped.
struct DirectCase {
    const char* name;
    uint32_t headerBytes;
    uint16_t bitCount;
    uint32_t compression;
    std::vector<uint32_t> masks;  // as written in the file
    bool topDown;
    std::vector<uint32_t> pixels;  // 3 x 2, top row first, in the file's bit layout
    uint32_t expectRed, expectGreen, expectBlue, expectAlpha;
    std::vector<uint32_t> expected;
};

const std::vector<uint32_t> rgbWhiteBlack = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x808080};

// The greys show how short channels widen. In 5-5-5, 0x4210 has 16 of 31 in each channel, which
// becomes 0x84. In 5-6-5, 0x8410 has 16 of 31 in red and blue but 32 of 63 in green, so green
// becomes 0x82. In the cases with an alpha mask, the expected colours leave alpha out. Three masks
// exactly fill a 52-byte header: 54 + 12 = 14 + 52.
const DirectCase directCases[] = {
    {"16-bit default 5-5-5", 40, 16, 0, {}, false, {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x4210},
     0x7C00, 0x3E0, 0x1F, 0, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x848484}},
    {"16-bit 5-5-5 bit fields", 40, 16, 3, {0x7C00, 0x3E0, 0x1F}, false,
     {0x7C00, 0x03E0, 0x001F, 0x7FFF, 0x0000, 0x4210}, 0x7C00, 0x3E0, 0x1F, 0,
     {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x848484}},
    {"16-bit 5-6-5 bit fields", 40, 16, 3, {0xF800, 0x7E0, 0x1F}, false,
     {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0x8410}, 0xF800, 0x7E0, 0x1F, 0,
     {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000000, 0x848284}},
    {"24-bit bottom-up", 40, 24, 0, {}, false, rgbWhiteBlack, 0xFF0000, 0xFF00, 0xFF, 0, rgbWhiteBlack},
    {"24-bit top-down", 40, 24, 0, {}, true, rgbWhiteBlack, 0xFF0000, 0xFF00, 0xFF, 0, rgbWhiteBlack},
    {"32-bit", 40, 32, 0, {}, false, rgbWhiteBlack, 0xFF0000, 0xFF00, 0xFF, 0, rgbWhiteBlack},
    {"32-bit unused byte ignored", 40, 32, 0, {}, false,
     {0x12FF0000, 0x3400FF00, 0x560000FF, 0x78FFFFFF, 0x9A000000, 0xBC808080}, 0xFF0000, 0xFF00, 0xFF, 0,
     rgbWhiteBlack},
    {"32-bit V4 bit fields with alpha", 108, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false,
     {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0x00000000, 0x80808080}, 0xFF, 0xFF00, 0xFF0000,
     0xFF000000, rgbWhiteBlack},
    // An alpha mask over nothing but zeros is one nobody filled in: the picture is opaque.
    {"32-bit V4 bit fields with all alpha zero", 108, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, false,
     {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000, 0x808080}, 0xFF, 0xFF00, 0xFF0000, 0, rgbWhiteBlack},
    {"32-bit alpha bit fields after header", 40, 32, 6, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, true,
     {0xFF000000, 0x00FF0000, 0x0000FF00, 0xFFFFFFFF, 0x00000000, 0x80808080}, 0xFF000000, 0xFF0000, 0xFF00,
     0xFF, rgbWhiteBlack},
    {"32-bit 52-byte header", 52, 32, 3, {0xFF0000, 0xFF00, 0xFF}, false, rgbWhiteBlack, 0xFF0000, 0xFF00,
     0xFF, 0, rgbWhiteBlack},
};
}  // namespace

TEST(BmpRead, DirectColourFilesKeepTheirOwnLayout) {
    for (const DirectCase& c : directCases) {
        SCOPED_TRACE(c.name);
        BmpFixture f;
        f.headerBytes = c.headerBytes;
        f.width = 3;
        f.height = c.topDown ? -2 : 2;
        f.bitCount = c.bitCount;
        f.compression = c.compression;
        f.masks = c.masks;
        f.pixels = packRows(c.pixels, 3, 2, c.bitCount, c.topDown);
        Bytes file = buildBmp(f);
        RasterImage image;
        ASSERT_EQ(readBmpImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
        EXPECT_EQ(image.bitsPerPixel, c.bitCount);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.stride, int((3 * c.bitCount + 31) / 32 * 4));
        EXPECT_EQ(image.bottomUp, !c.topDown);
        EXPECT_EQ(image.pixels, f.pixels);
        EXPECT_EQ(image.redMask, c.expectRed);
        EXPECT_EQ(image.greenMask, c.expectGreen);
        EXPECT_EQ(image.blueMask, c.expectBlue);
        EXPECT_EQ(image.alphaMask, c.expectAlpha);
        expectColours(image, c.expected);
    }
}

namespace {
// The expected rows run top first although the stream fills the picture from the bottom.
struct RleCase {
    const char* name;
    uint16_t bitCount;
    uint32_t compression;
    Bytes stream;
    std::vector<uint32_t> expectedIndices;  // 4 x 3, top row first; 9 = left black
    PictureFault fault;                     // Damaged: the data ends before the end of the bitmap
    const char* detail;
};

// An absolute run is padded to an even number of bytes, hence the extra 0 after 2, 3, 0 in the
// first stream. Rows in the messages count from the bottom: the stream 4, 3 fills a whole row but
// has no end of line, so it still ends at row 1. In RLE4 the byte 0x12 repeated for 4 pixels gives
// 1, 2, 1, 2. Bytes after an end of bitmap have no effect.
const RleCase rleCases[] = {
    // Bottom row: a run of 2, then an absolute run cut at the row's end; a delta skips the middle
    // row; the top row's run is cut at the row's end.
    {"RLE8 runs, absolute, delta, end of line", 8, 1,
     {2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 2, 1, 9, 3, 0, 1},
     {9, 9, 3, 3, 9, 9, 9, 9, 1, 1, 2, 3}, PictureFault::None, ""},
    {"RLE8 cut inside an absolute run", 8, 1, {4, 2, 0, 0, 0, 4, 1, 2}, {9, 9, 9, 9, 1, 2, 9, 9, 2, 2, 2, 2},
     PictureFault::Damaged, "image data ends at row 2 of 3"},
    {"RLE8 without an end", 8, 1, {4, 3}, {9, 9, 9, 9, 9, 9, 9, 9, 3, 3, 3, 3}, PictureFault::Damaged,
     "image data ends at row 1 of 3"},
    {"RLE4 alternating runs and absolute nibbles", 4, 2,
     {4, 0x12, 0, 0, 0, 3, 0x32, 0x10, 0, 0, 5, 0x33, 0, 1},
     {3, 3, 3, 3, 3, 2, 1, 9, 1, 2, 1, 2}, PictureFault::None, ""},
    {"RLE4 end of bitmap early", 4, 2, {2, 0x22, 0, 1, 4, 0x11}, {9, 9, 9, 9, 9, 9, 9, 9, 2, 2, 9, 9},
     PictureFault::None, ""},
};
}  // namespace

// A stream that ends early keeps what it decoded, as a damaged picture.
TEST(BmpRead, RunLengthFilesDecodeWithSkippedPixelsBlack) {
    for (const RleCase& c : rleCases) {
        SCOPED_TRACE(c.name);
        BmpFixture f;
        f.width = 4;
        f.height = 3;
        f.bitCount = c.bitCount;
        f.compression = c.compression;
        f.palette = fourColours;
        f.clrUsed = 4;
        f.pixels = c.stream;
        Bytes file = buildBmp(f);
        RasterImage image;
        ReadOutcome outcome = readBmpImage(file.data(), file.size(), image, BannerPictureLimits);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_EQ(outcome.detail, c.detail);
        ASSERT_EQ(image.width, 4);
        EXPECT_TRUE(isDisplayFormat(image));
        std::vector<uint32_t> expected;
        for (uint32_t index : c.expectedIndices) expected.push_back(index < 4 ? fourColours[index] : 0);
        expectColours(image, expected);
    }
}

namespace {
// Rows of 4 bytes need no padding, so the 16 pixel bytes are exactly enough and removing a single
// one already cuts the last row.
BmpFixture validIndexedFixture() {
    BmpFixture f;
    f.width = 4;
    f.height = 4;
    f.bitCount = 8;
    f.palette = fourColours;
    f.clrUsed = 4;
    f.pixels = Bytes(16, 1);
    return f;
}

// The damage is a plain function pointer, so its lambdas cannot capture anything and work on the
// file bytes alone.
struct RefusalCase {
    const char* name;
    void (*damage)(Bytes& file);
    PictureFault fault;
    const char* detail;
};

// The offsets are those of the 40-byte header: 14 its size, 18 width, 22 height, 26 planes, 28 bit
// count, 30 compression, 46 colours used. Some cases pin which check answers first: 9000 x 4 is
// just 36000 pixels, so the limit on a side has to catch it. Compression 3 and 4 mean something
// else once the header size is 64. Resizing to 100 lengthens the 86-byte file, yet a 124-byte
// header would need 138.
const RefusalCase refusalCases[] = {
    {"only the file header", [](Bytes& b) { b.resize(14); }, PictureFault::Damaged, "header"},
    {"cut inside the info header", [](Bytes& b) { b.resize(30); }, PictureFault::Damaged, "header"},
    {"last row missing a byte", [](Bytes& b) { b.pop_back(); }, PictureFault::Damaged, "image data ends at row 4 of 4"},
    {"zero width", [](Bytes& b) { putU32(b, 18, 0); }, PictureFault::Damaged, "header"},
    {"negative width", [](Bytes& b) { putU32(b, 18, uint32_t(-4)); }, PictureFault::Damaged, "header"},
    {"zero height", [](Bytes& b) { putU32(b, 22, 0); }, PictureFault::Damaged, "header"},
    {"most negative height", [](Bytes& b) { putU32(b, 22, uint32_t(INT32_MIN)); }, PictureFault::Damaged, "header"},
    {"huge width", [](Bytes& b) { putU32(b, 18, 0x7FFFFFFF); }, PictureFault::TooLarge,
     "2147483647 x 4 pixels; at most 16 megapixels"},
    {"huge width and height", [](Bytes& b) { putU32(b, 18, 100000), putU32(b, 22, 100000); }, PictureFault::TooLarge,
     "100000 x 100000 pixels; at most 16 megapixels"},
    {"wider than a side may be", [](Bytes& b) { putU32(b, 18, 9000); }, PictureFault::TooLarge,
     "9000 x 4 pixels; at most 8192 a side"},
    {"more rows than the file holds", [](Bytes& b) { putU32(b, 22, 5); }, PictureFault::Damaged,
     "image data ends at row 5 of 5"},
    {"pixel offset past the end", [](Bytes& b) { putU32(b, 10, uint32_t(b.size() + 10)); }, PictureFault::Damaged,
     "no image data"},
    {"pixel offset inside the header", [](Bytes& b) { putU32(b, 10, 20); }, PictureFault::Damaged, "header"},
    {"palette past the end", [](Bytes& b) { putU32(b, 46, 1000000); }, PictureFault::Damaged, "palette"},
    {"zero planes", [](Bytes& b) { putU16(b, 26, 0); }, PictureFault::Damaged, "header"},
    {"two planes", [](Bytes& b) { putU16(b, 26, 2); }, PictureFault::Damaged, "header"},
    {"unknown compression", [](Bytes& b) { putU32(b, 30, 7); }, PictureFault::Damaged, "header"},
    {"JPEG compression", [](Bytes& b) { putU32(b, 30, 4); }, PictureFault::NotAPicture, "BMP with embedded JPEG"},
    {"PNG compression", [](Bytes& b) { putU32(b, 30, 5); }, PictureFault::NotAPicture, "BMP with embedded PNG"},
    {"OS/2 RLE24", [](Bytes& b) { putU32(b, 14, 64), putU32(b, 30, 4); }, PictureFault::NotAPicture, "RLE24 BMP"},
    {"OS/2 Huffman", [](Bytes& b) { putU32(b, 14, 64), putU32(b, 30, 3); }, PictureFault::NotAPicture, "Huffman BMP"},
    {"RLE4 on 8 bits", [](Bytes& b) { putU32(b, 30, 2); }, PictureFault::Damaged, "header"},
    {"RLE8 top-down", [](Bytes& b) { putU32(b, 30, 1), putU32(b, 22, uint32_t(-4)); }, PictureFault::Damaged, "header"},
    {"bit fields on 8 bits", [](Bytes& b) { putU32(b, 30, 3); }, PictureFault::Damaged, "header"},
    {"bit count 3", [](Bytes& b) { putU16(b, 28, 3); }, PictureFault::Damaged, "header"},
    {"bit count 64", [](Bytes& b) { putU16(b, 28, 64); }, PictureFault::NotAPicture, "64-bit BMP"},
    {"header size 66", [](Bytes& b) { putU32(b, 14, 66); }, PictureFault::Damaged, "header"},
    {"header size past the end", [](Bytes& b) { putU32(b, 14, 124), b.resize(100); }, PictureFault::Damaged, "header"},
    {"not BM", [](Bytes& b) { b[1] = 'A'; }, PictureFault::NotAPicture, ""},
};
}  // namespace

TEST(BmpRead, RefusedFilesSayWhyAndLeaveNothing) {
    Bytes valid = buildBmp(validIndexedFixture());
    RasterImage image;
    ASSERT_EQ(readBmpImage(valid.data(), valid.size(), image, BannerPictureLimits).fault, PictureFault::None);
    for (const RefusalCase& c : refusalCases) {
        SCOPED_TRACE(c.name);
        Bytes file = valid;
        c.damage(file);
        RasterImage untouched;
        ReadOutcome outcome = readBmpImage(file.data(), file.size(), untouched, BannerPictureLimits);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(untouched.width, 0);
        EXPECT_TRUE(untouched.pixels.empty());
    }
}

// A picture's share of the budget is judged from the header, before anything is made.
TEST(BmpRead, PictureNeedingMoreThanTheBudgetLeftIsRefused) {
    Bytes file = buildBmp(validIndexedFixture());
    RasterImage image;
    ReadOutcome outcome = readBmpImage(file.data(), file.size(), image, withBudgetLeft(BannerPictureLimits, 63));
    EXPECT_EQ(outcome.fault, PictureFault::TooLarge);
    EXPECT_EQ(outcome.detail, "4 x 4 pixels need 1 MB; 0 MB left of 65 MB for all pictures");
    EXPECT_TRUE(image.pixels.empty());
    outcome = readBmpImage(file.data(), file.size(), image, withBudgetLeft(BannerPictureLimits, 64));
    EXPECT_EQ(outcome.fault, PictureFault::None);
    EXPECT_EQ(outcome.cost, 64u) << "4 x 4 in the display format";
}

namespace {
// Three masks stand for red, green and blue; a fourth is alpha.
struct MaskCase {
    const char* name;
    uint16_t bitCount;
    std::vector<uint32_t> masks;
};

// 0xF800 and 0x0FE0 share bit 11, 0xF0F000 has a gap in the middle, and 0x7C000 reaches up to bit
// 18 although a 16-bit pixel ends at bit 15.
const MaskCase unreadableMasks[] = {
    {"all colour masks zero", 16, {0, 0, 0}},
    {"overlapping", 16, {0xF800, 0x0FE0, 0x1F}},
    {"not contiguous", 32, {0xF0F000, 0xFF00, 0xFF}},
    {"alpha overlapping colour", 32, {0xFF0000, 0xFF00, 0xFF, 0xFF00FF00}},
    {"past 16 bits", 16, {0x7C000, 0x3E0, 0x1F}},
};
}  // namespace

TEST(BmpRead, UnreadableMasksAreRejected) {
    for (const MaskCase& c : unreadableMasks) {
        SCOPED_TRACE(c.name);
        BmpFixture f;
        f.width = 2;
        f.height = 2;
        f.bitCount = c.bitCount;
        f.compression = c.masks.size() == 4 ? 6 : 3;
        f.masks = c.masks;
        f.pixels = Bytes(size_t((2 * c.bitCount + 31) / 32 * 4 * 2), 0);
        Bytes file = buildBmp(f);
        RasterImage image;
        ReadOutcome outcome = readBmpImage(file.data(), file.size(), image, BannerPictureLimits);
        EXPECT_EQ(outcome.fault, PictureFault::Damaged);
        EXPECT_EQ(outcome.detail, "colour masks");
        EXPECT_TRUE(image.pixels.empty());
    }
}

// Every prefix of a file is read safely: uncompressed ones are rejected until whole, RLE ones
// decode as far as they go, as damaged pictures until the end of the bitmap.
TEST(BmpRead, EveryPrefixIsSafe) {
    Bytes whole = buildBmp(validIndexedFixture());
    for (size_t length = 0; length < whole.size(); ++length) {
        RasterImage image;
        ReadOutcome outcome = readBmpImage(whole.data(), length, image, BannerPictureLimits);
        EXPECT_NE(outcome.fault, PictureFault::None) << "length " << length;
        EXPECT_TRUE(image.pixels.empty()) << "length " << length;
    }
    BmpFixture f;
    f.width = 4;
    f.height = 3;
    f.bitCount = 8;
    f.compression = 1;
    f.palette = fourColours;
    f.clrUsed = 4;
    f.pixels = rleCases[0].stream;
    Bytes rle = buildBmp(f);
    for (size_t length = 0; length <= rle.size(); ++length) {
        RasterImage image;
        ReadOutcome outcome = readBmpImage(rle.data(), length, image, BannerPictureLimits);
        if (length > size_t(14 + 40 + 16)) {
            EXPECT_FALSE(image.pixels.empty()) << "length " << length;
            EXPECT_EQ(outcome.fault, length == rle.size() ? PictureFault::None : PictureFault::Damaged) << "length " << length;
        } else {
            // Cut inside the headers or the palette: nothing to draw.
            EXPECT_NE(outcome.fault, PictureFault::None) << "length " << length;
            EXPECT_TRUE(image.pixels.empty()) << "length " << length;
        }
    }
}
