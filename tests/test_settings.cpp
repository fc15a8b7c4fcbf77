#include <gtest/gtest.h>

#include <array>

#include "banner/settings.h"

namespace {
int dpi96() { return 96; }

struct SettingsTest : testing::Test {
    void SetUp() override {
        setDisplayDpiSource(dpi96);
        resetBannerSettings();
    }
    void TearDown() override { releaseAllFonts(); }
};
}  // namespace

TEST_F(SettingsTest, DefaultsAreExact) {
    const BannerSettings& s = bannerSettings;
    EXPECT_EQ(s.text,
              "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>");
    EXPECT_EQ(s.text.size(), 82u);
    EXPECT_EQ(s.face, "Verdana");
    EXPECT_EQ(s.size, 8);
    EXPECT_EQ(bannerStyleWord(s), 256 + 16);
    EXPECT_EQ(s.offsetX, 0);
    EXPECT_EQ(s.offsetY, 0);
    EXPECT_EQ(s.position, 160);
    EXPECT_EQ(s.height, 18);
}

// Each edit as the settings record shows it: size, bold, quality, italic, offsetX, offsetY.
std::array<int, 6> editableFields(const BannerSettings& s) {
    return {s.size, s.bold, s.quality, s.italic, s.offsetX, s.offsetY};
}

TEST_F(SettingsTest, EachEditChangesOneSettingAndRebuildsTheFont) {
    struct Case {
        const char* name;
        SettingsEdit edit;
        int argument;
        std::array<int, 6> expected;
    };
    const Case cases[] = {
        {"grow", changeFontSize, 1, {9, 1, 1, 0, 0, 0}},     {"shrink", changeFontSize, -1, {7, 1, 1, 0, 0, 0}},
        {"bold", toggleBold, 0, {8, 0, 1, 0, 0, 0}},         {"quality", toggleSmooth, 0, {8, 1, 0, 0, 0, 0}},
        {"italic", toggleItalic, 0, {8, 1, 1, 1, 0, 0}},     {"left", nudgeTextX, -1, {8, 1, 1, 0, -1, 0}},
        {"right", nudgeTextX, 1, {8, 1, 1, 0, 1, 0}},        {"up", nudgeTextY, -1, {8, 1, 1, 0, 0, -1}},
        {"down", nudgeTextY, 1, {8, 1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        resetBannerSettings();
        rebuildFont(bannerSettings);
        applyEditCommand(bannerSettings, c.edit, c.argument);
        EXPECT_EQ(editableFields(bannerSettings), c.expected) << c.name;
        // Nudges cannot change the font, yet it is made anew.
        EXPECT_NE(bannerFont, nullptr) << c.name;
        EXPECT_EQ(fontInSlot(BannerFontSlot), bannerFont);
    }
}

TEST_F(SettingsTest, FontRequestFollowsTheSettings) {
    rebuildFont(bannerSettings);
    const FontRequest& initial = fontRequestOf(bannerFont);
    EXPECT_EQ(initial.face, "Verdana");
    EXPECT_EQ(initial.height, -11);
    EXPECT_EQ(initial.weight, 700);
    EXPECT_FALSE(initial.italic);
    EXPECT_EQ(initial.quality, 2);

    applyEditCommand(bannerSettings, toggleBold, 0);
    EXPECT_EQ(fontRequestOf(bannerFont).weight, 400);
    applyEditCommand(bannerSettings, toggleBold, 0);
    EXPECT_EQ(fontRequestOf(bannerFont).weight, 700);
    applyEditCommand(bannerSettings, toggleSmooth, 0);
    EXPECT_EQ(fontRequestOf(bannerFont).quality, 0);
    applyEditCommand(bannerSettings, toggleSmooth, 0);
    EXPECT_EQ(fontRequestOf(bannerFont).quality, 2);
    applyEditCommand(bannerSettings, toggleItalic, 0);
    EXPECT_TRUE(fontRequestOf(bannerFont).italic);
    applyEditCommand(bannerSettings, toggleItalic, 0);
    EXPECT_FALSE(fontRequestOf(bannerFont).italic);

    applyEditCommand(bannerSettings, changeFontSize, 1);
    EXPECT_EQ(fontRequestOf(bannerFont).height, -12);
}

// Smaller stops at 1 point instead of turning into the default size and growing again; bigger
// stops at the largest size the engine makes, instead of falling back to the default face.
TEST_F(SettingsTest, FontSizeStopsAtOneAndAtTheLargestTheEngineMakes) {
    for (int i = 0; i < 20; ++i) applyEditCommand(bannerSettings, changeFontSize, -1);
    EXPECT_EQ(bannerSettings.size, 1);
    EXPECT_EQ(fontRequestOf(bannerFont).height, -1);

    for (int dpi : {96, 120, 1, 10000}) {
        SCOPED_TRACE(dpi);
        const int largest = largestFontSize(dpi);
        int height = 0;
        ASSERT_TRUE(fontHeightForPoints(largest, dpi, height));
        EXPECT_LE(-height, MaxFontPixelSize);
        ASSERT_TRUE(fontHeightForPoints(largest + 1, dpi, height));
        EXPECT_GT(-height, MaxFontPixelSize);
    }
    EXPECT_EQ(largestFontSize(96), 7500);
    bannerSettings.size = largestFontSize(96) - 1;
    applyEditCommand(bannerSettings, changeFontSize, 1);
    applyEditCommand(bannerSettings, changeFontSize, 1);
    EXPECT_EQ(bannerSettings.size, 7500);
    EXPECT_NE(bannerFont, nullptr);
}

TEST_F(SettingsTest, NoEditChangesNothingAndKeepsTheFont) {
    rebuildFont(bannerSettings);
    FontHandle font = bannerFont;
    applyEditCommand(bannerSettings, nullptr, 1);
    EXPECT_EQ(bannerFont, font);
    BannerSettings fresh;
    EXPECT_EQ(bannerSettings.size, fresh.size);
    EXPECT_EQ(bannerSettings.offsetX, fresh.offsetX);
    EXPECT_EQ(bannerStyleWord(bannerSettings), bannerStyleWord(fresh));
}

TEST_F(SettingsTest, CountersWrapInsteadOfOverflowing) {
    bannerSettings.offsetX = INT32_MAX;
    bannerSettings.offsetY = INT32_MIN;
    applyEditCommand(bannerSettings, nudgeTextX, 1);
    applyEditCommand(bannerSettings, nudgeTextY, -1);
    EXPECT_EQ(bannerSettings.offsetX, INT32_MIN);
    EXPECT_EQ(bannerSettings.offsetY, INT32_MAX);
}

TEST_F(SettingsTest, FailedRequestLeavesTheFontEmptyAndTheNextCommandRetries) {
    rebuildFont(bannerSettings);
    ASSERT_NE(bannerFont, nullptr);
    bannerSettings.size = 1000000;
    rebuildFont(bannerSettings);
    EXPECT_EQ(bannerFont, nullptr);
    EXPECT_EQ(fontInSlot(BannerFontSlot), nullptr);
    bannerSettings.size = 8;
    applyEditCommand(bannerSettings, nudgeTextX, -1);
    EXPECT_NE(bannerFont, nullptr);
}
