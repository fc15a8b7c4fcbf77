// The text engine with the real faces fontconfig finds ("Verdana" falls to whatever it substitutes).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "banner/engine.h"
#include "banner/settings.h"
#include "editor/settings_edits.h"
#include "raster/image.h"
#include "text/text_engine.h"

using namespace sigbar;

namespace {
// Drives the text engine from font request to finished pixels. A family, point size, resolution
// and style become a request, fontFor turns it into a handle, and the tests measure with that
// handle, draw into small images and read the colours back. The checks compare fonts and drawings
// with each other or with narrow bounds, not with stored pictures, because the installed faces
// vary. Handles come from the fixture's engine and are never released by the tests. Ink is counted
// as any nonzero colour, so the helpers need a drawing colour that is not black on an image that
// starts black.
constexpr uint32_t White = 0xFFFFFF;
// A face without bold or italic styles, so both are synthesized (or a substitute if it is missing).
const char* const PlainOnlyFace = "DejaVu Math TeX Gyre";

// The order of the fields matters, because styles are written as bare brace lists of bold, italic,
// smooth.
struct Style {
    bool bold = false, italic = false, smooth = false;
};
constexpr Style Plain{}, Bold{true, false, false}, Italic{false, true, false}, Smooth{false, false, true},
    BoldSmooth{true, false, true}, ItalicSmooth{false, true, true}, BoldItalic{true, true, false};

// Lets a failed check name the style it failed for. It sits in the namespace of Style so that the
// stream inside the test library can find it.
std::ostream& operator<<(std::ostream& out, Style style) {
    return out << (style.bold ? "bold " : "") << (style.italic ? "italic " : "") << (style.smooth ? "smooth" : "aliased");
}

// Each test gets an engine of its own, so fonts kept by one test cannot affect what another finds.
struct FontTest : testing::Test {
    void SetUp() override { engine = createTextEngine(); }
    void TearDown() override { destroyTextEngine(engine); }
    TextEngine* engine = nullptr;
};

// A failed request is reported but does not stop the test, so the caller may still receive null.
// At the default 96 dpi, 8 points become 8 * 96 / 72 = 10.67, rounded to 11 pixels.
FontHandle makeFont(TextEngine& engine, const std::string& family, int size, Style style, int dpi = 96) {
    FontHandle font = fontFor(engine, fontRequestFor(family, size, dpi, style.bold, style.italic, style.smooth));
    EXPECT_NE(font, nullptr) << family << " " << size << " " << style;
    return font;
}

// Returns the rows one after another from the top, so two images of equal width can be compared as
// plain vectors whatever their pixel layout.
std::vector<uint32_t> coloursOf(const RasterImage& image) {
    std::vector<uint32_t> out(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, &out[size_t(y) * image.width]);
    return out;
}

// The y given is the top of the text cell, not the baseline, which lies fontAscent further down.
RasterImage drawn(FontHandle font, int width, int height, int x, int y, std::u32string_view text) {
    RasterImage image = makeDisplayImage(width, height);
    fontDrawText(font, image, x, y, text, White);
    return image;
}

int inkedPixels(const RasterImage& image) {
    int count = 0;
    for (uint32_t c : coloursOf(image)) count += c != 0;
    return count;
}

// First and one past the last column holding ink, or {0, 0}.
std::pair<int, int> inkedColumns(const RasterImage& image) {
    // Starting with first at the width and end at 0 marks "nothing found": without ink first stays
    // at or above end. Ink in columns 3 to 7 gives {3, 8}.
    int first = image.width, end = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (readPixelColour(image, x, y) != 0) {
                first = std::min(first, x);
                end = std::max(end, x + 1);
            }
    return first < end ? std::pair{first, end} : std::pair{0, 0};
}
}  // namespace

