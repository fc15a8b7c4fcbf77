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
    std::vector<BarPiece> assets(std::begin(barPieces), std::end(barPieces));
    for (const IconTag& icon : iconTags) assets.push_back({icon.slot, icon.fileName});
    for (const BarPiece& asset : assets)
        if (std::string(asset.fileName) != "mid.png")
            fixtures::writeFile(asset.fileName, asset.slot <= 3 ? png : bmp);
    loadAssetImages();
    for (const BarPiece& asset : assets) {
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
