// The whole banner composition, from its inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "banner/icon_layout.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "editor/settings_edits.h"
#include "editor/editor.h"
#include "text/utf8.h"

using namespace sigbar;

namespace {
constexpr uint32_t Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, White = 0xFFFFFF;

RasterImage solidImage(int width, int height, uint32_t colour) {
    RasterImage image = makeTopDownImage(width, height, 24);
    std::vector<uint32_t> row(size_t(width), colour);
    for (int y = 0; y < height; ++y) writeRowColours(image, 0, y, width, row.data());
    return image;
}

struct RendererTest : testing::Test {
    void SetUp() override { engine = createBannerEngine(); }
    void TearDown() override { destroyBannerEngine(engine); }
    // A picture in its slot, as loading the pictures would give it.
    void storePicture(int slot, RasterImage&& image) {
        pictures.images[size_t(slot)] = std::make_shared<const RasterImage>(std::move(image));
    }
    FontHandle requestedFont() { return fontFor(*engine->text, bannerFontRequest(bannerSettings)); }
    void render(const std::string& text, int position = 160) {
        bannerSettings.text = text;
        bannerSettings.position = position;
        banner = composeBanner(*engine, bannerSettings, pictures);
        FontHandle font = bannerFont(*engine, bannerSettings);
        layout = layoutIconTags(decodeUtf8(text), [font](std::u32string_view t) { return fontTextWidth(font, t); },
                                TagIcons{&pictures, bannerSettings.iconRoom, 1});
    }
    BannerEngine* engine = nullptr;
    BannerSettings bannerSettings;
    void renderDefault() { render(BannerSettings{}.text); }
    int bannerWidth() const { return banner.width; }
    BannerPictures pictures{};
    RasterImage banner;
    BannerTextLayout layout;
    uint32_t at(int x, int y) { return readPixelColour(banner, x, y); }
    std::vector<uint32_t> pixels() {
        const RasterImage& image = banner;
        std::vector<uint32_t> out(size_t(image.width) * image.height);
        for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, &out[size_t(y) * image.width]);
        return out;
    }
    // Columns holding any pixel that is not the ground.
    std::vector<int> inkedColumns() {
        std::vector<int> columns;
        for (int x = 0; x < banner.width; ++x)
            for (int y = 0; y < banner.height; ++y)
                if (at(x, y) != 0) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    }
};
}  // namespace

TEST(RendererMaths, WidthRoundsHalvesToEven) {
    const std::pair<int, int> table[] = {{10, 25},  {11, 28},  {13, 32},  {159, 398}, {160, 400},
                                         {161, 402}, {162, 405}, {163, 408}, {199, 498}, {200, 500}};
    for (auto [position, width] : table) EXPECT_EQ(bannerWidthForPosition(position), width) << position;
}

TEST(RendererMaths, TextTopTruncatesTowardZero) {
    const std::pair<int, int> table[] = {{11, 4}, {12, 4}, {13, 3}, {14, 3}, {17, 1}, {18, 1},
                                         {19, 1}, {20, 0}, {21, 0}, {23, -1}, {30, -5}};
    for (auto [heightOfX, top] : table) {
        EXPECT_EQ(bannerTextTop(0, 18, heightOfX), top) << heightOfX;
        EXPECT_EQ(bannerTextTop(7, 18, heightOfX), top + 7) << heightOfX;
    }
}

TEST_F(RendererTest, WidthAndPreviewFollowTheSlider) {
    const std::pair<int, int> table[] = {{10, 287}, {160, 100}, {161, 99}, {162, 97}, {163, 96}, {200, 50}};
    for (auto [position, previewX] : table) {
        render("abc", position);
        int width = bannerWidthForPosition(position);
        EXPECT_EQ(banner.width, width);
        EXPECT_EQ(banner.height, 18);
        EXPECT_EQ(previewLeftFor(width), previewX) << position;
    }
}

TEST_F(RendererTest, FirstRenderOfTheDefaults) {
    render(BannerSettings{}.text, BannerSettings{}.position);
    EXPECT_EQ(banner.width, 400);
    EXPECT_EQ(layout.placements.size(), 5u);
    EXPECT_EQ(previewLeftFor(banner.width), 100);
}

