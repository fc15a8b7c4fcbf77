// The one reader of banner settings from key=value pairs: the session file, sigbar-render's
// options and the server's URLs all go through it, so each bound is written once.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "problem.h"
#include "settings.h"

namespace sigbar {

using SettingPairs = std::vector<std::pair<std::string, std::string>>;

// The keys in their fixed order: text, position, size, bold, smooth, italic, offset-x, offset-y,
// dpi, font, colour, icon-room, outline, shadow, scale, set. "quality" is read as the older name
// of "smooth". An outline or a shadow is a colour, or none (also an empty value) for none.
const std::vector<std::string>& settingKeys();
// The key's own name for a name the reader takes (quality gives smooth); empty for none.
std::string_view settingKeyNamed(std::string_view name);

// How the editor's session keeps a setting: always; only when it differs from the default, so
// that a session written without it reads the same; or never (the display's resolution and scale).
enum class SessionKeeping { Always, WhenChanged, Never };
SessionKeeping sessionKeeping(std::string_view key);

// Reads the pairs into the settings, in turn; a key given twice, an unknown key or a bad value
// stops it with the first problem, and the settings are then left as they were. The size is
// bounded by the resolution the pairs end on.
Problem applySettings(BannerSettings& settings, const SettingPairs& pairs);

// The settings as pairs in the fixed order and their own spelling (numbers in decimal, switches
// 0 or 1, the colour as RRGGBB); only those that differ from the defaults when asked.
SettingPairs settingsAsPairs(const BannerSettings& settings, bool onlyDifferingFromDefaults);

// The longest banner text a link may carry, in characters (code points).
constexpr size_t MostLinkTextCharacters = 2000;
// "text is not valid UTF-8" or "text must be at most 2000 characters, not 2500"; empty when the
// text may go into a link.
std::string linkTextProblem(std::string_view text);

// 1 to 24 of a-z, 0-9, - and _: the names of picture sets and of own icons' tags.
bool isIconOrSetName(std::string_view name);

// "RRGGBB" (red first, as on the web) of a 0x00BBGGRR colour: the spelling the settings read and write.
std::string colourHex(uint32_t colour);
// RRGGBB, red first, or #RRGGBB, into a 0x00BBGGRR colour; false, the colour untouched, for anything else.
bool readColourHex(std::string_view text, uint32_t& colour);

}  // namespace sigbar
