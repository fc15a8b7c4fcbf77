// Icon tags in the banner text: each becomes one space, and its icon's place is recorded.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct IconTag {
    const char32_t* tag;
    int slot;
    const char* fileName;
};

constexpr int IconTagCount = 5;
extern const IconTag iconTags[IconTagCount];

struct IconPlacement {
    int slot;
    int x;
    int y;
    bool operator==(const IconPlacement&) const = default;
};

// Characters kept after a replaced tag; the rest of the text is dropped.
constexpr size_t TextKeptAfterTag = 9999;

extern std::vector<IconPlacement> iconPlacements;

using TextWidthMeasure = std::function<int(std::u32string_view)>;

// Returns the display text and appends one placement per tag found, left to right.
std::u32string layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth);
