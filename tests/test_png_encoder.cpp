#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "banner/engine.h"
#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "image_fixtures.h"
#include "imagefiles/encoders.h"

using namespace sigbar;

using fixtures::Bytes;

namespace {

// Colour number k of a test picture: all distinct for k up to 65 535.
uint32_t testColour(int k) {
    // Red is the low byte of k and green depends only on the next byte; multiplying by the odd 97
    // modulo 256 never sends two bytes to one value. Number 0 gives (0, 13, 3) and number 256
    // gives (0, 110, 3), which differ in green alone.
    return makeColour(uint32_t(k) & 0xFF, (uint32_t(k >> 8) * 97 + 13) & 0xFF, uint32_t(k * 7 + 3) & 0xFF);
}

// Chooses the fixture that makes the image: Display goes through makeDisplayImage, the other two
// through makeTopDownImage with 24 or 32 bits per pixel.
enum class Layout { Display, TopDown24, TopDown32WithAlpha };

// Pixel i (row by row) takes colour i mod colourCount, so every colour appears once there are enough pixels.
RasterImage pictureWithColours(int width, int height, int colourCount, Layout layout = Layout::Display) {
    RasterImage image = layout == Layout::Display ? makeDisplayImage(width, height)
                                                  : makeTopDownImage(width, height, layout == Layout::TopDown24 ? 24 : 32);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        // The numbering runs on across row ends: at width 5 with 3 colours, row 0 takes 0 1 2 0 1
        // and row 1 starts at 2.
        for (int x = 0; x < width; ++x) row[size_t(x)] = testColour((y * width + x) % colourCount);
        writeRowColours(image, 0, y, width, row.data());
    }
    return image;
}

// The success check is an EXPECT because gtest's ASSERT macros need a function that returns void.
// After a refusal the test goes on with whatever out holds.
Bytes encode(const RasterImage& image, PngEffort effort = PngEffort::Max) {
    std::string out;
    EXPECT_TRUE(encodePng(image, out, effort));
    return Bytes(out.begin(), out.end());
}

struct Header {
    uint32_t width, height;
    int bitDepth, colourType;
};

// PNG stores integers high byte first, so 00 00 01 2C reads as 300. The casts come before the
// shifts because a byte of 128 or more shifted by 24 does not fit a signed int. Four bytes must be
// there from at onwards.
uint32_t readU32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// IHDR is the first chunk, so its fields sit at fixed places: 8 bytes of signature, 4 of length
// and 4 of type put the width at 16. The file must hold at least 26 bytes.
Header headerOf(const Bytes& png) { return {readU32(png, 16), readU32(png, 20), png[24], png[25]}; }

// Chunk types in file order, each followed by its data length and, when its CRC is wrong, "bad CRC".
std::vector<std::string> chunkList(const Bytes& png) {
    std::vector<std::string> chunks;
    // The walk starts behind the 8-byte signature. A chunk takes 12 bytes besides its data
    // (length, type and CRC), so a tail shorter than that ends the loop without an entry.
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = readU32(png, at);
        // A length reaching past the end would send the reads below out of the buffer, so the walk
        // stops with an entry that cannot pass for a chunk.
        if (at + 12 + size_t(length) > png.size()) {
            chunks.push_back("cut short");
            break;
        }
        std::string chunk = std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8) + " " + std::to_string(length);
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // starting at the type. The stored value follows the data.
        if (fixtures::crc32Of(png.data() + at + 4, 4 + size_t(length)) != readU32(png, at + 8 + size_t(length))) chunk += " bad CRC";
        chunks.push_back(chunk);
        at += 12 + size_t(length);
    }
    return chunks;
}

// The filter-type byte of every row, read back through zlib.
std::vector<int> rowFilters(const Bytes& png) {
    Bytes imageData;
    for (size_t at = 8; at + 12 <= png.size();) {
        uint32_t length = readU32(png, at);
        // Image data may be split over several IDAT chunks that together make one zlib stream, so
        // they are joined before anything is inflated.
        if (std::equal(png.begin() + long(at) + 4, png.begin() + long(at) + 8, "IDAT"))
            imageData.insert(imageData.end(), png.begin() + long(at) + 8, png.begin() + long(at) + 8 + long(length));
        at += 12 + size_t(length);
    }
    Header header = headerOf(png);
    // One sample per pixel is a palette index. The tests here expect no colour type besides
    // palette and RGB.
    int samples = header.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // Pixels are packed into bits, each row is rounded up to whole bytes, and one more byte holds
    // the filter type. At 17 pixels of 4 bits that is (68 + 7) / 8 + 1 = 10 bytes; at 40 RGB
    // pixels it is 121.
    size_t lineBytes = (size_t(header.width) * size_t(samples * header.bitDepth) + 7) / 8 + 1;
    Bytes lines(lineBytes * header.height);
    uLongf size = uLongf(lines.size());
    // uncompress replaces size with the number of bytes it wrote. Data that is damaged, too long
    // or too short gives an empty list, which cannot equal the filter list a test expects.
    if (uncompress(lines.data(), &size, imageData.data(), uLong(imageData.size())) != Z_OK || size != lines.size()) return {};
    std::vector<int> filters;
    for (size_t y = 0; y < header.height; ++y) filters.push_back(lines[y * lineBytes]);
    return filters;
}

