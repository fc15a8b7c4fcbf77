// UTF-8: decoding to code points, checking, and finding a code point's bytes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace sigbar {

// Malformed bytes decode to U+FFFD.
std::u32string decodeUtf8(std::string_view text);
// True when the text is well-formed UTF-8 (no overlong forms, surrogates or points past
// U+10FFFF), with the number of its code points.
bool isValidUtf8(std::string_view text, size_t& codePoints);
// Where the code point of that index starts in valid UTF-8; the text's size when it has fewer.
size_t byteOfCodePoint(std::string_view text, size_t index);

// ASCII letters compared without their case; other bytes as they are.
bool equalIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace sigbar
