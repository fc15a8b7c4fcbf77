// Icon file reading from fixtures built here as bytes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "banner/pictures.h"
#include "image_fixtures.h"
#include "imagefiles/decoders.h"

using namespace sigbar;

namespace {
using Bytes = std::vector<uint8_t>;

using fixtures::putU16;
using fixtures::putU32;

// A DIB icon image: colours (0x00RRGGBB, or palette indices when bitCount <= 8, top row first)
// and the AND mask (1 = transparent), both stored bottom-up after a doubled-height header.
struct DibIcon {
    // An icon left at these defaults is 16 x 16 with 4 bits a pixel, which is the shape
    // quadrantIcon relies on.
    int width = 16, height = 16;
    uint16_t bitCount = 4;
    std::vector<uint32_t> palette;
    // values and transparent each need width * height elements, indexed y * width + x. buildDib
    // reads both unchecked, and reads transparent even when withMask is false.
    std::vector<uint32_t> values;
    std::vector<uint8_t> transparent;
    // Without the mask its rows are left off the end, but the header still gives the doubled
    // height.
    bool withMask = true;
};

// Fields not written below stay zero, among them the compression at offset 16, which marks the
// pixels as uncompressed. The tests damage the result by offset, so the header has to stay at 40
// bytes with the palette straight after it.
Bytes buildDib(const DibIcon& icon) {
    Bytes b(40, 0);
    putU32(b, 0, 40);
    putU32(b, 4, uint32_t(icon.width));
    putU32(b, 8, uint32_t(icon.height * 2));
    putU16(b, 12, 1);
    putU16(b, 14, icon.bitCount);
    // Icons of 24 and 32 bits carry no palette, so their count is 0 and the rows follow the header
    // directly.
    putU32(b, 32, uint32_t(icon.palette.size()));
    for (uint32_t colour : icon.palette) {
        // Each palette entry is stored as blue, green, red and a zero byte: 0xFF0000 becomes 00 00
        // FF 00.
        for (int i = 0; i < 4; ++i) b.push_back(i < 3 ? uint8_t(colour >> (8 * i)) : 0);
    }
    // Rows are padded to whole 4-byte units. At 16 pixels a 4-bit row is (64 + 31) / 32 * 4 = 8
    // bytes and a mask row (16 + 31) / 32 * 4 = 4, so quadrantIcon comes to 40 + 20 + 128 + 64 =
    // 252 bytes.
    size_t stride = (size_t(icon.width) * icon.bitCount + 31) / 32 * 4;
    size_t maskStride = (size_t(icon.width) + 31) / 32 * 4;
    Bytes colourRows(stride * icon.height, 0), maskRows(maskStride * icon.height, 0);
    for (int y = 0; y < icon.height; ++y) {
        // The top row goes last: with 16 rows, y = 0 lands in stored row 15. The mask is flipped
        // in the same way, so both stay aligned.
        uint8_t* row = colourRows.data() + stride * size_t(icon.height - 1 - y);
        uint8_t* mask = maskRows.data() + maskStride * size_t(icon.height - 1 - y);
        for (int x = 0; x < icon.width; ++x) {
            uint32_t v = icon.values[size_t(y) * icon.width + x];
            // Small indices are packed from the high bits down: at 4 bits, x = 0 is shifted by 4
            // and x = 1 by 0. The rows start zeroed because pixels are ORed in, and an index too
            // large for bitCount would spill into its neighbour.
            if (icon.bitCount < 8) {
                int bit = x * icon.bitCount;
                row[bit / 8] |= uint8_t(v << (8 - icon.bitCount - bit % 8));
            } else {
                // Low byte first, so colours are stored blue, green, red. At 32 bits the top byte
                // of the value follows as alpha; at 24 bits it is dropped; at 8 bits the single
                // byte is the palette index.
                for (int i = 0; i < icon.bitCount / 8; ++i) row[size_t(x) * (icon.bitCount / 8) + i] = uint8_t(v >> (8 * i));
            }
            // The leftmost pixel is the highest bit: x = 9 sets 0x40 in the second byte of the
            // row.
            if (icon.transparent[size_t(y) * icon.width + x]) mask[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    b.insert(b.end(), colourRows.begin(), colourRows.end());
    if (icon.withMask) b.insert(b.end(), maskRows.begin(), maskRows.end());
    return b;
}

// Lays out a 6-byte header, one 16-byte directory entry per image, then the images in the same
// order. The images are copied as they are, so an entry can hold a DIB, a PNG or deliberately
// damaged bytes.
Bytes buildIconFile(const std::vector<Bytes>& images, uint16_t type = 1) {
    Bytes b(6 + 16 * images.size(), 0);
    putU16(b, 2, type);
    putU16(b, 4, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        size_t entry = 6 + 16 * i;
        // Every entry claims 16 x 16 whatever its image measures, and its bit count stays zero.
        // Tests that mix sizes therefore pass only if the reader takes size and depth from the
        // image's own header.
        b[entry] = 16, b[entry + 1] = 16;
        putU32(b, entry + 8, uint32_t(images[i].size()));
        // The offset is the file's length so far, so it must be taken before the image is
        // appended. For two 252-byte images the offsets are 38 and 38 + 252 = 290.
        putU32(b, entry + 12, uint32_t(b.size()));
        b.insert(b.end(), images[i].begin(), images[i].end());
    }
    return b;
}

// A 16 x 16 4-bit icon: colour index by quadrant, a transparent diagonal and border column.
DibIcon quadrantIcon() {
    DibIcon icon;
    // Index 0 is used by no pixel, so a black pixel in the result can come from the mask but not
    // from the palette.
    icon.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Gives 1 to 4 by quadrant: x = 9, y = 3 is 1 + 1 + 0 = 2, green, and x = 9, y = 9 is
            // 4, yellow. A flipped or mirrored read would swap colours.
            icon.values.push_back(1 + (x >= 8) + 2 * (y >= 8));
            // The diagonal would change direction if the mask were read upside down, and column 15
            // tests the last bit of the two mask bytes in use.
            icon.transparent.push_back(x == y || x == 15);
        }
    return icon;
}

// Turns the fixtures' 0xRRGGBB into the form readPixelColour returns. The top byte is ignored, so
// alpha has to be checked separately.
uint32_t colourOf(uint32_t rgb) { return makeColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

DibIcon filledIcon(int size, uint16_t bitCount, uint32_t rgb) {
    DibIcon icon;
    icon.width = icon.height = size;
    icon.bitCount = bitCount;
    if (bitCount <= 8) icon.palette = {0x000000, rgb};
    // Palette icons point every pixel at entry 1. Otherwise the value is the colour with full
    // alpha, which buildDib writes at 32 bits and drops at 24.
    icon.values.assign(size_t(size) * size, bitCount <= 8 ? 1 : rgb | 0xFF000000u);
    icon.transparent.assign(size_t(size) * size, 0);
    return icon;
}
}  // namespace

TEST(IconFile, FourBitIconHasMaskedPixelsBlack) {
    DibIcon icon = quadrantIcon();
    Bytes file = buildIconFile({buildDib(icon)});
    RasterImage image;
    ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 16);
    EXPECT_TRUE(isDisplayFormat(image));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t expected = icon.transparent[size_t(y) * 16 + x] ? 0 : colourOf(icon.palette[icon.values[size_t(y) * 16 + x]]);
            ASSERT_EQ(readPixelColour(image, x, y), expected) << x << "," << y;
        }
}

TEST(IconFile, ThirtyTwoBitIconUsesAlphaElseMask) {
    // With alpha the alpha alone decides, whatever the mask says, and the colours stay as they are;
    // with no alpha anywhere, the mask decides and masked pixels are black.
    DibIcon withAlpha = filledIcon(4, 32, 0x336699);
    withAlpha.values[1] = 0x00112233;
    withAlpha.transparent[2] = 1;
    withAlpha.values[3] = 0x80445566;
    Bytes file = buildIconFile({buildDib(withAlpha)});
    RasterImage image;
    ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    EXPECT_EQ(readPixelColour(image, 0, 0), colourOf(0x336699));
    EXPECT_EQ(readPixelColour(image, 1, 0), colourOf(0x112233));
    EXPECT_EQ(readPixelColour(image, 2, 0), colourOf(0x336699));
    EXPECT_EQ(readPixelColour(image, 3, 0), colourOf(0x445566));
    uint8_t alpha[4];
    ASSERT_TRUE(imageHasAlpha(image));
    readRowAlpha(image, 0, 0, 4, alpha);
    EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 4), (std::vector<uint8_t>{255, 0, 255, 0x80}));

    DibIcon noAlpha = filledIcon(4, 32, 0x336699);
    for (uint32_t& v : noAlpha.values) v &= 0xFFFFFF;
    noAlpha.transparent[2] = 1;
    file = buildIconFile({buildDib(noAlpha)});
    ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    EXPECT_FALSE(imageHasAlpha(image));
    EXPECT_EQ(readPixelColour(image, 1, 0), colourOf(0x336699));
    EXPECT_EQ(readPixelColour(image, 2, 0), 0u);

    // An alpha icon may leave out the mask; one without alpha may not.
    withAlpha.withMask = false;
    file = buildIconFile({buildDib(withAlpha)});
    ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    readRowAlpha(image, 0, 0, 4, alpha);
    EXPECT_EQ(alpha[1], 0);
    noAlpha.withMask = false;
    file = buildIconFile({buildDib(noAlpha)});
    ReadOutcome outcome = readIconImage(file.data(), file.size(), image, BannerPictureLimits);
    EXPECT_EQ(outcome.fault, PictureFault::Damaged);
    EXPECT_EQ(outcome.detail, "mask");
}

