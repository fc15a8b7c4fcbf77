// UTF-8 to code points; malformed bytes decode to U+FFFD.
#pragma once
#include <string>
#include <string_view>

std::u32string decodeUtf8(std::string_view text);
