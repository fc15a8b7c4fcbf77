// The text engine given a catalogue of font files instead of fontconfig: what each face is said to
// be, which face a request is drawn in, and that texts in any script draw exactly as fontconfig's
// choice of the same files draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "raster/image.h"
#include "text/font_catalogue.h"
#include "text/text_engine.h"

using namespace sigbar;

namespace {
constexpr uint32_t White = 0xFFFFFF;
const std::string Dejavu = "/usr/share/fonts/truetype/dejavu/";
const std::string Symbols = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf";
const std::string Dingbats = "/usr/share/fonts/opentype/urw-base35/D050000L.otf";
const std::string Emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
const std::string Han = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const std::string Devanagari = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// DejaVu's faces, then the fallbacks for Han, Devanagari and emoji: the files fontconfig draws the
// texts below with on Debian, where they are installed.
std::vector<std::string> debianFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Dejavu, error))
        if (entry.path().filename().string().rfind("DejaVuSans", 0) == 0 ||
            entry.path().filename().string().rfind("DejaVuSerif", 0) == 0)
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& fallback : {Han, Devanagari, Emoji}) files.push_back(fallback);
    return files;
}

std::string missingOf(const std::vector<std::string>& files) {
    for (const std::string& file : files)
        if (!exists(file)) return file;
    return std::string();
}

#define REQUIRE_FILES(files)                                                                              \
    if (const std::string missing = missingOf(files); !missing.empty())                                   \
    GTEST_SKIP() << missing << " is not installed (fonts-dejavu-core, fonts-dejavu-extra, fonts-droid-fallback, " \
                    "fonts-lohit-deva, fonts-noto-color-emoji, fonts-urw-base35)"

FontCatalogue catalogueOf(const std::vector<std::string>& files) {
    FontCatalogue catalogue;
    for (const std::string& file : files) {
        std::string problem;
        EXPECT_GT(addFontFile(catalogue, file, problem), 0) << file << ": " << problem;
    }
    catalogue.standIns = {{"Verdana", "DejaVu Sans"}, {"sans-serif", "DejaVu Sans"}, {"serif", "DejaVu Serif"}};
    catalogue.lastResort = "DejaVu Sans";
    return catalogue;
}

const CatalogueFace* faceOf(const FontCatalogue& catalogue, const std::string& path) {
    for (const CatalogueFace& face : catalogue.faces)
        if (face.path == path) return &face;
    return nullptr;
}

std::vector<uint32_t> drawnColours(TextEngine& engine, const FontRequest& request, std::u32string_view text, int& width) {
    FontHandle font = fontFor(engine, request);
    if (!font) return {};
    width = std::max(1, fontTextWidth(font, text) + 8);
    RasterImage image = makeDisplayImage(width, fontCellHeight(font) + 4);
    fontDrawText(font, image, 4, 2, text, White);
    std::vector<uint32_t> colours(size_t(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, &colours[size_t(y) * image.width]);
    return colours;
}

struct Engines : testing::Test {
    void SetUp() override {
        fontconfig = createTextEngine();
        listed = createTextEngine();
    }
    void TearDown() override {
        destroyTextEngine(fontconfig);
        destroyTextEngine(listed);
    }
    TextEngine* fontconfig = nullptr;
    TextEngine* listed = nullptr;
};
}  // namespace

TEST(FontCatalogue, SaysWhatEachFaceIs) {
    struct Case {
        std::string file, family;
        bool textFace;
        std::vector<std::string> scripts;  // some of those it covers
    };
    const Case cases[] = {
        {Dejavu + "DejaVuSans.ttf", "DejaVu Sans", true, {"Latn", "Grek", "Cyrl", "Hebr", "Arab"}},
        {Dejavu + "DejaVuSansMono-Bold.ttf", "DejaVu Sans Mono", true, {"Latn", "Cyrl"}},
        {Devanagari, "Lohit Devanagari", true, {"Deva"}},
        {Han, "Droid Sans Fallback", true, {"Hani", "Hira", "Kana"}},
        {Emoji, "Noto Color Emoji", false, {"Zsye"}},
        {Symbols, "Standard Symbols PS", false, {}},
        {Dingbats, "D050000L", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!exists(c.file)) {
            std::printf("skipped: %s is not installed\n", c.file.c_str());
            continue;
        }
        FontCatalogue catalogue;
        std::string problem;
        ASSERT_GT(addFontFile(catalogue, c.file, problem), 0) << problem;
        const CatalogueFace& face = catalogue.faces.front();
        EXPECT_EQ(face.family, c.family);
        EXPECT_EQ(face.textFace, c.textFace);
        for (const std::string& script : c.scripts)
            EXPECT_NE(std::find(face.scripts.begin(), face.scripts.end(), script), face.scripts.end()) << script;
        EXPECT_EQ(catalogueTextFamilies(catalogue), c.textFace ? std::vector<std::string>{c.family} : std::vector<std::string>{});
    }
}