TEST_F(FontTest, BannerSettingsMakeTheRequestedFont) {
    // Toggles and steps share one function type, so an edit can be stored with its argument and
    // replayed from a table.
    struct Edit {
        SettingsEdit edit;
        int argument;
    };
    const Edit bold{toggleBold, 0}, smooth{toggleSmooth, 0}, italic{toggleItalic, 0}, grow{changeFontSize, 1},
        shrink{changeFontSize, -1};
    struct Case {
        std::vector<Edit> edits;
        int height;
        bool bold, smooth, italic;
    };
    // Heights are negative because they give the em size. The default 8 points make -11, 9 make
    // -12, and seven steps down leave 1 point, or -1. Nine steps down end at the same height, so
    // the size stops at 1. Moving the text changes no part of the request.
    const std::vector<Case> cases = {
        {{}, -11, true, true, false},
        {{bold}, -11, false, true, false},
        {{bold, bold}, -11, true, true, false},
        {{smooth}, -11, true, false, false},
        {{smooth, smooth}, -11, true, true, false},
        {{italic}, -11, true, true, true},
        {{grow}, -12, true, true, false},
        {std::vector<Edit>(7, shrink), -1, true, true, false},
        {std::vector<Edit>(9, shrink), -1, true, true, false},
        {{{nudgeTextX, -1}, {nudgeTextY, 1}}, -11, true, true, false},
    };
    for (const Case& c : cases) {
        BannerSettings settings;
        // The edits run in order on fresh default settings, so a toggle applied twice must return
        // to the start.
        for (const Edit& e : c.edits) e.edit(settings, e.argument);
        FontHandle font = fontFor(*engine, bannerFontRequest(settings));
        ASSERT_NE(font, nullptr) << settings.size;
        // The same request again gets the same font back.
        EXPECT_EQ(fontFor(*engine, bannerFontRequest(settings)), font);
        const FontRequest& request = fontRequestOf(font);
        // The request keeps the family that was asked for, even where another face is substituted
        // for it.
        EXPECT_EQ(request.family, "Verdana");
        EXPECT_EQ(request.height, c.height) << settings.size;
        EXPECT_EQ(request.bold, c.bold);
        EXPECT_EQ(request.smooth, c.smooth);
        EXPECT_EQ(request.italic, c.italic);
        EXPECT_GT(fontTextWidth(font, U"XP"), 0);
    }
}

TEST_F(FontTest, HeightFollowsTheResolutionAskedFor) {
    // 8 * 120 / 72 is 13.33, which rounds to 13.
    EXPECT_EQ(fontRequestOf(makeFont(*engine, "Verdana", 8, BoldSmooth, 120)).height, -13);
    // A resolution of 0 or less counts as 96.
    for (int dpi : {-5, 0}) EXPECT_EQ(fontRequestOf(makeFont(*engine, "Verdana", 8, BoldSmooth, dpi)).height, -11) << dpi;

    int height = 0;
    // The sign flips: positive points give a negative em height, negative points a positive cell
    // height. Halves round away from zero, as 1 * 36 / 72 = 0.5 gives -1. At 72 dpi points equal
    // pixels, so INT_MAX still fits.
    for (auto [size, dpi, expected] : {std::tuple{8, 96, -11}, {-8, 96, 11}, {3, 96, -4}, {1, 36, -1}, {-1, 36, 1},
                                       {INT_MAX, 72, -INT_MAX}, {INT_MIN + 1, 72, INT_MAX}}) {
        EXPECT_TRUE(fontHeightForPoints(size, dpi, height)) << size;
        EXPECT_EQ(height, expected) << size << " at " << dpi;
    }
    // Negating INT_MIN gives one more than INT_MAX, so the result does not fit and false comes
    // back.
    EXPECT_FALSE(fontHeightForPoints(INT_MIN, 72, height));
    // Here the scaling by 96 / 72 overflows, not the change of sign.
    EXPECT_FALSE(fontHeightForPoints(INT_MAX, 96, height));
}

// A request no font can be made for gives none, and the font asked for before it stays kept.
TEST_F(FontTest, NoFontIsMadePastTheLargestSize) {
    FontHandle kept = makeFont(*engine, "Verdana", 8, BoldSmooth);
    for (int size : {1000000, INT_MAX, INT_MIN, -100000}) {
        EXPECT_EQ(fontFor(*engine, fontRequestFor("Verdana", size, 96, true, false, true)), nullptr) << size;
        // The same handle must come back after each failure, which shows that a failed request
        // does not push out a kept font.
        EXPECT_EQ(makeFont(*engine, "Verdana", 8, BoldSmooth), kept) << size;
    }
}

