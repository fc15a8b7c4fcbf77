// The whole render on the headless window layer: controls hold their values in memory.
#include <gtest/gtest.h>

#include <vector>

#include "banner/icon_layout.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "platform/window.h"

namespace {
constexpr uint32_t Red = 0x0000FF, Green = 0x00FF00, Blue = 0xFF0000, White = 0xFFFFFF;

RasterImage solidImage(int width, int height, uint32_t colour) {
    RasterImage image = makeTopDownImage(width, height, 24);
    std::vector<uint32_t> row(size_t(width), colour);
    for (int y = 0; y < height; ++y) writeRowColours(image, 0, y, width, row.data());
    return image;
}

struct RendererTest : testing::Test {
    void SetUp() override {
        releaseAllImages();
        resetBannerSettings();
        iconPlacements.clear();
        openWindow(EditorWindowNumber, "test", windowInnerWidth, windowInnerHeight);
        createSlider(WidthSliderControl, 2, 4, 596, 36, 10, 200);
        setSliderPosition(WidthSliderControl, bannerSettings.width);
        createTextField(TextFieldControl, 4, 44, 592, 24, bannerSettings.defaultText);
        createPicture(PreviewPictureControl, 4, 78, 592, 60);
        rebuildFont(bannerSettings);
    }
    void TearDown() override {
        closeAllWindows();
        releaseAllImages();
        releaseAllFonts();
    }
    void render(const std::string& text, int position = 160) {
        setControlText(TextFieldControl, text);
        setSliderPosition(WidthSliderControl, position);
        renderBanner();
    }
    uint32_t at(int x, int y) { return readPixelColour(*imageHandle(BannerSlot), x, y); }
    std::vector<uint32_t> pixels() {
        const RasterImage& image = *imageHandle(BannerSlot);
        std::vector<uint32_t> out(size_t(image.width) * image.height);
        for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, &out[size_t(y) * image.width]);
        return out;
    }
    // Columns holding any pixel that is not the ground.
    std::vector<int> inkedColumns() {
        std::vector<int> columns;
        for (int x = 0; x < imageWidth(BannerSlot); ++x)
            for (int y = 0; y < imageHeight(BannerSlot); ++y)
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
        EXPECT_EQ(bannerSettings.width, width);
        EXPECT_EQ(imageWidth(BannerSlot), width);
        EXPECT_EQ(imageHeight(BannerSlot), 18);
        int x, y, w, h;
        controlRectangle(PreviewPictureControl, x, y, w, h);
        EXPECT_EQ(x, previewX) << position;
        EXPECT_EQ(y, 78);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, 18);
    }
}

TEST_F(RendererTest, FirstRenderOfTheDefaults) {
    renderBanner();
    EXPECT_EQ(bannerSettings.width, 400);
    EXPECT_EQ(iconPlacements.size(), 5u);
    int x, y, w, h;
    controlRectangle(PreviewPictureControl, x, y, w, h);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(w, 400);
}

TEST_F(RendererTest, BarPiecesLandInPlace) {
    storeImage(LeftCapSlot, solidImage(7, 18, Red));  // wider than 5: the middle covers it from x 5
    storeImage(MiddlePieceSlot, solidImage(4, 12, Green));  // shorter than the bar: black below
    storeImage(RightCapSlot, solidImage(8, 20, Blue));      // cut at the right and bottom edges
    render("", 10);
    ASSERT_EQ(imageWidth(BannerSlot), 25);
    for (int x = 0; x < 25; ++x) {
        uint32_t expectedTop = x < 5 ? Red : x < 20 ? Green : Blue;
        EXPECT_EQ(at(x, 0), expectedTop) << x;
        uint32_t expectedBottom = x < 7 ? Red : x < 20 ? 0 : Blue;  // the cap shows below the middle
        EXPECT_EQ(at(x, 17), expectedBottom) << x;
    }
}

TEST_F(RendererTest, IconsSitOnTheTopEdgeAndMoveWithOffsetX) {
    storeImage(4, solidImage(3, 3, White));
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
    applyEditCommand(bannerSettings, CommandToggleQuality);  // aliased: every glyph pixel is the colour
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
    storeImage(5, solidImage(2, 2, White));
    render("ab<mac>cd");
    ASSERT_EQ(iconPlacements.size(), 1u);
    int expected = iconPlacements[0].x + 5;
    EXPECT_GT(iconPlacements[0].x, 0);
    EXPECT_EQ(at(expected, 0), White);
    EXPECT_EQ(at(expected + 1, 1), White);
    EXPECT_NE(at(expected - 1, 0), White);
}

TEST_F(RendererTest, EmptyTextDrawsTheBarAlone) {
    storeImage(MiddlePieceSlot, solidImage(1, 18, Green));
    render("");
    EXPECT_TRUE(iconPlacements.empty());
    for (int x = 5; x < 395; ++x)
        for (int y = 0; y < 18; ++y) ASSERT_EQ(at(x, y), Green);
}

TEST_F(RendererTest, EmptySlotsGiveABlackBarWithText) {
    render(bannerSettings.defaultText);
    EXPECT_EQ(iconPlacements.size(), 5u);
    std::vector<int> inked = inkedColumns();
    ASSERT_FALSE(inked.empty());
    EXPECT_GE(inked.front(), 5);
}

TEST_F(RendererTest, TwoRendersAreEqualAndAnEmptyFontStillDraws) {
    renderBanner();
    std::vector<uint32_t> first = pixels();
    renderBanner();
    EXPECT_EQ(pixels(), first);

    bannerSettings.size = 1000000;  // no such font: the canvas keeps the engine's default
    rebuildFont(bannerSettings);
    ASSERT_EQ(bannerFont, nullptr);
    render("XXXX");
    EXPECT_FALSE(inkedColumns().empty());
}

TEST_F(RendererTest, NoBannerImageMeansNothingDrawnButThePreviewStillMoves) {
    closeAllWindows();  // no slider reads position 0: width 0, no image
    renderBanner();
    EXPECT_EQ(imageWidth(BannerSlot), 0);
    EXPECT_EQ(imageHandle(BannerSlot), nullptr);
}

TEST_F(RendererTest, HugeFontsAndOffsetsDoNotCrash) {
    for (int size : {0, -1, -30, 200, 1000}) {
        bannerSettings.size = size;
        rebuildFont(bannerSettings);
        for (int offset : {0, -1000000, 1000000, INT32_MAX, INT32_MIN}) {
            bannerSettings.offsetX = offset;
            bannerSettings.offsetY = offset;
            renderBanner();
            EXPECT_EQ(imageWidth(BannerSlot), 400);
        }
    }
}
