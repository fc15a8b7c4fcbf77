// Area-averaged resampling of one image into a rectangle of another.
#pragma once
#include <cstdint>
#include <vector>

#include "image.h"

namespace sigbar {

// Area-averaging weights: target cell t covers the source cells [t*src, (t+1)*src) in units where
// each source cell is dst units wide, so every target cell weighs src units in all.
struct AreaSpans {
    std::vector<int> first;
    std::vector<uint32_t> offset;  // into weights; one more entry than cells
    std::vector<uint32_t> weights;
};

// Consecutive target columns that each lie inside the same source pixel, or one column that
// spans several source pixels.
struct ColumnRun {
    int first;
    int count;
    bool copies;
};

struct StretchKey {
    int x0, x1, x, sourceWidth, width;
    int y0, y1, y, sourceHeight, height;
    bool operator==(const StretchKey&) const = default;
};

// What a stretch of one size to another at one place needs, whatever the pixels. The caller owns
// one and passes it to every stretch: it is worked out anew only when the sizes change, and the
// banner asks for the same ones render after render.
struct StretchPlan {
    bool made = false;
    StretchKey key{};
    AreaSpans columns;
    AreaSpans rows;
    std::vector<ColumnRun> runs;
};

// An exact copy at the image's own size; own size when width or height is 0; nothing for a
// negative size.
void stretchImage(RasterImage& target, ImageHandle image, int x, int y, int width, int height, StretchPlan& plan);

}  // namespace sigbar
