// The user's own icons, room for icons, outlined and shadowed text, and banners at twice and three
// times the size.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "banner/pictures.h"
#include "banner/icon_layout.h"
#include "banner/picture_sets.h"
#include "banner/pictures_by_name.h"
#include "banner/renderer.h"
#include "image_fixtures.h"
#include "raster/canvas.h"
#include "text/utf8.h"

using namespace sigbar;

namespace fs = std::filesystem;

namespace {
// Composes banners and compares their pixels with a reference reached another way: the same
// picture under another tag, a blend worked out by hand, an enlarged banner, or text drawn
// straight with a larger font. Picture folders are built from shipped files, loaded with
// loadBannerPictures, and the result goes to layoutIconTags for places or to compose for pixels.
// The fixture gives each of its tests a new engine and scratch directory. The picture set tests
// use no fixture, so they make and remove what they need themselves.
const std::string Assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";

struct BannerLooks : fixtures::ScratchDirectoryTest {
    // The base runs first here and last in TearDown, so the scratch directory is there for as long
    // as the engine.
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        engine = createBannerEngine();
    }
    void TearDown() override {
        destroyBannerEngine(engine);
        ScratchDirectoryTest::TearDown();
    }
    // A picture folder of the shipped pictures, with the own icons given as copies of shipped files.
    std::string folderWithIcons(const std::vector<std::pair<std::string, std::string>>& icons) {
        const std::string folder = (directory_ / "pictures").string();
        fs::create_directories(folder + "/icons");
        // copy_file throws when the target exists, so call this once a test and give each icon
        // name once.
        for (const PictureFile& picture : pictureFiles) fs::copy_file(Assets + "/" + picture.fileName, folder + "/" + picture.fileName);
        for (const auto& [name, from] : icons) fs::copy_file(Assets + "/" + from, folder + "/icons/" + name);
        return folder;
    }
    RasterImage compose(const BannerSettings& settings, const BannerPictures& pictures) {
        return composeBanner(*engine, settings, pictures);
    }
    BannerEngine* engine = nullptr;
};

BannerSettings withText(const std::string& text) {
    BannerSettings settings;
    settings.text = text;
    return settings;
}

bool hasNote(const BannerPictures& pictures, const std::string& fileName, PictureFault fault) {
    for (const PictureNote& note : pictures.notes)
        if (note.fileName == fileName && note.fault == fault) return true;
    return false;
}
}  // namespace

TEST_F(BannerLooks, AnOwnIconIsDrawnAsABuiltInOneFromTheSamePicture) {
    const BannerPictures pictures = loadBannerPictures(folderWithIcons({{"logo.bmp", "win.bmp"}, {"pen_2.png", "left.png"}}));
    ASSERT_EQ(pictures.ownIcons.size(), 2u);
    for (const char* text : {"a <X> b", "<X><X>", "xx<X>"}) {
        std::string own = text, builtIn = text;
        // The search starts over after each replacement and still ends, because the new tag does
        // not contain <X>. "<X><X>" becomes "<logo><logo>" in two rounds.
        for (size_t at; (at = own.find("<X>")) != std::string::npos;) own.replace(at, 3, "<logo>");
        for (size_t at; (at = builtIn.find("<X>")) != std::string::npos;) builtIn.replace(at, 3, "<win>");
        EXPECT_EQ(compose(withText(own), pictures).pixels, compose(withText(builtIn), pictures).pixels) << text;
    }
    // Without icon room a tag takes the place of one space, so a banner of a single space differs
    // from this one by the picture alone. It also shows that a name may hold a digit and an
    // underscore.
    EXPECT_NE(compose(withText("<pen_2>"), pictures).pixels, compose(withText(" "), pictures).pixels);
}

