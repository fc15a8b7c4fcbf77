// A banner's link on a sigbar-serve: /b/TOKEN.png (banner_token.h makes the token), the @2x and
// @3x endings that ask for it larger, and the names of the PNG efforts a link or an option asks for.
#pragma once
#include <string>
#include <string_view>

#include "banner/settings_parser.h"
#include "imagefiles/encoders.h"

namespace sigbar {

constexpr std::string_view BannerLinkPrefix = "/b/";

// "/b/TOKEN.png", or with another extension.
std::string bannerLinkPathOfToken(std::string_view token, std::string_view extension = "png");
// The canonical link's path of the pairs settingsAsPairs(settings, true) gives (the server spells
// the family as it offers it before it encodes them).
std::string bannerLinkPath(const SettingPairs& differing, std::string_view extension = "png");
// The whole link on the sigbar-serve at base ("https://host", a trailing slash or not).
std::string bannerLinkOn(std::string_view base, const BannerSettings& settings);

// The scale a name's ending asks for, "@2x" to "@3x", taken off the name; 1, with the name as it
// was, when there is none (or nothing before it).
int takeScaleEnding(std::string_view& name);

// "fast" or "max": the PNG efforts by the names links and options give them.
constexpr const char* PngEffortChoices = "fast or max";
const char* pngEffortName(PngEffort effort);
bool pngEffortNamed(std::string_view name, PngEffort& effort);
// A query's effort=fast|max taken out into effort (left as it was when not given); the other pairs
// go to settings. The problem names a second effort or one of another name.
Problem takeEffort(const SettingPairs& query, SettingPairs& settings, PngEffort& effort);

}  // namespace sigbar