// The image closest to the bar: the largest at most 18 pixels high, else the smallest taller one.
TEST(IconFile, ImageClosestToTheBarWinsThenMoreColours) {
    struct Case {
        const char* name;
        std::vector<DibIcon> entries;
        int expectedSize;
        uint32_t expectedRgb;
    } cases[] = {
        {"largest that fits", {filledIcon(16, 8, 0x111111), filledIcon(32, 4, 0x222222), filledIcon(18, 4, 0x333333),
                               filledIcon(48, 32, 0x444444)}, 18, 0x333333},
        {"the usual 16 of 16, 32 and 48", {filledIcon(48, 32, 0x111111), filledIcon(32, 32, 0x222222),
                                           filledIcon(16, 32, 0x333333)}, 16, 0x333333},
        {"none fits: the smallest", {filledIcon(64, 8, 0x111111), filledIcon(24, 4, 0x222222),
                                     filledIcon(32, 32, 0x333333)}, 24, 0x222222},
        {"tie goes to more colours",
         {filledIcon(16, 4, 0x111111), filledIcon(16, 24, 0x222222), filledIcon(16, 8, 0x333333)}, 16, 0x222222},
        {"unreadable best skipped", {filledIcon(16, 3, 0x111111), filledIcon(8, 1, 0x222222)}, 8, 0x222222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> images;
        for (const DibIcon& icon : c.entries) {
            DibIcon stored = icon;
            if (stored.bitCount == 3) stored.bitCount = 4;  // write as 4-bit, then mark the header 3-bit
            Bytes dib = buildDib(stored);
            if (icon.bitCount == 3) putU16(dib, 14, 3);
            images.push_back(dib);
        }
        Bytes file = buildIconFile(images);
        RasterImage image;
        ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
        EXPECT_EQ(image.width, c.expectedSize);
        EXPECT_EQ(image.height, c.expectedSize);
        EXPECT_EQ(readPixelColour(image, 1, 1), colourOf(c.expectedRgb));
    }
}

TEST(IconFile, CursorFilesAreRead) {
    Bytes file = buildIconFile({buildDib(quadrantIcon())}, 2);
    RasterImage image;
    ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 16);
}

