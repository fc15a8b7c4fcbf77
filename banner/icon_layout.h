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

// What the layout knows of the icons beyond the five built-in tags.
struct TagIcons {
    // Their own icons, whose <name> tags stand for them; nullptr: the built-in tags alone. A built-in
    // tag is placed whether or not its picture loaded; an own tag only with its picture.
    const BannerPictures* pictures = nullptr;
    // A tag takes its loaded icon's width and one pixel, each times the scale, instead of one space.
    bool roomForIcons = false;
    int scale = 1;
};

BannerTextLayout layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth,
                                const TagIcons& icons = TagIcons{});