// libpng's own reading of the file as 8-bit RGB, or an empty vector when it refuses it.
Bytes decodeWithLibpng(const Bytes& png, int& width, int& height) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call.
    png_image decoded{};
    decoded.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&decoded, png.data(), png.size())) return {};
    // Set between the two calls, this makes libpng expand palettes and low bit depths to three
    // bytes per pixel. PNG_IMAGE_SIZE below depends on it as well.
    decoded.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(decoded));
    // A row stride of 0 means tightly packed rows, which the index arithmetic in expectSamePixels
    // relies on. Width and height are passed back only after this succeeds.
    if (!png_image_finish_read(&decoded, nullptr, rgb.data(), 0, nullptr)) return {};
    width = int(decoded.width);
    height = int(decoded.height);
    return rgb;
}

// A failed ASSERT in here leaves only this helper, so the calling test goes on with its next case.
void expectSamePixels(const Bytes& png, const RasterImage& image) {
    int width = 0, height = 0;
    Bytes rgb = decodeWithLibpng(png, width, height);
    ASSERT_FALSE(rgb.empty()) << "libpng could not read the file";
    ASSERT_EQ(width, image.width);
    ASSERT_EQ(height, image.height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
            // Both sides are compared as colours, with readPixelColour dealing with the source's
            // layout, so bottom-up rows or 16-bit pixels need no special case here.
            ASSERT_EQ(makeColour(p[0], p[1], p[2]), readPixelColour(image, x, y)) << "x " << x << " y " << y;
        }
}

// A picture to make and the form its file must take. Width times height must be at least colours,
// or some colours never appear and the expected palette is too large.
struct ColourCase {
    int colours, width, height;
    int colourType, bitDepth;
};

// The counts sit on both sides of each step in bit depth: 2 and 3, 4 and 5, 16 and 17, and 256 and
// 257, where the palette gives way to RGB. Single rows and columns and widths that do not fill the
// last byte are mixed in.
const ColourCase colourCases[] = {
    {1, 1, 1, PNG_COLOR_TYPE_PALETTE, 1},    {1, 9, 3, PNG_COLOR_TYPE_PALETTE, 1},
    {2, 7, 3, PNG_COLOR_TYPE_PALETTE, 1},    {2, 1, 2, PNG_COLOR_TYPE_PALETTE, 1},
    {2, 2, 1, PNG_COLOR_TYPE_PALETTE, 1},    {3, 5, 3, PNG_COLOR_TYPE_PALETTE, 2},
    {4, 3, 3, PNG_COLOR_TYPE_PALETTE, 2},    {4, 1, 4, PNG_COLOR_TYPE_PALETTE, 2},
    {5, 3, 5, PNG_COLOR_TYPE_PALETTE, 4},    {16, 17, 2, PNG_COLOR_TYPE_PALETTE, 4},
    {16, 1, 16, PNG_COLOR_TYPE_PALETTE, 4},  {17, 17, 1, PNG_COLOR_TYPE_PALETTE, 8},
    {17, 5, 9, PNG_COLOR_TYPE_PALETTE, 8},   {256, 31, 18, PNG_COLOR_TYPE_PALETTE, 8},
    {256, 256, 1, PNG_COLOR_TYPE_PALETTE, 8}, {257, 1, 257, PNG_COLOR_TYPE_RGB, 8},
    {257, 29, 18, PNG_COLOR_TYPE_RGB, 8},    {5000, 401, 18, PNG_COLOR_TYPE_RGB, 8},
};

