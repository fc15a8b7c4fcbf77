// The raster canvas and the key-colour icon blit, on small solid fixtures.
#include <gtest/gtest.h>

#include <vector>

#include "banner/keyed_blit.h"
#include "image_fixtures.h"
#include "raster/canvas.h"

namespace {
constexpr uint32_t Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, White = 0xFFFFFF, Grey = 0x808080;

// A 24-bit image whose pixels are given row by row as 0x00BBGGRR colours.
RasterImage imageFromColours(int width, int height, const std::vector<uint32_t>& colours) {
    RasterImage image = makeTopDownImage(width, height, 24);
    for (int y = 0; y < height; ++y) writeRowColours(image, 0, y, width, &colours[size_t(y) * width]);
    return image;
}

RasterImage solidImage(int width, int height, uint32_t colour) {
    return imageFromColours(width, height, std::vector<uint32_t>(size_t(width) * height, colour));
}

std::vector<uint32_t> coloursOf(const RasterImage& image) {
    std::vector<uint32_t> out(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, &out[size_t(y) * image.width]);
    return out;
}

struct CanvasTest : testing::Test {
    void SetUp() override {
        releaseAllImages();
        createBlankImage(0, 8, 6);
    }
    void TearDown() override { releaseAllImages(); }
    RasterImage& banner() { return *imageForDrawing(0); }
    uint32_t at(int x, int y) { return readPixelColour(banner(), x, y); }
};
}  // namespace

TEST_F(CanvasTest, BlankImageIsBlackDisplayFormat) {
    EXPECT_TRUE(isDisplayFormat(banner()));
    EXPECT_EQ(imageWidth(0), 8);
    EXPECT_EQ(imageHeight(0), 6);
    EXPECT_EQ(imageBitsPerPixel(0), 32);
    for (uint32_t c : coloursOf(banner())) EXPECT_EQ(c, 0u);
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {100000, 100000}}) {
        EXPECT_EQ(createBlankImage(1, w, h), nullptr);
        EXPECT_EQ(imageHandle(1), nullptr);
        EXPECT_EQ(imageWidth(1), 0);
        EXPECT_EQ(imageHeight(1), 0);
    }
}

TEST_F(CanvasTest, FillAndBlitClipAtEveryEdge) {
    fillRectangle(banner(), -3, -3, 5, 4, Red);  // covers x 0..1, y 0
    fillRectangle(banner(), 6, 4, 100, 100, Green);
    fillRectangle(banner(), INT32_MAX - 1, 0, 10, 10, Blue);
    fillRectangle(banner(), 2, 2, 0, 3, Blue);
    EXPECT_EQ(at(0, 0), Red);
    EXPECT_EQ(at(1, 0), Red);
    EXPECT_EQ(at(2, 0), 0u);
    EXPECT_EQ(at(0, 1), 0u);
    EXPECT_EQ(at(7, 5), Green);
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(2, 2), 0u);

    storeImage(2, imageFromColours(2, 2, {Red, Green, Blue, White}));
    blitImage(banner(), imageHandle(2), -1, -1);  // only White lands, at (0, 0)
    blitImage(banner(), imageHandle(2), 7, 5);    // only Red lands, at (7, 5)
    blitImage(banner(), nullptr, 0, 0);
    EXPECT_EQ(at(0, 0), White);
    EXPECT_EQ(at(1, 0), Red);
    EXPECT_EQ(at(7, 5), Red);
    EXPECT_EQ(at(6, 5), Green);
}

TEST_F(CanvasTest, BlitConvertsLayoutsAndIgnoresAlpha) {
    RasterImage withAlpha = makeTopDownImage(1, 1, 32);
    withAlpha.pixels = {0x10, 0x20, 0x30, 0x00};  // blue, green, red, alpha 0
    storeImage(3, std::move(withAlpha));
    // Full red and full blue.
    storeImage(4, fixtures::sixteenBitImage(1, 1, 0xF800, 0x07E0, 0x001F, 0, {0x1F, 0xF8}, true));
    blitImage(banner(), imageHandle(3), 0, 0);
    blitImage(banner(), imageHandle(4), 1, 0);
    EXPECT_EQ(at(0, 0), makeColour(0x30, 0x20, 0x10));
    EXPECT_EQ(at(1, 0), makeColour(0xFF, 0, 0xFF));
}

