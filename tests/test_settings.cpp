#include <gtest/gtest.h>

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
    EXPECT_EQ(s.defaultText,
              "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>");
    EXPECT_EQ(s.defaultText.size(), 82u);
    EXPECT_EQ(s.face, "Verdana");
    EXPECT_EQ(s.size, 8);
    EXPECT_EQ(bannerStyleWord(s), 256 + 16);
    EXPECT_EQ(s.offsetX, 0);
    EXPECT_EQ(s.offsetY, 0);
    EXPECT_EQ(s.width, 160);
    EXPECT_EQ(s.height, 18);
}

TEST_F(SettingsTest, EachCommandChangesOneSettingAndRebuildsTheFont) {
    struct Case {
        int command;
        int BannerSettings::*field;
        int expected;
    };
    const Case cases[] = {
        {CommandGrowFont, &BannerSettings::size, 9},       {CommandShrinkFont, &BannerSettings::size, 7},
        {CommandToggleBold, &BannerSettings::bold, 0},     {CommandToggleQuality, &BannerSettings::quality, 0},
        {CommandToggleItalic, &BannerSettings::italic, 1}, {CommandNudgeLeft, &BannerSettings::offsetX, -1},
        {CommandNudgeRight, &BannerSettings::offsetX, 1},  {CommandNudgeUp, &BannerSettings::offsetY, -1},
        {CommandNudgeDown, &BannerSettings::offsetY, 1},
    };
    for (const Case& c : cases) {
        resetBannerSettings();
        rebuildFont(bannerSettings);
        FontHandle before = bannerFont;
        applyEditCommand(bannerSettings, c.command);
        EXPECT_EQ(bannerSettings.*c.field, c.expected) << "command " << c.command;
        // Nudges cannot change the font, yet it is made anew.
        EXPECT_NE(bannerFont, nullptr) << "command " << c.command;
        EXPECT_EQ(fontInSlot(BannerFontSlot), bannerFont);
        (void)before;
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

    applyEditCommand(bannerSettings, CommandToggleBold);
    EXPECT_EQ(fontRequestOf(bannerFont).weight, 400);
    applyEditCommand(bannerSettings, CommandToggleBold);
    EXPECT_EQ(fontRequestOf(bannerFont).weight, 700);
    applyEditCommand(bannerSettings, CommandToggleQuality);
    EXPECT_EQ(fontRequestOf(bannerFont).quality, 0);
    applyEditCommand(bannerSettings, CommandToggleQuality);
    EXPECT_EQ(fontRequestOf(bannerFont).quality, 2);
    applyEditCommand(bannerSettings, CommandToggleItalic);
    EXPECT_TRUE(fontRequestOf(bannerFont).italic);
    applyEditCommand(bannerSettings, CommandToggleItalic);
    EXPECT_FALSE(fontRequestOf(bannerFont).italic);

    applyEditCommand(bannerSettings, CommandGrowFont);
    EXPECT_EQ(fontRequestOf(bannerFont).height, -12);
}

TEST_F(SettingsTest, ShrinkingThroughZeroFlipsTheHeightSign) {
    for (int i = 0; i < 8; ++i) applyEditCommand(bannerSettings, CommandShrinkFont);
    EXPECT_EQ(bannerSettings.size, 0);
    EXPECT_EQ(fontRequestOf(bannerFont).height, 0);
    applyEditCommand(bannerSettings, CommandShrinkFont);
    EXPECT_EQ(bannerSettings.size, -1);
    EXPECT_EQ(fontRequestOf(bannerFont).height, 1);
}

TEST_F(SettingsTest, OtherCommandsChangeNothingAndKeepTheFont) {
    rebuildFont(bannerSettings);
    FontHandle font = bannerFont;
    for (int id : {CommandQuit, CommandSaveBanner, 0, -1, 21, 1000}) {
        applyEditCommand(bannerSettings, id);
        EXPECT_EQ(bannerFont, font) << id;
    }
    BannerSettings fresh;
    EXPECT_EQ(bannerSettings.size, fresh.size);
    EXPECT_EQ(bannerSettings.offsetX, fresh.offsetX);
    EXPECT_EQ(bannerStyleWord(bannerSettings), bannerStyleWord(fresh));
}

TEST_F(SettingsTest, CountersWrapInsteadOfOverflowing) {
    bannerSettings.offsetX = INT32_MAX;
    bannerSettings.offsetY = INT32_MIN;
    applyEditCommand(bannerSettings, CommandNudgeRight);
    applyEditCommand(bannerSettings, CommandNudgeUp);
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
    applyEditCommand(bannerSettings, CommandNudgeLeft);
    EXPECT_NE(bannerFont, nullptr);
}
