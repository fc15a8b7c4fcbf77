// The fast PNG's deflate on its own: whatever rows it is given, zlib inflates its stream back to
// them, the checksum included, and it compresses what banner rows repeat.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imagefiles/row_deflate.h"

using namespace sigbar;

namespace {
// Rows of a filter-type byte and width pixels of pixelBytes, then the slack the compressor reads.
struct Rows {
    std::vector<uint8_t> bytes;
    size_t lineBytes = 0;
    size_t size() const { return bytes.size() - RowDeflateSlack; }
};

using PixelByte = std::function<uint8_t(size_t x, size_t y, size_t channel, std::mt19937& random)>;

Rows makeRows(size_t width, size_t height, size_t pixelBytes, uint8_t filterType, const PixelByte& byte) {
    Rows rows;
    rows.lineBytes = width * pixelBytes + 1;
    rows.bytes.assign(rows.lineBytes * height + RowDeflateSlack, 0);
    std::mt19937 random(7);
    for (size_t y = 0; y < height; ++y) {
        uint8_t* line = rows.bytes.data() + y * rows.lineBytes;
        line[0] = filterType;
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < pixelBytes; ++c) line[1 + x * pixelBytes + c] = byte(x, y, c, random);
    }
    return rows;
}

// What zlib makes of the stream (room for a little more than expected, so that too much shows):
// the bytes, and how many deflate blocks held them; false when zlib finds the stream or its
// checksum wrong, or bytes after its end.
bool inflateStream(const std::string& stream, size_t expected, std::vector<uint8_t>& out, int& blocks) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.assign(expected + 64, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    blocks = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        result = inflate(&z, Z_BLOCK);
        // Stopped after the zlib header, and at the end of each block but the last (bit 6: in the
        // last): one stop a block.
        if (result == Z_OK && (z.data_type & 128) && !(z.data_type & 64)) ++blocks;
    }
    out.resize(z.total_out);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

struct Case {
    const char* name;
    size_t width, height, pixelBytes;
    uint8_t filterType;
    PixelByte byte;
    double mostCompressedPerByte;  // the stream's size over the rows', well above what it takes
    int leastBlocks;
};

uint8_t noise(size_t, size_t, size_t, std::mt19937& random) { return uint8_t(random()); }
}  // namespace

TEST(RowDeflate, ZlibInflatesEveryKindOfRowsBackToThemselves) {
    const Case cases[] = {
        {"no rows", 0, 0, 3, 0, noise, 100, 1},
        {"one pixel", 1, 1, 3, 0, noise, 100, 1},
        {"random RGB rows", 500, 18, 3, 0, noise, 1.1, 5},
        {"random palette rows under filters", 300, 18, 1, 4, noise, 1.1, 1},
        {"one colour: runs far longer than a match", 3000, 4, 3, 0,
         [](size_t, size_t, size_t c, std::mt19937&) { return uint8_t(0x40 + c); }, 0.01, 1},
        {"one palette index", 5000, 2, 1, 0, [](size_t, size_t, size_t, std::mt19937&) { return uint8_t(9); }, 0.01, 1},
        {"every row twice, as a doubled scale makes them", 700, 18, 3, 0,
         [](size_t x, size_t y, size_t c, std::mt19937&) { return uint8_t((x * 7 + y / 2 * 31 + c) % 251); }, 0.1, 1},
        {"rows wider than the match window", 11000, 3, 3, 0,
         [](size_t x, size_t y, size_t c, std::mt19937&) { return uint8_t((x / 3 + y + c * 5) % 256); }, 0.1, 1},
        {"noise long enough for many blocks", 1000, 60, 3, 0, noise, 1.1, 30},
        {"few colours over many blocks", 2000, 40, 1, 0,
         [](size_t, size_t, size_t, std::mt19937& random) { return uint8_t(random() % 3); }, 0.5, 2},
        {"every byte value in turn", 256, 8, 1, 1, [](size_t x, size_t y, size_t, std::mt19937&) { return uint8_t(x + y); },
         0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rows rows = makeRows(c.width, c.height, c.pixelBytes, c.filterType, c.byte);
        std::string stream = "kept";
        deflateRows(rows.bytes.data(), rows.size(), rows.lineBytes, c.pixelBytes, stream);
        ASSERT_EQ(stream.substr(0, 4), "kept");  // appended to what was there
        stream.erase(0, 4);
        std::vector<uint8_t> back;
        int blocks = 0;
        ASSERT_TRUE(inflateStream(stream, rows.size(), back, blocks));
        EXPECT_EQ(back, std::vector<uint8_t>(rows.bytes.begin(), rows.bytes.begin() + ptrdiff_t(rows.size())));
        EXPECT_GE(blocks, c.leastBlocks);
        if (rows.size() > 0) {
            EXPECT_LE(double(stream.size()), c.mostCompressedPerByte * double(rows.size()) + 64);
        }
    }
}

TEST(RowDeflate, TheSameRowsGiveTheSameStreamAndAnyChangeShowsInIt) {
    const Rows rows = makeRows(400, 18, 3, 0, noise);
    std::string first, again;
    deflateRows(rows.bytes.data(), rows.size(), rows.lineBytes, 3, first);
    deflateRows(rows.bytes.data(), rows.size(), rows.lineBytes, 3, again);
    EXPECT_EQ(first, again);
    Rows changed = rows;
    changed.bytes[rows.size() - 1] ^= 1;  // the last pixel's last byte
    std::string other;
    deflateRows(changed.bytes.data(), changed.size(), changed.lineBytes, 3, other);
    std::vector<uint8_t> back;
    int blocks = 0;
    ASSERT_TRUE(inflateStream(other, changed.size(), back, blocks));
    EXPECT_EQ(back.back(), changed.bytes[rows.size() - 1]);
    EXPECT_NE(first, other);
}
