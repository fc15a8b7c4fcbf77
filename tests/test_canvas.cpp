// The raster canvas and the key-colour icon blit, on small solid fixtures.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "banner/keyed_blit.h"
#include "image_fixtures.h"
#include "raster/canvas.h"
#include "raster/stretch.h"
#include "text/text_engine.h"

using namespace sigbar;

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

// An 8 x 6 display image to draw on, the stretch plan the stretches share, and a text engine.
struct CanvasTest : testing::Test {
    void SetUp() override { text = createTextEngine(); }
    void TearDown() override { destroyTextEngine(text); }
    uint32_t at(int x, int y) { return readPixelColour(banner, x, y); }
    RasterImage banner = makeDisplayImage(8, 6);
    StretchPlan plan;
    TextEngine* text = nullptr;
};
}  // namespace

TEST_F(CanvasTest, DisplayImageIsBlackDisplayFormat) {
    EXPECT_TRUE(isDisplayFormat(banner));
    EXPECT_FALSE(imageHasAlpha(banner));
    EXPECT_EQ(banner.width, 8);
    EXPECT_EQ(banner.height, 6);
    EXPECT_EQ(banner.bitsPerPixel, 32);
    EXPECT_EQ(banner.stride, 32);
    EXPECT_FALSE(banner.bottomUp);
    for (uint32_t c : coloursOf(banner)) EXPECT_EQ(c, 0u);
    EXPECT_TRUE(imageSizeAllowed(8, 6, 32));
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {100000, 100000}}) EXPECT_FALSE(imageSizeAllowed(w, h, 32)) << w << "x" << h;
}

TEST_F(CanvasTest, FillAndBlitClipAtEveryEdge) {
    fillRectangle(banner, -3, -3, 5, 4, Red);  // covers x 0..1, y 0
    fillRectangle(banner, 6, 4, 100, 100, Green);
    fillRectangle(banner, INT32_MAX - 1, 0, 10, 10, Blue);
    fillRectangle(banner, 2, 2, 0, 3, Blue);
    EXPECT_EQ(at(0, 0), Red);
    EXPECT_EQ(at(1, 0), Red);
    EXPECT_EQ(at(2, 0), 0u);
    EXPECT_EQ(at(0, 1), 0u);
    EXPECT_EQ(at(7, 5), Green);
    EXPECT_EQ(at(5, 5), 0u);
    EXPECT_EQ(at(2, 2), 0u);

    const RasterImage square = imageFromColours(2, 2, {Red, Green, Blue, White});
    blitImage(banner, &square, -1, -1);  // only White lands, at (0, 0)
    blitImage(banner, &square, 7, 5);    // only Red lands, at (7, 5)
    blitImage(banner, nullptr, 0, 0);
    EXPECT_EQ(at(0, 0), White);
    EXPECT_EQ(at(1, 0), Red);
    EXPECT_EQ(at(7, 5), Red);
    EXPECT_EQ(at(6, 5), Green);
}

TEST_F(CanvasTest, BlitConvertsLayoutsAndIgnoresAlpha) {
    RasterImage withAlpha = makeTopDownImage(1, 1, 32);
    withAlpha.pixels = {0x10, 0x20, 0x30, 0x00};  // blue, green, red, alpha 0
    // Full red and full blue.
    const RasterImage magenta = fixtures::sixteenBitImage(1, 1, 0xF800, 0x07E0, 0x001F, 0, {0x1F, 0xF8}, true);
    blitImage(banner, &withAlpha, 0, 0);
    blitImage(banner, &magenta, 1, 0);
    EXPECT_EQ(at(0, 0), makeColour(0x30, 0x20, 0x10));
    EXPECT_EQ(at(1, 0), makeColour(0xFF, 0, 0xFF));
}

