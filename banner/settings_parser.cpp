#include "settings_parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "raster/image.h"
#include "text/utf8.h"

namespace sigbar {

namespace {
// The kind decides both the accepted syntax and which member pointers of the row are followed.
enum class ValueKind { Text, Family, Number, Switch, Colour, OptionalColour, SetName };

struct SettingKey {
    const char* name;
    ValueKind kind;
    long long minimum, maximum;  // for numbers and switches
    SessionKeeping kept;
    std::string BannerSettings::*text;
    int BannerSettings::*number;
    bool BannerSettings::*onOff;
    uint32_t BannerSettings::*colour;
};

using enum SessionKeeping;
constexpr long long NoLowerBound = INT_MIN, NoUpperBound = INT_MAX;
constexpr long long LargestDpi = 10000;

// The bounds of the size depend on the resolution and are checked once all pairs are read.
const SettingKey keyTable[] = {
    {"text", ValueKind::Text, 0, 0, Always, &BannerSettings::text, nullptr, nullptr, nullptr},
    {"position", ValueKind::Number, SmallestPosition, LargestPosition, Always, nullptr, &BannerSettings::position, nullptr, nullptr},
    {"size", ValueKind::Number, NoLowerBound, NoUpperBound, Always, nullptr, &BannerSettings::size, nullptr, nullptr},
    {"bold", ValueKind::Switch, 0, 1, Always, nullptr, nullptr, &BannerSettings::bold, nullptr},
    {"smooth", ValueKind::Switch, 0, 1, Always, nullptr, nullptr, &BannerSettings::smooth, nullptr},
    {"italic", ValueKind::Switch, 0, 1, Always, nullptr, nullptr, &BannerSettings::italic, nullptr},
    {"offset-x", ValueKind::Number, NoLowerBound, NoUpperBound, Always, nullptr, &BannerSettings::offsetX, nullptr, nullptr},
    {"offset-y", ValueKind::Number, NoLowerBound, NoUpperBound, Always, nullptr, &BannerSettings::offsetY, nullptr, nullptr},
    {"dpi", ValueKind::Number, 1, LargestDpi, Never, nullptr, &BannerSettings::dpi, nullptr, nullptr},
    {"font", ValueKind::Family, 0, 0, Always, &BannerSettings::font, nullptr, nullptr, nullptr},
    {"colour", ValueKind::Colour, 0, 0, Always, nullptr, nullptr, nullptr, &BannerSettings::textColour},
    {"icon-room", ValueKind::Switch, 0, 1, WhenChanged, nullptr, nullptr, &BannerSettings::iconRoom, nullptr},
    {"outline", ValueKind::OptionalColour, 0, 0, WhenChanged, nullptr, nullptr, &BannerSettings::outline, &BannerSettings::outlineColour},
    {"shadow", ValueKind::OptionalColour, 0, 0, WhenChanged, nullptr, nullptr, &BannerSettings::shadow, &BannerSettings::shadowColour},
    {"scale", ValueKind::Number, 1, LargestBannerScale, Never, nullptr, &BannerSettings::scale, nullptr, nullptr},
    {"set", ValueKind::SetName, 0, 0, WhenChanged, &BannerSettings::set, nullptr, nullptr, nullptr},
};
// What "off" is written as for an outline or a shadow.
constexpr const char* ColourOff = "none";
constexpr const char* OlderSmoothName = "quality";

const SettingKey* keyNamed(std::string_view name) {
    // Mapped before the search, so both spellings reach the same row and giving both counts as a
    // duplicate.
    if (name == OlderSmoothName) name = "smooth";
    for (const SettingKey& key : keyTable)
        if (name == key.name) return &key;
    return nullptr;
}

std::string quoted(std::string_view text) {
    std::string marked;
    marked.reserve(text.size() + 2);
    marked += '"';
    marked += text;
    marked += '"';
    return marked;
}

// A number past what an int holds reads as the nearest bound beyond the int's, so that the range is
// what the words say.
bool readWholeNumber(std::string_view value, long long& number) {
    const char* end = value.data() + value.size();
    auto [stop, error] = std::from_chars(value.data(), end, number);
    if (value.empty() || stop != end) return false;
    if (error == std::errc::result_out_of_range) number = value[0] == '-' ? LLONG_MIN : LLONG_MAX;
    else if (error != std::errc()) return false;
    number = std::clamp<long long>(number, (long long)INT_MIN - 1, (long long)INT_MAX + 1);
    return true;
}

}  // namespace

bool readColourHex(std::string_view text, uint32_t& colour) {
    if (!text.empty() && text[0] == '#') text.remove_prefix(1);
    uint32_t rgb = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, rgb, 16);
    // The length is checked apart because "FFF" would parse as a number; the stop position catches
    // "12345G". The colour is written only past this line, so a failed read leaves it alone.
    if (text.size() != 6 || error != std::errc() || stop != end) return false;
    colour = makeColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return true;
}

