// The token of a banner's canonical link, /b/TOKEN.png: the settings that differ from the
// defaults, in the fixed key order, packed and written in the URL-safe letters [A-Za-z0-9_-].
// The same settings always give the same token, and a token decodes to the pairs it was made of.
#pragma once
#include <string>
#include <string_view>

#include "banner/settings_parser.h"

namespace sigbar {

// Longest token read; a longer one is malformed without being looked at.
constexpr size_t MaxBannerTokenLength = 12000;
// What a token may unpack to.
constexpr size_t MaxBannerTokenPayload = 16 * 1024;

// The pairs must use the keys of settingKeys(), each at most once, in that order.
std::string encodeBannerToken(const SettingPairs& pairs);
// BadLink, with a few words, for anything encodeBannerToken cannot have made.
Problem decodeBannerToken(std::string_view token, SettingPairs& pairs);

}  // namespace sigbar
