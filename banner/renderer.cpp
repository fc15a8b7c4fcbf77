#include "renderer.h"

#include "icon_layout.h"
#include "keyed_blit.h"
#include "platform/canvas.h"
#include "platform/utf8.h"
#include "platform/window.h"
#include "settings.h"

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

void renderBanner() {
    iconPlacements.clear();
    std::u32string text = decodeUtf8(controlText(TextFieldControl));

    openCanvasOnWindow(EditorWindowNumber);
    selectFont(bannerFont);
    text = layoutIconTags(text, measureTextWidth);
    closeCanvas();

    BannerSettings& settings = bannerSettings;
    settings.width = bannerWidthForPosition(sliderPosition(WidthSliderControl));
    const int width = settings.width, height = settings.height;
    createBlankImage(BannerSlot, width, height);

    RasterImage* surface = openCanvasOnImage(BannerSlot);
    fillRectangle(0, 0, width, height, BannerGroundColour);
    blitImage(imageHandle(LeftCapSlot), 0, 0);
    stretchImage(imageHandle(MiddlePieceSlot), 5, 0, width - 10, imageHeight(MiddlePieceSlot));
    blitImage(imageHandle(RightCapSlot), width - 5, 0);
    for (const IconPlacement& icon : iconPlacements)
        drawKeyedImage(surface, imageHandle(icon.slot), int(int64_t(icon.x) + settings.offsetX + 5), icon.y,
                       imageWidth(icon.slot), imageHeight(icon.slot), IconKeyColour);
    setTransparentText();
    selectFont(bannerFont);
    const int heightOfX = measureTextHeight(U"X");
    drawTextAt(int(int64_t(settings.offsetX) + 5), bannerTextTop(settings.offsetY, height, heightOfX), text,
               BannerTextColour);
    closeCanvas();

    showImageInPicture(PreviewPictureControl, imageHandle(BannerSlot));
    moveControl(PreviewPictureControl, (windowInnerWidth - width) / 2, KeepCurrent, KeepCurrent, KeepCurrent);
}
