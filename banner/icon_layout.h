// Icon tags in the banner text: each becomes one space, and its icon's place is recorded.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pictures.h"

namespace sigbar {

struct IconPlacement {
    int slot;
    int x;  // from the text's left edge to the icon's: its space's left edge (see layoutIconTags)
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
    std::vector<IconPlacement> placements;  // as the tags stand in the text
    std::vector<TextSegment> segments;      // as they stand in the text; empty stretches are left out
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

// A text whose first strong character is left to right, or that has none, is laid out left to
// right: the text between tags in turn, each tag's icon at its space's left edge. One whose first
// strong character is right to left (as a text field shows it) is a right-to-left line: the first
// stretch of text rightmost, each stretch held in the display between RightToLeftIsolate and
// PopDirectionalIsolate, each icon ending at its space's right edge; the line still starts at x 0.
BannerTextLayout layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth,
                                const TagIcons& icons = TagIcons{});

// How many characters just before the caret are a tag's start cut short ("<", "<tu"): what a text
// cut there must drop so as not to end on half a tag; 0 when there is none.
size_t cutTagLengthBefore(std::u32string_view text, size_t caret);

}  // namespace sigbar
