// The one UTF-8 reader: the check and the decoding agree on every byte string, a code point's
// bytes are found where they start, and the caseless compare folds ASCII letters only.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/utf8.h"

using namespace sigbar;

TEST(Utf8, TheCheckAndTheDecodingAgreeOnAnyBytes) {
    std::mt19937 random(11);
    // Mostly bytes near the edges of the encoding, so that every kind of malformed sequence turns up.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xBD};
    int valid = 0, invalid = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const size_t length = random() % 7;
        for (size_t i = 0; i < length; ++i) text += char(edges[random() % std::size(edges)]);
        size_t codePoints = 0;
        const bool ok = isValidUtf8(text, codePoints);
        const std::u32string decoded = decodeUtf8(text);
        bool replaced = false;
        for (char32_t c : decoded) replaced = replaced || c == U'\uFFFD';
        // "\xEF\xBF\xBD" is U+FFFD itself, well formed.
        if (text.find("\xEF\xBF\xBD") == std::string::npos) {
            EXPECT_EQ(ok, !replaced) << testing::PrintToString(text);
        }
        if (ok) {
            EXPECT_EQ(codePoints, decoded.size()) << testing::PrintToString(text);
        }
        (ok ? valid : invalid)++;
    }
    EXPECT_GT(valid, 1000);
    EXPECT_GT(invalid, 1000);
}

TEST(Utf8, ByteOfCodePointIsWhereItStarts) {
    const std::string text = "aß日🙂b";  // 1, 2, 3, 4 and 1 bytes
    const size_t starts[] = {0, 1, 3, 6, 10, 11, 11};
    for (size_t index = 0; index < std::size(starts); ++index)
        EXPECT_EQ(byteOfCodePoint(text, index), starts[index]) << index;
    EXPECT_EQ(byteOfCodePoint("", 0), 0u);
}

TEST(Utf8, CaselessCompareFoldsAsciiLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"", "", true},          {"PNG", "png", true},     {"DejaVu Sans", "dejavu sans", true},
        {"http", "HTTP", true},  {"png", "pn", false},     {"png", "pnh", false},
        {"@", "`", false},       {"[", "{", false},        {"É", "é", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equalIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " " << c.b;
}
