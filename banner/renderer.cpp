#include "renderer.h"

#include <algorithm>

#include "icon_layout.h"
#include "keyed_blit.h"
#include "raster/canvas.h"
#include "raster/stretch.h"
#include "text/utf8.h"

int bannerWidthForPosition(int position) {
    // position x 5 / 2 in halves: an odd product is a tie, which goes to the even neighbour.
    int64_t halves = int64_t(position) * 5;
    int64_t lower = halves >= 0 ? halves / 2 : -((-halves + 1) / 2);
    if (halves % 2 != 0 && lower % 2 != 0) ++lower;
    return int(lower);
}

int bannerTextTop(int offsetY, int bannerHeight, int heightOfX) {
    return int(int64_t(offsetY) + (int64_t(bannerHeight) - heightOfX) / 2 + 1);
}

namespace {
// Far outside the bar either way is as good as the exact place: nothing of it shows.
int clampedPosition(int64_t x) { return int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }
}  // namespace

RasterImage composeBanner(BannerEngine& engine, const BannerSettings& settings, const BannerPictures& pictures) {
    FontHandle font = bannerFont(engine, settings);
    const std::u32string bannerText = decodeUtf8(settings.text);
    const BannerTextLayout layout =
        layoutIconTags(bannerText, [font](std::u32string_view text) { return fontTextWidth(font, text); });

    const int width = bannerWidthForPosition(settings.position);
    const int height = BannerHeight;
    if (!imageSizeAllowed(width, height, 32)) return RasterImage{};
    // A new display image is all black, the ground's colour.
    static_assert(BannerGroundColour == 0);
    RasterImage banner = makeDisplayImage(width, height);
    ImageHandle middle = pictureIn(pictures, MiddlePieceSlot);
    blitImage(banner, pictureIn(pictures, LeftCapSlot), 0, 0);
    stretchImage(banner, middle, BarCapWidth, 0, width - 2 * BarCapWidth, middle ? middle->height : 0,
                 engine.middleStretch);
    blitImage(banner, pictureIn(pictures, RightCapSlot), width - BarCapWidth, 0);

    const int64_t textX = int64_t(settings.offsetX) + TextLeftMargin;
    for (const IconPlacement& icon : layout.placements) {
        ImageHandle picture = pictureIn(pictures, icon.slot);
        if (picture)
            drawKeyedImage(banner, picture, clampedPosition(textX + icon.x), icon.y, picture->width, picture->height,
                           IconKeyColour);
    }
    const int top = bannerTextTop(settings.offsetY, height, fontCellHeight(font));
    const std::u32string_view display = layout.display;
    for (const TextSegment& segment : layout.segments)
        fontDrawText(font, banner, clampedPosition(textX + segment.x), top, display.substr(segment.first, segment.length),
                     settings.textColour);
    return banner;
}
