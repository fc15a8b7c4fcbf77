// Drawing glyphs and runs into any image layout.
#include "font_internals.h"
#include "raster/blend.h"

namespace sigbar {

namespace {
// Where the text is drawn and in what colour.
struct TextTarget {
    RasterImage& image;
    bool display;
    uint32_t colour;
    uint32_t pixel;  // the colour as a display pixel
    std::vector<uint32_t>& scratch;
};

// Layouts other than the display's go through colour rows; only the inked run is read and written back.
template <typename Inked, typename Blend>
void paintThroughColours(TextTarget& target, int x, int y, int count, Inked inked, Blend blend) {
    int first = 0, end = count;
    while (first < end && !inked(first)) ++first;
    while (end > first && !inked(end - 1)) --end;
    if (first == end) return;
    target.scratch.resize(size_t(end - first));
    uint32_t* colours = target.scratch.data();
    readRowColours(target.image, x + first, y, end - first, colours);
    for (int i = first; i < end; ++i)
        if (inked(i)) colours[i - first] = blend(colours[i - first], i);
    writeRowColours(target.image, x + first, y, end - first, colours);
}

// Puts count coverage bytes onto row y of the target from column x (all inside the target).
void paintCoverage(TextTarget& target, int x, int y, int count, const uint8_t* coverage) {
    if (target.display) {
        uint32_t* row = reinterpret_cast<uint32_t*>(imageRow(target.image, y)) + x;
        for (int i = 0; i < count; ++i) {
            uint32_t c = coverage[i];
            if (c == 0) continue;
            if (c == 255) {
                row[i] = target.pixel;
            } else {
                uint32_t mixed = blendPixel(colourFromDisplayPixel(row[i]), target.colour, c);
                row[i] = displayPixelFromColour(mixed);
            }
        }
        return;
    }
    paintThroughColours(target, x, y, count, [&](int i) { return coverage[i] != 0; }, [&](uint32_t dst, int i) {
        const uint32_t c = coverage[i];
        return c == 255 ? target.colour : blendPixel(dst, target.colour, c);
    });
}

// A premultiplied colour pixel (blue, green, red, alpha) over a colour.
inline uint32_t colourOver(uint32_t dst, const uint8_t* pixel) {
    const uint32_t keep = 255 - pixel[3];
    return makeColour(pixel[2] + (colourRed(dst) * keep + 127) / 255, pixel[1] + (colourGreen(dst) * keep + 127) / 255,
                      pixel[0] + (colourBlue(dst) * keep + 127) / 255);
}

// Puts count premultiplied colour pixels onto row y of the target from column x (all inside the target).
void paintColour(TextTarget& target, int x, int y, int count, const uint8_t* pixels) {
    if (target.display) {
        uint32_t* row = reinterpret_cast<uint32_t*>(imageRow(target.image, y)) + x;
        for (int i = 0; i < count; ++i)
            if (pixels[4 * i + 3] != 0) row[i] = displayPixelFromColour(colourOver(colourFromDisplayPixel(row[i]), pixels + 4 * i));
        return;
    }
    paintThroughColours(target, x, y, count, [&](int i) { return pixels[4 * i + 3] != 0; },
                        [&](uint32_t dst, int i) { return colourOver(dst, pixels + 4 * i); });
}

// The part of the glyph's box inside the target: columns [x0, x1), rows [y0, y1); false when none.
inline bool visiblePart(const Glyph& glyph, const TextTarget& target, int64_t penX, int64_t baseline, int& x0, int& x1,
                        int& y0, int& y1) {
    return clipSpan(penX + glyph.left, glyph.width, target.image.width, x0, x1) &&
           clipSpan(baseline - glyph.top, glyph.rows, target.image.height, y0, y1);
}

// Rows of a band of a large glyph: as many as BandBytes holds, at least one.
int bandRowsFor(int width, size_t bytesPerPixel, int rows) {
    return int(std::clamp<size_t>(BandBytes / (size_t(width) * bytesPerPixel), 1, size_t(rows)));
}

// A glyph kept in the pool, clipped to the target: coverage bytes or colour pixels.
template <size_t BytesPerPixel, void (*Paint)(TextTarget&, int, int, int, const uint8_t*)>
void drawKeptGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    const int64_t gx = penX + glyph.left, gy = baseline - glyph.top;
    int x0, x1, y0, y1;
    if (!visiblePart(glyph, target, penX, baseline, x0, x1, y0, y1)) return;
    const uint8_t* bitmap = font.pool.data() + glyph.offset;
    for (int y = y0; y < y1; ++y)
        Paint(target, x0, y, x1 - x0, bitmap + BytesPerPixel * (size_t(y - gy) * size_t(glyph.width) + size_t(x0 - gx)));
}

void drawCachedGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    drawKeptGlyph<1, paintCoverage>(font, glyph, target, penX, baseline);
}

