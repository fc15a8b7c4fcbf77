#include "icon_layout.h"

#include <algorithm>
#include <cstdint>

namespace {
// Longest own tag: a name of 24 characters in its brackets.
constexpr size_t LongestOwnTag = 26;

struct TagAt {
    int slot = 0;  // 0: no tag starts here
    size_t length = 0;
};

// The icon whose tag starts the text: a built-in one, else an own icon that loaded.
TagAt tagAt(std::u32string_view text, const BannerPictures* pictures) {
    if (text.empty() || text[0] != U'<') return {};
    if (text.size() >= IconTagLength)
        for (size_t i = 0; i < std::size(pictureFiles); ++i)
            if (pictureFiles[i].tag && text.substr(0, IconTagLength) == pictureFiles[i].tag)
                return {slotOfPicture(i), IconTagLength};
    if (!pictures || pictures->ownIcons.empty()) return {};
    const size_t close = text.substr(0, LongestOwnTag).find(U'>');
    if (close == std::u32string_view::npos || close < 2) return {};
    const int slot = ownIconSlot(*pictures, text.substr(1, close - 1));
    return slot == 0 ? TagAt{} : TagAt{slot, close + 1};
}

int addWidths(int64_t a, int64_t b) { return int(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }
}  // namespace

// The working text is the finished prefix plus a window [next, end) of the banner text: a rewrite
// never touches what lies before its own position, and only ever cuts the tail shorter, so the
// scan is linear instead of copying the text once per tag.
//
// Widths add up segment by segment: a tag's space ends whatever came before it, so text on either
// side of an icon is shaped and measured on its own. Plain text measures the same either way.
BannerTextLayout layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth,
                                const TagIcons& icons) {
    BannerTextLayout layout;
    std::u32string& display = layout.display;
    display.reserve(bannerText.size());
    size_t segmentStart = 0;
    int segmentX = 0;
    // Returns where the segment ends; only a segment that a tag follows needs measuring.
    auto closeSegment = [&](bool measured) {
        const size_t length = display.size() - segmentStart;
        if (length == 0) return segmentX;
        layout.segments.push_back({segmentStart, length, segmentX});
        if (!measured) return segmentX;
        return addWidths(segmentX, measureWidth(std::u32string_view(display).substr(segmentStart, length)));
    };
    size_t next = 0;
    size_t end = bannerText.size();
    while (next < end) {
        const TagAt tag = tagAt(bannerText.substr(next, end - next), icons.pictures);
        if (tag.slot == 0) {
            display.push_back(bannerText[next++]);
            continue;
        }
        const int x = closeSegment(true);
        layout.placements.push_back({tag.slot, x, 0});
        display.push_back(U' ');
        segmentStart = display.size();
        const ImageHandle icon = icons.roomForIcons && icons.pictures ? pictureIn(*icons.pictures, tag.slot) : nullptr;
        segmentX = addWidths(x, icon ? (int64_t(icon->width) + 1) * icons.scale : measureWidth(U" "));
        next += tag.length;
        end = std::min(end, next + TextKeptAfterTag);
    }
    closeSegment(false);
    return layout;
}
