#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imagefiles/decoders.h"
#include "imagefiles/image_files.h"

using fixtures::Bytes;

namespace {

class ImageFiles : public fixtures::ScratchDirectoryTest {
protected:
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        releaseAllImages();
        registerPngDecoder();
    }
    void TearDown() override {
        releaseAllImages();
        registerPngDecoder();
        ScratchDirectoryTest::TearDown();
    }
};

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
    ASSERT_NE(loadImageFile(1, "left.png").image, nullptr);
    EXPECT_EQ(imageWidth(1), 3);
    EXPECT_EQ(imageHeight(1), 2);
    EXPECT_EQ(imageBitsPerPixel(1), 24);
    EXPECT_EQ(readPixelColour(*imageHandle(1), 0, 0), makeColour(255, 0, 0));
    EXPECT_EQ(readPixelColour(*imageHandle(1), 2, 1), makeColour(9, 9, 9));

    ASSERT_NE(loadImageFile(4, "win.bmp").image, nullptr);
    EXPECT_EQ(imageWidth(4), 5);
    EXPECT_EQ(imageHeight(4), 18);
    EXPECT_EQ(imageBitsPerPixel(4), 24);
    EXPECT_EQ(readPixelColour(*imageHandle(4), 1, 0), makeColour(37, 8, 7));
}

