#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banner/icon_layout.h"
#include "text/text_engine.h"
#include "text/utf8.h"

using namespace sigbar;

namespace {
// Each character is as wide as its position in the alphabet of the test, so prefixes are told apart.
int fakeWidth(std::u32string_view text) {
    int width = 0;
    for (char32_t c : text) width += c == U' ' ? 3 : c == U'<' ? 7 : c == U'>' ? 11 : 2;
    return width;
}

struct Layout {
    std::u32string display;
    std::vector<IconPlacement> placements;
    int measures = 0;
};

Layout runLayout(std::u32string_view text) {
    Layout out;
    BannerTextLayout layout = layoutIconTags(text, [&](std::u32string_view s) {
        ++out.measures;
        return fakeWidth(s);
    });
    out.display = layout.display;
    out.placements = layout.placements;
    return out;
}
}  // namespace

TEST(IconLayout, TagCases) {
    struct Case {
        std::u32string text;
        std::u32string display;
        std::vector<IconPlacement> placements;
    };
    const Case cases[] = {
        {U"", U"", {}},
        {U"<win>", U" ", {{4, 0, 0}}},
        {U"<win>abc", U" abc", {{4, 0, 0}}},
        {U"abc<win>", U"abc ", {{4, 6, 0}}},
        {U"<win><mac>", U"  ", {{4, 0, 0}, {5, 3, 0}}},
        {U"<tux>a<tux>", U" a ", {{6, 0, 0}, {6, 5, 0}}},
        {U"ab<win", U"ab<win", {}},
        {U"<WIN> <Win> <wiN>", U"<WIN> <Win> <wiN>", {}},
        {U"<<win>>", U"< >", {{4, 7, 0}}},
        {U"<abc> <xyz>", U"<abc> <xyz>", {}},
        {U"<ami><qor>", U"  ", {{7, 0, 0}, {8, 3, 0}}},
        {U"<win<mac>>", U"<win >", {{5, 13, 0}}},
        {U"Größe <tux> 日本", U"Größe   日本", {{6, 13, 0}}},
    };
    for (const Case& c : cases) {
        Layout got = runLayout(c.text);
        EXPECT_EQ(got.display, c.display) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(got.placements, c.placements) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(IconLayout, EmptyTextMeasuresNothing) { EXPECT_EQ(runLayout(U"").measures, 0); }

TEST(IconLayout, DefaultTextGivesSixtyTwoCharactersAndFivePlacements) {
    const std::u32string text =
        U"<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>";
    ASSERT_EQ(text.size(), 82u);
    Layout got = runLayout(text);
    EXPECT_EQ(got.display, std::u32string(6, U' ') + U"XP" + std::u32string(9, U' ') +
                               U"4.20b2 / 4.10 / 4.02 / 3.94" + std::u32string(18, U' '));
    EXPECT_EQ(got.display.size(), 62u);
    ASSERT_EQ(got.placements.size(), 5u);
    const int slots[] = {4, 8, 6, 5, 7};
    const size_t prefixes[] = {0, 13, 49, 55, 61};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(got.placements[i].slot, slots[i]);
        EXPECT_EQ(got.placements[i].x, fakeWidth(std::u32string_view(got.display).substr(0, prefixes[i])));
        EXPECT_EQ(got.placements[i].y, 0);
    }
}

TEST(IconLayout, TextAfterATagIsCutTo9999Characters) {
    std::u32string tail(9998, U'a');
    tail += U"<mac>";  // split by the cut: its "<" is character 9999 of the tail
    tail += std::u32string(2, U'b');
    Layout got = runLayout(U"<win>" + tail);
    EXPECT_EQ(got.display.size(), 10000u);
    EXPECT_EQ(got.display, U" " + tail.substr(0, 9999));
    EXPECT_EQ(got.placements.size(), 1u);

    // 10,000 characters after the tag: the last one is dropped.
    Layout exact = runLayout(U"<win>" + std::u32string(10000, U'c'));
    EXPECT_EQ(exact.display, U" " + std::u32string(9999, U'c'));
}

TEST(IconLayout, LongTextsWithoutTagsOrBeforeATagAreKept) {
    std::u32string longText(20000, U'x');
    EXPECT_EQ(runLayout(longText).display, longText);
    Layout before = runLayout(longText + U"<qor>z");
    EXPECT_EQ(before.display, longText + U" z");
    ASSERT_EQ(before.placements.size(), 1u);
    EXPECT_EQ(before.placements[0].x, 40000);
}

TEST(IconLayout, EveryTagIsPlacedWithItsSlot) {
    int tags = 0;
    for (size_t i = 0; i < std::size(pictureFiles); ++i) {
        if (!pictureFiles[i].tag) continue;
        ++tags;
        Layout got = runLayout(std::u32string(U"ab") + pictureFiles[i].tag);
        ASSERT_EQ(got.placements.size(), 1u);
        EXPECT_EQ(got.placements[0].slot, slotOfPicture(i));
    }
    EXPECT_EQ(tags, 5);
}

// The text between tag spaces, each stretch starting where the text before it ends.
TEST(IconLayout, SegmentsCoverTheTextBetweenTheTags) {
    BannerTextLayout layout = layoutIconTags(U"ab<win><mac>cde<tux>", fakeWidth);
    EXPECT_EQ(layout.display, U"ab  cde ");
    ASSERT_EQ(layout.segments.size(), 2u);
    EXPECT_EQ(layout.segments[0].first, 0u);
    EXPECT_EQ(layout.segments[0].length, 2u);
    EXPECT_EQ(layout.segments[0].x, 0);
    EXPECT_EQ(layout.segments[1].first, 4u);
    EXPECT_EQ(layout.segments[1].length, 3u);
    EXPECT_EQ(layout.segments[1].x, fakeWidth(U"ab  "));
    EXPECT_EQ(layout.placements.back().x, fakeWidth(U"ab  cde"));
}

// A line whose first strong character is right to left: the stretches between tags right to left,
// the first rightmost, each a right-to-left paragraph of its own; each icon ends at its space's
// right edge; the line starts at x 0. Fake widths: 2 a character, the isolates included, 3 a space.
TEST(IconLayout, RightToLeftLinesMirrorTheOrderOfTheText) {
    constexpr char32_t I = RightToLeftIsolate, P = PopDirectionalIsolate;
    struct Case {
        std::u32string text;
        std::u32string display;
        std::vector<IconPlacement> placements;
        std::vector<int> segmentXs;
    };
    const Case cases[] = {
        // [I אב P] at 11, its tag's space at 8, [I גד P] at 0.
        {U"אב<win>גד", {I, U'א', U'ב', P, U' ', I, U'ג', U'ד', P}, {{4, 8, 0}}, {11, 0}},
        {U"مرحبا <tux> بالعالم", std::u32string{I} + U"مرحبا " + P + U" " + I + U" بالعالم" + P, {{6, 21, 0}},
         {24, 0}},
        // A tag first stands rightmost; a text of no strong character after it stays in the line.
        {U"ש<mac><ami>12", {I, U'ש', P, U' ', U' ', I, U'1', U'2', P}, {{5, 11, 0}, {7, 8, 0}}, {14, 0}},
        {U"שלום", {I, U'ש', U'ל', U'ו', U'ם', P}, {}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const BannerTextLayout layout = layoutIconTags(c.text, fakeWidth);
        EXPECT_EQ(layout.display, c.display);
        EXPECT_EQ(layout.placements, c.placements);
        std::vector<int> xs;
        for (const TextSegment& segment : layout.segments) xs.push_back(segment.x);
        EXPECT_EQ(xs, c.segmentXs);
    }
    // Left to right, or without a strong character, nothing changes: no isolates, text order.
    for (const std::u32string text : {U"abc <win> שלום", U"<win> שלום", U"12 <tux> 34", U"Größe <tux> 日本"})
        EXPECT_EQ(layoutIconTags(text, fakeWidth).display.find(I), std::u32string::npos);
}

// A loaded icon ends at its space's right edge, whether the space is one space or the icon's room.
TEST(IconLayout, RightToLeftIconsEndAtTheirSpacesRightEdge) {
    BannerPictures pictures;
    RasterImage icon = makeDisplayImage(16, 16);
    pictures.images[4] = std::make_shared<const RasterImage>(std::move(icon));
    const std::u32string text = U"אב<win>גד";
    EXPECT_EQ(layoutIconTags(text, fakeWidth, {&pictures, false, 1}).placements,
              (std::vector<IconPlacement>{{4, 8 + 3 - 16, 0}}));
    // Room for the icon: 17 pixels between the stretches, so the first one stands at 8 + 17.
    const BannerTextLayout room = layoutIconTags(text, fakeWidth, {&pictures, true, 1});
    EXPECT_EQ(room.placements, (std::vector<IconPlacement>{{4, 9, 0}}));
    ASSERT_EQ(room.segments.size(), 2u);
    EXPECT_EQ(room.segments[0].x, 25);
    EXPECT_EQ(room.segments[1].x, 0);
}

// A text cut short must not end on the start of a tag: "<" and up to 24 name characters before the
// cut are dropped, anything else is kept.
TEST(IconLayout, ACutDropsTheStartOfATag) {
    const std::pair<std::u32string, size_t> cases[] = {
        {U"abc<tu", 3}, {U"abc<", 1}, {U"abc<tux>", 0}, {U"abc tu", 0}, {U"a<b c", 0}, {U"<win", 4},
        {U"x<" + std::u32string(24, U'n'), 25}, {U"x<" + std::u32string(25, U'n'), 0}, {U"a<Tu", 0}, {U"", 0},
    };
    for (const auto& [text, dropped] : cases)
        EXPECT_EQ(cutTagLengthBefore(text, text.size()), dropped) << std::string(text.begin(), text.end());
    EXPECT_EQ(cutTagLengthBefore(U"ab<tu rest", 5), 3u) << "before the caret, not the end";
    EXPECT_EQ(cutTagLengthBefore(U"ab<tu", 99), 3u) << "a caret past the end is the end";
}

TEST(TextDecoding, FieldTextBecomesCodePoints) {
    const std::pair<std::string, std::u32string> cases[] = {
        {"ab<win>", U"ab<win>"},
        {"Gr\xC3\xBC\xC3\x9F""e \xE2\x98\x83 \xF0\x9F\x98\x80", U"Grüße ☃ 😀"},
        {"a\xFF" "b", U"a\uFFFDb"},                // a byte that starts nothing
        {"a\xC3", U"a\uFFFD"},                    // cut short at the end
        {"\xE2\x98x", U"\uFFFDx"},               // cut short before an ASCII byte
        {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong
        {"\xED\xA0\x80", U"\uFFFD"},  // an encoded surrogate is one bad character
    };
    for (const auto& [utf8, expected] : cases) EXPECT_EQ(decodeUtf8(utf8), expected) << utf8;
}