// Scales only the visible part of a colour strike glyph too large to keep, band by band.
void drawStrikeGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    int x0, x1, y0, y1;
    if (!visiblePart(glyph, target, penX, baseline, x0, x1, y0, y1) || !loadColourBitmap(font, glyph.index)) return;
    const int width = x1 - x0;
    const int bandRows = bandRowsFor(width, 4, y1 - y0);
    std::vector<uint8_t> buffer(size_t(width) * size_t(bandRows) * 4);
    for (int bandTop = y0; bandTop < y1; bandTop += bandRows) {
        const int rows = std::min(bandRows, y1 - bandTop);
        scaleColourBitmap(font.face->glyph, font.strikeScale, font.smooth, x0 - penX, bandTop - baseline, width, rows,
                          buffer.data());
        for (int row = 0; row < rows; ++row)
            paintColour(target, x0, bandTop + row, width, buffer.data() + size_t(row) * size_t(width) * 4);
    }
}

// Rasterizes only the visible part of a large glyph, band by band, straight from its outline.
// Always through the grey rasterizer, which clips exactly; aliased text keeps the half-covered pixels.
void drawOutlineGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    int x0, x1, y0, y1;
    if (!visiblePart(glyph, target, penX, baseline, x0, x1, y0, y1) || !loadOutline(font, glyph.index)) return;
    FT_Outline& outline = font.face->glyph->outline;
    const int width = x1 - x0;
    const int bandRows = bandRowsFor(width, 1, y1 - y0);
    std::vector<uint8_t> buffer(size_t(width) * size_t(bandRows));
    // The outline's origin sits at the pen; in the band's bitmap y grows upwards from its bottom row.
    FT_Pos shiftedX = 0, shiftedY = 0;
    for (int bandTop = y0; bandTop < y1; bandTop += bandRows) {
        const int rows = std::min(bandRows, y1 - bandTop);
        const FT_Pos wantX = FT_Pos(penX - x0) * 64, wantY = FT_Pos(bandTop + rows - baseline) * 64;
        FT_Outline_Translate(&outline, wantX - shiftedX, wantY - shiftedY);
        shiftedX = wantX;
        shiftedY = wantY;
        std::fill(buffer.begin(), buffer.end(), 0);
        FT_Bitmap band{};
        band.width = unsigned(width);
        band.rows = unsigned(rows);
        band.pitch = width;
        band.buffer = buffer.data();
        band.pixel_mode = FT_PIXEL_MODE_GRAY;
        band.num_grays = 256;
        if (FT_Outline_Get_Bitmap(freetype(*font.engine), &outline, &band) != 0) return;
        if (!font.smooth)
            for (uint8_t& coverage : buffer) coverage = coverage >= 128 ? 255 : 0;
        for (int row = 0; row < rows; ++row)
            paintCoverage(target, x0, bandTop + row, width, buffer.data() + size_t(row) * size_t(width));
    }
}

void drawGlyph(const Font& font, const Glyph& glyph, TextTarget& target, int64_t penX, int64_t baseline) {
    switch (glyph.kind) {
    case GlyphKind::Cached: drawCachedGlyph(font, glyph, target, penX, baseline); break;
    case GlyphKind::Colour: drawKeptGlyph<4, paintColour>(font, glyph, target, penX, baseline); break;
    case GlyphKind::Outline: drawOutlineGlyph(font, glyph, target, penX, baseline); break;
    case GlyphKind::Strike: drawStrikeGlyph(font, glyph, target, penX, baseline); break;
    case GlyphKind::Unloaded:
    case GlyphKind::Empty: break;
    }
}

void drawLaidOutRun(const Font& banner, const LaidOutRun& run, TextTarget& target, int x, int y) {
    const int64_t baseline = int64_t(y) + banner.ascent;
    for (const PlacedGlyph& placed : run.glyphs) {
        const Font& face = *placed.face;
        const Glyph& glyph = placed.byIndex ? glyphAtIndex(face, placed.id) : glyphFor(face, placed.id);
        drawGlyph(face, glyph, target, int64_t(x) + placed.x, baseline + placed.y);
    }
}
}  // namespace

void fontDrawText(FontHandle font, RasterImage& target, int x, int y, std::u32string_view text, uint32_t colour) {
    if (!font || text.empty() || target.width <= 0 || target.height <= 0 || target.pixels.empty()) return;
    TextTarget destination{target, isDisplayFormat(target), colour & 0xFFFFFF, displayPixelFromColour(colour & 0xFFFFFF),
                           font->engine->scratch};
    int64_t plainWidth = 0;
    if (!plainRunWidth(*font, text, plainWidth)) {
        LaidOutRun unkept;
        drawLaidOutRun(*font, laidOutRunFor(*font, text, unkept), destination, x, y);
        return;
    }
    const int64_t baseline = int64_t(y) + font->ascent;
    // Advances are never negative, so once the pen passes this no later glyph can reach the image.
    const int64_t stopX = int64_t(target.width) - font->leftmostInk;
    int64_t penX = x;
    for (char32_t c : text) {
        if (penX >= stopX) break;
        const Glyph& glyph = glyphFor(*font, c);
        if (glyph.kind == GlyphKind::Cached) drawCachedGlyph(*font, glyph, destination, penX, baseline);
        else if (glyph.kind != GlyphKind::Empty) drawGlyph(*font, glyph, destination, penX, baseline);
        penX += glyph.advance;
    }
}

}  // namespace sigbar
