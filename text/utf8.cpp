#include "utf8.h"

#include <algorithm>

namespace sigbar {

namespace {
// One step through the text: the code point that starts at `at` and its length in bytes, or, when
// the bytes there are malformed, valid false and the length of what is skipped over.
struct Utf8Step {
    char32_t point;
    size_t length;
    bool valid;
};

Utf8Step stepAt(std::string_view text, size_t at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) return {c, 1, true};
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    char32_t point = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    if (length == 0 || at + length > text.size()) return {0, 1, false};
    for (size_t taken = 1; taken < length; ++taken) {
        const unsigned char d = static_cast<unsigned char>(text[at + taken]);
        if ((d & 0xC0) != 0x80) return {0, taken, false};
        point = (point << 6) | (d & 0x3F);
    }
    if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10FFFF)) ||
        (point >= 0xD800 && point <= 0xDFFF))
        return {0, length, false};
    return {point, length, true};
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
}  // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Utf8Step step = stepAt(text, i);
        out.push_back(step.valid ? step.point : U'\uFFFD');
        i += step.length;
    }
    return out;
}

bool isValidUtf8(std::string_view text, size_t& codePoints) {
    codePoints = 0;
    for (size_t i = 0; i < text.size(); ++codePoints) {
        const Utf8Step step = stepAt(text, i);
        if (!step.valid) return false;
        i += step.length;
    }
    return true;
}

size_t byteOfCodePoint(std::string_view text, size_t index) {
    size_t points = 0;
    for (size_t byte = 0; byte < text.size(); ++byte)
        if ((static_cast<unsigned char>(text[byte]) & 0xC0) != 0x80 && points++ == index) return byte;
    return text.size();
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

}  // namespace sigbar
