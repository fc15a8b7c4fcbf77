#include "icon_layout.h"

#include <algorithm>
#include <cstdint>

#include "pictures_by_name.h"
#include "text/text_engine.h"

namespace sigbar {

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

// The room a tag takes: its loaded icon's width and a pixel, or one space.
int64_t tagRoom(int slot, const TextWidthMeasure& measureWidth, const TagIcons& icons) {
    const ImageHandle icon = icons.roomForIcons && icons.pictures ? pictureIn(*icons.pictures, slot) : nullptr;
    return icon ? (int64_t(icon->width) + 1) * icons.scale : measureWidth(U" ");
}

// A line whose first strong character is right to left, laid out as a right-to-left paragraph:
// the text between tags is laid out in pieces in text order, the first rightmost, each a
// right-to-left paragraph of its own; each tag's space stands between its pieces, and its icon
// ends at its space's right edge, running left into the text after it as a left-to-right icon
// runs right. The whole line starts at the left edge.
BannerTextLayout layoutRightToLeft(std::u32string_view bannerText, const TextWidthMeasure& measureWidth,
                                   const TagIcons& icons) {
    // The pieces in text order: text, tag, text, ..., text.
    std::vector<std::u32string> texts(1);
    std::vector<int> tags;
    size_t next = 0;
    size_t end = bannerText.size();
    while (next < end) {
        const TagAt tag = tagAt(bannerText.substr(next, end - next), icons.pictures);
        if (tag.slot == 0) {
            texts.back().push_back(bannerText[next++]);
            continue;
        }
        tags.push_back(tag.slot);
        texts.emplace_back();
        next += tag.length;
        end = std::min(end, next + TextKeptAfterTag);
    }
    std::vector<int64_t> textWidths, tagWidths;
    int64_t lineWidth = 0;
    for (std::u32string& text : texts) {
        if (!text.empty()) text = RightToLeftIsolate + text + PopDirectionalIsolate;
        textWidths.push_back(text.empty() ? 0 : measureWidth(text));
        lineWidth += textWidths.back();
    }
    for (int slot : tags) {
        tagWidths.push_back(tagRoom(slot, measureWidth, icons));
        lineWidth += tagWidths.back();
    }

    BannerTextLayout layout;
    int64_t right = lineWidth;  // where the next piece ends, from the line's left edge
    for (size_t i = 0; i < texts.size(); ++i) {
        right -= textWidths[i];
        if (!texts[i].empty()) {
            layout.segments.push_back({layout.display.size(), texts[i].size(), addWidths(right, 0)});
            layout.display += texts[i];
        }
        if (i == tags.size()) break;
        right -= tagWidths[i];
        const ImageHandle icon = icons.pictures ? pictureIn(*icons.pictures, tags[i]) : nullptr;
        const int64_t iconX = icon ? right + tagWidths[i] - int64_t(icon->width) * icons.scale : right;
        layout.placements.push_back({tags[i], addWidths(iconX, 0), 0});
        layout.display.push_back(U' ');
    }
    return layout;
}
}  // namespace

// The working text is the finished prefix plus a window [next, end) of the banner text: a rewrite
// never touches what lies before its own position, and only ever cuts the tail shorter, so the
// scan is linear instead of copying the text once per tag.
//
// Widths add up segment by segment: a tag's space ends whatever came before it, so text on either
// side of an icon is shaped and measured on its own. Plain text measures the same either way.
BannerTextLayout layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth,
                                const TagIcons& icons) {
    if (startsRightToLeft(bannerText)) return layoutRightToLeft(bannerText, measureWidth, icons);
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
        segmentX = addWidths(x, tagRoom(tag.slot, measureWidth, icons));
        next += tag.length;
        end = std::min(end, next + TextKeptAfterTag);
    }
    closeSegment(false);
    return layout;
}

size_t cutTagLengthBefore(std::u32string_view text, size_t caret) {
    caret = std::min(caret, text.size());
    auto inName = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' || c == U'_'; };
    for (size_t start = caret; start > 0 && caret - start < LongestOwnTag - 1; --start) {
        if (text[start - 1] == U'<') return caret - (start - 1);
        if (!inName(text[start - 1])) return 0;
    }
    return 0;
}

}  // namespace sigbar