TEST_F(BannerLooks, TagsWithoutAnOwnPictureStayText) {
    const BannerPictures pictures = loadBannerPictures(folderWithIcons({{"logo.bmp", "win.bmp"}}));
    // Tags are matched by exact case, so <WIN> is text although <win> is built in. The unclosed,
    // empty, spaced and dotted ones must come through letter for letter, with no picture placed.
    for (const char32_t* text : {U"I <3 it", U"<b>bold</b>", U"<WIN>", U"<missing>", U"<logo", U"<>", U"<lo go>",
                                  U"<logo.bmp>", U"<../logo>"}) {
        const BannerTextLayout layout =
            layoutIconTags(text, [](std::u32string_view run) { return int(run.size()); }, TagIcons{&pictures});
        EXPECT_TRUE(layout.placements.empty());
        EXPECT_EQ(layout.display, text);
    }
    // A built-in tag is placed whether or not its picture loaded; an own one only with it.
    BannerPictures none;
    const BannerTextLayout builtIn = layoutIconTags(U"<tux><logo>", [](std::u32string_view) { return 1; }, TagIcons{&none});
    ASSERT_EQ(builtIn.placements.size(), 1u);
    EXPECT_EQ(builtIn.display, U" <logo>");
}

TEST_F(BannerLooks, OwnIconsPastTheLimitsAreLeftOutWithTheirReason) {
    const std::string folder = folderWithIcons({{"ok.bmp", "tux.bmp"}, {"a..b.bmp", "tux.bmp"}, {"Upper.bmp", "tux.bmp"},
                                                {"win.bmp", "tux.bmp"}, {"far-too-long-a-name-for-a-tag.bmp", "tux.bmp"}});
    // 4000 x 4000: within the limits of a middle piece, far past an icon's.
    fixtures::writeFile(folder + "/icons/huge.png", fixtures::headerOnly(4000, 4000, 8, 2));
    fixtures::writeFile(folder + "/icons/wide.png", fixtures::encodePng(fixtures::rgbPattern(300, 10)));
    fixtures::writeFile(directory_ / "outside.bmp", fixtures::readFile(Assets + "/mac.bmp"));
    fs::create_symlink(directory_ / "outside.bmp", folder + "/icons/away.bmp");
    fs::create_symlink(Assets + "/mac.bmp", folder + "/icons/inside-too.bmp");
    fs::copy_file(Assets + "/mac.bmp", folder + "/icons/real.bmp");
    fs::create_symlink("real.bmp", folder + "/icons/alias.bmp");
    fixtures::writeFile(folder + "/icons/notes.txt", {'h', 'i'});

    const BannerPictures pictures = loadBannerPictures(folder);
    std::vector<std::string> loaded;
    for (const OwnIcon& icon : pictures.ownIcons) loaded.push_back(icon.name);
    EXPECT_EQ(loaded, (std::vector<std::string>{"alias", "ok", "real"}));
    EXPECT_TRUE(hasNote(pictures, "icons/a..b.bmp", PictureFault::NotAPicture));
    EXPECT_TRUE(hasNote(pictures, "icons/Upper.bmp", PictureFault::NotAPicture));
    EXPECT_TRUE(hasNote(pictures, "icons/far-too-long-a-name-for-a-tag.bmp", PictureFault::NotAPicture));
    EXPECT_TRUE(hasNote(pictures, "icons/win.bmp", PictureFault::NotAPicture));
    EXPECT_TRUE(hasNote(pictures, "icons/huge.png", PictureFault::TooLarge));
    EXPECT_TRUE(hasNote(pictures, "icons/wide.png", PictureFault::TooLarge));
    EXPECT_TRUE(hasNote(pictures, "icons/away.bmp", PictureFault::Unreadable));
    EXPECT_TRUE(hasNote(pictures, "icons/inside-too.bmp", PictureFault::Unreadable));
    for (const PictureNote& note : pictures.notes) {
        if (note.fileName.rfind("icons/", 0) != 0) continue;
        EXPECT_FALSE(describePictureNote(note).empty()) << note.fileName;
    }
    // The built-in win.bmp is the shipped one, not the icon that tried to take its tag.
    EXPECT_EQ(pictureIn(pictures, 4)->pixels, loadImageFile(Assets + "/win.bmp", BannerPictureLimits).image.pixels);
}

