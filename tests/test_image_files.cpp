#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "banner/pictures.h"
#include "image_fixtures.h"
#include "imagefiles/encoders.h"
#include "imagefiles/image_files.h"

using namespace sigbar;

using fixtures::Bytes;

namespace {

using ImageFiles = fixtures::ScratchDirectoryTest;

// A 24-bit BMP made by our own writer: 3 x 2, the top row red, green, blue, the bottom row grey.
Bytes smallBmp() {
    RasterImage image = makeTopDownImage(3, 2, 24);
    const uint32_t top[] = {makeColour(255, 0, 0), makeColour(0, 255, 0), makeColour(0, 0, 255)};
    const uint32_t bottom[] = {makeColour(9, 9, 9), makeColour(9, 9, 9), makeColour(9, 9, 9)};
    writeRowColours(image, 0, 0, 3, top);
    writeRowColours(image, 0, 1, 3, bottom);
    std::string out;
    EXPECT_TRUE(encodeBmp24(image, out));
    return Bytes(out.begin(), out.end());
}

Bytes smallPng() { return fixtures::encodePng(fixtures::rgbPattern(5, 18)); }

TEST_F(ImageFiles, KindComesFromTheContentNotTheName) {
    fixtures::writeFile("left.png", smallBmp());
    fixtures::writeFile("win.bmp", smallPng());
    PictureLoad bmp = loadImageFile("left.png", BannerPictureLimits);
    ASSERT_EQ(bmp.fault, PictureFault::None);
    EXPECT_EQ(bmp.image.width, 3);
    EXPECT_EQ(bmp.image.height, 2);
    EXPECT_EQ(bmp.image.bitsPerPixel, 24);
    EXPECT_EQ(readPixelColour(bmp.image, 0, 0), makeColour(255, 0, 0));
    EXPECT_EQ(readPixelColour(bmp.image, 2, 1), makeColour(9, 9, 9));

    PictureLoad png = loadImageFile("win.bmp", BannerPictureLimits);
    ASSERT_EQ(png.fault, PictureFault::None);
    EXPECT_EQ(png.image.width, 5);
    EXPECT_EQ(png.image.height, 18);
    EXPECT_EQ(png.image.bitsPerPixel, 24);
    EXPECT_EQ(readPixelColour(png.image, 1, 0), makeColour(37, 8, 7));
}

TEST_F(ImageFiles, UnreadableFilesGiveNoImage) {
    Bytes png = smallPng();
    fixtures::writeFile("empty.png", {});
    fixtures::writeFile("one.png", {0x89});
    fixtures::writeFile("bm.png", {'B', 'M'});
    fixtures::writeFile("cut.png", Bytes(png.begin(), png.begin() + 20));
    mkdir("folder.png", 0755);
    ASSERT_EQ(mkfifo("fifo.png", 0644), 0);
    for (const char* name : {"missing.png", "empty.png", "one.png", "bm.png", "cut.png", "folder.png", "fifo.png"}) {
        SCOPED_TRACE(name);
        alarm(10);  // a blocking open of the FIFO ends the test run instead of hanging it
        PictureLoad load = loadImageFile(name, BannerPictureLimits);
        alarm(0);
        EXPECT_NE(load.fault, PictureFault::None);
        EXPECT_TRUE(load.image.pixels.empty());
        EXPECT_EQ(load.image.width, 0);
        EXPECT_EQ(load.image.height, 0);
    }
}

TEST_F(ImageFiles, PicturesLoadIntoTheirSlotsAndAMissingOneStaysEmpty) {
    Bytes png = smallPng();
    Bytes bmp = smallBmp();
    for (size_t i = 0; i < std::size(pictureFiles); ++i)
        if (slotOfPicture(i) != MiddlePieceSlot)
            fixtures::writeFile(pictureFiles[i].fileName, pictureFiles[i].tag ? bmp : png);
    BannerPictures pictures = loadBannerPictures("");
    EXPECT_EQ(pictureIn(pictures, NoPictureSlot), nullptr);
    ASSERT_EQ(pictures.notes.size(), std::size(pictureFiles));
    for (size_t i = 0; i < std::size(pictureFiles); ++i) {
        SCOPED_TRACE(pictureFiles[i].fileName);
        const int slot = slotOfPicture(i);
        EXPECT_EQ(pictures.notes[i].fileName, std::string(pictureFiles[i].fileName));
        if (slot == MiddlePieceSlot) {
            EXPECT_EQ(pictureIn(pictures, slot), nullptr);
            EXPECT_EQ(pictures.notes[i].fault, PictureFault::Missing);
            EXPECT_EQ(describePictureNote(pictures.notes[i]), "no mid.png here");
        } else {
            ASSERT_NE(pictureIn(pictures, slot), nullptr);
            EXPECT_EQ(pictureIn(pictures, slot)->width, pictureFiles[i].tag ? 3 : 5);
            EXPECT_EQ(pictures.notes[i].fault, PictureFault::None);
        }
    }
}

}  // namespace

