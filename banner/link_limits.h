// What a sigbar-serve refuses in a link before it looks at its own fonts and sets, so that every
// place that makes a link (the editor's Ctrl+L, sigbar-render --url) refuses the same, in its words.
#pragma once
#include <string>
#include <string_view>

#include "banner/settings_parser.h"

namespace sigbar {

// The longest request target the server reads; a longer link is answered 414.
constexpr size_t MaxLinkTargetBytes = 8 * 1024;

// The problem a server would find with these settings as a link ("text must be at most 2000
// characters, not 2500"); ok when it would take them.
Problem linkSettingsProblem(const BannerSettings& settings);
// "needs an http:// or https:// address such as https://your.host, not \"ftp://x\"" for a base
// that no link can be made on; empty for http:// or https:// and a host.
std::string linkBaseProblem(std::string_view base);

}  // namespace sigbar