TEST_F(RendererTest, BarPiecesLandInPlace) {
    storePicture(LeftCapSlot, solidImage(7, 18, Red));  // wider than 5: the middle covers it from x 5
    storePicture(MiddlePieceSlot, solidImage(4, 12, Green));  // shorter than the bar: black below
    storePicture(RightCapSlot, solidImage(8, 20, Blue));      // cut at the right and bottom edges
    render("", 10);
    ASSERT_EQ(banner.width, 25);
    for (int x = 0; x < 25; ++x) {
        uint32_t expectedTop = x < 5 ? Red : x < 20 ? Green : Blue;
        EXPECT_EQ(at(x, 0), expectedTop) << x;
        uint32_t expectedBottom = x < 7 ? Red : x < 20 ? 0 : Blue;  // the cap shows below the middle
        EXPECT_EQ(at(x, 17), expectedBottom) << x;
    }
}

TEST_F(RendererTest, IconsSitOnTheTopEdgeAndMoveWithOffsetX) {
    storePicture(4, solidImage(3, 3, White));
    struct Case {
        int offsetX, offsetY;
    };
    for (Case c : {Case{0, 0}, Case{0, 5}, Case{0, -5}, Case{3, 0}, Case{-7, 2}}) {
        bannerSettings.offsetX = c.offsetX;
        bannerSettings.offsetY = c.offsetY;
        render("<win>");
        int left = c.offsetX + 5;
        for (int x = 0; x < 12; ++x)
            for (int y = 0; y < 4; ++y) {
                bool inIcon = x >= left && x < left + 3 && y < 3;
                EXPECT_EQ(at(x, y) == White, inIcon) << c.offsetX << "," << c.offsetY << " at " << x << "," << y;
            }
    }
}