TEST_F(CanvasTest, StretchAveragesByArea) {
    // Identity, and width or height 0, copy exactly.
    storeImage(2, imageFromColours(3, 1, {Red, Green, Blue}));
    stretchImage(banner(), imageHandle(2), 0, 0, 3, 1);
    stretchImage(banner(), imageHandle(2), 0, 1, 0, 4);
    EXPECT_EQ(at(0, 0), Red);
    EXPECT_EQ(at(2, 0), Blue);
    EXPECT_EQ(at(1, 1), Green);
    EXPECT_EQ(at(0, 2), 0u);

    // One pixel to many: every target pixel is that colour.
    storeImage(2, solidImage(1, 1, Grey));
    stretchImage(banner(), imageHandle(2), 0, 3, 8, 3);
    for (int x = 0; x < 8; ++x)
        for (int y = 3; y < 6; ++y) EXPECT_EQ(at(x, y), Grey);

    // Many to one: the mean of all.
    storeImage(2, imageFromColours(4, 1, {0x000000, 0x404040, 0x808080, 0xC0C0C0}));
    stretchImage(banner(), imageHandle(2), 0, 0, 1, 1);
    EXPECT_EQ(at(0, 0), 0x606060u);

    // Three source columns (0, 90, 240 red) into two: each target covers 1.5 of them.
    // Left: (1 x 0 + 0.5 x 90) / 1.5 = 30; right: (0.5 x 90 + 1 x 240) / 1.5 = 190.
    storeImage(2, imageFromColours(3, 1, {0, 90, 240}));
    stretchImage(banner(), imageHandle(2), 2, 0, 2, 1);
    EXPECT_EQ(at(2, 0), 30u);
    EXPECT_EQ(at(3, 0), 190u);

    // Two columns into three: thirds. Middle = (0.5 x 30 + 0.5 x 120) = 75 in both directions.
    storeImage(2, imageFromColours(2, 2, {30, 120, 30, 120}));
    stretchImage(banner(), imageHandle(2), 4, 0, 3, 1);
    EXPECT_EQ(at(4, 0), 30u);
    EXPECT_EQ(at(5, 0), 75u);
    EXPECT_EQ(at(6, 0), 120u);
}

// Area averaging written out the plain way: every target pixel sums every source pixel by the
// area they share, in units where a source pixel is width x height and a target one srcW x srcH.
std::vector<uint32_t> referenceStretch(const RasterImage& source, int width, int height) {
    const int64_t srcW = source.width, srcH = source.height;
    const uint64_t total = uint64_t(srcW * srcH);
    auto overlap = [](int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
        return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
    };
    std::vector<uint32_t> out;
    for (int ty = 0; ty < height; ++ty)
        for (int tx = 0; tx < width; ++tx) {
            uint64_t sum[3] = {0, 0, 0};
            for (int sy = 0; sy < srcH; ++sy) {
                const int64_t wy = overlap(ty * srcH, (ty + 1) * srcH, sy * int64_t(height), (sy + 1) * int64_t(height));
                for (int sx = 0; sx < srcW && wy > 0; ++sx) {
                    const int64_t wx = overlap(tx * srcW, (tx + 1) * srcW, sx * int64_t(width), (sx + 1) * int64_t(width));
                    const uint32_t c = readPixelColour(source, sx, sy);
                    sum[0] += uint64_t(wx * wy) * colourRed(c);
                    sum[1] += uint64_t(wx * wy) * colourGreen(c);
                    sum[2] += uint64_t(wx * wy) * colourBlue(c);
                }
            }
            out.push_back(makeColour(uint32_t((sum[0] + total / 2) / total), uint32_t((sum[1] + total / 2) / total),
                                     uint32_t((sum[2] + total / 2) / total)));
        }
    return out;
}