TEST_F(CanvasTest, StretchAveragesByArea) {
    // Identity, and width or height 0, copy exactly.
    const RasterImage primaries = imageFromColours(3, 1, {Red, Green, Blue});
    stretchImage(banner, &primaries, 0, 0, 3, 1, plan);
    stretchImage(banner, &primaries, 0, 1, 0, 4, plan);
    EXPECT_EQ(at(0, 0), Red);
    EXPECT_EQ(at(2, 0), Blue);
    EXPECT_EQ(at(1, 1), Green);
    EXPECT_EQ(at(0, 2), 0u);

    // One pixel to many: every target pixel is that colour.
    const RasterImage grey = solidImage(1, 1, Grey);
    stretchImage(banner, &grey, 0, 3, 8, 3, plan);
    for (int x = 0; x < 8; ++x)
        for (int y = 3; y < 6; ++y) EXPECT_EQ(at(x, y), Grey);

    // Many to one: the mean of all.
    const RasterImage greys = imageFromColours(4, 1, {0x000000, 0x404040, 0x808080, 0xC0C0C0});
    stretchImage(banner, &greys, 0, 0, 1, 1, plan);
    EXPECT_EQ(at(0, 0), 0x606060u);

    // Three source columns (0, 90, 240 red) into two: each target covers 1.5 of them.
    // Left: (1 x 0 + 0.5 x 90) / 1.5 = 30; right: (0.5 x 90 + 1 x 240) / 1.5 = 190.
    const RasterImage reds = imageFromColours(3, 1, {0, 90, 240});
    stretchImage(banner, &reds, 2, 0, 2, 1, plan);
    EXPECT_EQ(at(2, 0), 30u);
    EXPECT_EQ(at(3, 0), 190u);

    // Two columns into three: thirds. Middle = (0.5 x 30 + 0.5 x 120) = 75 in both directions.
    const RasterImage columns = imageFromColours(2, 2, {30, 120, 30, 120});
    stretchImage(banner, &columns, 4, 0, 3, 1, plan);
    EXPECT_EQ(at(4, 0), 30u);
    EXPECT_EQ(at(5, 0), 75u);
    EXPECT_EQ(at(6, 0), 120u);
}

// Area averaging written out the plain way: every target pixel sums every source pixel by the
// area they share, in units where a source pixel is width x height and a target one srcW x srcH.
static std::vector<uint32_t> referenceStretch(const RasterImage& source, int width, int height) {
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
    // One plan for all, as the banner keeps one: it is made anew whenever the sizes change.
    StretchPlan plan;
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
            stretchImage(target, &source, 0, 0, c.width, c.height, plan);
            EXPECT_EQ(coloursOf(target), referenceStretch(source, c.width, c.height)) << (display ? "display" : "24-bit");
        }
    }
}

TEST_F(CanvasTest, StretchClipsAndSkipsNegativeSizes) {
    const RasterImage white = solidImage(2, 1, White);
    stretchImage(banner, &white, -1000000, 0, 1000004, 1, plan);
    EXPECT_EQ(at(3, 0), White);
    EXPECT_EQ(at(4, 0), 0u);
    stretchImage(banner, &white, 0, 2, -5, 1, plan);
    EXPECT_EQ(at(0, 2), 0u);
}

namespace {
// An image of the given layout whose pixels are given row by row as 0x00BBGGRR colours.
RasterImage imageOfLayout(int bitsPerPixel, uint32_t red, uint32_t green, uint32_t blue, bool bottomUp, int width,
                          int height, const std::vector<uint32_t>& colours) {
    RasterImage image = bitsPerPixel == 16 ? fixtures::sixteenBitImage(width, height, red, green, blue, 0, {}, bottomUp)
                                           : makeTopDownImage(width, height, bitsPerPixel);
    image.redMask = red;
    image.greenMask = green;
    image.blueMask = blue;
    image.alphaMask = 0;
    image.bottomUp = bottomUp;
    for (int y = 0; y < height; ++y) writeRowColours(image, 0, y, width, &colours[size_t(y) * width]);
    return image;
}
}  // namespace