namespace {
struct DamageCase {
    const char* name;
    // A plain function pointer, so the lambdas in the tables cannot capture; the damage changes
    // the file in place.
    void (*damage)(Bytes& file);
};

struct RefusalCase {
    const char* name;
    void (*damage)(Bytes& file);
    PictureFault fault;  // NotAPicture without a detail: not an icon file at all
    const char* detail;
};

// The valid file holds one 16 x 16 4-bit entry at offset 22, its 5-colour palette and rows after
// its 40-byte header.
const RefusalCase refusedIcons[] = {
    {"reserved not zero", [](Bytes& b) { b[0] = 1; }, PictureFault::NotAPicture, ""},
    {"type 3", [](Bytes& b) { putU16(b, 2, 3); }, PictureFault::NotAPicture, ""},
    {"no entries", [](Bytes& b) { putU16(b, 4, 0); }, PictureFault::NotAPicture, ""},
    {"directory past the end", [](Bytes& b) { putU16(b, 4, 200); }, PictureFault::NotAPicture, ""},
    {"entry past the end", [](Bytes& b) { putU32(b, 6 + 8, uint32_t(b.size())); }, PictureFault::NotAPicture, ""},
    {"entry offset past the end", [](Bytes& b) { putU32(b, 6 + 12, 0xFFFFFFF0u); }, PictureFault::NotAPicture, ""},
    {"entry inside the directory", [](Bytes& b) { putU32(b, 6 + 12, 4); }, PictureFault::NotAPicture, ""},
    {"entry of zero bytes", [](Bytes& b) { putU32(b, 6 + 8, 0); }, PictureFault::NotAPicture, ""},
    {"cut inside the directory", [](Bytes& b) { b.resize(10); }, PictureFault::NotAPicture, ""},
    {"colour image cut", [](Bytes& b) { putU32(b, 6 + 8, 40 + 64 + 50); }, PictureFault::Damaged,
     "image data ends at row 12 of 16"},
    {"mask cut", [](Bytes& b) { putU32(b, 6 + 8, uint32_t(b.size() - 22 - 1)); }, PictureFault::Damaged, "mask"},
    {"palette past the entry", [](Bytes& b) { putU32(b, 22 + 32, 100000); }, PictureFault::Damaged, "palette"},
    {"compressed DIB", [](Bytes& b) { putU32(b, 22 + 16, 2); }, PictureFault::NotAPicture, "compressed icon image"},
    {"zero width", [](Bytes& b) { putU32(b, 22 + 4, 0); }, PictureFault::Damaged, "header"},
    {"height of one row only", [](Bytes& b) { putU32(b, 22 + 8, 1); }, PictureFault::Damaged, "header"},
    {"huge size", [](Bytes& b) { putU32(b, 22 + 4, 0x40000000), putU32(b, 22 + 8, 0x40000000); },
     PictureFault::TooLarge, "1073741824 x 536870912 pixels; at most 16 megapixels"},
    {"wider than a side may be", [](Bytes& b) { putU32(b, 22 + 4, 9000); }, PictureFault::TooLarge,
     "9000 x 16 pixels; at most 8192 a side"},
    {"DIB header size past the entry", [](Bytes& b) { putU32(b, 22, 0x10000); }, PictureFault::Damaged, "header"},
};
}  // namespace