// Sizes where the spans and weights could go wrong: one pixel wider and narrower, extreme ratios,
// a wide source to a narrow target, and each with the height kept (as the banner stretches).
TEST(Stretch, MatchesThePlainAreaAverage) {
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    const Case cases[] = {{8, 18, 9, 18},  {8, 18, 7, 18},   {1, 3, 490, 3},  {490, 2, 1, 2},   {1000, 4, 13, 4},
                          {7, 5, 390, 18}, {13, 7, 12, 8},   {3, 18, 390, 18}, {490, 1, 489, 1}, {9, 9, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x" << c.height);
        RasterImage source = makeTopDownImage(c.sourceWidth, c.sourceHeight, 24);
        std::vector<uint32_t> row(size_t(c.sourceWidth));
        for (int y = 0; y < c.sourceHeight; ++y) {
            for (int x = 0; x < c.sourceWidth; ++x)
                row[size_t(x)] = makeColour(uint32_t(x * 37 + y * 11) & 0xFF, uint32_t(x * x + 3 * y) & 0xFF, uint32_t(x ^ (y * 29)) & 0xFF);
            writeRowColours(source, 0, y, c.sourceWidth, row.data());
        }
        // Into a display image and into a 24-bit one, which take different paths.
        for (bool display : {true, false}) {
            RasterImage target = display ? makeDisplayImage(c.width, c.height) : makeTopDownImage(c.width, c.height, 24);
            stretchImage(target, &source, 0, 0, c.width, c.height);
            EXPECT_EQ(coloursOf(target), referenceStretch(source, c.width, c.height)) << (display ? "display" : "24-bit");
        }
    }
}

TEST_F(CanvasTest, StretchClipsAndSkipsNegativeSizes) {
    storeImage(2, solidImage(2, 1, White));
    stretchImage(banner(), imageHandle(2), -1000000, 0, 1000004, 1);
    EXPECT_EQ(at(3, 0), White);
    EXPECT_EQ(at(4, 0), 0u);
    stretchImage(banner(), imageHandle(2), 0, 2, -5, 1);
    EXPECT_EQ(at(0, 2), 0u);
}

// Icon: key black at the corners, (1, 0, 0) and white elsewhere.
TEST_F(CanvasTest, KeyedBlitLeavesKeyPixelsAndCopiesTheRest) {
    const uint32_t almostBlack = makeColour(1, 0, 0);
    storeImage(4, imageFromColours(3, 2, {0, almostBlack, 0, White, Red, 0}));
    RasterImage& target = banner();
    std::vector<uint32_t> ground(size_t(8) * 6);
    for (size_t i = 0; i < ground.size(); ++i) ground[i] = makeColour(uint32_t(i * 5), 7, 9);
    for (int y = 0; y < 6; ++y) writeRowColours(target, 0, y, 8, &ground[size_t(y) * 8]);

    struct Case {
        int x, y;
    };
    for (Case c : {Case{2, 1}, Case{-1, -1}, Case{6, 5}, Case{-3, 0}, Case{8, 0}, Case{INT32_MAX, INT32_MAX}}) {
        for (int y = 0; y < 6; ++y) writeRowColours(target, 0, y, 8, &ground[size_t(y) * 8]);
        EXPECT_EQ(drawKeyedImage(&target, imageHandle(4), c.x, c.y, 3, 2, 0), 0);
        drawKeyedImage(&target, imageHandle(4), c.x, c.y, 3, 2, 0);  // twice is the same as once
        std::vector<uint32_t> got = coloursOf(target);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                int64_t i = int64_t(x) - c.x, j = int64_t(y) - c.y;
                uint32_t expected = ground[size_t(y) * 8 + x];
                if (i >= 0 && i < 3 && j >= 0 && j < 2) {
                    uint32_t iconPixel = readPixelColour(*imageHandle(4), int(i), int(j));
                    if (iconPixel != 0) expected = iconPixel;
                }
                EXPECT_EQ(got[size_t(y) * 8 + x], expected) << "at " << c.x << "," << c.y << " pixel " << x << "," << y;
            }
    }
}