TEST(PngEncoder, EveryColourCountRoundTripsAtTheFewestBitsThatHoldIt) {
    for (const ColourCase& c : colourCases) {
        SCOPED_TRACE(testing::Message() << c.colours << " colours, " << c.width << "x" << c.height);
        RasterImage image = pictureWithColours(c.width, c.height, c.colours);
        Bytes png = encode(image);
        // The signature takes 8 bytes and the IHDR chunk 25, so a file longer than 33 is enough
        // for headerOf to read.
        ASSERT_GT(png.size(), 33u);
        Header header = headerOf(png);
        EXPECT_EQ(header.width, uint32_t(c.width));
        EXPECT_EQ(header.height, uint32_t(c.height));
        EXPECT_EQ(header.colourType, c.colourType);
        EXPECT_EQ(header.bitDepth, c.bitDepth);
        std::vector<std::string> chunks = chunkList(png);
        ASSERT_FALSE(chunks.empty());
        // Comparing the whole entry checks the CRC too, since chunkList would have added "bad CRC"
        // to it.
        EXPECT_EQ(chunks.front(), "IHDR 13");
        EXPECT_EQ(chunks.back(), "IEND 0");
        // A palette file holds IHDR, PLTE, IDAT and IEND; an RGB file does without PLTE.
        size_t expectedChunks = c.colourType == PNG_COLOR_TYPE_PALETTE ? 4 : 3;
        ASSERT_EQ(chunks.size(), expectedChunks) << "only the chunks the pixels need";
        if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
            // Three bytes per colour in use, not per index the bit depth allows: 5 colours at 4
            // bits give "PLTE 15", not 48.
            EXPECT_EQ(chunks[1], "PLTE " + std::to_string(3 * c.colours));
        }
        // The image data must fill what the rest leaves: 8 bytes of signature, 25 of IHDR, 12
        // around the data itself, 12 of IEND and, with a palette, 12 + 3 per colour. For 2 colours
        // that is the file size less 57 and less 18.
        EXPECT_EQ(chunks[expectedChunks - 2], "IDAT " + std::to_string(png.size() - 8 - 25 - 12 - 12 - (expectedChunks == 4 ? 12 + 3 * c.colours : 0)));
        expectSamePixels(png, image);
    }
}

// Every layout the image store holds, including rows stored bottom-up and 16-bit masked pixels.
TEST(PngEncoder, EveryPixelLayoutEncodesTheColoursItReads) {
    RasterImage bottomUp = pictureWithColours(13, 7, 40, Layout::TopDown24);
    // The flag is set after the rows are written, so the stored bytes stay put and only their
    // reading order changes. The comparison uses the same flag.
    bottomUp.bottomUp = true;
    fixtures::Bytes stored;
    // A row of 11 two-byte pixels takes 22 bytes and is padded to 24, for 3 rows. The step of 29
    // is odd, so no two of the 72 bytes are equal.
    for (int i = 0; i < 24 * 3; ++i) stored.push_back(uint8_t(i * 29 + 1));
    RasterImage masked565 = fixtures::sixteenBitImage(11, 3, 0xF800, 0x07E0, 0x001F, 0, stored);
    struct Case {
        const char* name;
        RasterImage image;
    } cases[] = {
        {"display format", pictureWithColours(21, 18, 300)},
        {"24-bit top-down", pictureWithColours(21, 18, 300, Layout::TopDown24)},
        {"32-bit with alpha", pictureWithColours(5, 4, 3, Layout::TopDown32WithAlpha)},
        {"24-bit bottom-up", bottomUp},
        {"16-bit 5-6-5", masked565},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSamePixels(encode(c.image), c.image);
    }
}

// Filters 1 to 4 are PNG's Sub, Up, Average and Paeth; any other number predicts 0, which is right
// for filter 0.
int predictSample(int filter, int left, int above, int aboveLeft) {
    switch (filter) {
    case 1: return left;
    case 2: return above;
    case 3: return (left + above) / 2;
    case 4: {
        // The estimate may fall outside 0 to 255, so it stays an int. With left 10, above 20 and
        // above-left 12 it is 18, the distances are 8, 2 and 6, and above wins. Ties go to left
        // first, then to above, in PNG's order.
        int estimate = left + above - aboveLeft;
        int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above), toAboveLeft = std::abs(estimate - aboveLeft);
        return toLeft <= toAbove && toLeft <= toAboveLeft ? left : toAbove <= toAboveLeft ? above : aboveLeft;
    }
    default: return 0;
    }
}

