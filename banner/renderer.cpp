#include "renderer.h"

#include <algorithm>
#include <vector>

#include "icon_layout.h"
#include "keyed_blit.h"
#include "raster/blend.h"
#include "raster/canvas.h"
#include "raster/contrast.h"
#include "raster/stretch.h"
#include "text/utf8.h"

namespace sigbar {

int bannerWidthForPosition(int position) {
    // position x 5 / 2 in halves: an odd product is a tie, which goes to the even neighbour.
    int64_t halves = int64_t(position) * 5;
    int64_t lower = halves >= 0 ? halves / 2 : -((-halves + 1) / 2);
    if (halves % 2 != 0 && lower % 2 != 0) ++lower;
    return int(lower);
}

int bannerTextTop(int offsetY, int bannerHeight, int heightOfX, int scale) {
    return int(int64_t(offsetY) + (int64_t(bannerHeight) - heightOfX) / 2 + scale);
}

namespace {
// Far outside the bar either way is as good as the exact place: nothing of it shows.
int clampedPosition(int64_t x) { return int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)); }

// The text's coverage: the segments drawn in white on black, one byte a pixel.
std::vector<uint8_t> textCoverage(const RasterImage& banner, FontHandle font, const BannerTextLayout& layout,
                                  int64_t textX, int top) {
    RasterImage mask = makeDisplayImage(banner.width, banner.height);
    const std::u32string_view display = layout.display;
    for (const TextSegment& segment : layout.segments)
        fontDrawText(font, mask, clampedPosition(textX + segment.x), top, display.substr(segment.first, segment.length),
                     0xFFFFFF);
    std::vector<uint8_t> coverage(size_t(mask.width) * size_t(mask.height));
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(mask.pixels.data());
    for (size_t i = 0; i < coverage.size(); ++i)
        coverage[i] = uint8_t(std::max({pixels[i] & 0xFF, (pixels[i] >> 8) & 0xFF, (pixels[i] >> 16) & 0xFF}));
    return coverage;
}

// The coverage spread over each pixel's neighbours within the radius (8-neighbour dilation, that
// many times).
std::vector<uint8_t> dilatedCoverage(const std::vector<uint8_t>& coverage, int width, int height, int radius) {
    std::vector<uint8_t> wide(coverage.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t most = 0;
            for (int dy = std::max(0, y - radius); dy <= std::min(height - 1, y + radius); ++dy)
                for (int dx = std::max(0, x - radius); dx <= std::min(width - 1, x + radius); ++dx)
                    most = std::max(most, coverage[size_t(dy) * size_t(width) + size_t(dx)]);
            wide[size_t(y) * size_t(width) + size_t(x)] = most;
        }
    return wide;
}

void blendCoverage(RasterImage& banner, const std::vector<uint8_t>& coverage, int shift, uint32_t colour) {
    const uint32_t pixel = displayPixelFromColour(colour);
    for (int y = shift; y < banner.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(imageRow(banner, y));
        const uint8_t* from = coverage.data() + size_t(y - shift) * size_t(banner.width);
        for (int x = shift; x < banner.width; ++x)
            if (from[x - shift] != 0) row[x] = blendPixel(row[x], pixel, from[x - shift]);
    }
}

// Under the text: the shadow, what the text and its outline cover moved right and down, then the
// outline, the text's coverage dilated. Both are a pixel at scale 1 and grow with the scale.
void drawTextEffects(RasterImage& banner, const std::vector<uint8_t>& coverage, const BannerSettings& settings,
                     int scale) {
    const std::vector<uint8_t> outline =
        settings.outline ? dilatedCoverage(coverage, banner.width, banner.height, scale) : std::vector<uint8_t>();
    if (settings.shadow) blendCoverage(banner, settings.outline ? outline : coverage, scale, settings.shadowColour);
    if (settings.outline) blendCoverage(banner, outline, 0, settings.outlineColour);
}
}  // namespace

IconTagReport bannerIconTags(BannerEngine& engine, const BannerSettings& settings, const BannerPictures& pictures) {
    const int scale = std::clamp(settings.scale, 1, LargestBannerScale);
    FontHandle font = bannerFont(engine, settings);
    const TextWidthMeasure measure = [font](std::u32string_view text) { return fontTextWidth(font, text); };
    const BannerTextLayout layout =
        layoutIconTags(decodeUtf8(settings.text), measure, TagIcons{&pictures, settings.iconRoom, scale});
    return reportIconTags(layout, measure, pictures, settings.iconRoom, scale);
}

RasterImage composeBanner(BannerEngine& engine, const BannerSettings& settings, const BannerPictures& pictures,
                          IconTagReport* report) {
    const int scale = std::clamp(settings.scale, 1, LargestBannerScale);
    FontHandle font = bannerFont(engine, settings);
    const std::u32string bannerText = decodeUtf8(settings.text);
    const TextWidthMeasure measure = [font](std::u32string_view text) { return fontTextWidth(font, text); };
    const BannerTextLayout layout = layoutIconTags(bannerText, measure, TagIcons{&pictures, settings.iconRoom, scale});
    if (report) *report = reportIconTags(layout, measure, pictures, settings.iconRoom, scale);

    const int width = bannerWidthForPosition(settings.position);
    if (!imageSizeAllowed(width, BannerHeight, 32)) return RasterImage{};
    // A new display image is all black, the ground's colour. The bar is made at its own size and
    // enlarged by whole pixels.
    static_assert(BannerGroundColour == 0);
    RasterImage banner = makeDisplayImage(width, BannerHeight);
    ImageHandle middle = pictureIn(pictures, MiddlePieceSlot);
    blitImage(banner, pictureIn(pictures, LeftCapSlot), 0, 0);
    stretchImage(banner, middle, BarCapWidth, 0, width - 2 * BarCapWidth, middle ? middle->height : 0,
                 engine.middleStretch);
    blitImage(banner, pictureIn(pictures, RightCapSlot), width - BarCapWidth, 0);
    if (scale > 1) banner = enlargedImage(banner, scale);
    if (banner.pixels.empty()) return RasterImage{};

    const int64_t textX = (int64_t(settings.offsetX) + TextLeftMargin) * scale;
    for (const IconPlacement& icon : layout.placements) {
        ImageHandle picture = pictureIn(pictures, icon.slot);
        if (!picture) continue;
        RasterImage enlarged;
        if (scale > 1) {
            enlarged = enlargedImage(*picture, scale);
            picture = &enlarged;
        }
        drawKeyedImage(banner, picture, clampedPosition(textX + icon.x), icon.y * scale, picture->width, picture->height,
                       IconKeyColour);
    }
    const int top =
        bannerTextTop(clampedPosition(int64_t(settings.offsetY) * scale), banner.height, fontCellHeight(font), scale);
    if (settings.outline || settings.shadow)
        drawTextEffects(banner, textCoverage(banner, font, layout, textX, top), settings, scale);
    const std::u32string_view display = layout.display;
    for (const TextSegment& segment : layout.segments)
        fontDrawText(font, banner, clampedPosition(textX + segment.x), top, display.substr(segment.first, segment.length),
                     settings.textColour);
    return banner;
}

bool barMiddleColour(BannerEngine& engine, const BannerPictures& pictures, uint32_t& colour) {
    BannerSettings bare;
    bare.text.clear();
    bare.position = SmallestPosition;
    const RasterImage bar = composeBanner(engine, bare, pictures);
    return meanColour(bar, BarCapWidth, bar.width - BarCapWidth, colour);
}

}  // namespace sigbar