TEST_F(CanvasTest, KeyedBlitOfNothingChangesNothing) {
    storeImage(4, solidImage(3, 3, White));
    RasterImage& target = banner();
    drawKeyedImage(&target, imageHandle(4), 0, 0, 0, 0, 0);
    drawKeyedImage(&target, nullptr, 0, 0, 3, 3, 0);
    drawKeyedImage(nullptr, imageHandle(4), 0, 0, 3, 3, 0);
    storeImage(5, solidImage(3, 3, 0));
    drawKeyedImage(&target, imageHandle(5), 0, 0, 3, 3, 0);
    for (uint32_t c : coloursOf(target)) EXPECT_EQ(c, 0u);
    // An icon with no key pixel replaces its whole rectangle.
    drawKeyedImage(&target, imageHandle(4), 1, 1, 3, 3, 0);
    EXPECT_EQ(readPixelColour(target, 3, 3), White);
    EXPECT_EQ(readPixelColour(target, 4, 3), 0u);
}

// With alpha, the alpha alone decides: not drawn, blended, drawn as it is (opaque black too,
// although black is the key colour of icons without alpha). The alpha may be in the pixels or
// in a plane beside 24-bit colours (a PNG's transparency chunk), or narrower than 8 bits.
TEST_F(CanvasTest, IconWithAlphaIsDrawnByItsAlpha) {
    const uint32_t ground = makeColour(200, 100, 50);
    const uint32_t half = makeColour((128 * 255 + 127 * 200 + 127) / 255, (128 * 255 + 127 * 100 + 127) / 255,
                                     (128 * 255 + 127 * 50 + 127) / 255);
    RasterImage inPixels = makeTopDownImage(3, 1, 32);
    inPixels.pixels = {0, 0, 255, 0, /**/ 255, 255, 255, 128, /**/ 0, 0, 0, 255};  // red 0, white 128, black 255
    RasterImage inPlane = imageFromColours(3, 1, {Red, White, 0});
    inPlane.alphaPlane = {0, 128, 255};
    // One alpha bit: transparent red, opaque white, opaque black.
    RasterImage argb1555 =
        fixtures::sixteenBitImage(3, 1, 0x7C00, 0x03E0, 0x001F, 0x8000, {0x00, 0x7C, 0xFF, 0xFF, 0x00, 0x80});
    struct Case {
        const char* name;
        RasterImage* icon;
        uint32_t middle;
    };
    for (const Case& c : {Case{"alpha in the pixels", &inPixels, half}, Case{"alpha plane", &inPlane, half},
                          Case{"one alpha bit", &argb1555, White}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(imageHasAlpha(*c.icon));
        fillRectangle(banner(), 0, 0, 8, 6, ground);
        drawKeyedImage(&banner(), c.icon, 2, 1, 3, 1, 0);
        EXPECT_EQ(at(2, 1), ground);
        EXPECT_EQ(at(3, 1), c.middle);
        EXPECT_EQ(at(4, 1), 0u);
        EXPECT_EQ(at(5, 1), ground);
        EXPECT_EQ(at(3, 0), ground);
    }
    // Without alpha the key colour still decides.
    RasterImage opaque = imageFromColours(3, 1, {Red, White, 0});
    EXPECT_FALSE(imageHasAlpha(opaque));
    fillRectangle(banner(), 0, 0, 8, 6, ground);
    drawKeyedImage(&banner(), &opaque, 2, 1, 3, 1, 0);
    EXPECT_EQ(at(2, 1), Red);
    EXPECT_EQ(at(4, 1), ground);
}