TEST_F(RendererTest, TextMovesWithTheOffsetsAndUsesTheTextColour) {
    toggleSmooth(bannerSettings, 0);  // aliased: every glyph pixel is the colour
    render("HX");
    std::vector<int> plain = inkedColumns();
    ASSERT_FALSE(plain.empty());
    EXPECT_GE(plain.front(), 5);
    for (uint32_t c : pixels()) EXPECT_TRUE(c == 0 || c == BannerTextColour) << std::hex << c;

    bannerSettings.offsetX = 3;
    render("HX");
    std::vector<int> moved = inkedColumns();
    ASSERT_EQ(moved.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(moved[i], plain[i] + 3);

    bannerSettings.offsetX = 0;
    bannerSettings.offsetY = 100;
    render("HX");
    EXPECT_TRUE(inkedColumns().empty());
}

TEST_F(RendererTest, IconsLineUpWithTheSpaceOfTheirTag) {
    storePicture(5, solidImage(2, 2, White));
    render("ab<mac>cd");
    ASSERT_EQ(layout.placements.size(), 1u);
    int expected = layout.placements[0].x + 5;
    EXPECT_GT(layout.placements[0].x, 0);
    EXPECT_EQ(at(expected, 0), White);
    EXPECT_EQ(at(expected + 1, 1), White);
    EXPECT_NE(at(expected - 1, 0), White);
}

TEST_F(RendererTest, EmptyTextDrawsTheBarAlone) {
    storePicture(MiddlePieceSlot, solidImage(1, 18, Green));
    render("");
    EXPECT_TRUE(layout.placements.empty());
    for (int x = 5; x < 395; ++x)
        for (int y = 0; y < 18; ++y) ASSERT_EQ(at(x, y), Green);
}

TEST_F(RendererTest, EmptySlotsGiveABlackBarWithText) {
    render(BannerSettings{}.text);
    EXPECT_EQ(layout.placements.size(), 5u);
    std::vector<int> inked = inkedColumns();
    ASSERT_FALSE(inked.empty());
    EXPECT_GE(inked.front(), 5);
}

TEST_F(RendererTest, TwoRendersAreEqualAndAnEmptyFontStillDraws) {
    renderDefault();
    std::vector<uint32_t> first = pixels();
    renderDefault();
    EXPECT_EQ(pixels(), first);

    bannerSettings.size = 1000000;  // no such font: the canvas keeps the engine's default
    ASSERT_EQ(requestedFont(), nullptr);
    render("XXXX");
    EXPECT_FALSE(inkedColumns().empty());
}

TEST_F(RendererTest, NoBannerImageForAWidthThatCannotBe) {
    for (int position : {0, -4}) {
        render("abc", position);
        EXPECT_EQ(banner.width, 0);
        EXPECT_TRUE(banner.pixels.empty());
    }
}

TEST_F(RendererTest, HugeFontsAndOffsetsDoNotCrash) {
    for (int size : {0, -1, -30, 200, 1000}) {
        bannerSettings.size = size;
        for (int offset : {0, -1000000, 1000000, INT32_MAX, INT32_MIN}) {
            bannerSettings.offsetX = offset;
            bannerSettings.offsetY = offset;
            renderDefault();
            EXPECT_EQ(banner.width, 400);
        }
    }
}

// The text on either side of a tag is laid out on its own: right-to-left words stay on their side
// of the icon, as the tag stands in the text as typed.
// Left to right, the text before the tag is drawn as it is alone and the icon stands after it; right
// to left (the first strong character Hebrew or Arabic), the text after the tag is drawn at the left
// as it is alone, the icon after it and the text before the tag right of the icon.
TEST_F(RendererTest, AnIconStaysBetweenTheWordsAroundItsTag) {
    toggleSmooth(bannerSettings, 0);  // crisp: text pixels are exactly the colour
    storePicture(4, solidImage(1, 18, White));
    struct Case {
        std::string before, after;
        bool rightToLeft;
    };
    const Case cases[] = {
        {"abc ", " \u05D0\u05D1\u05D2", false},
        {"\u05D0\u05D1\u05D2 ", "\u05D3 abc", true},
        {"\u05D0\u05D1", "\u05D2\u05D3", true},
        {"\u0645\u0631\u062D\u0628\u0627 ", "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + "<win>" + c.after);
        render(c.rightToLeft ? c.after : c.before);
        const RasterImage alone = banner;
        render(c.before + "<win>" + c.after);
        ASSERT_EQ(layout.placements.size(), 1u);
        const int iconLeft = layout.placements[0].x + TextLeftMargin;
        EXPECT_EQ(at(iconLeft, 0), White);
        int inkAfter = 0;
        for (int y = 0; y < banner.height; ++y)
            for (int x = 0; x < banner.width; ++x) {
                if (x < iconLeft) EXPECT_EQ(at(x, y), readPixelColour(alone, x, y)) << x << "," << y;
                else inkAfter += at(x, y) == BannerTextColour;
            }
        EXPECT_GT(inkAfter, 0);
    }
}

// An icon with alpha over the bar: a transparent pixel shows the bar, a half one is blended with
// it, an opaque black one is black; the bar's own pieces stay opaque whatever alpha they carry.
TEST_F(RendererTest, IconAlphaBlendsOverTheBar) {
    RasterImage bar = makeTopDownImage(1, 18, 32);  // alpha 0 everywhere, and still drawn
    for (int y = 0; y < 18; ++y) std::memcpy(imageRow(bar, y), "\x00\xC8\x00\x00", 4);  // green 200
    storePicture(MiddlePieceSlot, std::move(bar));
    RasterImage icon = makeTopDownImage(3, 1, 32);
    icon.pixels = {0, 0, 255, 0, /**/ 255, 255, 255, 128, /**/ 0, 0, 0, 255};
    storePicture(4, std::move(icon));
    render("<win>");
    const uint32_t green = makeColour(0, 200, 0);
    EXPECT_EQ(at(TextLeftMargin, 0), green);
    EXPECT_EQ(at(TextLeftMargin + 1, 0), makeColour(128, (128 * 255 + 127 * 200 + 127) / 255, 128));
    EXPECT_EQ(at(TextLeftMargin + 2, 0), 0u);
    EXPECT_EQ(at(TextLeftMargin + 1, 1), green);
}