// Icons without alpha in each layout, onto the display format and onto others, against the plain
// rule: an icon pixel of the key colour leaves the target pixel as it was, every other replaces it.
TEST_F(CanvasTest, KeyedBlitLeavesKeyPixelsAndCopiesTheRest) {
    // Black at the corners, and colours one step from black: the key must match exactly. Every
    // colour is one that 5 and 6-bit channels hold exactly.
    const uint32_t almostBlack = makeColour(8, 0, 0), almostBlackBlue = makeColour(0, 0, 8);
    const std::vector<uint32_t> colours = {0, almostBlack, White, 0, Red, almostBlackBlue, Blue, 0};
    struct Layout {
        const char* name;
        int bitsPerPixel;
        uint32_t red, green, blue;
        bool bottomUp;
    };
    const Layout icons[] = {{"24-bit", 24, 0xFF0000, 0xFF00, 0xFF, false},
                            {"24-bit bottom-up", 24, 0xFF0000, 0xFF00, 0xFF, true},
                            {"16-bit 565", 16, 0xF800, 0x07E0, 0x001F, false},
                            {"16-bit 555 bottom-up", 16, 0x7C00, 0x03E0, 0x001F, true},
                            {"32-bit display layout", 32, 0xFF0000, 0xFF00, 0xFF, false},
                            {"32-bit red first", 32, 0xFF, 0xFF00, 0xFF0000, false}};
    struct Target {
        const char* name;
        RasterImage image;
    };
    const Target targets[] = {{"display", makeDisplayImage(8, 6)},
                              {"24-bit", makeTopDownImage(8, 6, 24)},
                              {"32-bit with alpha", makeTopDownImage(8, 6, 32)},
                              {"16-bit 565", imageOfLayout(16, 0xF800, 0x07E0, 0x001F, false, 8, 6,
                                                           std::vector<uint32_t>(48, 0))}};
    struct Place {
        int x, y, width, height;
    };
    const Place places[] = {{2, 1, 4, 2},  {-1, -1, 4, 2}, {6, 5, 4, 2},  {-3, 0, 4, 2}, {8, 0, 4, 2},
                            {INT32_MAX, INT32_MAX, 4, 2},  {1, 1, 3, 1},  {0, 3, 10, 10}};
    std::vector<uint32_t> ground(size_t(8) * 6);
    for (size_t i = 0; i < ground.size(); ++i) ground[i] = makeColour(uint32_t(i * 5), 8, 16);
    for (const Layout& layout : icons) {
        const RasterImage icon =
            imageOfLayout(layout.bitsPerPixel, layout.red, layout.green, layout.blue, layout.bottomUp, 4, 2, colours);
        ASSERT_FALSE(imageHasAlpha(icon));
        ASSERT_EQ(coloursOf(icon), colours) << layout.name;
        for (const Target& t : targets)
            for (uint32_t key : {0u, Red})
                for (const Place& p : places) {
                    SCOPED_TRACE(testing::Message() << layout.name << " icon onto " << t.name << ", key " << std::hex << key
                                                    << std::dec << ", at " << p.x << "," << p.y << " " << p.width << "x"
                                                    << p.height);
                    RasterImage target = t.image;
                    for (int y = 0; y < 6; ++y) writeRowColours(target, 0, y, 8, &ground[size_t(y) * 8]);
                    std::vector<uint32_t> expected = coloursOf(target);
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < 8; ++x) {
                            const int64_t i = int64_t(x) - p.x, j = int64_t(y) - p.y;
                            if (i < 0 || i >= std::min(p.width, 4) || j < 0 || j >= std::min(p.height, 2)) continue;
                            const uint32_t iconPixel = colours[size_t(j) * 4 + size_t(i)];
                            if (iconPixel != key) expected[size_t(y) * 8 + size_t(x)] = iconPixel;
                        }
                    drawKeyedImage(target, &icon, p.x, p.y, p.width, p.height, key);
                    EXPECT_EQ(coloursOf(target), expected);
                    drawKeyedImage(target, &icon, p.x, p.y, p.width, p.height, key);  // twice is the same as once
                    EXPECT_EQ(coloursOf(target), expected);
                }
    }
}

TEST_F(CanvasTest, KeyedBlitOfNothingChangesNothing) {
    const RasterImage white = solidImage(3, 3, White), black = solidImage(3, 3, 0);
    drawKeyedImage(banner, &white, 0, 0, 0, 0, 0);
    drawKeyedImage(banner, &white, 0, 0, -3, 3, 0);
    drawKeyedImage(banner, nullptr, 0, 0, 3, 3, 0);
    drawKeyedImage(banner, &black, 0, 0, 3, 3, 0);
    for (uint32_t c : coloursOf(banner)) EXPECT_EQ(c, 0u);
    // An icon with no key pixel replaces its whole rectangle.
    drawKeyedImage(banner, &white, 1, 1, 3, 3, 0);
    EXPECT_EQ(readPixelColour(banner, 3, 3), White);
    EXPECT_EQ(readPixelColour(banner, 4, 3), 0u);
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
        fillRectangle(banner, 0, 0, 8, 6, ground);
        drawKeyedImage(banner, c.icon, 2, 1, 3, 1, 0);
        EXPECT_EQ(at(2, 1), ground);
        EXPECT_EQ(at(3, 1), c.middle);
        EXPECT_EQ(at(4, 1), 0u);
        EXPECT_EQ(at(5, 1), ground);
        EXPECT_EQ(at(3, 0), ground);
    }
    // Without alpha the key colour still decides.
    RasterImage opaque = imageFromColours(3, 1, {Red, White, 0});
    EXPECT_FALSE(imageHasAlpha(opaque));
    fillRectangle(banner, 0, 0, 8, 6, ground);
    drawKeyedImage(banner, &opaque, 2, 1, 3, 1, 0);
    EXPECT_EQ(at(2, 1), Red);
    EXPECT_EQ(at(4, 1), ground);
}