TEST_F(ImageFiles, UnreadableFilesLeaveTheSlotEmptyEvenWhenItWasFull) {
    Bytes png = smallPng();
    fixtures::writeFile("empty.png", {});
    fixtures::writeFile("one.png", {0x89});
    fixtures::writeFile("bm.png", {'B', 'M'});
    fixtures::writeFile("cut.png", Bytes(png.begin(), png.begin() + 20));
    mkdir("folder.png", 0755);
    ASSERT_EQ(mkfifo("fifo.png", 0644), 0);
    for (const char* name : {"missing.png", "empty.png", "one.png", "bm.png", "cut.png", "folder.png", "fifo.png"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(storeImage(2, makeTopDownImage(4, 4, 24)), nullptr);
        alarm(10);  // a blocking open of the FIFO ends the test run instead of hanging it
        EXPECT_EQ(loadImageFile(2, name).image, nullptr);
        alarm(0);
        EXPECT_EQ(imageHandle(2), nullptr);
        EXPECT_EQ(imageWidth(2), 0);
        EXPECT_EQ(imageHeight(2), 0);
    }
}

TEST_F(ImageFiles, PngLoadsOnlyOnceTheDecoderIsRegistered) {
    fixtures::writeFile("left.png", smallPng());
    unregisterImageDecoders();
    EXPECT_EQ(loadImageFile(1, "left.png").image, nullptr);
    EXPECT_EQ(imageHandle(1), nullptr);
    registerPngDecoder();
    registerPngDecoder();
    ASSERT_NE(loadImageFile(1, "left.png").image, nullptr);
    EXPECT_EQ(imageWidth(1), 5);
}

TEST_F(ImageFiles, AssetsLoadIntoTheirSlotsAndAMissingOneStaysEmpty) {
    Bytes png = smallPng();
    Bytes bmp = smallBmp();
    for (const PictureFile& asset : pictureFiles)
        if (std::string(asset.fileName) != "mid.png")
            fixtures::writeFile(asset.fileName, asset.slot <= 3 ? png : bmp);
    loadAssetImages();
    for (const PictureFile& asset : pictureFiles) {
        SCOPED_TRACE(asset.fileName);
        if (asset.slot == 3) {
            EXPECT_EQ(imageHandle(3), nullptr);
            EXPECT_EQ(imageWidth(3), 0);
            EXPECT_EQ(imageHeight(3), 0);
        } else {
            EXPECT_NE(imageHandle(asset.slot), nullptr);
            EXPECT_EQ(imageWidth(asset.slot), asset.slot <= 3 ? 5 : 3);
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

// Refused from their headers: the slot is left empty, and only the file's bytes were spent.
TEST_F(ImageFiles, HostilePicturesAreRefusedFromTheirHeaders) {
    for (const HostileCase& c : hostileCases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.make();
        fixtures::writeFile(c.fileName, file);
        ASSERT_NE(storeImage(3, makeTopDownImage(4, 4, 24)), nullptr);
        PictureLoad load = loadImageFile(3, c.fileName);
        EXPECT_EQ(load.fault, PictureFault::TooLarge);
        EXPECT_EQ(describePictureLoad(c.fileName, load), c.line);
        EXPECT_EQ(load.image, nullptr);
        EXPECT_EQ(imageHandle(3), nullptr);
        EXPECT_EQ(load.budgetUsed, file.size());
    }
}

// Eight pictures each at the largest size allowed: the first takes the budget, the rest are refused.
TEST_F(ImageFiles, AllPicturesShareOneBudget) {
    Bytes largest = fixtures::rleBmp(4000, 4000, 1024);
    for (const PictureFile& picture : pictureFiles) fixtures::writeFile(picture.fileName, largest);
    std::vector<AssetLoad> loads = loadAssetImages();
    ASSERT_EQ(loads.size(), pictureFiles.size());
    EXPECT_EQ(loads[0].load.fault, PictureFault::None);
    EXPECT_EQ(imageWidth(pictureFiles[0].slot), 4000);
    uint64_t used = 0;
    for (size_t i = 0; i < loads.size(); ++i) {
        used += loads[i].load.budgetUsed;
        if (i == 0) continue;
        SCOPED_TRACE(loads[i].fileName);
        EXPECT_EQ(loads[i].load.image, nullptr);
        EXPECT_EQ(imageHandle(pictureFiles[i].slot), nullptr);
        EXPECT_EQ(describePictureLoad(loads[i].fileName, loads[i].load),
                  std::string(loads[i].fileName) +
                      ": too large (4000 x 4000 pixels need 64 MB; 1 MB left of 65 MB for all pictures)");
    }
    EXPECT_LE(used, PictureBudgetBytes);
}

TEST_F(ImageFiles, PhotographAsTheMiddlePieceStillLoads) {
    for (const PictureFile& picture : pictureFiles)
        fixtures::writeFile(picture.fileName, picture.slot == MiddlePieceSlot ? photographPng(4000, 3000) : smallPng());
    for (const AssetLoad& asset : loadAssetImages()) {
        SCOPED_TRACE(asset.fileName);
        EXPECT_EQ(asset.load.fault, PictureFault::None);
        EXPECT_EQ(describePictureLoad(asset.fileName, asset.load), "");
    }
    EXPECT_EQ(imageWidth(MiddlePieceSlot), 4000);
    EXPECT_EQ(imageHeight(MiddlePieceSlot), 3000);
    EXPECT_EQ(readPixelColour(*imageHandle(MiddlePieceSlot), 3999, 2999) & 0xFF, 3999u * 255 / 4000);
}

// Every way a picture can be left out, or only partly read, as the user's line.
TEST_F(ImageFiles, EveryRefusalSaysWhyInOneLine) {
    Bytes jpegBmp = smallBmp();
    fixtures::putU32(jpegBmp, 30, 4);
    Bytes png = smallPng();
    Bytes cutHeader(png.begin(), png.begin() + 20);
    fixtures::writeFile("huge.png", {});
    ASSERT_EQ(truncate("huge.png", off_t(MaxPictureFileBytes + 1)), 0);  // sparse: no disk used
    struct Case {
        const char* fileName;
        Bytes contents;
        uint64_t budgetLeft;
        PictureFault fault;
        std::string line;
        bool imageKept;
    } cases[] = {
        {"mid.png", {}, PictureBudgetBytes, PictureFault::Missing, "no mid.png here", false},
        {"win.bmp", {'h', 'e', 'l', 'l', 'o'}, PictureBudgetBytes, PictureFault::NotAPicture, "win.bmp: not a picture",
         false},
        {"mac.bmp", jpegBmp, PictureBudgetBytes, PictureFault::NotAPicture,
         "mac.bmp: not a picture (BMP with embedded JPEG)", false},
        {"left.png", fixtures::headerOnly(9000, 9000, 8, 2), PictureBudgetBytes, PictureFault::TooLarge,
         "left.png: too large (9000 x 9000 pixels; at most 16 megapixels)", false},
        {"left.png", png, png.size(), PictureFault::TooLarge,
         "left.png: too large (5 x 18 pixels need 1 MB; 0 MB left of 65 MB for all pictures)", false},
        {"left.png", png, 10, PictureFault::TooLarge, "left.png: too large (a 1 MB file; 0 MB left of 65 MB for all pictures)",
         false},
        {"huge.png", {}, PictureBudgetBytes, PictureFault::TooLarge, "huge.png: too large (a 66 MB file; at most 65 MB)",
         false},
        {"right.png", cutHeader, PictureBudgetBytes, PictureFault::Damaged, "right.png: damaged (header)", false},
        {"tux.bmp", fixtures::cutInsideFirstIdat(), PictureBudgetBytes, PictureFault::Damaged,
         "tux.bmp: damaged (image data ends at row ", true},
        {"ami.bmp", png, PictureBudgetBytes, PictureFault::None, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.contents.empty()) fixtures::writeFile(c.fileName, c.contents);
        PictureLoad load = loadImageFile(1, c.fileName, c.budgetLeft);
        EXPECT_EQ(load.fault, c.fault);
        EXPECT_EQ(describePictureLoad(c.fileName, load).substr(0, c.line.size()), c.line);
        EXPECT_EQ(load.image != nullptr, c.imageKept);
        EXPECT_EQ(imageHandle(1), load.image);
        EXPECT_LE(load.budgetUsed, c.budgetLeft);
    }
}