namespace {

// The problem with one value, or empty when it was read into the settings.
std::string readValue(const SettingKey& key, std::string_view value, BannerSettings& settings) {
    const std::string name = key.name;
    switch (key.kind) {
    case ValueKind::Text: settings.*key.text = value; return std::string();
    case ValueKind::Family:
        if (value.empty()) return name + " needs a family name";
        settings.*key.text = value;
        return std::string();
    case ValueKind::Colour:
        if (!readColourHex(value, settings.*key.colour)) return name + " needs six hex digits RRGGBB, not " + quoted(value);
        return std::string();
    case ValueKind::OptionalColour:
        if (value.empty() || value == ColourOff) {
            settings.*key.onOff = false;
            settings.*key.colour = BannerSettings{}.*key.colour;
            return std::string();
        }
        if (!readColourHex(value, settings.*key.colour))
            return name + " needs six hex digits RRGGBB or none, not " + quoted(value);
        settings.*key.onOff = true;
        return std::string();
    case ValueKind::SetName:
        if (!value.empty() && !isIconOrSetName(value))
            return name + " needs a set's name (1 to " + std::to_string(LongestIconOrSetName) +
                   " of a-z, 0-9, - and _), not " + quoted(value);
        settings.*key.text = value;
        return std::string();
    case ValueKind::Number:
    case ValueKind::Switch: break;
    }
    long long number = 0;
    if (!readWholeNumber(value, number)) return name + " needs a whole number, not " + quoted(value);
    // The size's bounds are the resolution's, told once all pairs are read.
    if (key.number == &BannerSettings::size) number = std::clamp<long long>(number, INT_MIN, INT_MAX);
    if (number < key.minimum || number > key.maximum)
        return name + " must be from " + std::to_string(key.minimum) + " to " + std::to_string(key.maximum) + ", not " +
               std::string(value);
    if (key.kind == ValueKind::Switch) settings.*key.onOff = number != 0;
    else settings.*key.number = int(number);
    return std::string();
}

// The inverse of readValue, except that an effect switched off is written as none, so a colour it
// still holds is not kept.
std::string valueOf(const SettingKey& key, const BannerSettings& settings) {
    switch (key.kind) {
    case ValueKind::Text:
    case ValueKind::Family:
    case ValueKind::SetName: return settings.*key.text;
    case ValueKind::Colour: return colourHex(settings.*key.colour);
    case ValueKind::OptionalColour: return settings.*key.onOff ? colourHex(settings.*key.colour) : ColourOff;
    case ValueKind::Number: return std::to_string(settings.*key.number);
    case ValueKind::Switch: return settings.*key.onOff ? "1" : "0";
    }
    return std::string();
}
}  // namespace

std::string_view settingKeyNamed(std::string_view name) {
    const SettingKey* key = keyNamed(name);
    return key ? key->name : std::string_view();
}

SessionKeeping sessionKeeping(std::string_view key) {
    const SettingKey* found = keyNamed(key);
    return found ? found->kept : Never;
}

// Built from the table on the first call; the reference stays good for the rest of the run.
const std::vector<std::string>& settingKeys() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const SettingKey& key : keyTable) all.push_back(key.name);
        return all;
    }();
    return names;
}

Problem applySettings(BannerSettings& settings, const SettingPairs& pairs) {
    BannerSettings read = settings;
    std::vector<const SettingKey*> seen;
    for (const auto& [name, value] : pairs) {
        const SettingKey* key = keyNamed(name);
        if (!key) return {ProblemCode::UnknownKey, name, "unknown setting " + quoted(name)};
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return {ProblemCode::GivenTwice, name, name + " is given twice"};
        seen.push_back(key);
        const std::string problem = readValue(*key, value, read);
        if (!problem.empty()) return {ProblemCode::BadValue, key->name, problem};
    }
    const int largest = largestFontSize(read.dpi);
    if (read.size < SmallestFontSize || read.size > largest) {
        // As given: a size past what an int holds is told as it was written.
        std::string given = std::to_string(read.size);
        for (const auto& [name, value] : pairs)
            if (name == "size") given = value;
        return {ProblemCode::BadValue, "size", "size must be from " + std::to_string(SmallestFontSize) + " to " + std::to_string(largest) +
                            " at " + std::to_string(read.dpi) + " dpi, not " + given};
    }
    settings = read;
    return {};
}

SettingPairs settingsAsPairs(const BannerSettings& settings, bool onlyDifferingFromDefaults) {
    const BannerSettings defaults;
    SettingPairs pairs;
    for (const SettingKey& key : keyTable) {
        std::string value = valueOf(key, settings);
        // Compared as written, so an outline that is off counts as default even if its colour is
        // not 0. A key left out stands for its default, so such a list restores the settings only
        // when applied to a fresh BannerSettings.
        if (onlyDifferingFromDefaults && value == valueOf(key, defaults)) continue;
        pairs.emplace_back(key.name, std::move(value));
    }
    return pairs;
}

std::string linkTextProblem(std::string_view text) {
    size_t characters = 0;
    if (!isValidUtf8(text, characters)) return "text is not valid UTF-8";
    if (characters > MostLinkTextCharacters)
        return "text must be at most " + std::to_string(MostLinkTextCharacters) + " characters, not " +
               std::to_string(characters);
    return std::string();
}

bool isIconOrSetName(std::string_view name) {
    if (name.empty() || name.size() > size_t(LongestIconOrSetName)) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

std::string colourHex(uint32_t colour) {
    // Six digits and the closing zero. The default text colour 0x996E16 comes out as "166E99".
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", colourRed(colour), colourGreen(colour), colourBlue(colour));
    return hex;
}

}  // namespace sigbar
