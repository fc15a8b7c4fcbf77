// Where an icon covers what follows it: a tag takes one space, and an icon wider than that runs
// over the letters (or icons) after it unless room for icons is on or enough spaces follow.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "icon_layout.h"
#include "pictures.h"

namespace sigbar {

struct IconTagReport {
    // The tags whose icon covers a letter or an icon after it, each once, in the order they stand.
    std::vector<std::string> covered;
    // Every tag the pictures have, with the spaces after it that its icon needs so that it covers
    // nothing: 0 with room for icons.
    std::vector<std::pair<std::string, int>> spacesNeeded;
};

// A right-to-left line is reported as covering nothing: its icons run left, into the text before.
IconTagReport reportIconTags(const BannerTextLayout& layout, const TextWidthMeasure& measureWidth,
                             const BannerPictures& pictures, bool roomForIcons, int scale);
// "the <win> icon covers a letter: leave spaces after it, or Ctrl+R gives icons their room", with
// what turns room for icons on where it is said.
std::string coveredTagsNote(const std::vector<std::string>& tags, const std::string& roomForIcons);

}  // namespace sigbar
