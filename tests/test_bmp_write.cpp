#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imagefiles/decoders.h"
#include "imagefiles/image_files.h"

using fixtures::Bytes;

namespace {

uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t u16At(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

class BmpWrite : public fixtures::ScratchDirectoryTest {
protected:
    void SetUp() override {
        ScratchDirectoryTest::SetUp();
        releaseAllImages();
    }
    void TearDown() override {
        releaseAllImages();
        ScratchDirectoryTest::TearDown();
    }
};

// A banner whose pixels depend on the seed, so two of the same width differ in every row.
void makeBanner(int width, uint32_t seed) {
    ASSERT_NE(createBlankImage(0, width, 18), nullptr);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < width; ++x) row[size_t(x)] = makeColour((x + seed) & 0xFF, (y * 9 + seed) & 0xFF, (x ^ y) & 0xFF);
        writeRowColours(*imageForDrawing(0), 0, y, width, row.data());
    }
}

TEST_F(BmpWrite, HeaderAndFileSizeFollowTheWidthAlone) {
    struct Case {
        int width, stride, fileSize;
    } cases[] = {{25, 76, 1422}, {26, 80, 1494}, {27, 84, 1566}, {28, 84, 1566}, {400, 1200, 21654}, {500, 1500, 27054}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        makeBanner(c.width, 1);
        ASSERT_EQ(writeImageBmp(0, BannerFileName), 1);
        Bytes first = fixtures::readFile(BannerFileName);
        ASSERT_EQ(first.size(), size_t(c.fileSize));
        EXPECT_EQ(first[0], 'B');
        EXPECT_EQ(first[1], 'M');
        EXPECT_EQ(u32At(first, 2), uint32_t(c.fileSize));
        EXPECT_EQ(u32At(first, 6), 0u);   // both reserved words
        EXPECT_EQ(u32At(first, 10), 54u);
        EXPECT_EQ(u32At(first, 14), 40u);
        EXPECT_EQ(u32At(first, 18), uint32_t(c.width));
        EXPECT_EQ(u32At(first, 22), 18u);
        EXPECT_EQ(u16At(first, 26), 1u);
        EXPECT_EQ(u16At(first, 28), 24u);
        EXPECT_EQ(u32At(first, 30), 0u);
        EXPECT_EQ(u32At(first, 34), uint32_t(c.stride * 18));
        for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32At(first, at), 0u) << "offset " << at;
        for (int row = 0; row < 18; ++row)
            for (int pad = c.width * 3; pad < c.stride; ++pad) EXPECT_EQ(first[size_t(54 + row * c.stride + pad)], 0);

        makeBanner(c.width, 77);
        ASSERT_EQ(writeImageBmp(0, BannerFileName), 1);
        Bytes second = fixtures::readFile(BannerFileName);
        ASSERT_EQ(second.size(), first.size());
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + 54, second.begin()));
        EXPECT_NE(first, second);
    }
}

TEST_F(BmpWrite, ANarrowBannerReplacesAWideOneCompletely) {
    makeBanner(500, 3);
    ASSERT_EQ(writeImageBmp(0, BannerFileName), 1);
    makeBanner(25, 4);
    ASSERT_EQ(writeImageBmp(0, BannerFileName), 1);
    std::string expected;
    ASSERT_TRUE(encodeBmp24(*imageHandle(0), expected));
    Bytes written = fixtures::readFile(BannerFileName);
    EXPECT_EQ(written.size(), 1422u);
    EXPECT_EQ(written, Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{BannerFileName});
}

// 3 x 2: the top row red, green, blue; the bottom row white, black, yellow. Every channel is 0 or
// 255, so the 16-bit layout holds the colours exactly.
const uint32_t topRow[] = {makeColour(255, 0, 0), makeColour(0, 255, 0), makeColour(0, 0, 255)};
const uint32_t bottomRow[] = {makeColour(255, 255, 255), 0, makeColour(255, 255, 0)};

