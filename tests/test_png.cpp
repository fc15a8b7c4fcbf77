#include <gtest/gtest.h>

#include "banner/pictures.h"
#include "image_fixtures.h"
#include "imagefiles/decoders.h"

using namespace sigbar;

using fixtures::Bytes;
using fixtures::PngPicture;

namespace {

// One encoded form and the pixels it must decode to. samples is flat, channel after channel at the
// file's own bit depth, so its length divided by that of pixels gives the channel count. An empty
// alpha means that the file has no transparency chunk.
struct DecodeCase {
    const char* name;
    int colourType;
    int bitDepth;
    std::vector<unsigned> samples;           // the first row; the second holds its pixels reversed
    std::vector<Bytes> pixels;               // the first row's pixels as decoded: blue, green, red (, alpha)
    int bitsPerPixel;
    void (*decorate)(PngPicture&) = nullptr;  // palette and transparency chunks
    std::vector<uint8_t> alpha = {};          // the first row's alpha from a transparency chunk
};

void twoColourPalette(PngPicture& p) { p.palette = {{200, 100, 50}, {1, 2, 3}}; }
void paletteWithAlpha(PngPicture& p) {
    p.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // One alpha fewer than there are colours: the PNG format treats entries without one as opaque,
    // so index 2 must come out as 255.
    p.paletteAlpha = {0, 128};
}
void greyOneTransparent(PngPicture& p) {
    p.hasTransparentColour = true;
    // A raw sample at the file's bit depth, not the widened grey: at one bit, the pixels of sample
    // 1 decode to 255 and get alpha 0.
    p.transparentColour.gray = 1;
}
void rgbTransparent(PngPicture& p) {
    p.hasTransparentColour = true;
    p.transparentColour.red = 1;
    p.transparentColour.green = 2;
    p.transparentColour.blue = 3;
}

// Greys of fewer than eight bits are stretched to the full range: at two bits 1 becomes 255 / 3 =
// 85, at four bits 255 / 15 = 17. Sixteen-bit samples keep just their high byte, without rounding,
// so 0x00FF becomes 0. The one-bit rows of five and nine pixels end partway through a byte.
const DecodeCase decodeCases[] = {
    {"grey1_tRNS", PNG_COLOR_TYPE_GRAY, 1, {0, 1, 1, 0, 1}, {{0, 0, 0}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}, {255, 255, 255}}, 24, greyOneTransparent, {255, 0, 0, 255, 0}},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, {0, 1, 2, 3}, {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}, 24},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, {0, 1, 8, 15}, {{0, 0, 0}, {17, 17, 17}, {136, 136, 136}, {255, 255, 255}}, 24},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, {0, 77, 255}, {{0, 0, 0}, {77, 77, 77}, {255, 255, 255}}, 24},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, {0x1234, 0xABCD, 0x00FF}, {{0x12, 0x12, 0x12}, {0xAB, 0xAB, 0xAB}, {0, 0, 0}}, 24},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1, {1, 0, 1, 1, 0, 0, 1, 0, 1}, {{3, 2, 1}, {50, 100, 200}, {3, 2, 1}, {3, 2, 1}, {50, 100, 200}, {50, 100, 200}, {3, 2, 1}, {50, 100, 200}, {3, 2, 1}}, 24, twoColourPalette},
    {"palette8_tRNS", PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2}, {{30, 20, 10}, {60, 50, 40}, {90, 80, 70}}, 24, paletteWithAlpha, {0, 128, 255}},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 251, 252}, {{3, 2, 1}, {252, 251, 250}}, 24},
    {"rgb8_tRNS", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}, {{3, 2, 1}, {6, 5, 4}}, 24, rgbTransparent, {0, 255}},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, {0x1020, 0x3040, 0x5060, 0xFFEE, 0x0011, 0x8899}, {{0x50, 0x30, 0x10}, {0x88, 0x00, 0xFF}}, 24},
    {"greyalpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {77, 200, 0, 0, 255, 17}, {{77, 77, 77, 200}, {0, 0, 0, 0}, {255, 255, 255, 17}}, 32},
    {"greyalpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x4D01, 0xC8FF}, {{0x4D, 0x4D, 0x4D, 0xC8}}, 32},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4, 9, 8, 7, 6}, {{3, 2, 1, 4}, {7, 8, 9, 6}}, 32},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x1122, 0x3344, 0x5566, 0x7788}, {{0x55, 0x33, 0x11, 0x77}}, 32},
};

PngPicture pictureOf(const DecodeCase& c) {
    PngPicture picture;
    picture.width = int(c.pixels.size());
    picture.height = 2;
    picture.bitDepth = c.bitDepth;
    picture.colourType = c.colourType;
    size_t channels = c.samples.size() / c.pixels.size();
    std::vector<unsigned> reversed;
    // Reverses whole pixels and keeps the channel order inside them: 1 2 3 250 251 252 becomes 250
    // 251 252 1 2 3. The decrement sits in the condition because an unsigned x cannot go below
    // zero.
    for (size_t x = c.pixels.size(); x-- > 0;)
        reversed.insert(reversed.end(), c.samples.begin() + long(x * channels), c.samples.begin() + long((x + 1) * channels));
    picture.rows = {c.samples, reversed};
    if (c.decorate) c.decorate(picture);
    return picture;
}

// True when the whole picture was read.
bool decode(const Bytes& png, RasterImage& image) {
    return readPngImage(png.data(), png.size(), image, BannerPictureLimits).fault == PictureFault::None;
}

TEST(PngDecoder, EveryColourTypeGivesEightBitBlueGreenRedRows) {
    for (const DecodeCase& c : decodeCases) {
        SCOPED_TRACE(c.name);
        Bytes png = fixtures::encodePng(pictureOf(c));
        ASSERT_TRUE(acceptsPng(png.data(), png.size()));
        RasterImage image;
        ASSERT_TRUE(decode(png, image));
        int width = int(c.pixels.size());
        int bytesPerPixel = c.bitsPerPixel / 8;
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel);
        EXPECT_FALSE(image.bottomUp);
        EXPECT_EQ(image.stride, c.bitsPerPixel == 24 ? 3 * width + (width & 3) : 4 * width);
        EXPECT_EQ(image.alphaMask != 0, c.bitsPerPixel == 32);
        ASSERT_EQ(image.pixels.size(), size_t(image.stride) * 2);
        for (int y = 0; y < 2; ++y) {
            const uint8_t* row = imageRow(image, y);
            for (int x = 0; x < width; ++x) {
                const Bytes& expected = c.pixels[size_t(y == 0 ? x : width - 1 - x)];
                EXPECT_EQ(Bytes(row + x * bytesPerPixel, row + (x + 1) * bytesPerPixel), expected) << "x " << x << " y " << y;
            }
            for (int i = width * bytesPerPixel; i < image.stride; ++i) EXPECT_EQ(row[i], 0) << "padding";
        }
        // A transparency chunk gives an alpha plane beside the colours, which stay as they are.
        std::vector<uint8_t> plane = c.alpha;
        plane.insert(plane.end(), c.alpha.rbegin(), c.alpha.rend());
        EXPECT_EQ(image.alphaPlane, plane);
        EXPECT_EQ(imageHasAlpha(image), c.bitsPerPixel == 32 || !c.alpha.empty());

        // Four bytes a pixel for every kind: the same colours, the alpha as the fourth byte where the
        // file has alpha or a transparency chunk, else a zero.
        RasterImage wide;
        ASSERT_EQ(readPngImage(png.data(), png.size(), wide, BannerPictureLimits, PngPixels::FourBytes).fault,
                  PictureFault::None);
        EXPECT_EQ(wide.bitsPerPixel, 32);
        EXPECT_EQ(wide.stride, 4 * width);
        EXPECT_EQ(wide.alphaMask != 0, c.bitsPerPixel == 32 || !c.alpha.empty());
        EXPECT_EQ(isDisplayFormat(wide) && wide.alphaMask == 0, c.bitsPerPixel == 24 && c.alpha.empty());
        for (int x = 0; x < width; ++x) {
            Bytes expected = c.pixels[size_t(x)];
            if (expected.size() == 3) expected.push_back(c.alpha.empty() ? 0 : c.alpha[size_t(x)]);
            EXPECT_EQ(Bytes(imageRow(wide, 0) + x * 4, imageRow(wide, 0) + x * 4 + 4), expected) << "x " << x;
        }
    }
}