TEST_F(BannerLooks, AtMostTwoHundredFiftySixOwnIcons) {
    const std::string folder = folderWithIcons({});
    const fixtures::Bytes icon = fixtures::readFile(Assets + "/tux.bmp");
    for (int i = 0; i < 257; ++i) fixtures::writeFile(folder + "/icons/i" + std::to_string(1000 + i) + ".bmp", icon);
    const BannerPictures pictures = loadBannerPictures(folder);
    EXPECT_EQ(pictures.ownIcons.size(), MostOwnIcons);
    EXPECT_EQ(pictures.ownIcons.back().name, "i1255");
    // The one past the count is named, with its own reason.
    std::vector<std::string> leftOut;
    for (const PictureNote& note : pictures.notes)
        if (note.fileName.rfind("icons/", 0) == 0) leftOut.push_back(describePictureNote(note));
    EXPECT_EQ(leftOut, std::vector<std::string>{"icons/i1256.bmp: one icon too many: at most 256 are read"});
}

TEST_F(BannerLooks, RoomForIconsPutsTheNextLetterPastTheIcon) {
    const BannerPictures pictures = loadBannerPictures(Assets);
    const ImageHandle tux = pictureIn(pictures, 6);
    ASSERT_NE(tux, nullptr);
    const TextWidthMeasure measure = [](std::u32string_view run) { return 7 * int(run.size()); };
    for (int scale : {1, 2, 3}) {
        // The measure gives 7 a letter at any scale, so "ab" ends at 14 each time, while the icon
        // and its one-pixel gap grow. Were the picture 16 wide, "cd" would start at 14 + 17 * 3 =
        // 65 at scale 3.
        const BannerTextLayout room = layoutIconTags(U"ab<tux>cd", measure, TagIcons{&pictures, true, scale});
        ASSERT_EQ(room.segments.size(), 2u);
        EXPECT_EQ(room.placements[0].x, 14);
        EXPECT_EQ(room.segments[1].x, 14 + (tux->width + 1) * scale) << scale;
    }
    const BannerTextLayout plain = layoutIconTags(U"ab<tux>cd", measure, TagIcons{&pictures, false, 1});
    EXPECT_EQ(plain.segments[1].x, 14 + 7);
    // An icon that failed to load takes one space, as without room.
    BannerPictures none;
    EXPECT_EQ(layoutIconTags(U"ab<tux>cd", measure, TagIcons{&none, true, 1}).segments[1].x, 14 + 7);
    // Room off is the banner of settings that never had it, byte for byte.
    BannerSettings off;
    BannerSettings on;
    on.iconRoom = true;
    // This relies on the default text having an icon with something after it; otherwise the room
    // would move nothing.
    EXPECT_NE(compose(on, pictures).pixels, compose(off, pictures).pixels);
    on.iconRoom = false;
    EXPECT_EQ(compose(on, pictures).pixels, compose(off, pictures).pixels);
}

