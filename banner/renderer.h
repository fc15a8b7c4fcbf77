// The banner, composed from its inputs alone: the same inputs always give the same image.
#pragma once
#include <cstdint>

#include "engine.h"
#include "icon_cover.h"
#include "pictures.h"
#include "settings.h"

namespace sigbar {

constexpr uint32_t BannerGroundColour = 0;
constexpr uint32_t IconKeyColour = 0;
// Each cap is this wide; the middle piece is stretched between them.
constexpr int BarCapWidth = 5;
// The text and the icons start this far right of the bar's left edge (before offsetX).
constexpr int TextLeftMargin = 5;

// The banner width for a position (SmallestPosition to LargestPosition): x 2.5, a tie going to
// the even neighbour (10 gives 25, 200 gives 500).
int bannerWidthForPosition(int position);
// Top edge of the text for an "X" of the given height, on a bar of that scale.
int bannerTextTop(int offsetY, int bannerHeight, int heightOfX, int scale = 1);

// The settings' text with its tags on a bar as wide as their position gives and BannerHeight high,
// both times the settings' scale, in their font (the engine's default font when that cannot be
// made). An image without pixels when none can be made.
// Given report, also says which tags' icons cover what follows them (for a note beside the text).
RasterImage composeBanner(BannerEngine& engine, const BannerSettings& settings, const BannerPictures& pictures,
                          IconTagReport* report = nullptr);
// The mean colour of the middle piece as a bar without text shows it, between the caps; false
// when no bar can be made.
bool barMiddleColour(BannerEngine& engine, const BannerPictures& pictures, uint32_t& colour);
// That report alone, without drawing: the text laid out as composeBanner lays it out.
IconTagReport bannerIconTags(BannerEngine& engine, const BannerSettings& settings, const BannerPictures& pictures);

}  // namespace sigbar