TEST(PngDecoder, InterlacedFileGivesTheSamePixelsAsPlain) {
    // Nine by ten at two bits a pixel: rows end inside a byte, and both sides run past the 8 x 8
    // tile that PNG interlacing repeats.
    PngPicture grey;
    grey.width = 9;
    grey.height = 10;
    grey.bitDepth = 2;
    grey.colourType = PNG_COLOR_TYPE_GRAY;
    for (int y = 0; y < grey.height; ++y) {
        std::vector<unsigned> row;
        for (int x = 0; x < grey.width; ++x) row.push_back(unsigned(x + 3 * y) % 4);
        grey.rows.push_back(row);
    }
    PngPicture rgba = fixtures::rgbPattern(7, 5);
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.bitDepth = 16;
    for (auto& row : rgba.rows) {
        std::vector<unsigned> wide;
        // Each step takes one red, green, blue triple and adds an alpha. The products stay within
        // 16 bits, as 255 * 257 is 65535, and the alpha climbs from 0 to 18 * 1000 over the seven
        // pixels.
        for (size_t i = 0; i < row.size(); i += 3)
            wide.insert(wide.end(), {row[i] * 257, row[i + 1] * 251, row[i + 2] * 199, unsigned(i) * 1000});
        row = wide;
    }
    // Copied for each round, because the elements of the list are const and interlaced is set
    // below. The 1 x 1 picture has its pixel in the first of the seven interlace passes and leaves
    // the others empty.
    for (PngPicture picture : {fixtures::rgbPattern(13, 11), grey, rgba, fixtures::rgbPattern(1, 1)}) {
        SCOPED_TRACE(testing::Message() << picture.width << "x" << picture.height << " type " << picture.colourType);
        RasterImage plain, interlaced;
        ASSERT_TRUE(decode(fixtures::encodePng(picture), plain));
        picture.interlaced = true;
        ASSERT_TRUE(decode(fixtures::encodePng(picture), interlaced));
        EXPECT_EQ(interlaced.width, plain.width);
        EXPECT_EQ(interlaced.height, plain.height);
        EXPECT_EQ(interlaced.bitsPerPixel, plain.bitsPerPixel);
        EXPECT_EQ(interlaced.pixels, plain.pixels);
    }
    // Both decodes above could be wrong in the same way, so one pixel is checked against the
    // pattern's formula: at x 12, y 10 the red is 554 & 0xFF = 42, the green 773 & 0xFF = 5 and
    // the blue 1567 & 0xFF = 31.
    RasterImage image;
    ASSERT_TRUE(decode(fixtures::encodePng(fixtures::rgbPattern(13, 11)), image));
    EXPECT_EQ(readPixelColour(image, 12, 10), makeColour((12 * 37 + 10 * 11) & 0xFF, (12 * 5 + 10 * 71 + 3) & 0xFF, (12 * 10 * 13 + 7) & 0xFF));
}