TEST_F(FontTest, DefaultFontIsTheEnginesOwnAntialiasedSans) {
    FontHandle font = defaultFont(*engine);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(defaultFont(*engine), font);
    // A height of 0 marks the default font.
    EXPECT_EQ(fontRequestOf(font).height, 0);
    EXPECT_TRUE(fontRequestOf(font).smooth);
    EXPECT_GT(fontTextWidth(font, U"XP"), 0);
    EXPECT_GT(fontCellHeight(font), DefaultFontEmPixels);
    // A font on the same face at another size does not disturb the default's glyphs.
    FontHandle large = makeFont(*engine, DefaultFontFamily, 30, Plain);
    // These letters were not measured before the large font was made. If both fonts loaded glyphs
    // at one shared size, the two widths would come out alike.
    EXPECT_GT(fontTextWidth(large, U"\u0174"), 2 * fontTextWidth(font, U"\u0174"));
    EXPECT_GT(fontTextWidth(large, U"\u0176"), 2 * fontTextWidth(font, U"\u0176"));
    // Remembered before the kept fonts are pushed out, so a changed width afterwards would show.
    const int width = fontTextWidth(font, U"\u0176");
    EXPECT_LT(width, 2 * DefaultFontEmPixels);
    // Pushing every kept font out leaves the default as it was.
    for (int size = 1; size <= FontsKept + 2; ++size) makeFont(*engine, DefaultFontFamily, size, Plain);
    // The loop asked for FontsKept + 2 sizes, one more than are kept, so the default must be held
    // apart from them.
    EXPECT_EQ(defaultFont(*engine), font);
    EXPECT_EQ(fontTextWidth(font, U"\u0176"), width);
    // A null handle is a valid argument for these two: it reads as an empty request and as text
    // without width.
    EXPECT_EQ(fontRequestOf(nullptr).height, 0);
    EXPECT_EQ(fontTextWidth(nullptr, U"XP"), 0);
}

// The last FontsKept + 1 fonts asked for are kept: asking again for any of them gets it back.
TEST_F(FontTest, TheFontsAskedForLastAreKept) {
    std::vector<FontHandle> fonts;
    // Sizes 6 to 6 + FontsKept make exactly as many fonts as are kept, so none is pushed out yet.
    for (int size = 6; size < 6 + FontsKept + 1; ++size) fonts.push_back(makeFont(*engine, "Verdana", size, BoldSmooth));
    for (size_t i = 0; i < fonts.size(); ++i) EXPECT_EQ(makeFont(*engine, "Verdana", 6 + int(i), BoldSmooth), fonts[i]) << i;
    // Each style is a font of its own.
    FontHandle styles[] = {makeFont(*engine, "Verdana", 8, Plain), makeFont(*engine, "Verdana", 8, Bold),
                           makeFont(*engine, "Verdana", 8, Italic), makeFont(*engine, "Verdana", 8, Smooth)};
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(styles[i], styles[j]) << i << " " << j;
}

TEST_F(FontTest, WidthIsTheSumOfTheParts) {
    // The parts include empty text, trailing spaces, several scripts and private-use characters
    // that faces seldom cover, so a change of script or a missing glyph also falls on a join.
    const std::u32string parts[] = {U"",      U"X",         U"XP     ",  U"4.20b2 / 4.10",
                                    U"Ünïcødé", U" Ελληνικά", U" 日本",   U"\U0010FFFD\uE000"};
    for (Style style : {Plain, BoldSmooth, Italic, BoldItalic}) {
        FontHandle font = makeFont(*engine, "Verdana", 8, style);
        EXPECT_EQ(fontTextWidth(font, U""), 0);
        // Holds for every ordered pair only if no kerning crosses the join and each glyph advances
        // by whole pixels; fractions summed first and rounded later would break it.
        for (const auto& a : parts)
            for (const auto& b : parts) EXPECT_EQ(fontTextWidth(font, a + b), fontTextWidth(font, a) + fontTextWidth(font, b));
    }
}

