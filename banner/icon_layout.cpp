#include "icon_layout.h"

const IconTag iconTags[IconTagCount] = {
    {U"<win>", 4, "win.bmp"}, {U"<mac>", 5, "mac.bmp"}, {U"<tux>", 6, "tux.bmp"},
    {U"<ami>", 7, "ami.bmp"}, {U"<qor>", 8, "qor.bmp"},
};

std::vector<IconPlacement> iconPlacements;

namespace {
constexpr size_t TagLength = 5;

const IconTag* tagAt(std::u32string_view text) {
    if (text.size() < TagLength || text[0] != U'<') return nullptr;
    for (const IconTag& row : iconTags)
        if (text.substr(0, TagLength) == row.tag) return &row;
    return nullptr;
}
}  // namespace

// The working text is the finished prefix plus a window [next, end) of the banner text: a rewrite
// never touches what lies before its own position, and only ever cuts the tail shorter, so the
// scan is linear instead of copying the text once per tag.
std::u32string layoutIconTags(std::u32string_view bannerText, const TextWidthMeasure& measureWidth) {
    std::u32string display;
    display.reserve(bannerText.size());
    size_t next = 0;
    size_t end = bannerText.size();
    while (next < end) {
        const IconTag* row = tagAt(bannerText.substr(next, end - next));
        if (!row) {
            display.push_back(bannerText[next++]);
            continue;
        }
        int x = display.empty() ? 0 : measureWidth(display);
        iconPlacements.push_back({row->slot, x, 0});
        display.push_back(U' ');
        next += TagLength;
        end = std::min(end, next + TextKeptAfterTag);
    }
    return display;
}
