#include "canvas.h"

#include <algorithm>
#include <vector>

#include "window.h"

namespace {
enum class CanvasTarget { None, Window, Image };

struct CanvasState {
    CanvasTarget target = CanvasTarget::None;
    RasterImage* image = nullptr;
    FontHandle font = nullptr;
    bool transparentText = false;
};
CanvasState canvas;

constexpr uint32_t OpaqueTextBackground = 0xFFFFFF;

// The part of [start, start + length) that lies in [0, limit), without overflowing.
bool clipSpan(int64_t start, int64_t length, int limit, int& first, int& end) {
    int64_t lo = std::max<int64_t>(start, 0);
    int64_t hi = std::min<int64_t>(start + length, limit);
    if (lo >= hi) return false;
    first = int(lo);
    end = int(hi);
    return true;
}

void writeColours(RasterImage& target, int x, int y, int count, const uint32_t* colours) {
    if (isDisplayFormat(target)) {
        uint32_t* row = reinterpret_cast<uint32_t*>(imageRow(target, y)) + x;
        for (int i = 0; i < count; ++i) row[i] = displayPixelFromColour(colours[i]);
    } else {
        writeRowColours(target, x, y, count, colours);
    }
}

// Column or row weights of an area-averaging resample: target cell t covers the source cells
// [t*src, (t+1)*src) in units where each source cell is dst units wide.
struct AreaSpan {
    int first;
    std::vector<uint32_t> weights;
};

AreaSpan areaSpanFor(int64_t t, int64_t src, int64_t dst) {
    AreaSpan span;
    int64_t lo = t * src;
    int64_t hi = lo + src;
    int64_t i = lo / dst;
    span.first = int(i);
    for (; i * dst < hi && i < src; ++i) {
        int64_t overlap = std::min(hi, (i + 1) * dst) - std::max(lo, i * dst);
        span.weights.push_back(uint32_t(overlap));
    }
    return span;
}
}  // namespace

bool openCanvasOnWindow(int window) {
    closeCanvas();
    if (!windowExists(window)) return false;
    canvas.target = CanvasTarget::Window;
    canvas.font = defaultFont();
    return true;
}

RasterImage* openCanvasOnImage(int slot) {
    closeCanvas();
    RasterImage* image = imageForDrawing(slot);
    if (!image) return nullptr;
    canvas.target = CanvasTarget::Image;
    canvas.image = image;
    canvas.font = defaultFont();
    return image;
}

void closeCanvas() { canvas = CanvasState{}; }

void selectFont(FontHandle font) {
    if (canvas.target != CanvasTarget::None && font) canvas.font = font;
}

int measureTextWidth(std::u32string_view text) {
    if (canvas.target == CanvasTarget::None || text.empty() || !canvas.font) return 0;
    return fontTextWidth(canvas.font, text);
}

int measureTextHeight(std::u32string_view text) {
    if (canvas.target == CanvasTarget::None || text.empty() || !canvas.font) return 0;
    return fontCellHeight(canvas.font);
}

void fillRectangle(int x, int y, int width, int height, uint32_t colour) {
    if (canvas.target != CanvasTarget::Image) return;
    RasterImage& target = *canvas.image;
    int x0, x1, y0, y1;
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;
    std::vector<uint32_t> row(size_t(x1 - x0), colour);
    for (int py = y0; py < y1; ++py) writeColours(target, x0, py, x1 - x0, row.data());
}

void blitImage(ImageHandle image, int x, int y) {
    if (canvas.target != CanvasTarget::Image || !image) return;
    RasterImage& target = *canvas.image;
    int x0, x1, y0, y1;
    if (!clipSpan(x, image->width, target.width, x0, x1) || !clipSpan(y, image->height, target.height, y0, y1))
        return;
    std::vector<uint32_t> row(size_t(x1 - x0));
    for (int py = y0; py < y1; ++py) {
        readRowColours(*image, x0 - x, py - y, x1 - x0, row.data());
        writeColours(target, x0, py, x1 - x0, row.data());
    }
}

void stretchImage(ImageHandle image, int x, int y, int width, int height) {
    if (canvas.target != CanvasTarget::Image || !image) return;
    if (width == 0 || height == 0 || (width == image->width && height == image->height)) {
        blitImage(image, x, y);
        return;
    }
    if (width < 0 || height < 0) return;
    RasterImage& target = *canvas.image;
    int x0, x1, y0, y1;
    if (!clipSpan(x, width, target.width, x0, x1) || !clipSpan(y, height, target.height, y0, y1)) return;

    const int64_t srcW = image->width, srcH = image->height;
    std::vector<AreaSpan> columns;
    columns.reserve(size_t(x1 - x0));
    int srcFirst = image->width, srcEnd = 0;
    for (int px = x0; px < x1; ++px) {
        columns.push_back(areaSpanFor(px - int64_t(x), srcW, width));
        srcFirst = std::min(srcFirst, columns.back().first);
        srcEnd = std::max(srcEnd, columns.back().first + int(columns.back().weights.size()));
    }
    // Every target pixel weighs srcW x srcH units of area in all.
    const uint64_t total = uint64_t(srcW) * uint64_t(srcH);
    std::vector<uint32_t> source(size_t(srcEnd - srcFirst));
    std::vector<uint64_t> sums(size_t(x1 - x0) * 3);
    std::vector<uint32_t> out(size_t(x1 - x0));
    for (int py = y0; py < y1; ++py) {
        AreaSpan rows = areaSpanFor(py - int64_t(y), srcH, height);
        std::fill(sums.begin(), sums.end(), 0);
        for (size_t r = 0; r < rows.weights.size(); ++r) {
            readRowColours(*image, srcFirst, rows.first + int(r), srcEnd - srcFirst, source.data());
            const uint64_t rowWeight = rows.weights[r];
            for (size_t c = 0; c < columns.size(); ++c) {
                const AreaSpan& col = columns[c];
                uint64_t red = 0, green = 0, blue = 0;
                for (size_t k = 0; k < col.weights.size(); ++k) {
                    uint32_t colour = source[size_t(col.first - srcFirst) + k];
                    red += uint64_t(col.weights[k]) * colourRed(colour);
                    green += uint64_t(col.weights[k]) * colourGreen(colour);
                    blue += uint64_t(col.weights[k]) * colourBlue(colour);
                }
                sums[c * 3] += red * rowWeight;
                sums[c * 3 + 1] += green * rowWeight;
                sums[c * 3 + 2] += blue * rowWeight;
            }
        }
        for (size_t c = 0; c < columns.size(); ++c)
            out[c] = makeColour(uint32_t((sums[c * 3] + total / 2) / total),
                                uint32_t((sums[c * 3 + 1] + total / 2) / total),
                                uint32_t((sums[c * 3 + 2] + total / 2) / total));
        writeColours(target, x0, py, x1 - x0, out.data());
    }
}

void setTransparentText() { canvas.transparentText = true; }

void drawTextAt(int x, int y, std::u32string_view text, uint32_t colour) {
    if (canvas.target != CanvasTarget::Image || text.empty() || !canvas.font) return;
    if (!canvas.transparentText)
        fillRectangle(x, y, fontTextWidth(canvas.font, text), fontCellHeight(canvas.font), OpaqueTextBackground);
    fontDrawText(canvas.font, *canvas.image, x, y, text, colour);
}