namespace {

// A picture of smooth colours, written fast: rows filled directly, light compression.
Bytes photographPng(int width, int height) {
    fixtures::PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.compressionLevel = 1;
    // The rows get their full size before an address is taken, since pointers keeps raw addresses
    // into them that a later resize would leave dangling.
    std::vector<Bytes> rows(size_t(height), Bytes(size_t(width) * 3));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) {
        Bytes& row = rows[size_t(y)];
        for (int x = 0; x < width; ++x) {
            row[size_t(x) * 3] = uint8_t(x * 255 / width);
            row[size_t(x) * 3 + 1] = uint8_t(y * 255 / height);
            row[size_t(x) * 3 + 2] = uint8_t((x ^ y) & 0x3F);
        }
        pointers.push_back(row.data());
    }
    Bytes out;
    EXPECT_TRUE(fixtures::detail::writePng(picture, pointers.data(), &out));
    return out;
}

// One refused picture; make builds its bytes when the test reaches the case. A picture over both
// limits is reported by its pixel count: 1000000 x 80 is 80 million pixels and names the 16
// megapixels, while 8193 x 18 is just 147474 pixels and names the side.
struct HostileCase {
    const char* name;
    const char* fileName;
    Bytes (*make)();
    const char* line;
};

// Each is small here; what it declares is what matters.
const HostileCase hostileCases[] = {
    {"icon file of 65535 entries, all pointing at one PNG of 9000 x 9000", "win.bmp",
     [] { return fixtures::iconFileOfOnePng(fixtures::headerOnly(9000, 9000, 8, 2), 65535); },
     "win.bmp: too large (9000 x 9000 pixels; at most 16 megapixels)"},
    {"1 KB 8-bit RLE BMP of 8192 x 8192", "left.png", [] { return fixtures::rleBmp(8192, 8192, 1024); },
     "left.png: too large (8192 x 8192 pixels; at most 16 megapixels)"},
    {"all-zero RGBA PNG of 8192 x 8192", "right.png", [] { return fixtures::headerOnly(8192, 8192, 8, 6); },
     "right.png: too large (8192 x 8192 pixels; at most 16 megapixels)"},
    {"PNG of 1 000 000 x 80", "mid.png", [] { return fixtures::headerOnly(1000000, 80, 8, 2); },
     "mid.png: too large (1000000 x 80 pixels; at most 16 megapixels)"},
    {"middle piece one pixel wider than any may be", "mid.png", [] { return fixtures::headerOnly(8193, 18, 8, 2); },
     "mid.png: too large (8193 x 18 pixels; at most 8192 a side)"},
};

}  // namespace

// Refused from their headers: no image, and only the file's bytes were spent.
TEST_F(ImageFiles, HostilePicturesAreRefusedFromTheirHeaders) {
    for (const HostileCase& c : hostileCases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.make();
        fixtures::writeFile(c.fileName, file);
        PictureLoad load = loadImageFile(c.fileName, BannerPictureLimits);
        EXPECT_EQ(load.fault, PictureFault::TooLarge);
        EXPECT_EQ(describePictureFault(c.fileName, load.fault, load.detail), c.line);
        EXPECT_TRUE(load.image.pixels.empty());
        EXPECT_EQ(load.budgetUsed, file.size());
    }
}

// Eight pictures each at the largest size allowed: the first takes the budget, the rest are refused,
// though each would load on its own.
TEST_F(ImageFiles, AllPicturesShareOneBudget) {
    Bytes largest = fixtures::rleBmp(4000, 4000, 1024);
    for (const PictureFile& picture : pictureFiles) fixtures::writeFile(picture.fileName, largest);
    BannerPictures pictures = loadBannerPictures("");
    ASSERT_EQ(pictures.notes.size(), std::size(pictureFiles));
    EXPECT_EQ(pictures.notes[0].fault, PictureFault::None);
    ASSERT_NE(pictureIn(pictures, slotOfPicture(0)), nullptr);
    EXPECT_EQ(pictureIn(pictures, slotOfPicture(0))->width, 4000);
    for (size_t i = 1; i < std::size(pictureFiles); ++i) {
        const PictureNote& note = pictures.notes[i];
        SCOPED_TRACE(note.fileName);
        EXPECT_EQ(pictureIn(pictures, slotOfPicture(i)), nullptr);
        EXPECT_EQ(describePictureNote(note),
                  std::string(note.fileName) + ": too large (4000 x 4000 pixels need 64 MB; 1 MB left of 65 MB for all pictures)");
        EXPECT_EQ(loadImageFile(note.fileName, BannerPictureLimits).fault, PictureFault::None);
    }
}

