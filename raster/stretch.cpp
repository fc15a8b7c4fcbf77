#include "stretch.h"

#include <algorithm>

#include "canvas.h"

namespace sigbar {

namespace {
// Walks the target cells in order; the first source cell of each follows from the last one's
// without a division per cell.
AreaSpans areaSpansFor(int64_t firstCell, int64_t endCell, int64_t origin, int64_t src, int64_t dst) {
    // Shrinking 3 cells to 2 makes each source cell 2 units wide and each target cell 3. Target
    // cell 0 takes weights 2 and 1 from sources 0 and 1, and target cell 1 takes 1 and 2 from
    // sources 1 and 2. That gives first {0, 1}, offset {0, 2, 4} and weights {2, 1, 1, 2}.
    AreaSpans spans;
    const size_t cells = size_t(endCell - firstCell);
    spans.first.reserve(cells);
    spans.offset.reserve(cells + 1);
    // Each target cell has one weight, plus one more for each source edge inside it, so this room
    // is enough without growing.
    spans.weights.reserve(cells + size_t(src) + 1);
    spans.offset.push_back(0);
    // Positions count from the start of the whole stretched picture, so a clipped rectangle keeps
    // the weights it would have unclipped.
    int64_t lo = (firstCell - origin) * src;
    int64_t i = lo / dst;
    for (int64_t t = firstCell; t < endCell; ++t, lo += src) {
        while ((i + 1) * dst <= lo) ++i;
        const int64_t hi = lo + src;
        spans.first.push_back(int(i));
        for (int64_t k = i; k * dst < hi && k < src; ++k)
            spans.weights.push_back(uint32_t(std::min(hi, (k + 1) * dst) - std::max(lo, k * dst)));
        spans.offset.push_back(uint32_t(spans.weights.size()));
    }
    return spans;
}

std::vector<ColumnRun> columnRunsOf(const AreaSpans& columns, int count) {
    std::vector<ColumnRun> runs;
    for (int c = 0; c < count; ++c) {
        const bool single = columns.offset[c + 1] - columns.offset[c] == 1;
        // Neighbours merge only when both lie inside the same source pixel. Enlarging 2 columns to
        // 6 gives two copying runs of 3; a column that needs averaging stays a run of its own.
        if (single && !runs.empty() && runs.back().copies && columns.first[runs.back().first] == columns.first[c])
            ++runs.back().count;
        else
            runs.push_back({c, 1, single});
    }
    return runs;
}

// Adds target column c's share of one source row, from its first source pixel on, to red, green
// and blue sums in units of area.
void addColumn(const AreaSpans& columns, int c, const uint32_t* colour, uint64_t rowWeight, uint64_t* sum) {
    uint64_t red = 0, green = 0, blue = 0;
    for (uint32_t w = columns.offset[c]; w < columns.offset[c + 1]; ++w, ++colour) {
        red += uint64_t(columns.weights[w]) * colourRed(*colour);
        green += uint64_t(columns.weights[w]) * colourGreen(*colour);
        blue += uint64_t(columns.weights[w]) * colourBlue(*colour);
    }
    // The row weight is the same for all pixels of this source row, so multiplying the finished
    // sums once equals weighting each pixel.
    sum[0] += red * rowWeight;
    sum[1] += green * rowWeight;
    sum[2] += blue * rowWeight;
}

const StretchPlan& stretchPlanFor(StretchPlan& plan, const StretchKey& key) {
    // The made flag is needed because a fresh plan holds empty tables under a zeroed key. The
    // result refers to the caller's plan and changes with its next rebuild.
    if (plan.made && plan.key == key) return plan;
    plan.key = key;
    plan.columns = areaSpansFor(key.x0, key.x1, key.x, key.sourceWidth, key.width);
    plan.rows = areaSpansFor(key.y0, key.y1, key.y, key.sourceHeight, key.height);
    plan.runs = columnRunsOf(plan.columns, key.x1 - key.x0);
    plan.made = true;
    return plan;
}
}  // namespace

void stretchImage(RasterImage& target, ImageHandle image, int x, int y, int width, int height, StretchPlan& plan) {
    if (!image) return;
    if (width == 0 || height == 0 || (width == image->width && height == image->height)) {
        blitImage(target, image, x, y);
        return;
    }
    if (width < 0 || height < 0) return;
    int x0, x1, y0, y1;
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;

    const int64_t srcW = image->width, srcH = image->height;
    // The clipped edges are part of the key, because the tables hold entries for visible cells
    // only.
    const StretchPlan& sizes = stretchPlanFor(plan, {x0, x1, x, int(srcW), width, y0, y1, y, int(srcH), height});
    const AreaSpans& columns = sizes.columns;
    const AreaSpans& rows = sizes.rows;
    const int count = x1 - x0;
    // Only the source columns that visible target columns touch are read. The end is the last
    // column's first source pixel plus its number of weights, and later indexes subtract srcFirst.
    const int srcFirst = columns.first.front();
    const int srcEnd = std::min<int>(image->width, columns.first.back() + int(columns.offset.back() -
                                                                                  columns.offset[count - 1]));
    // Every target pixel weighs srcW x srcH units of area in all.
    const uint64_t total = uint64_t(srcW) * uint64_t(srcH);
    // Adding half the total rounds to nearest: with a total of 6, a sum of 1000 gives 1003 / 6 =
    // 167 rather than 166.
    auto average = [&](uint64_t red, uint64_t green, uint64_t blue) {
        return makeColour(uint32_t((red + total / 2) / total), uint32_t((green + total / 2) / total),
                          uint32_t((blue + total / 2) / total));
    };
    const bool display = isDisplayFormat(target);
    std::vector<uint32_t> source(size_t(srcEnd - srcFirst));
    std::vector<uint64_t> sums;
    std::vector<uint32_t> out(static_cast<size_t>(count));
    // Remembers which source row the buffer holds, since enlarging uses the same one for several
    // target rows. -1 matches no row.
    int sourceRowRead = -1;
    for (int py = y0; py < y1; ++py) {
        const int r = py - y0;
        if (rows.offset[r + 1] - rows.offset[r] == 1) {
            // One source row: columns inside one source pixel copy it, the others average across.
            const int sourceRow = rows.first[r];
            if (sourceRow != sourceRowRead) {
                readRowColours(*image, srcFirst, sourceRow, srcEnd - srcFirst, source.data());
                sourceRowRead = sourceRow;
            }
            // A single source row carries the full weight srcH, so the sums still divide by the
            // same total. A copied pixel would average to itself, so it skips the division.
            const uint64_t rowWeight = rows.weights[rows.offset[r]];
            uint32_t* pixels = display ? reinterpret_cast<uint32_t*>(imageRow(target, py)) + x0 : nullptr;
            for (const ColumnRun& run : sizes.runs) {
                uint32_t result = source[size_t(columns.first[run.first] - srcFirst)];
                if (!run.copies) {
                    uint64_t sum[3] = {0, 0, 0};
                    addColumn(columns, run.first, &source[size_t(columns.first[run.first] - srcFirst)], rowWeight, sum);
                    result = average(sum[0], sum[1], sum[2]);
                }
                if (display) std::fill_n(pixels + run.first, run.count, displayPixelFromColour(result));
                else std::fill_n(out.begin() + run.first, run.count, result);
            }
            if (!display) writeRowColours(target, x0, py, count, out.data());
            continue;
        }
        sums.assign(size_t(count) * 3, 0);
        for (uint32_t k = rows.offset[r]; k < rows.offset[r + 1]; ++k) {
            readRowColours(*image, srcFirst, rows.first[r] + int(k - rows.offset[r]), srcEnd - srcFirst, source.data());
            // The buffer has been overwritten, so the single-row path must read its row afresh.
            sourceRowRead = -1;
            const uint64_t rowWeight = rows.weights[k];
            for (int c = 0; c < count; ++c)
                addColumn(columns, c, &source[size_t(columns.first[c] - srcFirst)], rowWeight, &sums[size_t(c) * 3]);
        }
        for (int c = 0; c < count; ++c) {
            const uint64_t* sum = &sums[size_t(c) * 3];
            out[size_t(c)] = average(sum[0], sum[1], sum[2]);
        }
        writeRowColours(target, x0, py, count, out.data());
    }
}

}  // namespace sigbar