// Every sample is the filter's prediction from its neighbours plus a small pseudo-random step, so
// that filter leaves the fewest distinct bytes. (Filter 0 gets wider steps: there the steps are the samples.)
RasterImage pictureMadeForFilter(int filter, int width, int height) {
    std::vector<int> samples(size_t(width) * size_t(height) * 3);
    // Neighbours outside the picture count as 0, as PNG has it for the first row and column. The
    // capture is by reference, so the lambda sees samples as they are filled in.
    auto sample = [&](int x, int y, int channel) { return x < 0 || y < 0 ? 0 : samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(channel)]; };
    uint32_t seed = 12345;
    RasterImage image = makeDisplayImage(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                // The fixed seed and unsigned wrap-around give the same picture on each run. The
                // step below uses higher bits because the low bits of such a generator repeat
                // quickly.
                seed = seed * 1103515245 + 12345;
                int step = int((seed >> 16) % 8) * (filter == 0 ? 32 : 1);
                int predicted = predictSample(filter, sample(x - 1, y, channel), sample(x, y - 1, channel), sample(x - 1, y - 1, channel));
                // PNG filters work modulo 256, so the wrap keeps the step recoverable: 253 + 5 is
                // stored as 2, and 2 - 253 is 5 again.
                samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(channel)] = (predicted + step) & 0xFF;
            }
            uint32_t colour = makeColour(uint32_t(sample(x, y, 0)), uint32_t(sample(x, y, 1)), uint32_t(sample(x, y, 2)));
            writeRowColours(image, x, y, 1, &colour);
        }
    return image;
}

TEST(PngEncoder, TheFilterSearchFindsThePredictorAPictureWasMadeWithAndEachRoundTrips) {
    for (int filter = 0; filter <= 4; ++filter)
        for (int width : {1, 40, 301}) {
            SCOPED_TRACE(testing::Message() << "filter " << filter << ", width " << width);
            RasterImage image = pictureMadeForFilter(filter, width, 18);
            Bytes png = encode(image);
            // One column of 18 pixels has at most 18 colours and so fits a palette; only the wider
            // pictures are held to RGB and to a filter.
            if (width > 1) {
                EXPECT_EQ(headerOf(png).colourType, PNG_COLOR_TYPE_RGB);
                // All 18 rows must carry the filter, the first included, although there filter 2
                // sees only zeros above and leaves the same bytes as filter 0.
                EXPECT_EQ(rowFilters(png), std::vector<int>(18, filter));
            }
            expectSamePixels(png, image);
        }
}

// Past the size the search is made for (over 1 MiB of rows), one plain choice still gives the same
// pixels; Fast's compressor takes the rows in many blocks.
TEST(PngEncoder, LargeImagesRoundTripWithoutTheSearch) {
    // Both counts pass the limit: 200 colours make 1000 rows of 1104 bytes, just over 1,048,576,
    // and 5000 colours make rows of 3310 bytes.
    for (int colours : {200, 5000}) {
        RasterImage image = pictureWithColours(1103, 1000, colours);
        for (PngEffort effort : {PngEffort::Max, PngEffort::Fast}) {
            SCOPED_TRACE(testing::Message() << colours << " colours, " << (effort == PngEffort::Max ? "Max" : "Fast"));
            Bytes png = encode(image, effort);
            EXPECT_EQ(headerOf(png).colourType, colours <= 256 ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB);
            expectSamePixels(png, image);
        }
    }
}

// Each picture breaks one rule, mostly by changing a single field of a valid image. The 24-bit row
// needs 4 * 3 = 12 bytes, so a stride of 11 is one short.
TEST(PngEncoder, ImagesWithoutWholePixelsAreRefused) {
    RasterImage empty;
    RasterImage zeroHeight = makeDisplayImage(4, 1);
    zeroHeight.height = 0;
    RasterImage shortBuffer = makeDisplayImage(4, 3);
    shortBuffer.pixels.resize(shortBuffer.pixels.size() - 1);
    RasterImage narrowStride = makeTopDownImage(4, 3, 24);
    narrowStride.stride = 11;
    RasterImage eightBit = makeDisplayImage(4, 3);
    eightBit.bitsPerPixel = 8;
    struct Case {
        const char* name;
        RasterImage image;
    } cases[] = {{"empty", empty},
                 {"zero height", zeroHeight},
                 {"buffer one byte short", shortBuffer},
                 {"stride narrower than a row", narrowStride},
                 {"8 bits per pixel", eightBit}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content shows that a refusal empties the output instead of leaving it alone.
        std::string out = "old";
        EXPECT_FALSE(encodePng(c.image, out));
        EXPECT_TRUE(out.empty());
    }
}