TEST_F(ImageFiles, PhotographAsTheMiddlePieceStillLoads) {
    // 4000 x 3000 is 12 megapixels, or 48 MB at four bytes a pixel, so unlike the largest size
    // allowed it leaves room for the small pictures beside it.
    for (size_t i = 0; i < std::size(pictureFiles); ++i)
        fixtures::writeFile(pictureFiles[i].fileName,
                            slotOfPicture(i) == MiddlePieceSlot ? photographPng(4000, 3000) : smallPng());
    BannerPictures pictures = loadBannerPictures("");
    for (const PictureNote& note : pictures.notes) {
        SCOPED_TRACE(note.fileName);
        EXPECT_EQ(note.fault, PictureFault::None);
        EXPECT_EQ(describePictureNote(note), "");
    }
    ImageHandle middle = pictureIn(pictures, MiddlePieceSlot);
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->width, 4000);
    EXPECT_EQ(middle->height, 3000);
    // The low byte of a colour is its red, here the end of photographPng's ramp: 3999 * 255 / 4000
    // is 254. Reading the last pixel shows that decoding reached the end.
    EXPECT_EQ(readPixelColour(*middle, 3999, 2999) & 0xFF, 3999u * 255 / 4000);
}

// Every way a picture can be left out, or only partly read, as the user's line.
TEST_F(ImageFiles, EveryRefusalSaysWhyInOneLine) {
    Bytes jpegBmp = smallBmp();
    fixtures::putU32(jpegBmp, 30, 4);
    Bytes png = smallPng();
    Bytes cutHeader(png.begin(), png.begin() + 20);
    fixtures::writeFile("huge.png", {});
    ASSERT_EQ(truncate("huge.png", off_t(BannerPictureLimits.maxFileBytes + 1)), 0);  // sparse: no disk used
    struct Case {
        const char* fileName;
        Bytes contents;
        uint64_t budgetLeft;
        PictureFault fault;
        std::string line;
        bool imageKept;
    } cases[] = {
        {"mid.png", {}, BannerPictureBudgetBytes, PictureFault::Missing, "no mid.png here", false},
        {"win.bmp", {'h', 'e', 'l', 'l', 'o'}, BannerPictureBudgetBytes, PictureFault::NotAPicture, "win.bmp: not a picture",
         false},
        {"mac.bmp", jpegBmp, BannerPictureBudgetBytes, PictureFault::NotAPicture,
         "mac.bmp: not a picture (BMP with embedded JPEG)", false},
        {"left.png", fixtures::headerOnly(9000, 9000, 8, 2), BannerPictureBudgetBytes, PictureFault::TooLarge,
         "left.png: too large (9000 x 9000 pixels; at most 16 megapixels)", false},
        {"left.png", png, png.size(), PictureFault::TooLarge,
         "left.png: too large (5 x 18 pixels need 1 MB; 0 MB left of 65 MB for all pictures)", false},
        {"left.png", png, 10, PictureFault::TooLarge, "left.png: too large (a 1 MB file; 0 MB left of 65 MB for all pictures)",
         false},
        {"huge.png", {}, BannerPictureBudgetBytes, PictureFault::TooLarge, "huge.png: too large (a 66 MB file; at most 65 MB)",
         false},
        {"right.png", cutHeader, BannerPictureBudgetBytes, PictureFault::Damaged, "right.png: damaged (header)", false},
        {"tux.bmp", fixtures::cutInsideFirstIdat(), BannerPictureBudgetBytes, PictureFault::Damaged,
         "tux.bmp: damaged (image data ends at row ", true},
        {"ami.bmp", png, BannerPictureBudgetBytes, PictureFault::None, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.contents.empty()) fixtures::writeFile(c.fileName, c.contents);
        PictureLoad load = loadImageFile(c.fileName, withBudgetLeft(BannerPictureLimits, c.budgetLeft));
        EXPECT_EQ(load.fault, c.fault);
        EXPECT_EQ(describePictureFault(c.fileName, load.fault, load.detail).substr(0, c.line.size()), c.line);
        EXPECT_EQ(!load.image.pixels.empty(), c.imageKept);
        EXPECT_LE(load.budgetUsed, c.budgetLeft);
    }
}