// The reference: the text's own coverage (drawn white on black by the same font), spread over the
// eight neighbours for the outline and moved one pixel for the shadow, blended by hand.
TEST_F(BannerLooks, OutlineAndShadowFollowTheGlyphsCoverage) {
    BannerPictures none;
    BannerSettings plain = withText("Ag <tux> x");
    plain.textColour = 0x0000FF;
    BannerSettings white = plain;
    white.textColour = 0xFFFFFF;
    // Mixes each channel by itself, with c from 0 (keep below) to 255 (take colour), and 127 added
    // so that the division rounds to nearest. Half coverage of 0x80 over black gives (128 * 128 +
    // 127) / 255 = 64.
    auto blend = [](uint32_t below, uint32_t colour, uint32_t c) {
        auto channel = [&](int shift) {
            return (((below >> shift & 0xFF) * (255 - c) + (colour >> shift & 0xFF) * c + 127) / 255) << shift;
        };
        return channel(0) | channel(8) | channel(16);
    };
    struct Case {
        bool outline, shadow, smooth;
    };
    for (Case c : {Case{true, false, true}, Case{false, true, true}, Case{true, true, false}}) {
        BannerSettings looks = plain;
        looks.smooth = c.smooth;
        white.smooth = c.smooth;
        // The mask needs the same smoothing as the banner under test, or the edge pixels would
        // have other coverage. White text on black makes any one channel the coverage itself.
        const RasterImage maskNow = compose(white, none);
        // Pixels past the edge count as uncovered, because the neighbours and the shadow's source
        // of an edge pixel lie outside the image.
        auto cov = [&](int x, int y) -> uint32_t {
            if (x < 0 || y < 0 || x >= maskNow.width || y >= maskNow.height) return 0;
            return readPixelColour(maskNow, x, y) & 0xFF;
        };
        looks.outline = c.outline;
        looks.outlineColour = 0x00FF00;
        looks.shadow = c.shadow;
        looks.shadowColour = 0x808080;
        const RasterImage drawn = compose(looks, none);
        BannerSettings textOnly = plain;
        textOnly.smooth = c.smooth;
        const RasterImage bare = compose(textOnly, none);
        int inked = 0;
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) {
                // The strongest coverage in the 3 by 3 square round the pixel: an empty pixel
                // beside one of 200 gets 200, so soft edges stay soft in the outline.
                auto dilated = [&](int px, int py) {
                    uint32_t most = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) most = std::max(most, cov(px + dx, py + dy));
                    return most;
                };
                uint32_t expected = 0;
                // The order is the drawing order: shadow, outline, then text on top. The shadow
                // falls one pixel right and down, so a pixel looks up and left for its source, and
                // outlined text casts the shadow of its widened shape.
                if (c.shadow) expected = blend(expected, 0x808080, c.outline ? dilated(x - 1, y - 1) : cov(x - 1, y - 1));
                if (c.outline) expected = blend(expected, 0x00FF00, dilated(x, y));
                const uint32_t t = cov(x, y);
                expected = blend(expected, 0x0000FF, t);
                const uint32_t got = readPixelColour(drawn, x, y);
                inked += got != readPixelColour(bare, x, y);
                ASSERT_EQ(got, expected) << x << "," << y << " outline " << c.outline << " shadow " << c.shadow;
            }
        // With no glyphs drawn, all pixels would be black and match, so some must differ from the
        // bare text.
        EXPECT_GT(inked, 20);
    }
}

TEST_F(BannerLooks, TwiceTheSizeIsSharpTextAndWholePixelPictures) {
    const BannerPictures pictures = loadBannerPictures(Assets);
    BannerPictures none;
    const RasterImage plain = compose(BannerSettings{}, pictures);
    for (int scale : {2, 3}) {
        SCOPED_TRACE(scale);
        // Pictures alone: the 1x banner enlarged by whole pixels.
        // One icon at the text's start: the places of later ones come from the larger font's spaces.
        BannerSettings barOnly = withText("<win>");
        const RasterImage one = compose(barOnly, pictures);
        barOnly.scale = scale;
        const RasterImage many = compose(barOnly, pictures);
        ASSERT_EQ(many.width, one.width * scale);
        ASSERT_EQ(many.height, BannerHeight * scale);
        EXPECT_EQ(many.pixels, enlargedImage(one, scale).pixels);

        // Text alone: the text drawn with a font of scale times the pixel size, at scale times the places.
        BannerSettings text = withText("Sharp text 4.20b2");
        text.offsetX = 3;
        text.offsetY = -1;
        text.scale = scale;
        const RasterImage drawn = compose(text, none);
        FontRequest request = bannerFontRequest(withText(""));
        request.height *= scale;
        FontHandle large = fontFor(*engine->text, request);
        ASSERT_NE(large, nullptr);
        RasterImage expected = makeDisplayImage(drawn.width, drawn.height);
        fontDrawText(large, expected, (3 + TextLeftMargin) * scale,
                     bannerTextTop(-scale, drawn.height, fontCellHeight(large), scale), decodeUtf8(text.text),
                     text.textColour);
        EXPECT_EQ(drawn.pixels, expected.pixels);
        // Sharp: more than an enlargement of the small text would have of distinct greys.
        EXPECT_NE(drawn.pixels, enlargedImage(compose(withText(text.text), none), scale).pixels);
    }
    // The fonts and pictures the engine keeps of the larger scales leave the 1x banner as it was.
    const RasterImage after = compose(BannerSettings{}, pictures);
    EXPECT_EQ(after.width, bannerWidthForPosition(BannerSettings{}.position));
    EXPECT_EQ(after.height, BannerHeight);
    EXPECT_EQ(after.pixels, plain.pixels);
}

