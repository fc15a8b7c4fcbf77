// Icon tags in the banner text: each becomes one space, and its icon's place is recorded.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pictures.h"

struct IconPlacement {
    int slot;
    int x;  // from the text's left edge to the left edge of the tag's space
    int y;  // always 0: icons sit on the bar's top edge
    bool operator==(const IconPlacement&) const = default;
};

// A stretch of the display text between tag spaces; each is measured and drawn on its own.
struct TextSegment {
    size_t first;
    size_t length;
    int x;
};

struct BannerTextLayout {
    std::u32string display;
    std::vector<IconPlacement> placements;  // left to right, as the tags stand in the text
    std::vector<TextSegment> segments;      // left to right; empty stretches are left out
};

// Characters kept after a replaced tag; the rest of the text is dropped.
constexpr size_t TextKeptAfterTag = 9999;

using TextWidthMeasure = std::function<int(std::u32string_view)>;

BannerTextLayout layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth);
