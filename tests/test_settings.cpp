#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "banner/engine.h"
#include "banner/icon_layout.h"
#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "editor/settings_edits.h"
#include "banner/settings_parser.h"
#include "text/utf8.h"

using namespace sigbar;

namespace {
struct SettingsTest : testing::Test {
    void SetUp() override { engine = createBannerEngine(); }
    void TearDown() override { destroyBannerEngine(engine); }
    // Gives null when no font of the settings' size can be made. Unlike bannerFont it puts no
    // default font in its place, so a test can see the failure.
    FontHandle requestedFont(const BannerSettings& s) { return fontFor(*engine->text, bannerFontRequest(s)); }
    BannerEngine* engine = nullptr;
    BannerSettings settings;
};
}  // namespace

// What a banner with nothing set shows: no pairs at all read as the defaults, and they give the
// classic banner: 400 x 18, the five shipped icons in tag order with the version numbers between
// them, in Verdana 8 points bold and smoothed at 96 dpi.
TEST_F(SettingsTest, NothingGivenIsTheClassicBanner) {
    BannerSettings fromNothing;
    ASSERT_TRUE(applySettings(fromNothing, {}).ok());
    EXPECT_EQ(fromNothing, settings);
    EXPECT_TRUE(settingsAsPairs(settings, true).empty());

    EXPECT_EQ(bannerWidthForPosition(settings.position), 400);
    const BannerPictures pictures = loadBannerPictures(std::string(SIGBAR_SOURCE_DIR) + "/assets");
    const RasterImage banner = composeBanner(*engine, settings, pictures);
    EXPECT_EQ(banner.width, 400);
    EXPECT_EQ(banner.height, BannerHeight);

    const BannerTextLayout layout =
        layoutIconTags(decodeUtf8(settings.text), [](std::u32string_view text) { return int(text.size()); });
    std::vector<int> slots;
    for (const IconPlacement& placement : layout.placements) slots.push_back(placement.slot);
    std::vector<int> expectedSlots;
    for (const char32_t* tag : {U"<win>", U"<qor>", U"<tux>", U"<mac>", U"<ami>"})
        for (size_t i = 0; i < std::size(pictureFiles); ++i)
            if (pictureFiles[i].tag && std::u32string_view(pictureFiles[i].tag) == tag) expectedSlots.push_back(slotOfPicture(i));
    ASSERT_EQ(expectedSlots.size(), 5u);
    EXPECT_EQ(slots, expectedSlots);
    std::u32string shownText;
    for (const TextSegment& segment : layout.segments) shownText += layout.display.substr(segment.first, segment.length);
    EXPECT_NE(shownText.find(U"4.20b2 / 4.10 / 4.02 / 3.94"), std::u32string::npos);

    const FontRequest request = bannerFontRequest(settings);
    EXPECT_EQ(request.family, "Verdana");
    int eightPoints = 0;
    ASSERT_TRUE(fontHeightForPoints(8, 96, eightPoints));
    EXPECT_EQ(request.height, eightPoints);
    EXPECT_TRUE(request.bold);
    EXPECT_TRUE(request.smooth);
    EXPECT_FALSE(request.italic);
}

// Each edit as the settings record shows it: size, bold, smooth, italic, offsetX, offsetY.
static std::array<int, 6> editableFields(const BannerSettings& s) {
    return {s.size, s.bold, s.smooth, s.italic, s.offsetX, s.offsetY};
}