using fixtures::cutInsideFirstIdat;
using fixtures::stripesPng;

// Spoils the checksum of the second IDAT chunk and leaves its data whole, so decoding gets through
// the first chunk before it meets the damage. The picture must be large enough to be split over at
// least two IDAT chunks.
Bytes badCrcOnSecondIdat() {
    Bytes png = stripesPng(128);
    size_t first = fixtures::findChunk(png, "IDAT");
    uint32_t length = uint32_t(png[first]) << 24 | uint32_t(png[first + 1]) << 16 | uint32_t(png[first + 2]) << 8 | png[first + 3];
    // A chunk is its data plus 12 bytes: four of length, four of type and four of checksum.
    // findChunk gives the offset of the length field.
    size_t second = first + 12 + length;
    uint32_t secondLength = uint32_t(png[second]) << 24 | uint32_t(png[second + 1]) << 16 | uint32_t(png[second + 2]) << 8 | png[second + 3];
    png[second + 8 + secondLength] ^= 0xFF;
    return png;
}

TEST(PngDecoder, DamagedImageDataKeepsFullSizeWithTopRowsAndBlackBelow) {
    struct Case {
        const char* name;
        Bytes png;
        int height;
    } cases[] = {{"cut inside IDAT", cutInsideFirstIdat(), 64}, {"bad CRC on a later IDAT", badCrcOnSecondIdat(), 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage complete;
        ASSERT_TRUE(decode(stripesPng(c.height), complete));
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        RasterImage image;
        ReadOutcome outcome = readPngImage(c.png.data(), c.png.size(), image, BannerPictureLimits);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(outcome.fault, PictureFault::Damaged);
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.bitsPerPixel, 24);
        ASSERT_EQ(image.pixels.size(), complete.pixels.size());
        int decodedRows = 0;
        while (decodedRows < c.height && std::equal(imageRow(image, decodedRows), imageRow(image, decodedRows) + image.stride,
                                                    imageRow(complete, decodedRows)))
            ++decodedRows;
        EXPECT_GT(decodedRows, 0);
        EXPECT_LT(decodedRows, c.height);
        EXPECT_EQ(outcome.detail, "image data ends at row " + std::to_string(decodedRows + 1) + " of " +
                                      std::to_string(c.height));
        for (int y = decodedRows; y < c.height; ++y)
            EXPECT_TRUE(std::all_of(imageRow(image, y), imageRow(image, y) + image.stride, [](uint8_t b) { return b == 0; }))
                << "row " << y << " is neither decoded nor black";
    }
}

Bytes goodPng() { return fixtures::encodePng(fixtures::rgbPattern(3, 2)); }