// A 32-bit image with an alpha mask is not the display format: every drawing operation writes its
// pixels opaque, where writing display pixels into it would leave their alpha 0 (transparent once
// saved). What each draws is the same as on the display format.
TEST_F(CanvasTest, EveryWriteIntoAnImageWithAlphaIsOpaque) {
    constexpr int Width = 24, Height = 12;
    const RasterImage picture = imageFromColours(3, 2, {Red, Green, Blue, White, Grey, Red});
    FontHandle smooth = fontFor(*text, fontRequestFor("DejaVu Sans", 8, 96, true, false, true));
    FontHandle aliased = fontFor(*text, fontRequestFor("DejaVu Sans", 8, 96, true, false, false));
    ASSERT_NE(smooth, nullptr);
    ASSERT_NE(aliased, nullptr);
    const std::vector<uint32_t> row = {Red, Grey, Blue};
    struct Case {
        const char* name;
        std::function<void(RasterImage&)> draw;
        int x0, y0, x1, y1;  // the rectangle written; an empty one for text, which writes its ink
    };
    const Case cases[] = {
        {"row of colours", [&](RasterImage& image) { writeRowColours(image, 1, 1, 3, row.data()); }, 1, 1, 4, 2},
        {"rectangle", [&](RasterImage& image) { fillRectangle(image, -2, 3, 5, 100, Green); }, 0, 3, 3, Height},
        {"blit", [&](RasterImage& image) { blitImage(image, &picture, 22, 4); }, 22, 4, Width, 6},
        // Three rows from two: the middle one averages two source rows, the others copy one.
        {"stretch", [&](RasterImage& image) { stretchImage(image, &picture, 2, 1, 5, 3, plan); }, 2, 1, 7, 4},
        {"stretch one row", [&](RasterImage& image) { stretchImage(image, &picture, 10, 6, 7, 4, plan); }, 10, 6, 17, 10},
        {"keyed blit", [&](RasterImage& image) { drawKeyedImage(image, &picture, 0, 9, 3, 2, 0); }, 0, 9, 3, 11},
        {"smooth text", [&](RasterImage& image) { fontDrawText(smooth, image, 1, -1, U"XP", White); }, 0, 0, 0, 0},
        {"aliased text", [&](RasterImage& image) { fontDrawText(aliased, image, 1, -1, U"XP", White); }, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image = makeTopDownImage(Width, Height, 32);
        ASSERT_EQ(image.alphaMask, 0xFF000000u);
        EXPECT_FALSE(isDisplayFormat(image));
        EXPECT_TRUE(hasDisplayChannels(image));
        c.draw(image);
        RasterImage display = makeDisplayImage(Width, Height);
        c.draw(display);
        EXPECT_EQ(coloursOf(image), coloursOf(display));
        // The alpha byte of every pixel: 255 where written, 0 (as made) where not.
        std::vector<int> alpha, expected;
        int inked = 0, inkedNotOpaque = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                alpha.push_back(imageRow(image, y)[size_t(x) * 4 + 3]);
                const bool coloured = readPixelColour(image, x, y) != 0;
                inked += coloured;
                inkedNotOpaque += coloured && alpha.back() != 255;
                // Text writes its ink and may write the blank pixels of a row between; either is opaque.
                const bool written = c.x0 < c.x1 ? x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1 : alpha.back() == 255;
                expected.push_back(written ? 255 : 0);
            }
        EXPECT_EQ(alpha, expected);
        EXPECT_EQ(inkedNotOpaque, 0);
        if (c.x0 < c.x1) EXPECT_EQ(inked, (c.x1 - c.x0) * (c.y1 - c.y0));
        else EXPECT_GT(inked, 10);
    }
}
