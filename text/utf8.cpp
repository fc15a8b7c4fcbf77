/*
 * Decodes UTF-8 in one forward pass; a malformed sequence yields U+FFFD and decoding goes on
 * behind it, so bad input never stops it.
 */
#include "utf8.h"

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (c >= 0xF5) length = 0;
        char32_t cp = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        int taken = 1;
        bool ok = length > 0 && i + length <= n;
        for (; ok && taken < length; ++taken) {
            unsigned char d = static_cast<unsigned char>(text[i + taken]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (ok && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (ok) {
            out.push_back(cp);
            i += length;
        } else {
            out.push_back(U'\uFFFD');
            // taken counts the bytes that fitted, so the byte that broke the sequence is read
            // afresh: E2 82 41 gives U+FFFD, then "A". A sequence cut off by the end of the text
            // is skipped one byte at a time.
            i += taken > 1 ? taken : 1;
        }
    }
    return out;
}