TEST(FontCatalogue, RefusesWhatIsNoFontAndKeepsTheFirstOfEachStyle) {
    FontCatalogue catalogue;
    std::string problem;
    EXPECT_EQ(addFontBytes(catalogue, std::make_shared<const std::string>("not a font at all"), "junk.ttf", problem), 0);
    EXPECT_EQ(problem, "junk.ttf is no font that can be drawn");
    EXPECT_EQ(addFontBytes(catalogue, std::make_shared<const std::string>(), "empty.ttf", problem), 0);
    EXPECT_EQ(addFontFile(catalogue, "/nonexistent/font.ttf", problem), 0);
    EXPECT_TRUE(catalogue.faces.empty());
    EXPECT_TRUE(catalogueFamilyFor(catalogue, "Verdana").empty());

    const std::string file = Dejavu + "DejaVuSans.ttf";
    if (!exists(file)) GTEST_SKIP() << file << " is not installed (fonts-dejavu-core)";
    std::ifstream in(file, std::ios::binary);
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_EQ(addFontBytes(catalogue, bytes, "copy of DejaVuSans.ttf", problem), 1);
    EXPECT_EQ(addFontFile(catalogue, file, problem), 0);  // the same family and style again
    ASSERT_EQ(catalogue.faces.size(), 1u);
    EXPECT_EQ(catalogue.faces[0].bytes, bytes);
}

