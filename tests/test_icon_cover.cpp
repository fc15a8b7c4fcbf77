// Which tags' icons cover what follows them, and the spaces each needs, from a layout with
// widths made up for the test: a space is 3 pixels, anything else 2, every icon 10 wide.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "banner/icon_cover.h"

using namespace sigbar;

namespace {
int fakeWidth(std::u32string_view text) {
    int width = 0;
    for (char32_t c : text) width += c == U' ' ? 3 : 2;
    return width;
}

BannerPictures iconsTenWide() {
    BannerPictures pictures;
    auto icon = std::make_shared<RasterImage>();
    icon->width = 10;
    icon->height = 18;
    for (size_t i = 0; i < std::size(pictureFiles); ++i)
        if (pictureFiles[i].tag) pictures.images[size_t(slotOfPicture(i))] = icon;
    return pictures;
}

IconTagReport reportOf(std::u32string_view text, bool roomForIcons = false, int scale = 1) {
    const BannerPictures pictures = iconsTenWide();
    const BannerTextLayout layout = layoutIconTags(text, fakeWidth, TagIcons{&pictures, roomForIcons, scale});
    return reportIconTags(layout, fakeWidth, pictures, roomForIcons, scale);
}
}  // namespace

TEST(IconCover, CoveredTagsAreTheOnesWhoseIconRunsOverALetterOrAnIcon) {
    const struct {
        std::u32string text;
        bool roomForIcons;
        std::vector<std::string> covered;
    } cases[] = {
        {U"a<win>b", false, {"<win>"}},
        {U"a<win>   b", false, {}},          // its own space and three: 12 pixels
        {U"a<win>  b", false, {"<win>"}},    // 9 pixels: the b starts under the icon
        {U"a<win>", false, {}},              // nothing after it
        {U"a<win>    ", false, {}},          // spaces alone
        {U"<win><tux> x", false, {"<win>", "<tux>"}},  // an icon on an icon, then one on a letter
        {U"<win>b<win>c", false, {"<win>"}},  // each tag once
        {U"a<win>b", true, {}},               // room for icons
        {U"<nope>b", false, {}},              // not a tag
    };
    for (const auto& test : cases)
        EXPECT_EQ(reportOf(test.text, test.roomForIcons).covered, test.covered)
            << std::string(test.text.begin(), test.text.end());
}

TEST(IconCover, EachTagNeedsTheSpacesThatPutTheNextLetterPastItsIcon) {
    // An icon of 10 and a pixel: 4 spaces of 3 (the tag's own and three more); at scale 2, 20 and
    // 2 pixels: 8 spaces.
    for (const auto& [scale, spaces] : {std::pair{1, 3}, std::pair{2, 7}}) {
        const IconTagReport report = reportOf(U"", false, scale);
        ASSERT_EQ(report.spacesNeeded.size(), 5u);
        for (const auto& [tag, needed] : report.spacesNeeded) EXPECT_EQ(needed, spaces) << tag << " at " << scale;
    }
    for (const auto& [tag, needed] : reportOf(U"", true).spacesNeeded) EXPECT_EQ(needed, 0) << tag;
    // What the report says is enough is enough.
    const IconTagReport report = reportOf(U"");
    const std::string tag = report.spacesNeeded.front().first;
    const std::u32string text = U"a" + std::u32string(tag.begin(), tag.end()) + std::u32string(3, U' ') + U"b";
    EXPECT_TRUE(reportOf(text).covered.empty());
}