// The chunk list with the image data's length left out: what Fast and Max must agree on.
std::vector<std::string> chunksButImageDataLength(const Bytes& png) {
    std::vector<std::string> chunks = chunkList(png);
    for (std::string& chunk : chunks)
        if (chunk.rfind("IDAT ", 0) == 0 && chunk.find("bad CRC") == std::string::npos) chunk = "IDAT";
    return chunks;
}

// Fast keeps Max's kind of file (colour type, bit depth, palette size, the same chunks with good
// CRCs) and the source's pixels, whatever the colours and layout.
TEST(PngEncoder, FastWritesMaxsKindOfFileWithTheSamePixels) {
    RasterImage bottomUp = pictureWithColours(13, 7, 40, Layout::TopDown24);
    bottomUp.bottomUp = true;
    fixtures::Bytes stored;
    for (int i = 0; i < 24 * 3; ++i) stored.push_back(uint8_t(i * 29 + 1));
    // At 500 by 18 there are exactly 9000 pixels, so in the 9000-colour case no colour occurs
    // twice.
    struct Case {
        const char* name;
        RasterImage image;
    } cases[] = {
        {"1 pixel", pictureWithColours(1, 1, 1)},
        {"2 colours, 1 bit", pictureWithColours(7, 3, 2)},
        {"4 colours, 2 bits", pictureWithColours(3, 3, 4)},
        {"16 colours, 4 bits", pictureWithColours(17, 2, 16)},
        {"17 colours, 8 bits", pictureWithColours(5, 9, 17)},
        {"256 colours", pictureWithColours(31, 18, 256)},
        {"257 colours, RGB", pictureWithColours(29, 18, 257)},
        {"widest banner size, 9000 colours", pictureWithColours(500, 18, 9000)},
        {"one column of 257 colours", pictureWithColours(1, 257, 257)},
        {"made for the Paeth filter", pictureMadeForFilter(4, 301, 18)},
        {"24-bit bottom-up", bottomUp},
        {"32-bit with alpha", pictureWithColours(5, 4, 3, Layout::TopDown32WithAlpha)},
        {"16-bit 5-6-5", fixtures::sixteenBitImage(11, 3, 0xF800, 0x07E0, 0x001F, 0, stored)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes fast = encode(c.image, PngEffort::Fast);
        Bytes max = encode(c.image, PngEffort::Max);
        ASSERT_GT(fast.size(), 33u);
        Header fastHeader = headerOf(fast), maxHeader = headerOf(max);
        EXPECT_EQ(fastHeader.width, maxHeader.width);
        EXPECT_EQ(fastHeader.height, maxHeader.height);
        EXPECT_EQ(fastHeader.colourType, maxHeader.colourType);
        EXPECT_EQ(fastHeader.bitDepth, maxHeader.bitDepth);
        EXPECT_EQ(chunksButImageDataLength(fast), chunksButImageDataLength(max));
        expectSamePixels(fast, c.image);
    }
}

// Pictures made to take Fast's compressor to its limits: runs longer than a match, rows repeated
// (the match with the row above), rows wider than the window and noise (every byte a literal).
RasterImage pictureOfColours(int width, int height, uint32_t (*colourAt)(int x, int y, uint32_t& seed)) {
    // The seed lives for the whole picture and colourAt is called row by row from the left, so a
    // random picture depends on that order. A plain function pointer takes only lambdas without
    // captures.
    RasterImage image = makeDisplayImage(width, height);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    uint32_t seed = 2024;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[size_t(x)] = colourAt(x, y, seed);
        writeRowColours(image, 0, y, width, row.data());
    }
    return image;
}

uint32_t nextRandom(uint32_t& seed) {
    // The shift drops the weak low bits and leaves 24, as many as a colour has.
    seed = seed * 1103515245 + 12345;
    return seed >> 8;
}

