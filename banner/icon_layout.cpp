#include "icon_layout.h"

#include <algorithm>
#include <cstdint>

namespace {
// The slot of the icon whose tag starts the text, or 0 when none does.
int tagSlotAt(std::u32string_view text) {
    if (text.size() < IconTagLength || text[0] != U'<') return 0;
    for (size_t i = 0; i < std::size(pictureFiles); ++i)
        if (pictureFiles[i].tag && text.substr(0, IconTagLength) == pictureFiles[i].tag) return slotOfPicture(i);
    return 0;
}

int addWidths(int64_t a, int64_t b) { return int(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }
}  // namespace

// The working text is the finished prefix plus a window [next, end) of the banner text: a rewrite
// never touches what lies before its own position, and only ever cuts the tail shorter, so the
// scan is linear instead of copying the text once per tag.
//
// Widths add up segment by segment: a tag's space ends whatever came before it, so text on either
// side of an icon is shaped and measured on its own. Plain text measures the same either way.
BannerTextLayout layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth) {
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
        const int slot = tagSlotAt(bannerText.substr(next, end - next));
        if (slot == 0) {
            display.push_back(bannerText[next++]);
            continue;
        }
        const int x = closeSegment(true);
        layout.placements.push_back({slot, x, 0});
        display.push_back(U' ');
        segmentStart = display.size();
        segmentX = addWidths(x, measureWidth(U" "));
        next += IconTagLength;
        end = std::min(end, next + TextKeptAfterTag);
    }
    closeSegment(false);
    return layout;
}