Bytes withChunkAfterHeader(Bytes png, const Bytes& chunk) {
    // 33 bytes are the 8-byte signature and the IHDR chunk of 13 data bytes plus 12, so the new
    // chunk comes right behind the header.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

using fixtures::headerOnly;

TEST(PngDecoder, HeadersAreJudgedBeforeAnythingIsAllocatedAndNothingIsPrinted) {
    Bytes badHeaderCrc = goodPng();
    badHeaderCrc[29] ^= 1;
    Bytes badTextCrc = withChunkAfterHeader(goodPng(), fixtures::makeChunk("tEXt", {'a', 0, 'b'}));
    badTextCrc[33 + 12 + 3 - 1] ^= 1;
    Bytes noImageData = fixtures::pngSignature();
    for (const Bytes& chunk : {fixtures::makeChunk("IHDR", fixtures::ihdrData(3, 2, 8, 2)), fixtures::makeChunk("IEND", {})})
        noImageData.insert(noImageData.end(), chunk.begin(), chunk.end());
    Bytes sevenBytes = goodPng();
    sevenBytes.resize(7);
    Bytes bigText = fixtures::makeChunk("zTXt", Bytes(1 << 20, 'z'));
    Bytes emptyTexts;
    for (int i = 0; i < 65536; ++i) {
        Bytes text = fixtures::makeChunk("tEXt", {});
        emptyTexts.insert(emptyTexts.end(), text.begin(), text.end());
    }
    Bytes manyChunks = goodPng();
    manyChunks.insert(manyChunks.begin() + 33, emptyTexts.begin(), emptyTexts.end());
    struct Case {
        const char* name;
        Bytes png;
        bool accepted;  // by its signature
        PictureFault fault;
        const char* detail;
    } cases[] = {
        {"seven bytes", sevenBytes, false, PictureFault::NotAPicture, ""},
        {"signature only", fixtures::pngSignature(), true, PictureFault::Damaged, "header"},
        {"not a PNG", Bytes(64, 'x'), false, PictureFault::NotAPicture, ""},
        {"bad IHDR CRC", badHeaderCrc, true, PictureFault::Damaged, "header"},
        {"bit depth 3", headerOnly(3, 2, 3, 0), true, PictureFault::Damaged, "header"},
        {"colour type 1", headerOnly(3, 2, 8, 1), true, PictureFault::Damaged, "header"},
        {"16-bit palette", headerOnly(3, 2, 16, 3), true, PictureFault::Damaged, "header"},
        {"zero width", headerOnly(0, 2, 8, 2), true, PictureFault::Damaged, "header"},
        {"no image data", noImageData, true, PictureFault::Damaged, "header"},
        {"wider than a side may be", headerOnly(2000000, 1, 8, 2), true, PictureFault::TooLarge,
         "2000000 x 1 pixels; at most 8192 a side"},
        {"taller than a side may be", headerOnly(10, 9000, 8, 2), true, PictureFault::TooLarge,
         "10 x 9000 pixels; at most 8192 a side"},
        {"big text chunk, skipped unread", withChunkAfterHeader(goodPng(), bigText), true, PictureFault::None, ""},
        {"larger than a picture may be", headerOnly(20000, 20000, 8, 6), true, PictureFault::TooLarge,
         "20000 x 20000 pixels; at most 16 megapixels"},
        {"just over 16 megapixels", headerOnly(4000, 4001, 8, 2), true, PictureFault::TooLarge,
         "4000 x 4001 pixels; at most 16 megapixels"},
        {"16-bit RGBA inflating past the budget", headerOnly(4000, 4000, 16, 6), true, PictureFault::TooLarge,
         "4000 x 4000 pixels need 128 MB; 65 MB left of 65 MB for all pictures"},
        {"more chunks than any real file", manyChunks, true, PictureFault::TooLarge, "over 65536 PNG chunks"},
        {"bad CRC on text", badTextCrc, true, PictureFault::None, ""},
        {"good", goodPng(), true, PictureFault::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image = makeTopDownImage(2, 2, 24);
        image.pixels[0] = 0x5A;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        bool accepted = acceptsPng(c.png.data(), c.png.size());
        ReadOutcome outcome = readPngImage(c.png.data(), c.png.size(), image, BannerPictureLimits);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(outcome.fault, c.fault);
        EXPECT_EQ(outcome.detail, c.detail);
        if (c.fault != PictureFault::None) {
            EXPECT_EQ(image.width, 2) << "a rejected file leaves the image untouched";
            EXPECT_EQ(image.pixels[0], 0x5A);
        } else {
            EXPECT_EQ(image.width, 3);
        }
    }
}

}  // namespace
