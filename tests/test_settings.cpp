#include <gtest/gtest.h>

#include <array>

#include "banner/engine.h"
#include "banner/settings.h"
#include "editor/settings_edits.h"
#include "banner/settings_parser.h"

namespace {
struct SettingsTest : testing::Test {
    void SetUp() override { engine = createBannerEngine(); }
    void TearDown() override { destroyBannerEngine(engine); }
    FontHandle requestedFont(const BannerSettings& s) { return fontFor(*engine->text, bannerFontRequest(s)); }
    BannerEngine* engine = nullptr;
    BannerSettings settings;
};
}  // namespace

TEST_F(SettingsTest, DefaultsAreExact) {
    const BannerSettings& s = settings;
    EXPECT_EQ(s.text, "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>");
    EXPECT_EQ(s.text.size(), 82u);
    EXPECT_EQ(s.font, "Verdana");
    EXPECT_EQ(s.size, 8);
    EXPECT_TRUE(s.bold);
    EXPECT_TRUE(s.smooth);
    EXPECT_FALSE(s.italic);
    EXPECT_EQ(s.offsetX, 0);
    EXPECT_EQ(s.offsetY, 0);
    EXPECT_EQ(s.position, 160);
    EXPECT_EQ(s.dpi, 96);
    EXPECT_EQ(BannerHeight, 18);
}

// Each edit as the settings record shows it: size, bold, smooth, italic, offsetX, offsetY.
std::array<int, 6> editableFields(const BannerSettings& s) {
    return {s.size, s.bold, s.smooth, s.italic, s.offsetX, s.offsetY};
}