TEST_F(SettingsTest, EachEditChangesOneSetting) {
    struct Case {
        const char* name;
        SettingsEdit edit;
        int argument;
        std::array<int, 6> expected;
    };
    // Each expected row is the default {8, 1, 1, 0, 0, 0} with one number changed. The toggles
    // share a signature with the counted edits, so they are given an argument too, here 0.
    const Case cases[] = {
        {"grow", changeFontSize, 1, {9, 1, 1, 0, 0, 0}},     {"shrink", changeFontSize, -1, {7, 1, 1, 0, 0, 0}},
        {"bold", toggleBold, 0, {8, 0, 1, 0, 0, 0}},         {"smooth", toggleSmooth, 0, {8, 1, 0, 0, 0, 0}},
        {"italic", toggleItalic, 0, {8, 1, 1, 1, 0, 0}},     {"left", nudgeTextX, -1, {8, 1, 1, 0, -1, 0}},
        {"right", nudgeTextX, 1, {8, 1, 1, 0, 1, 0}},        {"up", nudgeTextY, -1, {8, 1, 1, 0, 0, -1}},
        {"down", nudgeTextY, 1, {8, 1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, otherwise the edits would add up and the rows could not be
        // read on their own.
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

    // Each style switch turns its side of the font over, and back.
    const struct {
        const char* name;
        SettingsEdit edit;
        bool FontRequest::*side;
    } switches[] = {{"bold", toggleBold, &FontRequest::bold},
                    {"smooth", toggleSmooth, &FontRequest::smooth},
                    {"italic", toggleItalic, &FontRequest::italic}};
    for (const auto& change : switches) {
        SCOPED_TRACE(change.name);
        const bool before = initial.*change.side;
        change.edit(settings, 0);
        EXPECT_EQ(fontRequestOf(requestedFont(settings)).*change.side, !before);
        change.edit(settings, 0);
        EXPECT_EQ(fontRequestOf(requestedFont(settings)).*change.side, before);
    }

    changeFontSize(settings, 1);
    EXPECT_EQ(fontRequestOf(requestedFont(settings)).height, -12);
    settings.dpi = 120;
    EXPECT_EQ(bannerFontRequest(settings).height, -15);
}

// Smaller stops at 1 point instead of turning into the default size and growing again; bigger
// stops at the largest size the engine makes, instead of falling back to the default face.
TEST_F(SettingsTest, FontSizeStopsAtOneAndAtTheLargestTheEngineMakes) {
    // Seven steps bring the default 8 down to 1; the other thirteen must leave it there.
    for (int i = 0; i < 20; ++i) changeFontSize(settings, -1);
    EXPECT_EQ(settings.size, 1);
    EXPECT_EQ(fontRequestOf(requestedFont(settings)).height, -1);

    // For each resolution the largest size must fit the pixel limit and the next one must exceed
    // it. fontHeightForPoints succeeds for both, so its return value alone does not tell whether
    // the engine makes the size.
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
    // One below the bound: the first step reaches 7500, which is 10000 pixels at 96 dpi, and the
    // second must change nothing.
    settings.size = largestFontSize(96) - 1;
    changeFontSize(settings, 1);
    changeFontSize(settings, 1);
    EXPECT_EQ(settings.size, 7500);
    EXPECT_NE(requestedFont(settings), nullptr);
    // The bound follows the settings' own resolution.
    settings.dpi = 192;
    // At 192 dpi the bound is 3750, so 7500 is already above it. Growing leaves such a size alone
    // and does not pull it down to the bound.
    changeFontSize(settings, 1);
    EXPECT_EQ(settings.size, 7500);
    settings.size = largestFontSize(192);
    changeFontSize(settings, 1);
    EXPECT_EQ(settings.size, largestFontSize(192));
}

TEST_F(SettingsTest, CountersWrapInsteadOfOverflowing) {
    // Signed overflow is undefined in C++, so a plain increment would not do for these edits. The
    // expected results are the opposite ends of the 32-bit range.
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
    // A font is obtained first, so that the null below also shows that a failed request does not
    // hand back the previous font.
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
    // The sizes begin at 20, so none of these requests equals the first one at size 8. After
    // FontsKept of them the first handle must still come back.
    for (int step = 0; step < FontsKept; ++step) {
        other.size = 20 + step;
        ASSERT_NE(requestedFont(other), nullptr);
    }
    EXPECT_EQ(requestedFont(settings), first);
}

// ---- The settings parser: one reader for the session, the command line and URLs.

TEST(SettingsParser, ReadsEveryKeyInItsOwnSpelling) {
    BannerSettings settings;
    const Problem problem = applySettings(
        settings, {{"text", "a <tux> b"}, {"position", "10"}, {"size", "12"}, {"bold", "0"}, {"smooth", "0"},
                   {"italic", "1"}, {"offset-x", "-3"}, {"offset-y", "2147483647"}, {"dpi", "120"},
                   {"font", "DejaVu Serif"}, {"colour", "#FF8000"}});
    ASSERT_TRUE(problem.ok()) << problem.words;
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
        const Problem problem = applySettings(settings, c.pairs);
        EXPECT_EQ(problem.key, c.key) << c.message;
        EXPECT_EQ(problem.words, c.message);
        EXPECT_EQ(settings, BannerSettings{}) << c.message;
    }
}

TEST(SettingsParser, TheProblemsCodeSaysWhatKindItIs) {
    const struct {
        SettingPairs pairs;
        ProblemCode code;
    } cases[] = {
        {{}, ProblemCode::None},
        {{{"size", "9"}}, ProblemCode::None},
        {{{"sizes", "8"}}, ProblemCode::UnknownKey},
        {{{"size", "9"}, {"size", "10"}}, ProblemCode::GivenTwice},
        {{{"smooth", "1"}, {"quality", "0"}}, ProblemCode::GivenTwice},
        {{{"bold", "2"}}, ProblemCode::BadValue},
        {{{"size", "0"}}, ProblemCode::BadValue},
        {{{"colour", "12345"}}, ProblemCode::BadValue},
    };
    for (const auto& c : cases) {
        BannerSettings settings;
        const Problem problem = applySettings(settings, c.pairs);
        EXPECT_EQ(problem.code, c.code) << (c.pairs.empty() ? "no pairs" : c.pairs.front().first);
        EXPECT_EQ(problem.ok(), problem.words.empty());
    }
}

TEST(SettingsParser, PairsRoundTripInTheFixedOrder) {
    BannerSettings changed;
    changed.text = "x=y&z\n";
    changed.size = 9;
    changed.smooth = false;
    changed.textColour = 0x0A0B0C;
    // With true, only settings that differ from the defaults are listed, so bold or dpi do not
    // appear. The text is given raw, with its equals sign, ampersand and newline unescaped.
    const SettingPairs differing = settingsAsPairs(changed, true);
    const SettingPairs expected = {{"text", "x=y&z\n"}, {"size", "9"}, {"smooth", "0"}, {"colour", "0C0B0A"}};
    EXPECT_EQ(differing, expected);
    EXPECT_TRUE(settingsAsPairs(BannerSettings{}, true).empty());

    const SettingPairs all = settingsAsPairs(changed, false);
    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ(all.size(), settingKeys().size());
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].first, settingKeys()[i]);
    BannerSettings read;
    ASSERT_TRUE(applySettings(read, all).ok());
    EXPECT_EQ(read, changed);
    // The short list is enough to restore everything, provided it is applied to default settings,
    // since what it leaves out is taken from them.
    BannerSettings fromDiffering;
    ASSERT_TRUE(applySettings(fromDiffering, differing).ok());
    EXPECT_EQ(fromDiffering, changed);
}