TEST(IconFile, RefusedFilesSayWhy) {
    Bytes valid = buildIconFile({buildDib(quadrantIcon())});
    RasterImage image;
    ASSERT_EQ(readIconImage(valid.data(), valid.size(), image, BannerPictureLimits).fault, PictureFault::None);
    for (const RefusalCase& c : refusedIcons) {
        SCOPED_TRACE(c.name);
        Bytes file = valid;
        c.damage(file);
        RasterImage untouched;
        ReadOutcome outcome = readIconImage(file.data(), file.size(), untouched, BannerPictureLimits);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_TRUE(untouched.pixels.empty());
    }
}

// One bad directory entry rejects the whole file, though another entry is readable: a file that
// merely starts like an icon directory must not be taken for one.
TEST(IconFile, OneBadDirectoryEntryRejectsTheFile) {
    Bytes dib = buildDib(quadrantIcon());
    Bytes valid = buildIconFile({dib, dib});
    RasterImage image;
    ASSERT_EQ(readIconImage(valid.data(), valid.size(), image, BannerPictureLimits).fault, PictureFault::None);
    constexpr size_t second = 6 + 16;
    const DamageCase damagedEntries[] = {
        {"inside the directory", [](Bytes& b) { putU32(b, second + 12, 6); }},
        {"zero bytes", [](Bytes& b) { putU32(b, second + 8, 0); }},
        {"past the end", [](Bytes& b) { putU32(b, second + 8, uint32_t(b.size())); }},
    };
    for (const DamageCase& c : damagedEntries) {
        SCOPED_TRACE(c.name);
        Bytes file = valid;
        c.damage(file);
        EXPECT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::NotAPicture);
    }
}

TEST(IconFile, OtherKindsOfFileAreNotIcons) {
    const Bytes others[] = {
        {},
        {0, 0, 1},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
        {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0},
        {0, 0, 1, 0, 1, 0, 'r', 'a', 'n', 'd', 'o', 'm', ' ', 'b', 'y', 't', 'e', 's', '.', '.', '.', '.'},
    };
    for (const Bytes& file : others) {
        RasterImage image;
        EXPECT_FALSE(acceptsIcon(file.data(), file.size()));
        EXPECT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::NotAPicture);
    }
}