RasterImage rgb565BottomUp() {
    RasterImage image;
    image.width = 3;
    image.height = 2;
    image.bitsPerPixel = 16;
    image.stride = 8;
    image.bottomUp = true;
    image.redMask = 0xF800;
    image.greenMask = 0x07E0;
    image.blueMask = 0x001F;
    image.pixels.assign(16, 0);
    return image;
}

TEST_F(BmpWrite, RowsGoBottomFirstInBlueGreenRedWhateverTheSlotLayout) {
    struct Case {
        const char* name;
        RasterImage image;
    } cases[] = {{"display", makeDisplayImage(3, 2)},
                 {"24-bit top-down", makeTopDownImage(3, 2, 24)},
                 {"32-bit with alpha", makeTopDownImage(3, 2, 32)},
                 {"16-bit 565 bottom-up", rgb565BottomUp()}};
    const Bytes expected = {255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0,   // bottom row, then padding
                            0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};    // top row
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeRowColours(c.image, 0, 0, 3, topRow);
        writeRowColours(c.image, 0, 1, 3, bottomRow);
        storeImage(0, std::move(c.image));
        ASSERT_EQ(writeImageBmp(0, "pixels.bmp"), 1);
        Bytes written = fixtures::readFile("pixels.bmp");
        ASSERT_EQ(written.size(), 54 + expected.size());
        EXPECT_EQ(Bytes(written.begin() + 54, written.end()), expected);
    }
}

TEST_F(BmpWrite, SavedFileIsAnOrdinaryNewFileEvenWhereASymlinkStood) {
    char pattern[] = "/tmp/sigbar-outside-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string victim = std::string(pattern) + "/victim";
    fixtures::writeFile(victim, {1, 2, 3});
    ASSERT_EQ(symlink(victim.c_str(), BannerFileName), 0);
    mode_t previousMask = umask(022);
    makeBanner(25, 5);
    int result = writeImageBmp(0, BannerFileName);
    umask(previousMask);
    EXPECT_EQ(result, 1);
    struct stat info;
    ASSERT_EQ(lstat(BannerFileName, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_size, 1422);
    EXPECT_EQ(fixtures::readFile(victim), (Bytes{1, 2, 3}));
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{BannerFileName});
    std::filesystem::remove_all(pattern);
}

// Every failed save returns 0, leaves the earlier banner byte for byte and no temporary file.
TEST_F(BmpWrite, AFailedSaveKeepsTheEarlierBanner) {
    struct Case {
        const char* name;
        std::string target;
        std::function<void()> breakIt;
        std::function<void()> mendIt;
    };
    const std::string here = directory_.string();
    Case cases[] = {
        {"empty slot", BannerFileName, [] { releaseImage(0); }, [] {}},
        {"no file name", "", [] {}, [] {}},
        {"read-only directory", BannerFileName,
         [here] {
             // Root ignores permission bits, so the save runs as an ordinary user then.
             chmod(here.c_str(), 0555);
             if (geteuid() == 0) { ASSERT_EQ(seteuid(65534), 0); }
         },
         [here] {
             if (getuid() == 0) { ASSERT_EQ(seteuid(0), 0); }
             chmod(here.c_str(), 0700);
         }},
        {"write fails part-way", BannerFileName,
         [] {
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit;
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = 1000;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit;
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
        {"a directory of that name", "taken.bmp", [] { mkdir("taken.bmp", 0755); }, [] {}},
        {"no such directory", "missing/banner.bmp", [] {}, [] {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeBanner(25, 6);
        ASSERT_EQ(writeImageBmp(0, BannerFileName), 1);
        Bytes earlier = fixtures::readFile(BannerFileName);
        makeBanner(500, 7);
        c.breakIt();
        int result = writeImageBmp(0, c.target);
        c.mendIt();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fixtures::readFile(BannerFileName), earlier);
        std::vector<std::string> expected{BannerFileName};
        if (c.target == "taken.bmp") {
            EXPECT_TRUE(std::filesystem::is_directory("taken.bmp"));
            expected.push_back("taken.bmp");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(directoryEntries(), expected);
        std::filesystem::remove_all("taken.bmp");
    }
}

}  // namespace
