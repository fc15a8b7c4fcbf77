/*
 * Fills, copies and rescales rectangles on a raster image, clipped to its bounds. Pixels normally
 * travel as rows of colours, read from the source image and written to the target, so the two may
 * differ in pixel format. Rescaling first works out, per axis, which source cells each visible
 * target cell overlaps and by how much, then accumulates weighted sums row by row. No state
 * survives between calls.
 */
#include "canvas.h"

#include <algorithm>
#include <vector>

namespace {
// Area-averaging weights: target cell t covers the source cells [t*src, (t+1)*src) in units where
// each source cell is dst units wide, so every target cell weighs src units in all.
struct AreaSpans {
    // Source cell where each target cell's run begins; cell c owns weights offset[c] up to
    // offset[c + 1], for consecutive source cells.
    std::vector<int> first;
    std::vector<uint32_t> offset;  // into weights; one more entry than cells
    std::vector<uint32_t> weights;
};

// Appends one target cell's overlaps. With src 3 and dst 2, cell 0 covers [0, 3) and gets weights
// 2, 1; cell 1 covers [3, 6), starts in source cell 1 and gets 1, 2. Spans must be added in order,
// since offset records the running end.
void addAreaSpan(AreaSpans& spans, int64_t t, int64_t src, int64_t dst) {
    int64_t lo = t * src;
    int64_t hi = lo + src;
    int64_t i = lo / dst;
    spans.first.push_back(int(i));
    for (; i * dst < hi && i < src; ++i)
        spans.weights.push_back(uint32_t(std::min(hi, (i + 1) * dst) - std::max(lo, i * dst)));
    spans.offset.push_back(uint32_t(spans.weights.size()));
}

AreaSpans areaSpansFor(int64_t firstCell, int64_t endCell, int64_t origin, int64_t src, int64_t dst) {
    AreaSpans spans;
    const size_t cells = size_t(endCell - firstCell);
    spans.first.reserve(cells);
    spans.offset.reserve(cells + 1);
    // Each target boundary splits at most one source cell in two, so this bound avoids regrowth.
    spans.weights.reserve(cells + size_t(src) + 1);
    spans.offset.push_back(0);
    // Subtracting the origin keeps clipped cells counted: drawn at -2, target column 0 is cell 2
    // of the stretched image.
    for (int64_t t = firstCell; t < endCell; ++t) addAreaSpan(spans, t - origin, src, dst);
    return spans;
}
}  // namespace

void fillRectangle(RasterImage& target, int x, int y, int width, int height, uint32_t colour) {
    int x0, x1, y0, y1;
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;
    if (isDisplayFormat(target)) {
        // Converted once, then stored directly without a colour row.
        const uint32_t pixel = displayPixelFromColour(colour);
        for (int py = y0; py < y1; ++py)
            std::fill_n(reinterpret_cast<uint32_t*>(imageRow(target, py)) + x0, x1 - x0, pixel);
        return;
    }
    std::vector<uint32_t> row(size_t(x1 - x0), colour);
    for (int py = y0; py < y1; ++py) writeRowColours(target, x0, py, x1 - x0, row.data());
}

void blitImage(RasterImage& target, ImageHandle image, int x, int y) {
    if (!image) return;
    int x0, x1, y0, y1;
    if (!clipSpan(x, image->width, target.width, x0, x1) || !clipSpan(y, image->height, target.height, y0, y1))
        return;
    std::vector<uint32_t> row(size_t(x1 - x0));
    for (int py = y0; py < y1; ++py) {
        // An image placed at x = -3 starts with its column 3 at target column 0.
        readRowColours(*image, x0 - x, py - y, x1 - x0, row.data());
        writeRowColours(target, x0, py, x1 - x0, row.data());
    }
}

void stretchImage(RasterImage& target, ImageHandle image, int x, int y, int width, int height) {
    if (!image) return;
    // A zero in either dimension selects the image's own size for both, and is tested before
    // negative sizes are rejected.
    if (width == 0 || height == 0 || (width == image->width && height == image->height)) {
        blitImage(target, image, x, y);
        return;
    }
    if (width < 0 || height < 0) return;
    int x0, x1, y0, y1;
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;

    const int64_t srcW = image->width, srcH = image->height;
    const AreaSpans columns = areaSpansFor(x0, x1, x, srcW, width);
    const AreaSpans rows = areaSpansFor(y0, y1, y, srcH, height);
    const int count = x1 - x0;
    const int srcFirst = columns.first.front();
    // Only source columns under the visible part are read; the last column's start plus its weight
    // count gives the end.
    const int srcEnd = std::min<int>(image->width, columns.first.back() + int(columns.offset.back() -
                                                                                  columns.offset[count - 1]));
    // Every target pixel weighs srcW x srcH units of area in all.
    const uint64_t total = uint64_t(srcW) * uint64_t(srcH);
    std::vector<uint32_t> source(size_t(srcEnd - srcFirst));
    std::vector<uint64_t> sums(size_t(count) * 3);
    std::vector<uint32_t> out(static_cast<size_t>(count));
    for (int py = y0; py < y1; ++py) {
        const int r = py - y0;
        const uint32_t rowWeights = rows.offset[r + 1] - rows.offset[r];
        for (uint32_t k = rows.offset[r]; k < rows.offset[r + 1]; ++k) {
            const int sourceRow = rows.first[r] + int(k - rows.offset[r]);
            readRowColours(*image, srcFirst, sourceRow, srcEnd - srcFirst, source.data());
            const uint64_t rowWeight = rows.weights[k];
            for (int c = 0; c < count; ++c) {
                const uint32_t* colour = &source[size_t(columns.first[c] - srcFirst)];
                // A target pixel inside one source pixel is that pixel: no arithmetic, no rounding.
                if (rowWeights == 1 && columns.offset[c + 1] - columns.offset[c] == 1) {
                    // Skipping the sums is harmless, as they restart with each target row.
                    out[size_t(c)] = *colour;
                    continue;
                }
                uint64_t red = 0, green = 0, blue = 0;
                for (uint32_t w = columns.offset[c]; w < columns.offset[c + 1]; ++w, ++colour) {
                    red += uint64_t(columns.weights[w]) * colourRed(*colour);
                    green += uint64_t(columns.weights[w]) * colourGreen(*colour);
                    blue += uint64_t(columns.weights[w]) * colourBlue(*colour);
                }
                uint64_t* sum = &sums[size_t(c) * 3];
                // The sums are reused between target rows, so the first contributing source row
                // clears them.
                if (k == rows.offset[r]) sum[0] = sum[1] = sum[2] = 0;
                sum[0] += red * rowWeight;
                sum[1] += green * rowWeight;
                sum[2] += blue * rowWeight;
                // The last source row completes the sums; adding half the total rounds to nearest.
                // Averaging 10 and 21 with equal weights gives (31 + 1) / 2 = 16.
                if (k + 1 == rows.offset[r + 1])
                    out[size_t(c)] = makeColour(uint32_t((sum[0] + total / 2) / total),
                                                uint32_t((sum[1] + total / 2) / total),
                                                uint32_t((sum[2] + total / 2) / total));
            }
        }
        writeRowColours(target, x0, py, count, out.data());
    }
}