TEST(IconFile, PngEntryKeepsItsAlpha) {
    // 2 x 1: one opaque pixel, one transparent one.
    fixtures::PngPicture picture;
    picture.width = 2;
    picture.height = 1;
    picture.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    picture.rows = {{0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0x00}};
    Bytes file = buildIconFile({fixtures::encodePng(picture)});
    RasterImage image;
    ASSERT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    // Blue, green, red and the alpha in the fourth byte.
    EXPECT_TRUE(hasDisplayChannels(image));
    EXPECT_EQ(image.alphaMask, 0xFF000000u);
    ASSERT_TRUE(imageHasAlpha(image));
    EXPECT_EQ(readPixelColour(image, 0, 0), makeColour(0x10, 0x20, 0x30));
    EXPECT_EQ(readPixelColour(image, 1, 0), makeColour(0x40, 0x50, 0x60));
    uint8_t alpha[2];
    readRowAlpha(image, 0, 0, 2, alpha);
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[1], 0);
}

// The entry is chosen by the entries' own headers: one over the limits or the budget left is passed
// over unread for the next best.
TEST(IconFile, EntriesOverTheLimitsArePassedOverUnread) {
    Bytes hugePng = fixtures::headerOnly(9000, 9000, 8, 2);
    Bytes file = buildIconFile({hugePng, buildDib(filledIcon(16, 4, 0x111111)), buildDib(filledIcon(8, 4, 0x222222))});
    RasterImage image;
    ReadOutcome outcome = readIconImage(file.data(), file.size(), image, BannerPictureLimits);
    EXPECT_EQ(outcome.fault, PictureFault::None);
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(outcome.cost, 16u * 16 * 4);

    RasterImage smaller;
    outcome = readIconImage(file.data(), file.size(), smaller, withBudgetLeft(BannerPictureLimits, 16 * 16 * 4 - 1));
    EXPECT_EQ(outcome.fault, PictureFault::None);
    EXPECT_EQ(smaller.width, 8);
    EXPECT_EQ(readPixelColour(smaller, 1, 1), colourOf(0x222222));

    RasterImage none;
    outcome = readIconImage(file.data(), file.size(), none, withBudgetLeft(BannerPictureLimits, 100));
    EXPECT_EQ(outcome.fault, PictureFault::TooLarge);
    EXPECT_EQ(outcome.detail.rfind("16 x 16 pixels need ", 0), 0u) << "the best entry's reason: " << outcome.detail;
    EXPECT_TRUE(none.pixels.empty());
    // Alone, the huge entry says why it is refused.
    file = buildIconFile({hugePng});
    outcome = readIconImage(file.data(), file.size(), none, BannerPictureLimits);
    EXPECT_EQ(outcome.detail, "9000 x 9000 pixels; at most 16 megapixels");
}

// A PNG entry damaged inside its image data is kept, as the PNG itself would be.
TEST(IconFile, DamagedPngEntryKeepsItsRows) {
    Bytes file = buildIconFile({fixtures::cutInsideFirstIdat()});
    RasterImage image;
    ReadOutcome outcome = readIconImage(file.data(), file.size(), image, BannerPictureLimits);
    EXPECT_EQ(outcome.fault, PictureFault::Damaged);
    EXPECT_EQ(outcome.detail.rfind("image data ends at row ", 0), 0u) << outcome.detail;
    ASSERT_EQ(image.width, 64);
    EXPECT_TRUE(isDisplayFormat(image));
    EXPECT_NE(readPixelColour(image, 1, 0), 0u);
    EXPECT_EQ(readPixelColour(image, 1, 63), 0u);
}

// Entries that pass their header check but fail to decode (32 bits, no alpha, no mask) are tried
// only a few times, however many the directory holds: the good 4 x 4 entry after them is not reached.
TEST(IconFile, OnlyAFewEntriesAreEverDecoded) {
    DibIcon broken = filledIcon(8, 32, 0x336699);
    for (uint32_t& v : broken.values) v &= 0xFFFFFF;
    broken.withMask = false;
    Bytes brokenDib = buildDib(broken);
    Bytes file = buildIconFile({brokenDib, brokenDib, brokenDib, brokenDib, buildDib(filledIcon(4, 4, 0x222222))});
    RasterImage image;
    ReadOutcome outcome = readIconImage(file.data(), file.size(), image, BannerPictureLimits);
    EXPECT_EQ(outcome.fault, PictureFault::Damaged);
    EXPECT_EQ(outcome.detail, "mask");
    EXPECT_EQ(outcome.cost, 3u * 8 * 8 * 4) << "three entries decoded";
    EXPECT_TRUE(image.pixels.empty());

    file = buildIconFile({brokenDib, brokenDib, buildDib(filledIcon(4, 4, 0x222222))});
    EXPECT_EQ(readIconImage(file.data(), file.size(), image, BannerPictureLimits).fault, PictureFault::None);
    EXPECT_EQ(image.width, 4);
}