TEST_F(FontTest, DrawingAdvancesExactlyByTheMeasuredWidth) {
    for (Style style : {Plain, BoldSmooth, ItalicSmooth}) {
        FontHandle font = makeFont(*engine, "Verdana", 8, style);
        for (std::u32string_view text : {U"XP", U"4.20b2 / 4.10", U"Ünïcødé Ελληνικά 日本"}) {
            const int width = fontTextWidth(font, text);
            auto [first, end] = inkedColumns(drawn(font, 300, 24, 20, 3, text));
            // Glyphs may reach slightly beyond their advance, a slanted one above all, so two
            // pixels are allowed on either side.
            EXPECT_GE(first, 20 - 2);
            EXPECT_LE(end, 20 + width + 2);
            // Catches glyphs piled up at the start, which would pass both bounds above.
            EXPECT_GT(end - first, width / 2);

            // Two pieces drawn one after the other match the whole.
            std::u32string whole = std::u32string(text) + U"W";
            RasterImage pieces = drawn(font, 300, 24, 20, 3, text);
            // The second piece starts at the measured width. The images match only if measuring
            // and drawing advance alike and ink that overlaps at the join blends the same way.
            fontDrawText(font, pieces, 20 + width, 3, U"W", White);
            EXPECT_EQ(coloursOf(pieces), coloursOf(drawn(font, 300, 24, 20, 3, whole)));
        }
    }
}

TEST_F(FontTest, AliasedTextHasOnlyTheColourAndAntialiasedTextBlends) {
    for (Style style : {Plain, Bold, Italic, Smooth, BoldSmooth}) {
        RasterImage image = makeDisplayImage(200, 20);
        // A ground that is not black shows whether edges blend with what is already in the image
        // instead of with black.
        std::vector<uint32_t> ground(200, 0x204060);
        for (int y = 0; y < 20; ++y) writeRowColours(image, 0, y, 200, ground.data());
        fontDrawText(makeFont(*engine, "Verdana", 8, style), image, 2, 2, U"XP 4.20b2 / Ωμέγα", 0x0080FF);
        int exact = 0, between = 0;
        for (uint32_t c : coloursOf(image)) {
            exact += c == 0x0080FF;
            // Any colour that is neither text nor ground counts as blended; aliased text may
            // produce none.
            between += c != 0x0080FF && c != 0x204060;
        }
        EXPECT_GT(exact, 20) << style;
        if (style.smooth) EXPECT_GT(between, 20) << style;
        else EXPECT_EQ(between, 0) << style;
    }
}

TEST_F(FontTest, CellHeightAndAscentFitTheEm) {
    FontHandle font = makeFont(*engine, "Verdana", 8, BoldSmooth);
    // The em is 11 pixels here, and the cell is somewhat taller because it spans ascent and
    // descent.
    EXPECT_GE(fontCellHeight(font), 13);
    EXPECT_LE(fontCellHeight(font), 14);
    EXPECT_GE(fontAscent(font), 10);
    EXPECT_LT(fontAscent(font), fontCellHeight(font));
    // A positive height is the cell height itself.
    for (int size : {-1, -4, -10, -30}) {
        // Negative points ask by cell height: -10 becomes 13 pixels for the whole cell. The em
        // then has to be chosen to fit, so the real cell may fall up to two pixels short but may
        // not exceed it.
        FontHandle byCell = makeFont(*engine, "Verdana", size, Plain);
        ASSERT_NE(byCell, nullptr);
        const int cell = fontRequestOf(byCell).height;
        ASSERT_GT(cell, 0);
        EXPECT_LE(fontCellHeight(byCell), cell);
        EXPECT_GE(fontCellHeight(byCell), cell - 2);
    }
}

TEST_F(FontTest, BoldIsWiderAndItalicLeansWhetherTheFaceHasThemOrNot) {
    const std::u32string text = U"XP 4.20b2 / 4.10 Hamburgefonts";
    for (const char* face : {"Verdana", PlainOnlyFace}) {
        for (bool smooth : {false, true}) {
            FontHandle regular = makeFont(*engine, face, 8, {false, false, smooth});
            FontHandle bold = makeFont(*engine, face, 8, {true, false, smooth});
            FontHandle italic = makeFont(*engine, face, 8, {false, true, smooth});
            const std::vector<uint32_t> upright = coloursOf(drawn(regular, 400, 24, 2, 3, text));
            // Synthesized bold must widen the advance too, not just thicken the strokes, or the
            // heavier letters would run together.
            EXPECT_GT(fontTextWidth(bold, text), fontTextWidth(regular, text)) << face;
            EXPECT_GT(inkedPixels(drawn(bold, 400, 24, 2, 3, text)), inkedPixels(drawn(regular, 400, 24, 2, 3, text)))
                << face;
            // Only the pixels have to differ, as a slant need not change the width.
            EXPECT_NE(coloursOf(drawn(italic, 400, 24, 2, 3, text)), upright) << face;
        }
    }
}

