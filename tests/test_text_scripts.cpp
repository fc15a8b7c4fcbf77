// Text in any script through the text engine, with the faces Debian installs: fallback faces,
// shaping, right-to-left runs, control characters and colour emoji. Shapes are compared with
// renderings made here by FreeType directly, or by the same face when it is the banner face.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <climits>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "text/text_engine.h"
#include "raster/image.h"

using namespace sigbar;

namespace {
constexpr uint32_t White = 0xFFFFFF;
struct Style {
    bool bold = false, italic = false, smooth = false;
};
constexpr Style Plain{}, Bold{true, false, false}, Smooth{false, false, true}, BoldSmooth{true, false, true},
    ItalicSmooth{false, true, true}, BoldItalic{true, true, false};

// Lets gtest failure messages name the style in words.
std::ostream& operator<<(std::ostream& out, Style style) {
    return out << (style.bold ? "bold " : "") << (style.italic ? "italic " : "") << (style.smooth ? "smooth" : "aliased");
}
constexpr int EmPixels = 11;  // 8 points at 96 dpi
// The last private use code point of Unicode. Tests draw it to get the box for a missing glyph, so
// they depend on no installed face having a glyph for it.
constexpr char32_t NoFaceHasIt = 0x10FFFD;

// Each test gets its own engine, so fonts and measurements kept by one test cannot influence the
// next.
struct TextScriptsTest : testing::Test {
    void SetUp() override { engine = createTextEngine(); }
    void TearDown() override { destroyTextEngine(engine); }
    TextEngine* engine = nullptr;
};

// The file of an installed face of exactly this family and style, or "" when there is none.
std::string installedFace(const char* family, const char* style) {
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, FC_STYLE, FcTypeString, style, nullptr);
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    // FcFontList gives only faces that match the pattern. FcFontMatch would give the nearest face
    // instead, and a missing family would then look installed.
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    std::string file;
    FcChar8* found = nullptr;
    if (set && set->nfont > 0 && FcPatternGetString(set->fonts[0], FC_FILE, 0, &found) == FcResultMatch)
        file = reinterpret_cast<const char*>(found);
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return file;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would carry on.
#define REQUIRE_FACE(family, style, package)                                                            \
    if (installedFace(family, style).empty()) GTEST_SKIP() << family << " " << style << " is not installed (" << package << ")"

// Flattens an image to one colour per pixel, top row first, with pixel (x, y) at y * width + x.
// Drawings are compared in this form, so the way an image stores its rows does not matter.
std::vector<uint32_t> coloursOf(const RasterImage& image) {
    std::vector<uint32_t> out(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, &out[size_t(y) * image.width]);
    return out;
}

// The y given here is the top of the text, not its baseline: the baseline lies fontAscent below
// it. Tests that compare with a FreeType drawing therefore use 3 + fontAscent as the baseline.
RasterImage drawn(FontHandle font, std::u32string_view text, int x = 4, int y = 3, int width = 200, int height = 24) {
    RasterImage image = makeDisplayImage(width, height);
    fontDrawText(font, image, x, y, text, White);
    return image;
}

// First and one past the last inked column and row: {left, right, top, bottom}; all 0 without ink.
std::array<int, 4> inkBox(const RasterImage& image, uint32_t ground = 0) {
    // The box starts inside out, with left at the width and right at 0, so the first inked pixel
    // sets all four sides. If none is found, left is still not below right and the result is all
    // zeros.
    std::array<int, 4> box{image.width, 0, image.height, 0};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (readPixelColour(image, x, y) != ground) box = {std::min(box[0], x), std::max(box[1], x + 1),
                                                                 std::min(box[2], y), std::max(box[3], y + 1)};
    return box[0] < box[1] ? box : std::array<int, 4>{0, 0, 0, 0};
}

FontHandle font(TextEngine& engine, const char* face, Style style, int sizePoints = 8) {
    FontHandle made = fontFor(engine, fontRequestFor(face, sizePoints, 96, style.bold, style.italic, style.smooth));
    // A nonfatal check, because gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failure the null handle is still returned.
    EXPECT_NE(made, nullptr) << face;
    return made;
}

// Code points the way the plain path promises them: each glyph rendered by FreeType on its own,
// white over black, side by side at its hinted advance.
RasterImage freetypeDrawing(const std::string& file, bool antialiased, std::u32string_view codePoints, int x, int baseline,
                            int& advance) {
    // Started on the first call and shared by all later ones; only the face is opened and closed
    // each time.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        FT_Init_FreeType(&made);
        return made;
    }();
    RasterImage image = makeDisplayImage(200, 24);
    FT_Face face = nullptr;
    // A width of 0 tells FreeType to use the same size as the height. On failure the blank image
    // is returned and advance keeps the caller's value.
    if (FT_New_Face(library, file.c_str(), 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, EmPixels) != 0) {
        ADD_FAILURE() << file;
        return image;
    }
    int pen = x;
    for (char32_t c : codePoints) {
        // Hinting depends on the load target and can change both shape and advance, so the target
        // has to agree with the render mode used next. Embedded bitmaps are refused so that the
        // outline is always what is drawn.
        FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_BITMAP | (antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO));
        FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // The pitch is the byte distance between rows and may be negative. The row is
                // widened to a signed type first, since multiplying it as unsigned would turn a
                // negative pitch into a huge offset.
                const uint8_t* line = bitmap.buffer + int64_t(row) * bitmap.pitch;
                // Mono bitmaps pack eight pixels into a byte, leftmost in the highest bit: column
                // 10 is in byte 1 under the mask 0x80 >> 2 = 0x20. The other mode has one coverage
                // byte per pixel.
                const uint32_t coverage = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                              ? ((line[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0)
                                              : line[column];
                // bitmap_top counts upwards from the baseline while image rows count downwards,
                // hence the subtraction.
                const int px = pen + face->glyph->bitmap_left + int(column), py = baseline - face->glyph->bitmap_top + int(row);
                if (coverage == 0 || px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
                const uint32_t below = colourRed(readPixelColour(image, px, py));
                // Blends white over the grey already there, so overlapping glyphs add up as they
                // would in text. The 127 rounds to nearest: grey 100 under coverage 128 gives
                // (12700 + 32640 + 127) / 255 = 178. The product then puts that value into all
                // three channels, and as it never exceeds 255 nothing carries over.
                const uint32_t grey = makeColour(1, 1, 1) * ((below * (255 - coverage) + 255 * coverage + 127) / 255);
                writeRowColours(image, px, py, 1, &grey);
            }
        // FreeType advances are in 64ths of a pixel; adding 32 rounds to the nearest whole one, so
        // 480 (7.5 pixels) becomes 8.
        pen += int((face->glyph->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    advance = pen - x;
    return image;
}
}  // namespace

TEST_F(TextScriptsTest, PlainTextIsEachGlyphAsFreeTypeRendersItSideBySide) {
    REQUIRE_FACE("DejaVu Sans", "Bold", "fonts-dejavu-core");
    REQUIRE_FACE("DejaVu Sans", "Book", "fonts-dejavu-core");
    // The last text holds pairs that many fonts join or kern, such as fi and AV. The expected
    // drawing places each glyph at its own advance, so neither a ligature nor kerning may appear
    // in plain text.
    const std::u32string texts[] = {U"XP     4.20b2 / 4.10 / 4.02 / 3.94", U"Ünïcødé Ελληνικά Кириллица", U"fi fl WAVE AVA"};
    for (auto [style, faceStyle] : {std::pair{BoldSmooth, "Bold"}, {Smooth, "Book"}, {Bold, "Bold"}, {Plain, "Book"}}) {
        FontHandle banner = font(*engine, "DejaVu Sans", style);
        for (const std::u32string& text : texts) {
            int advance = 0;
            RasterImage expected = freetypeDrawing(installedFace("DejaVu Sans", faceStyle), style.smooth, text, 4,
                                                   3 + fontAscent(banner), advance);
            EXPECT_EQ(fontTextWidth(banner, text), advance) << faceStyle;
            EXPECT_EQ(coloursOf(drawn(banner, text)), coloursOf(expected)) << faceStyle << " " << style;
        }
    }
}

namespace {
// One fallback family to test: the text must be in a script that DejaVu Sans lacks, or the banner
// face would draw it itself and the comparison would fail.
struct FallbackCase {
    const char* family;
    const char* package;
    std::u32string text;
};

// gtest finds this by argument lookup and uses it to print the parameter, showing the family
// instead of raw bytes.
void PrintTo(const FallbackCase& c, std::ostream* out) { *out << c.family; }

// Joins the engine fixture with the parameter, so that a TEST_P can use both.
struct FallbackFaceTest : TextScriptsTest, testing::WithParamInterface<FallbackCase> {};
}  // namespace

TEST_P(FallbackFaceTest, DrawsAsItWouldAsTheBannerFace) {
    const FallbackCase& c = GetParam();
    REQUIRE_FACE(c.family, "Regular", c.package);
    // Synthesized bold and slant as on the banner face; the baseline is the banner's.
    for (Style style : {Plain, Smooth, BoldSmooth, ItalicSmooth, BoldItalic}) {
        FontHandle own = font(*engine, c.family, style);
        const int ownAscent = fontAscent(own), ownWidth = fontTextWidth(own, c.text);
        // Both drawings put the baseline on row 20 by subtracting the ascent of their own font.
        // Without that, two faces with different ascents would give shifted images even if the
        // glyphs were equal.
        const std::vector<uint32_t> expected = coloursOf(drawn(own, c.text, 4, 20 - ownAscent, 200, 30));
        FontHandle banner = font(*engine, "DejaVu Sans", style);
        // Taken before any fallback text is drawn, so that the later check shows the line height
        // stays that of the banner face whichever faces the text brings in.
        const int cell = fontCellHeight(banner);
        EXPECT_EQ(fontTextWidth(banner, c.text), ownWidth) << style;
        EXPECT_EQ(coloursOf(drawn(banner, c.text, 4, 20 - fontAscent(banner), 200, 30)), expected) << style;
        EXPECT_EQ(fontCellHeight(banner), cell);
        // Guards against an empty success: if neither font could draw the script, both would show
        // boxes and the comparisons above would still hold.
        const std::u32string boxes(c.text.size(), NoFaceHasIt);
        EXPECT_NE(coloursOf(drawn(banner, c.text)), coloursOf(drawn(banner, boxes)));
    }
}

INSTANTIATE_TEST_SUITE_P(TextScripts, FallbackFaceTest,
                         testing::Values(FallbackCase{"Droid Sans Fallback", "fonts-droid-fallback", U"日本語の文字"},
                                         FallbackCase{"Lohit Devanagari", "fonts-lohit-deva", U"नमस्ते"}),
                         [](const testing::TestParamInfo<FallbackCase>& info) {
                             // Test names may not contain spaces, so Droid Sans Fallback becomes
                             // DroidSansFallback.
                             std::string name = info.param.family;
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(TextScriptsTest, ArabicJoinsAndItsFirstLetterStandsRightmost) {
    REQUIRE_FACE("DejaVu Sans", "Bold", "fonts-dejavu-core");
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    // Beh, yeh, teh: joined, they are teh final, yeh medial and beh initial from left to right.
    const std::u32string word = U"\u0628\u064A\u062A";
    int advance = 0;
    // The expected picture uses the presentation forms, which are separate code points for the
    // joined shapes. They are given in visual order, since this helper only places glyphs from
    // left to right.
    RasterImage expected = freetypeDrawing(installedFace("DejaVu Sans", "Bold"), true, U"\uFE96\uFEF4\uFE91", 4,
                                           3 + fontAscent(banner), advance);
    EXPECT_EQ(fontTextWidth(banner, word), advance);
    EXPECT_EQ(coloursOf(drawn(banner, word)), coloursOf(expected));

    // The letters measured alone take their isolated forms. Joined forms are narrower here, so a
    // smaller width for the word shows that it was shaped as a whole.
    int isolated = 0;
    for (char32_t letter : word) isolated += fontTextWidth(banner, std::u32string(1, letter));
    EXPECT_LT(fontTextWidth(banner, word), isolated);
}

TEST_F(TextScriptsTest, RightToLeftRunsAreLaidOutRightToLeft) {
    REQUIRE_FACE("DejaVu Sans", "Bold", "fonts-dejavu-core");
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    // The text, and the pieces it stands in from left to right, each drawn on its own.
    struct Case {
        std::u32string text;
        std::vector<std::u32string> pieces;
    };
    // In the third row the number belongs to the Hebrew run and so stands at its left end, while
    // its digits keep their own order. In the last row U+202E forces Latin letters right to left
    // until U+202C ends it, so the exclamation mark stays at the right.
    const Case cases[] = {
        {U"שלום", {U"ם", U"ו", U"ל", U"ש"}},
        {U"ab שלום cd", {U"ab ", U"ם", U"ו", U"ל", U"ש", U" cd"}},
        {U"שלום 123", {U"123", U" ", U"ם", U"ו", U"ל", U"ש"}},
        {U"XP (אב) 4", {U"XP ", U"(", U"ב", U"א", U")", U" 4"}},
        {U"א(ב)", {U"(", U"ב", U")", U"א"}},  // brackets inside the run are mirrored
        {U"\u202Eabc\u202C!", {U"c", U"b", U"a", U"!"}},
    };
    for (const Case& c : cases) {
        RasterImage pieces = makeDisplayImage(200, 24);
        int x = 4;
        // Every piece starts where the widths of the earlier ones end, so the final x also gives
        // the width expected of the whole text.
        for (const std::u32string& piece : c.pieces) {
            fontDrawText(banner, pieces, x, 3, piece, White);
            x += fontTextWidth(banner, piece);
        }
        EXPECT_EQ(fontTextWidth(banner, c.text), x - 4);
        EXPECT_EQ(coloursOf(drawn(banner, c.text)), coloursOf(pieces)) << c.pieces.size();
    }
}

namespace {
// The marked letter, its base, and the family that draws the cluster when the banner face lacks
// the mark. A mark no face has together with its base is drawn over it.
struct MarkCase {
    std::u32string marked, base;
    const char* clusterFamily;
};

void expectTheMarkAddsNoAdvance(TextEngine& engine, const MarkCase& c) {
    // The base is measured in the family that draws the cluster, because the mark takes the base
    // with it into that face and the base may have a different width there. With null the banner
    // font measures it, using a fallback face where needed.
    const int baseWidth = fontTextWidth(font(engine, c.clusterFamily ? c.clusterFamily : "DejaVu Sans", BoldSmooth), c.base);
    FontHandle banner = font(engine, "DejaVu Sans", BoldSmooth);
    EXPECT_EQ(fontTextWidth(banner, c.marked), baseWidth) << int(c.marked[1]);
    // An equal width alone would also result from dropping the mark, so the drawing has to differ
    // from that of the bare base.
    EXPECT_NE(coloursOf(drawn(banner, c.marked)), coloursOf(drawn(banner, c.base))) << int(c.marked[1]);
    // Repeats the measurement between other letters: changing face for the cluster must not alter
    // what its neighbours take up.
    EXPECT_EQ(fontTextWidth(banner, U"Hi " + c.marked + U"!"),
              fontTextWidth(banner, U"Hi ") + baseWidth + fontTextWidth(banner, U"!"));
}
}  // namespace

TEST_F(TextScriptsTest, CombiningMarksAddNoAdvance) {
    REQUIRE_FACE("DejaVu Sans", "Bold", "fonts-dejavu-core");
    // The third case stacks two marks on one base, one below and one above. The last puts an
    // enclosing circle on an ideograph, where the base already comes from a fallback face.
    const MarkCase cases[] = {{U"e\u0301", U"e", nullptr}, {U"a\u0308", U"a", nullptr}, {U"o\u0323\u0302", U"o", nullptr},
                              {U"n\u0303", U"n", nullptr}, {U"\u65E5\u20DD", U"\u65E5", nullptr}};
    for (const MarkCase& c : cases) expectTheMarkAddsNoAdvance(*engine, c);
}

TEST_F(TextScriptsTest, AMarkTheBannerFaceLacksComesWithItsBaseFromAFaceThatHasBoth) {
    REQUIRE_FACE("DejaVu Sans", "Bold", "fonts-dejavu-core");
    REQUIRE_FACE("Nimbus Sans", "Bold", "fonts-urw-base35");
    expectTheMarkAddsNoAdvance(*engine, {U"x\u20DD", U"x", "Nimbus Sans"});
}

TEST_F(TextScriptsTest, ControlCharactersDrawNothingButTheSpacesOfBreaks) {
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    // Builds strings from single values, because a zero inside a string literal would end the text
    // there.
    auto text = [](std::initializer_list<char32_t> codePoints) { return std::u32string(codePoints); };
    // A tab or a line break counts as one space, and a carriage return with its newline as one
    // break, while two newlines give two spaces. Other controls vanish: the case with 0x08 between
    // two Hebrew letters shows that they do not split a right-to-left run either.
    const std::pair<std::u32string, std::u32string> cases[] = {
        {U"a\tb", U"a b"},
        {U"a\nb", U"a b"},
        {U"a\rb", U"a b"},
        {U"a\r\nb", U"a b"},
        {U"a\n\nb", U"a  b"},
        {text({'a', 0x0B, 'b', 0x0C, 'c'}), U"a b c"},
        {text({'a', 0x85, 'b', 0x2028, 'c', 0x2029}), U"a b c "},
        {text({'a', 0, 'b'}), U"ab"},
        {text({0x01, 'a', 0x1B, 0x1F, 'b', 0x7F, 0x80, 0x9F}), U"ab"},
        {text({'x', 0x07, 0x05D0, 0x08, 0x05D1}), text({'x', 0x05D0, 0x05D1})},
        {text({0, 0x1C, 0x9B}), U""},
    };
    for (const auto& [withControls, asDrawn] : cases) {
        EXPECT_EQ(fontTextWidth(banner, withControls), fontTextWidth(banner, asDrawn)) << asDrawn.size();
        EXPECT_EQ(coloursOf(drawn(banner, withControls)), coloursOf(drawn(banner, asDrawn))) << asDrawn.size();
    }
}

TEST_F(TextScriptsTest, OnlyACodePointNoFaceHasIsTheBox) {
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    const std::u32string box(1, NoFaceHasIt);
    const std::vector<uint32_t> boxDrawing = coloursOf(drawn(banner, box));
    EXPECT_GT(fontTextWidth(banner, box), 0);
    // Three unassigned code points and a lone surrogate. All must look exactly like the box, so
    // text that is not valid Unicode is visible and not silently lost.
    for (char32_t c : {char32_t(0x0378), char32_t(0xE0080), char32_t(0x2FFFD), char32_t(0xDFFF)}) {
        EXPECT_EQ(fontTextWidth(banner, std::u32string(1, c)), fontTextWidth(banner, box)) << std::hex << uint32_t(c);
        EXPECT_EQ(coloursOf(drawn(banner, std::u32string(1, c))), boxDrawing) << std::hex << uint32_t(c);
    }
    // Inside a shaped right-to-left run as well.
    const std::u32string inRun = std::u32string(U"א") + NoFaceHasIt + U"ב";
    EXPECT_EQ(fontTextWidth(banner, inRun), fontTextWidth(banner, U"אב") + fontTextWidth(banner, box));
}

TEST_F(TextScriptsTest, ColourEmojiAreDrawnInColourAtTheTextSize) {
    REQUIRE_FACE("Noto Color Emoji", "Regular", "fonts-noto-color-emoji");
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    const std::u32string thumb = U"\U0001F44D";
    RasterImage image = drawn(banner, thumb);
    int coloured = 0;
    for (uint32_t c : coloursOf(image)) {
        const uint32_t high = std::max({colourRed(c), colourGreen(c), colourBlue(c)});
        const uint32_t low = std::min({colourRed(c), colourGreen(c), colourBlue(c)});
        // White text over black gives only greys, whose channels are equal. A spread above 60 can
        // therefore come only from the emoji's own colours, not from the text colour.
        coloured += high - low > 60;
    }
    EXPECT_GT(coloured, 20);
    const int width = fontTextWidth(banner, thumb);
    const auto [left, right, top, bottom] = inkBox(image);
    EXPECT_GE(width, EmPixels);
    // With an em of 11 pixels the width must lie between 11 and 16. This shows that the glyph is
    // scaled to the text and not drawn at the size stored in the face.
    EXPECT_LE(width, EmPixels * 3 / 2);
    EXPECT_GE(left, 4 - 1);
    EXPECT_LE(right, 4 + width + 1);
    EXPECT_GE(bottom - top, EmPixels * 3 / 4);
    EXPECT_LE(bottom - top, fontCellHeight(banner) + 1);
    EXPECT_EQ(fontTextWidth(banner, U"ok\U0001F44Dok"), 2 * fontTextWidth(banner, U"ok") + width);

    // Blended by its alpha: the edges show the ground through, the inside does not.
    RasterImage onBlack = makeDisplayImage(40, 24), onWhite = makeDisplayImage(40, 24);
    std::vector<uint32_t> whiteRow(40, 0xFFFFFF);
    for (int y = 0; y < 24; ++y) writeRowColours(onWhite, 0, y, 40, whiteRow.data());
    fontDrawText(banner, onBlack, 4, 3, thumb, White);
    fontDrawText(banner, onWhite, 4, 3, thumb, White);
    int opaque = 0, blended = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t black = readPixelColour(onBlack, x, y), white = readPixelColour(onWhite, x, y);
            // A pixel that looks the same over black and over white takes nothing from the ground.
            // Black and white themselves are left out, so a pixel the same as one of the two
            // grounds does not count.
            opaque += black == white && black != 0 && black != 0xFFFFFF;
            // Here the two results differ although neither ground was left untouched. A pixel
            // outside the glyph is 0 in one image and 0xFFFFFF in the other, so it adds to neither
            // count.
            blended += black != white && black != 0 && white != 0xFFFFFF;
        }
    EXPECT_GT(opaque, 30);
    EXPECT_GT(blended, 4);
}

TEST_F(TextScriptsTest, EmojiSequencesAreOneCluster) {
    REQUIRE_FACE("Noto Color Emoji", "Regular", "fonts-noto-color-emoji");
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    // Every sequence below should be as wide as this single emoji; parts drawn side by side would
    // be wider.
    const int one = fontTextWidth(banner, U"\U0001F44D");
    // The sequence and its first code point, which alone draws something else.
    const std::pair<std::u32string, std::u32string> cases[] = {
        {U"\U0001F468\u200D\U0001F469\u200D\U0001F467", U"\U0001F468"},  // family
        {U"\U0001F44D\U0001F3FD", U"\U0001F44D"},                        // skin tone
        {U"\U0001F1EB\U0001F1F7", U"\U0001F1EB"},                        // flag
        {U"1\uFE0F\u20E3", U"1"},                                        // keycap
        {U"\u2764\uFE0F", U"\u2764"},                                    // emoji presentation
    };
    for (const auto& [sequence, first] : cases) {
        EXPECT_EQ(fontTextWidth(banner, sequence), one) << sequence.size();
        // A width of one emoji could also mean that only the first code point was drawn and the
        // rest dropped. Comparing with that first one alone rules this out.
        EXPECT_NE(coloursOf(drawn(banner, sequence)), coloursOf(drawn(banner, first))) << sequence.size();
    }
}

TEST_F(TextScriptsTest, IndicConjunctsAreNarrowerThanTheirLetters) {
    REQUIRE_FACE("Lohit Devanagari", "Regular", "fonts-lohit-deva");
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    for (const std::u32string& cluster : {std::u32string(U"क्ष"), std::u32string(U"स्ते"), std::u32string(U"त्र")}) {
        // Letters measured one by one cannot combine, so their sum is the width the cluster would
        // have without its conjunct form.
        int apart = 0;
        for (char32_t c : cluster) apart += fontTextWidth(banner, std::u32string(1, c));
        EXPECT_LT(fontTextWidth(banner, cluster), apart) << cluster.size();
    }
}

TEST_F(TextScriptsTest, AnyRunDrawsExactlyItsWidthAndPiecesFollowOn) {
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    const std::u32string texts[] = {U"日本", U"بيت", U"שלום", U"e\u0301", U"\U0001F44D\U0001F3FD", U"a\tb", U"नमस्ते",
                                    U"XP 4.20b2 / 日本 / مرحبا / שלום / नमस्ते / e\u0301 / \U0001F44D\U0001F3FD\tok"};
    for (const std::u32string& text : texts) {
        const int width = fontTextWidth(banner, text);
        // The image is 400 wide so that the long mixed text is not cut off. Two pixels of slack on
        // either side allow for glyphs that reach slightly beyond their advance.
        const auto [left, right, top, bottom] = inkBox(drawn(banner, text, 20, 3, 400));
        EXPECT_GE(left, 20 - 2) << text.size();
        EXPECT_LE(right, 20 + width + 2) << text.size();
        EXPECT_GT(bottom, top);
        RasterImage pieces = drawn(banner, text, 20, 3, 400);
        fontDrawText(banner, pieces, 20 + width, 3, U"W", White);
        // Text drawn in two calls must match text drawn in one, which callers need when they place
        // pieces by width. It holds for the Hebrew and Arabic texts as well: a W added after them
        // stands at the right, so the line runs left to right even when it begins with a
        // right-to-left word.
        EXPECT_EQ(coloursOf(pieces), coloursOf(drawn(banner, text + U"W", 20, 3, 400))) << text.size();
    }
}

TEST_F(TextScriptsTest, HostileTextNeitherCrashesNorDrifts) {
    FontHandle banner = font(*engine, "DejaVu Sans", BoldSmooth);
    auto width = [&](std::u32string_view text) { return fontTextWidth(banner, text); };
    const int box = width(std::u32string(1, NoFaceHasIt));
    std::u32string alternating, distinct;
    int distinctWidth = 0;
    // 6000 code points that keep changing face and direction. The expected width is 1500 times
    // that of one group, so any rounding error made at a change would add up and show.
    for (int i = 0; i < 1500; ++i) alternating += U"日a\u05D0";
    // 3000 different ideographs, each measured alone first, so the long run must agree with single
    // glyphs even when there are too many to expect all of them to be kept.
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c) {
        distinct += c;
        distinctWidth += width(std::u32string(1, c));
    }
    // Each text and what it measures as: its visible part, or the sum of its pieces; -1 where
    // there is nothing plainer to compare with.
    struct Case {
        std::u32string text;
        int width;
    };
    // The first case nests 130 embeddings, more than the 125 levels the Unicode bidirectional
    // algorithm allows, and must still measure as plain abc. The one with 0xD800, 0x110000 and
    // 0xFFFFFFFF holds three invalid values between Hebrew letters, and each counts as one box.
    const Case cases[] = {
        {std::u32string(130, 0x202B) + U"abc" + std::u32string(130, 0x202C), width(U"abc")},
        {U"a" + std::u32string(5000, 0x0301), width(U"a")},
        {std::u32string(1, 0x0301) + U"x", -1},
        {U"\u200D", 0},
        {U"\uFE0F", 0},
        {U"\U0001F3FD", -1},
        {U"\U0001F1EB", -1},
        {U"\u200D\u200D\U0001F468\u200D", width(U"\U0001F468")},
        {std::u32string{0x05D0, 0xD800, 0x110000, 0xFFFFFFFF, 0x05D1}, width(U"\u05D0\u05D1") + 3 * box},
        {std::u32string(3000, 0x0628), -1},
        {alternating, 1500 * width(U"日a\u05D0")},
        {distinct, distinctWidth},
    };
    std::vector<int> widths;
    for (const Case& c : cases) {
        widths.push_back(width(c.text));
        if (c.width >= 0) {
            EXPECT_EQ(widths.back(), c.width) << widths.size() - 1;
        }
        RasterImage image = makeDisplayImage(120, 18);
        // Drawn once starting left of the image and once starting above it, so long texts cross
        // the edges. Nothing is compared here; the drawing only has to finish.
        fontDrawText(banner, image, -50, 0, c.text, White);
        fontDrawText(banner, image, 60, -4, c.text, White);
    }
    // Later runs push the first ones out of what is kept; measured again they come out the same.
    for (char32_t c = 0x05D0; c < 0x05D0 + 20; ++c) width(std::u32string(U"日 ") + c);
    // The cases keep their order, so index i pairs a text with the width it had the first time,
    // including those marked -1.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(width(cases[i].text), widths[i]) << i;
}

TEST_F(TextScriptsTest, HugeFallbackAndColourGlyphsDrawClippedAnywhere) {
    FontHandle huge = font(*engine, "DejaVu Sans", BoldSmooth, 1000);
    ASSERT_NE(huge, nullptr);
    const std::u32string text = U"\U0001F44D\u65E5\u0628\u064A\u062Ae\u0301";
    const int width = fontTextWidth(huge, text);
    // 1000 points at 96 dpi are an em of 1333 pixels. The text forms several clusters, from an
    // emoji to an accented letter, which together must be wider than four ems.
    EXPECT_GT(width, 1333 * 4);
    // Each glyph is far larger than what is kept; only the part inside the image is made.
    RasterImage image = makeDisplayImage(500, 18);
    // Puts the baseline near row 500, so the 18 rows of the image cut through the middle of the
    // tall glyphs. Some ink must still appear.
    fontDrawText(huge, image, -200, -fontAscent(huge) + 500, text, White);
    EXPECT_NE(inkBox(image), (std::array<int, 4>{0, 0, 0, 0}));
    // Positions at the ends of the int range, where adding a glyph offset could overflow, and one
    // that leaves only the last 10 pixels of the text's width inside the image. Reaching the end
    // without a crash is the whole check.
    for (auto [x, y] : {std::pair{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {-width + 10, 0}, {0, INT_MIN}, {INT_MIN, 0}})
        fontDrawText(huge, image, x, y, text, White);
}
