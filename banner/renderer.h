// Composes the banner into image slot 0 and shows it in the preview.
#pragma once
#include <cstdint>

constexpr int EditorWindowNumber = 0;
constexpr int WidthSliderControl = 1;
constexpr int TextFieldControl = 2;
constexpr int PreviewPictureControl = 3;
constexpr int BannerSlot = 0;
constexpr int LeftCapSlot = 1;
constexpr int RightCapSlot = 2;
constexpr int MiddlePieceSlot = 3;

constexpr int windowInnerWidth = 600;
constexpr int windowInnerHeight = 110;

constexpr uint32_t BannerTextColour = 0x996E16;
constexpr uint32_t BannerGroundColour = 0;
constexpr uint32_t IconKeyColour = 0;

// Slider position x 2.5, a tie going to the even neighbour.
int bannerWidthForPosition(int position);
// Top edge of the text for an "X" of the given height.
int bannerTextTop(int offsetY, int bannerHeight, int heightOfX);

void renderBanner();