TEST_F(FontTest, MissingGlyphsDrawAsTheMissingGlyphBox) {
    FontHandle font = makeFont(*engine, "Verdana", 8, BoldSmooth);
    // A private-use character, a lone surrogate, the first value past Unicode and one with all
    // bits set. They are cast from numbers because a character literal may not name the middle two
    // or the last.
    for (char32_t c : {char32_t(0x10FFFD), char32_t(0xD800), char32_t(0x110000), char32_t(0xFFFFFFFF)}) {
        std::u32string one(1, c);
        EXPECT_GT(fontTextWidth(font, one), 0);
        // Invalid values must take the same width as a valid character without a glyph, so text
        // holding them still lays out.
        EXPECT_EQ(fontTextWidth(font, one), fontTextWidth(font, U"\U0010FFFD"));
        EXPECT_GT(inkedPixels(drawn(font, 40, 20, 2, 2, one)), 4);
    }
}

TEST_F(FontTest, ClippedDrawingIsACropOfTheWholeAtAnyLayout) {
    // 8 pt goes through kept bitmaps, 300 pt through clipped outline rendering.
    for (auto [size, style, dx, dy] : {std::tuple{8, BoldSmooth, -5, -3}, {8, Plain, -7, 4}, {300, BoldSmooth, -180, -150},
                                       {300, Italic, -10, -300}, {300, Bold, -250, -20}}) {
        FontHandle font = makeFont(*engine, "Verdana", size, style);
        const std::u32string text = U"XPW9";
        // The margin leaves room for ink that reaches past the last advance or below the cell,
        // which the clipped drawing could show.
        const int bigWidth = fontTextWidth(font, text) + 40, bigHeight = fontCellHeight(font) + 20;
        RasterImage whole = drawn(font, bigWidth, bigHeight, 0, 0, text);
        ASSERT_GT(inkedPixels(whole), 0);
        // Both pixel layouts must give the same colours as the 32-bit whole.
        for (int bits : {32, 24}) {
            RasterImage part = makeTopDownImage(60, 40, bits);
            fontDrawText(font, part, dx, dy, text, White);
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 60; ++x) {
                    // Maps a pixel of the small image back into the whole: with dx = -5, column 0
                    // shows column 5. With dy = 4, row 0 maps to -4, above the text, and must stay
                    // black.
                    const int wx = x - dx, wy = y - dy;
                    uint32_t expected = wx < bigWidth && wy < bigHeight && wx >= 0 && wy >= 0
                                            ? readPixelColour(whole, wx, wy)
                                            : 0;
                    // ASSERT stops at the first wrong pixel, as one fault could otherwise print up
                    // to 2400 messages for each image.
                    ASSERT_EQ(readPixelColour(part, x, y), expected) << size << " " << style << " " << dx << "," << dy << " bits " << bits << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(FontTest, HugeSizesDrawClippedAnywhere) {
    FontHandle font = makeFont(*engine, "Verdana", 1000, BoldSmooth);
    ASSERT_NE(font, nullptr);
    // 1000 * 96 / 72 is 1333.33, so the em alone is far taller than the 18 rows drawn into.
    EXPECT_EQ(fontRequestOf(font).height, -1333);
    EXPECT_GT(fontCellHeight(font), 1333);
    const std::u32string text = U"<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94";
    EXPECT_GT(fontTextWidth(font, text), 1333 * 10);
    RasterImage image = makeDisplayImage(500, 18);
    // Puts the baseline on row 600, far below the image, so its rows cut through the strokes of
    // the X well above the letter's foot.
    fontDrawText(font, image, 0, -fontAscent(font) + 600, U"X", White);
    EXPECT_GT(inkedPixels(image), 100);
    // Near the ends of int, adding an advance or an ascent to the position would overflow. These
    // calls only have to return; no pixels are checked. The last pair starts at the bottom right
    // pixel.
    for (auto [x, y] : {std::pair{-700, -900}, {-1000000, 0}, {1000000, -1000000}, {INT_MAX, INT_MIN},
                        {INT_MIN, INT_MAX}, {INT_MIN, INT_MIN}, {499, 17}})
        fontDrawText(font, image, x, y, text, White);
    EXPECT_EQ(fontFor(*engine, fontRequestFor("Verdana", 1000000, 96, true, false, true)), nullptr);
}
