#include "icon_cover.h"

#include <algorithm>
#include <cstdint>

#include "text/text_engine.h"

namespace sigbar {

namespace {
// More spaces than this are not offered: an icon that needs them is wider than any bar's text.
constexpr int MostSpacesForAnIcon = 64;

// The tag that stands for a picture's slot: "<win>", "<own-name>".
std::string iconTagText(const BannerPictures& pictures, int slot) {
    if (slot >= 1 && size_t(slot) <= std::size(pictureFiles) && pictureFiles[size_t(slot - 1)].tag) {
        std::string tag;
        for (const char32_t* c = pictureFiles[size_t(slot - 1)].tag; *c; ++c) tag += char(*c);  // ASCII: <xxx>
        return tag;
    }
    const size_t own = size_t(slot - PictureSlotCount);
    return slot >= PictureSlotCount && own < pictures.ownIcons.size() ? "<" + pictures.ownIcons[own].name + ">" : "";
}

int64_t iconWidth(const BannerPictures& pictures, int slot, int scale) {
    const ImageHandle icon = pictureIn(pictures, slot);
    return icon ? int64_t(icon->width) * scale : 0;
}

// Where the segment's first letter (after its leading spaces) starts, or -1 when it has none.
int64_t firstLetterX(const BannerTextLayout& layout, const TextSegment& segment, const TextWidthMeasure& measureWidth) {
    const std::u32string_view text = std::u32string_view(layout.display).substr(segment.first, segment.length);
    const size_t letter = text.find_first_not_of(U' ');
    if (letter == std::u32string_view::npos) return -1;
    return segment.x + (letter == 0 ? 0 : int64_t(measureWidth(text.substr(0, letter))));
}

// The spaces after a tag (besides its own) that put the next letter at least a pixel past its
// icon: a space is as wide alone as in a row, so it is measured once.
int spacesFor(int64_t width, int64_t spaceWidth, int scale) {
    if (spaceWidth <= 0) return MostSpacesForAnIcon;
    const int64_t spaces = (width + scale + spaceWidth - 1) / spaceWidth;  // the tag's own among them
    return int(std::clamp<int64_t>(spaces - 1, 0, MostSpacesForAnIcon));
}
}  // namespace

IconTagReport reportIconTags(const BannerTextLayout& layout, const TextWidthMeasure& measureWidth,
                             const BannerPictures& pictures, bool roomForIcons, int scale) {
    IconTagReport report;
    const bool rightToLeft = layout.display.find(RightToLeftIsolate) != std::u32string::npos;
    for (const IconPlacement& placement : layout.placements) {
        const int64_t width = iconWidth(pictures, placement.slot, scale);
        if (roomForIcons || rightToLeft || width == 0) continue;
        const int64_t end = placement.x + width;
        bool covers = false;
        for (const TextSegment& segment : layout.segments) {
            if (segment.x <= placement.x || segment.x >= end) continue;
            const int64_t letter = firstLetterX(layout, segment, measureWidth);
            covers = covers || (letter >= 0 && letter < end);
        }
        for (const IconPlacement& other : layout.placements)
            covers = covers || (other.x > placement.x && other.x < end && iconWidth(pictures, other.slot, scale) > 0);
        const std::string tag = iconTagText(pictures, placement.slot);
        if (covers && std::find(report.covered.begin(), report.covered.end(), tag) == report.covered.end())
            report.covered.push_back(tag);
    }
    const int64_t spaceWidth = roomForIcons ? 0 : measureWidth(U" ");
    const int slots = PictureSlotCount + int(pictures.ownIcons.size());
    for (int slot = 1; slot < slots; ++slot) {
        const std::string tag = iconTagText(pictures, slot);
        const int64_t width = iconWidth(pictures, slot, scale);
        if (tag.empty() || width == 0) continue;
        report.spacesNeeded.emplace_back(tag, roomForIcons ? 0 : spacesFor(width, spaceWidth, scale));
    }
    return report;
}

std::string coveredTagsNote(const std::vector<std::string>& tags, const std::string& roomForIcons) {
    std::string named;
    for (size_t i = 0; i < tags.size(); ++i)
        named += (i == 0 ? "" : i + 1 == tags.size() ? " and " : ", ") + tags[i];
    const bool one = tags.size() == 1;
    return "the " + named + (one ? " icon covers" : " icons cover") + " a letter: leave spaces after " +
           (one ? "it" : "them") + ", or " + roomForIcons + " gives icons their room";
}

}  // namespace sigbar