TEST(PictureSets, NamesAndFolders) {
    // mkdtemp writes the final name over the X letters, so this has to be a writable array.
    char pattern[] = "/tmp/sigbar-sets-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    for (const char* set : {"dark", "zebra", "Bad Name", "empty"}) fs::create_directories(root + "/a/" + set);
    fs::create_directories(root + "/b/dark");
    fs::create_directories(root + "/b/light");
    // One byte is no picture, yet these sets must be listed: a set counts by having a piece's
    // file, without its being decoded. The folder named empty has none and is left out.
    for (const char* piece : {"a/dark/left.png", "a/zebra/mid.png", "a/Bad Name/mid.png", "b/dark/mid.png", "b/light/right.png"})
        fixtures::writeFile(root + "/" + piece, {1});
    // The order matters: dark is in both a and b, is listed once and comes from a. A folder that
    // does not exist is passed over.
    const std::vector<std::string> folders = {root + "/a", root + "/missing", root + "/b"};
    EXPECT_EQ(pictureSetNames(folders), (std::vector<std::string>{"classic", "dark", "light", "zebra"}));
    EXPECT_EQ(pictureSetFolder(folders, "/classic", "dark"), root + "/a/dark");
    EXPECT_EQ(pictureSetFolder(folders, "/classic", "light"), root + "/b/light");
    EXPECT_EQ(pictureSetFolder(folders, "/classic", "classic"), "/classic");
    EXPECT_EQ(pictureSetFolder(folders, "/classic", "empty"), "");
    // The path would lead to a real set, so the name itself must be refused before it is joined to
    // a folder.
    EXPECT_EQ(pictureSetFolder(folders, "/classic", "../a/dark"), "");
    EXPECT_EQ(unknownSetMessage("nope", folders), "no set nope here; the sets are classic, dark, light, zebra");
    fs::remove_all(root);
}

// Each shipped set draws a bar of its own.
TEST(PictureSets, EveryShippedSetRendersAndDiffersFromTheOthers) {
    const std::vector<std::string> folders = {Assets + "/" + SetsSubfolder};
    const std::vector<std::string> names = pictureSetNames(folders);
    // classic is listed even when no folder holds a set, so a single name means there is nothing
    // to compare.
    if (names.size() < 2) GTEST_SKIP() << "no sets in " << folders[0];
    BannerEngine* engine = createBannerEngine();
    std::vector<std::vector<uint8_t>> banners;
    for (const std::string& name : names) {
        const std::string folder = pictureSetFolder(folders, Assets, name);
        ASSERT_FALSE(folder.empty()) << name;
        const BannerPictures pictures = loadBannerPictures(Assets, folder);
        for (size_t i = 0; i < 3; ++i) EXPECT_NE(pictures.images[size_t(slotOfPicture(i))], nullptr) << name;
        banners.push_back(composeBanner(*engine, BannerSettings{}, pictures).pixels);
        // Compares the newest banner with the earlier ones; the + 1 stops before it would meet
        // itself. Over all rounds each pair of sets is compared once.
        for (size_t j = 0; j + 1 < banners.size(); ++j) EXPECT_NE(banners[j], banners.back()) << name;
    }
    EXPECT_GE(names.size(), 5u);
    destroyBannerEngine(engine);
}