TEST(PngEncoder, FastCompressesPicturesAtItsCompressorsLimitsToTheSamePixels) {
    struct Case {
        const char* name;
        RasterImage image;
        // For scale, noise is 3 bytes per pixel before compression, so 3.1 allows only a small
        // overhead, while 0.2 lets the 2000 by 3 picture take 1200 bytes. A row of 11000 pixels is
        // 33,001 bytes, more than deflate's window of 32,768.
        double mostBytesPerPixel;  // of the whole file: well above what it takes, far below a failure to match
    } cases[] = {
        {"runs longer than a match", pictureOfColours(2000, 3, [](int x, int y, uint32_t&) { return testColour(x < 1700 ? y : x); }), 0.2},
        {"every row twice", pictureOfColours(700, 18, [](int x, int y, uint32_t&) { return testColour((x * 7 + y / 2 * 31) % 300); }), 0.15},
        {"rows wider than the window", pictureOfColours(11000, 3, [](int x, int y, uint32_t&) { return testColour((x / 3 + y) % 4000); }), 1.1},
        {"noise", pictureOfColours(500, 18, [](int, int, uint32_t& seed) { return nextRandom(seed) & 0xFFFFFF; }), 3.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes png = encode(c.image, PngEffort::Fast);
        ASSERT_EQ(headerOf(png).colourType, PNG_COLOR_TYPE_RGB);
        EXPECT_LE(double(png.size()), c.mostBytesPerPixel * c.image.width * c.image.height);
        expectSamePixels(png, c.image);
    }
}

// Real banners from the shipped pictures, as the render server makes them.
struct PngEncoderBanners : testing::Test {
    void SetUp() override {
        engine = createBannerEngine();
        pictures = loadBannerPictures(std::string(SIGBAR_SOURCE_DIR) + "/assets");
        // A note with a description, such as one for a picture left out, fails here and shows its
        // text. A fatal failure in SetUp keeps the test body from running.
        for (const PictureNote& note : pictures.notes) ASSERT_EQ(describePictureNote(note), "");
    }
    void TearDown() override { destroyBannerEngine(engine); }
    // Settings arrive by value, so filling in the text leaves the caller's copy alone. Without a
    // set the pictures from SetUp serve; with one, the set's folder is loaded anew for the call.
    RasterImage banner(const std::string& text, BannerSettings settings) {
        settings.text = text;
        if (settings.set.empty()) return composeBanner(*engine, settings, pictures);
        const std::string assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";
        BannerPictures setPictures = loadBannerPictures(assets, assets + "/sets/" + settings.set);
        for (const PictureNote& note : setPictures.notes) EXPECT_EQ(describePictureNote(note), "");
        return composeBanner(*engine, settings, setPictures);
    }
    // Owned by the fixture: made in SetUp and destroyed in TearDown for each test.
    BannerEngine* engine = nullptr;
    BannerPictures pictures;
};

BannerSettings bannerAt(int position, bool smooth = true, int scale = 1, const char* set = "") {
    BannerSettings settings;
    settings.position = position;
    settings.smooth = smooth;
    settings.scale = scale;
    settings.set = set;
    return settings;
}

TEST_F(PngEncoderBanners, FastStaysWithinFifteenPercentOfMaxAndKeepsThePixels) {
    const std::string defaultText = BannerSettings{}.text;
    BannerSettings italic = bannerAt(120);
    italic.size = 11;
    italic.italic = true;
    italic.textColour = makeColour(0xCC, 0x22, 0x00);
    BannerSettings outlined;
    outlined.outline = true;
    struct Case {
        const char* name;
        std::string text;
        BannerSettings settings;
    } cases[] = {
        {"default", defaultText, BannerSettings{}},
        {"widest, aliased", defaultText, bannerAt(LargestPosition, false)},
        {"widest, smoothed", defaultText, bannerAt(LargestPosition)},
        {"narrowest", defaultText, bannerAt(10)},
        {"a palette's worth of colours", defaultText, bannerAt(100, false)},
        {"short text", "Hello <win> world", bannerAt(80)},
        {"no text", "", bannerAt(120)},
        {"italic, coloured", "<tux> Linux build 2.6 <mac> 10.4 <ami> and more text", italic},
        {"outlined", defaultText, outlined},
        // The farthest from Max of 60 banners rendered to try Fast: striped and twice the scale.
        {"striped, widest, aliased", defaultText, bannerAt(LargestPosition, false, 1, "striped")},
        {"striped, twice the scale", defaultText, bannerAt(160, true, 2, "striped")},
        {"twice the scale, widest, aliased", defaultText, bannerAt(LargestPosition, false, 2)},
        {"glossy, three times the scale", defaultText, bannerAt(160, true, 3, "glossy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image = banner(c.text, c.settings);
        Bytes fast = encode(image, PngEffort::Fast);
        Bytes max = encode(image, PngEffort::Max);
        EXPECT_LE(fast.size() * 100, max.size() * 115) << fast.size() << " bytes against Max's " << max.size();
        expectSamePixels(fast, image);
    }
}

}  // namespace