TEST_F(SettingsTest, EachEditChangesOneSetting) {
    struct Case {
        const char* name;
        SettingsEdit edit;
        int argument;
        std::array<int, 6> expected;
    };
    const Case cases[] = {
        {"grow", changeFontSize, 1, {9, 1, 1, 0, 0, 0}},     {"shrink", changeFontSize, -1, {7, 1, 1, 0, 0, 0}},
        {"bold", toggleBold, 0, {8, 0, 1, 0, 0, 0}},         {"smooth", toggleSmooth, 0, {8, 1, 0, 0, 0, 0}},
        {"italic", toggleItalic, 0, {8, 1, 1, 1, 0, 0}},     {"left", nudgeTextX, -1, {8, 1, 1, 0, -1, 0}},
        {"right", nudgeTextX, 1, {8, 1, 1, 0, 1, 0}},        {"up", nudgeTextY, -1, {8, 1, 1, 0, 0, -1}},
        {"down", nudgeTextY, 1, {8, 1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        BannerSettings edited;
        c.edit(edited, c.argument);
        EXPECT_EQ(editableFields(edited), c.expected) << c.name;
        EXPECT_NE(requestedFont(edited), nullptr) << c.name;
    }
}

TEST_F(SettingsTest, FontRequestFollowsTheSettings) {
    const FontRequest initial = bannerFontRequest(settings);
    EXPECT_EQ(initial.family, "Verdana");
    EXPECT_EQ(initial.height, -11);
    EXPECT_TRUE(initial.bold);
    EXPECT_FALSE(initial.italic);
    EXPECT_TRUE(initial.smooth);
    EXPECT_EQ(fontRequestOf(requestedFont(settings)), initial);

    toggleBold(settings, 0);
    EXPECT_FALSE(fontRequestOf(requestedFont(settings)).bold);
    toggleBold(settings, 0);
    EXPECT_TRUE(fontRequestOf(requestedFont(settings)).bold);
    toggleSmooth(settings, 0);
    EXPECT_FALSE(fontRequestOf(requestedFont(settings)).smooth);
    toggleSmooth(settings, 0);
    EXPECT_TRUE(fontRequestOf(requestedFont(settings)).smooth);
    toggleItalic(settings, 0);
    EXPECT_TRUE(fontRequestOf(requestedFont(settings)).italic);
    toggleItalic(settings, 0);
    EXPECT_FALSE(fontRequestOf(requestedFont(settings)).italic);

    changeFontSize(settings, 1);
    EXPECT_EQ(fontRequestOf(requestedFont(settings)).height, -12);
    settings.dpi = 120;
    EXPECT_EQ(bannerFontRequest(settings).height, -15);
}

// Smaller stops at 1 point instead of turning into the default size and growing again; bigger
// stops at the largest size the engine makes, instead of falling back to the default face.
TEST_F(SettingsTest, FontSizeStopsAtOneAndAtTheLargestTheEngineMakes) {
    for (int i = 0; i < 20; ++i) changeFontSize(settings, -1);
    EXPECT_EQ(settings.size, 1);
    EXPECT_EQ(fontRequestOf(requestedFont(settings)).height, -1);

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
    settings.size = largestFontSize(96) - 1;
    changeFontSize(settings, 1);
    changeFontSize(settings, 1);
    EXPECT_EQ(settings.size, 7500);
    EXPECT_NE(requestedFont(settings), nullptr);
    // The bound follows the settings' own resolution.
    settings.dpi = 192;
    changeFontSize(settings, 1);
    EXPECT_EQ(settings.size, 7500);
    settings.size = largestFontSize(192);
    changeFontSize(settings, 1);
    EXPECT_EQ(settings.size, largestFontSize(192));
}

TEST_F(SettingsTest, CountersWrapInsteadOfOverflowing) {
    settings.offsetX = INT32_MAX;
    settings.offsetY = INT32_MIN;
    nudgeTextX(settings, 1);
    nudgeTextY(settings, -1);
    EXPECT_EQ(settings.offsetX, INT32_MIN);
    EXPECT_EQ(settings.offsetY, INT32_MAX);
}

// A size no font has gives none, and the banner is drawn in the engine's own font instead; the
// next request of a size that can be made gets its font again.
TEST_F(SettingsTest, FailedRequestGivesNoFontAndTheNextRequestRetries) {
    ASSERT_NE(requestedFont(settings), nullptr);
    settings.size = 1000000;
    EXPECT_EQ(requestedFont(settings), nullptr);
    EXPECT_EQ(bannerFont(*engine, settings), defaultFont(*engine->text));
    settings.size = 8;
    FontHandle again = requestedFont(settings);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(fontRequestOf(again).height, -11);
}

TEST_F(SettingsTest, AnEqualRequestGetsTheKeptFontBack) {
    FontHandle first = requestedFont(settings);
    BannerSettings other = settings;
    for (int step = 0; step < FontsKept; ++step) {
        other.size = 20 + step;
        ASSERT_NE(requestedFont(other), nullptr);
    }
    EXPECT_EQ(requestedFont(settings), first);
}

// ---- The settings parser: one reader for the session, the command line and URLs.

TEST(SettingsParser, ReadsEveryKeyInItsOwnSpelling) {
    BannerSettings settings;
    const SettingsProblem problem = applySettings(
        settings, {{"text", "a <tux> b"}, {"position", "10"}, {"size", "12"}, {"bold", "0"}, {"smooth", "0"},
                   {"italic", "1"}, {"offset-x", "-3"}, {"offset-y", "2147483647"}, {"dpi", "120"},
                   {"font", "DejaVu Serif"}, {"colour", "#FF8000"}});
    ASSERT_TRUE(problem.ok()) << problem.message;
    EXPECT_EQ(settings.text, "a <tux> b");
    EXPECT_EQ(settings.position, 10);
    EXPECT_EQ(settings.size, 12);
    EXPECT_FALSE(settings.bold);
    EXPECT_FALSE(settings.smooth);
    EXPECT_TRUE(settings.italic);
    EXPECT_EQ(settings.offsetX, -3);
    EXPECT_EQ(settings.offsetY, INT32_MAX);
    EXPECT_EQ(settings.dpi, 120);
    EXPECT_EQ(settings.font, "DejaVu Serif");
    EXPECT_EQ(settings.textColour, 0x0080FFu);  // stored blue, green, red

    BannerSettings older;
    ASSERT_TRUE(applySettings(older, {{"quality", "0"}}).ok());
    EXPECT_FALSE(older.smooth);
}

TEST(SettingsParser, TheFirstProblemIsSaidInWordsAndChangesNothing) {
    struct Case {
        SettingPairs pairs;
        const char* key;
        const char* message;
    };
    const Case cases[] = {
        {{{"position", "9"}}, "position", "position must be from 10 to 200, not 9"},
        {{{"position", "201"}}, "position", "position must be from 10 to 200, not 201"},
        {{{"size", "x"}}, "size", "size needs a whole number, not \"x\""},
        {{{"size", "0"}}, "size", "size must be from 1 to 7500 at 96 dpi, not 0"},
        {{{"size", "7501"}}, "size", "size must be from 1 to 7500 at 96 dpi, not 7501"},
        {{{"dpi", "192"}, {"size", "3751"}}, "size", "size must be from 1 to 3750 at 192 dpi, not 3751"},
        {{{"bold", "2"}}, "bold", "bold must be from 0 to 1, not 2"},
        {{{"italic", ""}}, "italic", "italic needs a whole number, not \"\""},
        {{{"offset-x", "2147483648"}}, "offset-x", "offset-x must be from -2147483648 to 2147483647, not 2147483648"},
        {{{"size", "-99999999999999999999"}}, "size", "size must be from 1 to 7500 at 96 dpi, not -99999999999999999999"},
        {{{"offset-y", "1.5"}}, "offset-y", "offset-y needs a whole number, not \"1.5\""},
        {{{"dpi", "0"}}, "dpi", "dpi must be from 1 to 10000, not 0"},
        {{{"font", ""}}, "font", "font needs a family name"},
        {{{"colour", "12345"}}, "colour", "colour needs six hex digits RRGGBB, not \"12345\""},
        {{{"colour", "GG0000"}}, "colour", "colour needs six hex digits RRGGBB, not \"GG0000\""},
        {{{"colour", "0x1234"}}, "colour", "colour needs six hex digits RRGGBB, not \"0x1234\""},
        {{{"sizes", "8"}}, "sizes", "unknown setting \"sizes\""},
        {{{"size", "9"}, {"size", "10"}}, "size", "size is given twice"},
        {{{"smooth", "1"}, {"quality", "0"}}, "quality", "quality is given twice"},
        {{{"bold", "0"}, {"position", "5"}, {"nothing", "1"}}, "position", "position must be from 10 to 200, not 5"},
    };
    for (const Case& c : cases) {
        BannerSettings settings;
        const SettingsProblem problem = applySettings(settings, c.pairs);
        EXPECT_EQ(problem.key, c.key) << c.message;
        EXPECT_EQ(problem.message, c.message);
        EXPECT_EQ(settings, BannerSettings{}) << c.message;
    }
}

TEST(SettingsParser, PairsRoundTripInTheFixedOrder) {
    BannerSettings changed;
    changed.text = "x=y&z\n";
    changed.size = 9;
    changed.smooth = false;
    changed.textColour = 0x0A0B0C;
    const SettingPairs differing = settingsAsPairs(changed, true);
    const SettingPairs expected = {{"text", "x=y&z\n"}, {"size", "9"}, {"smooth", "0"}, {"colour", "0C0B0A"}};
    EXPECT_EQ(differing, expected);
    EXPECT_TRUE(settingsAsPairs(BannerSettings{}, true).empty());

    const SettingPairs all = settingsAsPairs(changed, false);
    ASSERT_EQ(all.size(), settingKeys().size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].first, settingKeys()[i]);
    BannerSettings read;
    ASSERT_TRUE(applySettings(read, all).ok());
    EXPECT_EQ(read, changed);
    BannerSettings fromDiffering;
    ASSERT_TRUE(applySettings(fromDiffering, differing).ok());
    EXPECT_EQ(fromDiffering, changed);
}