TEST(FontCatalogue, ARequestIsDrawnInItsFamilyItsStandInOrTheLastResort) {
    const std::vector<std::string> files = debianFiles();
    REQUIRE_FILES(files);
    REQUIRE_FILES(std::vector<std::string>({Dejavu + "DejaVuSans-Oblique.ttf", Dejavu + "DejaVuSerif-BoldItalic.ttf"}));
    const FontCatalogue catalogue = catalogueOf(files);
    struct Case {
        const char* asked;
        bool bold, italic;
        const char* drawnAs;
        std::string firstFile;
    };
    const Case cases[] = {
        {"DejaVu Sans", false, false, "DejaVu Sans", Dejavu + "DejaVuSans.ttf"},
        {"dejavu sans", true, false, "DejaVu Sans", Dejavu + "DejaVuSans-Bold.ttf"},
        {"Verdana", true, false, "DejaVu Sans", Dejavu + "DejaVuSans-Bold.ttf"},
        {"Verdana", false, true, "DejaVu Sans", Dejavu + "DejaVuSans-Oblique.ttf"},
        {"serif", true, true, "DejaVu Serif", Dejavu + "DejaVuSerif-BoldItalic.ttf"},
        {"No Such Family", false, false, "DejaVu Sans", Dejavu + "DejaVuSans.ttf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(catalogueFamilyFor(catalogue, c.asked), c.drawnAs);
        const auto order = catalogueSearchOrder(catalogue, c.asked, c.bold, c.italic);
        ASSERT_EQ(order.size(), catalogue.faces.size());
        EXPECT_EQ(order.front()->path, c.firstFile);
    }
    EXPECT_TRUE(catalogueHasFamily(catalogue, "dejavu serif"));
    EXPECT_FALSE(catalogueHasFamily(catalogue, "Verdana"));
    const std::vector<std::string> families = catalogueTextFamilies(catalogue);
    EXPECT_EQ(std::count(families.begin(), families.end(), "Noto Color Emoji"), 0);
    EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans"), 1);
    const CatalogueFace* emoji = faceOf(catalogue, Emoji);
    ASSERT_NE(emoji, nullptr);
    EXPECT_TRUE(catalogueFaceHas(*emoji, 0x1F642));
    EXPECT_FALSE(catalogueFaceHas(*emoji, U'A'));
}

// The same files, chosen by the catalogue instead of fontconfig, draw every text alike, the
// fallbacks for Han, Devanagari and colour emoji included.
TEST_F(Engines, TextsDrawAsFontconfigsChoiceOfTheSameFiles) {
    const std::vector<std::string> files = debianFiles();
    REQUIRE_FILES(files);
    const FontCatalogue catalogue = catalogueOf(files);
    useFontCatalogue(*listed, &catalogue);
    const std::u32string texts[] = {
        U"Hello <tux> world",       U"Grüße — 日本 🙂",          U"नमस्ते दुनिया",    U"한국어 ひらがな カタカナ",
        U"שלום עולם", U"مرحبا بالعالم", U"Ελληνικά Кириллица", U"★♥☺ ∑√ ﬁ é",
        U"👍🏽 🇩🇪 ❤️ ❤︎",            U"漢字と\u0301कि",
    };
    const struct {
        const char* family;
        bool bold, italic, smooth;
    } requests[] = {{"Verdana", true, false, true},        {"Verdana", false, false, false},
                    {"Verdana", false, true, true},        {"DejaVu Serif", true, true, true},
                    {"DejaVu Sans Mono", false, false, true}, {"sans-serif", true, false, false}};
    for (const auto& r : requests)
        for (const std::u32string& text : texts) {
            const FontRequest request = fontRequestFor(r.family, 8, 96, r.bold, r.italic, r.smooth);
            SCOPED_TRACE(testing::Message() << r.family << (r.bold ? " bold" : "") << (r.italic ? " italic" : "")
                                            << " text #" << (&text - texts));
            int expectedWidth = 0, width = 0;
            const std::vector<uint32_t> expected = drawnColours(*fontconfig, request, text, expectedWidth);
            const std::vector<uint32_t> drawn = drawnColours(*listed, request, text, width);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(width, expectedWidth);
            EXPECT_TRUE(drawn == expected);
            EXPECT_EQ(fontFamilyName(fontFor(*listed, request)), fontFamilyName(fontFor(*fontconfig, request)));
        }
}

TEST_F(Engines, FacesInMemoryDrawAsTheirFiles) {
    const std::vector<std::string> files = debianFiles();
    REQUIRE_FILES(files);
    const FontCatalogue fromFiles = catalogueOf(files);
    FontCatalogue fromBytes;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string problem;
        addFontBytes(fromBytes,
                     std::make_shared<const std::string>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                     file, problem);
    }
    fromBytes.standIns = fromFiles.standIns;
    fromBytes.lastResort = fromFiles.lastResort;
    useFontCatalogue(*fontconfig, &fromFiles);
    useFontCatalogue(*listed, &fromBytes);
    const FontRequest request = fontRequestFor("Verdana", 9, 96, true, false, true);
    int width = 0, otherWidth = 0;
    const std::u32string text = U"Bytes 日本 नमस्ते 🙂";
    EXPECT_TRUE(drawnColours(*listed, request, text, width) == drawnColours(*fontconfig, request, text, otherWidth));
    EXPECT_EQ(width, otherWidth);
    // With no catalogue again, fontconfig chooses.
    useFontCatalogue(*listed, nullptr);
    EXPECT_NE(fontFor(*listed, fontRequestFor("DejaVu Sans", 8, 96, false, false, true)), nullptr);
}

// A family the catalogue holds is drawn as itself, never as the stand-in its name has.
TEST(FontCatalogue, AFamilyHeldIsDrawnAsItselfNotItsStandIn) {
    const std::string file = Dejavu + "DejaVuSerif.ttf";
    if (!exists(file)) GTEST_SKIP() << file << " is not installed (fonts-dejavu-core)";
    FontCatalogue catalogue = catalogueOf({Dejavu + "DejaVuSans.ttf", file});
    CatalogueFace own = *faceOf(catalogue, file);
    own.family = "Verdana";
    EXPECT_TRUE(addCatalogueFace(catalogue, own));
    EXPECT_FALSE(addCatalogueFace(catalogue, own));
    EXPECT_EQ(catalogueFamilyFor(catalogue, "verdana"), "Verdana");
    EXPECT_EQ(catalogueSearchOrder(catalogue, "Verdana", true, false).front()->family, "Verdana");
    EXPECT_EQ(catalogueFamilyScripts(catalogue, "Verdana"), catalogueFamilyScripts(catalogue, "DejaVu Serif"));
}
