// Glyphs: outlines and colour bitmaps loaded, rasterised and kept per font.
#include "font_internals.h"

namespace sigbar {

FT_Int32 loadFlags(const Font& font) {
    return FT_LOAD_NO_BITMAP | (font.smooth ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
}

// Loads the glyph's outline at the font's size with the synthesized weight and slant applied.
bool loadOutline(const Font& font, FT_UInt index) {
    if (font.face->size != font.size && FT_Activate_Size(font.size) != 0) return false;
    if (FT_Load_Glyph(font.face, index, loadFlags(font)) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (font.emboldened) {
        FT_Outline_EmboldenXY(&slot->outline, font.emboldenStrength, 0);
        // Emboldening grows both sides; keep the left edge and widen to the right.
        FT_Outline_Translate(&slot->outline, font.emboldenStrength / 2, 0);
    }
    if (font.oblique) {
        FT_Matrix shear{0x10000, ObliqueShear, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &shear);
    }
    return true;
}

namespace {
int32_t hintedAdvance(const Font& font) {
    FT_Pos advance = (font.face->glyph->advance.x + 32) >> 6;
    advance += font.emboldenStrength >> 6;
    return int32_t(std::clamp<FT_Pos>(advance, 0, INT32_MAX / 2));
}

const uint8_t* bitmapRow(const FT_Bitmap& bitmap, unsigned row) {
    int64_t pitch = bitmap.pitch;
    int64_t stored = pitch >= 0 ? row : int64_t(bitmap.rows) - 1 - row;
    return bitmap.buffer + stored * (pitch >= 0 ? pitch : -pitch);
}

void coverageFromBitmap(const FT_Bitmap& bitmap, unsigned row, unsigned width, uint8_t* out) {
    const uint8_t* source = bitmapRow(bitmap, row);
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        for (unsigned x = 0; x < width; ++x) out[x] = (source[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
        std::copy(source, source + width, out);
    }
}
}  // namespace

// Loads the glyph as FreeType gives it in colour; false when it has no colour bitmap to give.
bool loadColourBitmap(const Font& font, FT_UInt index) {
    if (font.face->size != font.size && FT_Activate_Size(font.size) != 0) return false;
    if (FT_Load_Glyph(font.face, index, FT_LOAD_COLOR) != 0) return false;
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // Layered outlines render to a colour bitmap; large ones are drawn as plain outlines instead.
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        if ((box.xMax - box.xMin) / 64 > LargestCachedGlyphSide || (box.yMax - box.yMin) / 64 > LargestCachedGlyphSide)
            return false;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
    }
    return slot->format == FT_GLYPH_FORMAT_BITMAP && slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
}

// Fills width x rows premultiplied pixels (blue, green, red, alpha) of the loaded colour bitmap scaled
// to the text, for the text pixels from (x0, y0): pen-relative columns, rows down from the baseline.
// Each is the area average of the bitmap pixels under it; aliased text keeps the pixels at least
// half covered, at full strength.
void scaleColourBitmap(FT_GlyphSlot slot, double scale, bool smooth, int64_t x0, int64_t y0, int width, int rows,
                       uint8_t* out) {
    const FT_Bitmap& bitmap = slot->bitmap;
    const double step = 1 / scale;
    const int sourceWidth = int(bitmap.width), sourceRows = int(bitmap.rows);
    for (int row = 0; row < rows; ++row) {
        const double top = double(y0 + row) * step + slot->bitmap_top, bottom = top + step;
        const int firstRow = std::max(0, int(std::floor(top))), endRow = std::min(sourceRows, int(std::ceil(bottom)));
        for (int column = 0; column < width; ++column) {
            const double left = double(x0 + column) * step - slot->bitmap_left, right = left + step;
            const int firstColumn = std::max(0, int(std::floor(left)));
            const int endColumn = std::min(sourceWidth, int(std::ceil(right)));
            double sum[4] = {0, 0, 0, 0};
            for (int sy = firstRow; sy < endRow; ++sy) {
                const double rowShare = std::min(bottom, sy + 1.0) - std::max(top, double(sy));
                const uint8_t* line = bitmapRow(bitmap, unsigned(sy));
                for (int sx = firstColumn; sx < endColumn; ++sx) {
                    const double share = rowShare * (std::min(right, sx + 1.0) - std::max(left, double(sx)));
                    for (int k = 0; k < 4; ++k) sum[k] += share * line[4 * sx + k];
                }
            }
            uint8_t* pixel = out + 4 * (size_t(row) * size_t(width) + size_t(column));
            const double area = step * step;
            const long alpha = std::clamp(std::lround(sum[3] / area), 0L, 255L);
            for (int k = 0; k < 3; ++k) pixel[k] = uint8_t(std::clamp(std::lround(sum[k] / area), 0L, alpha));
            pixel[3] = uint8_t(alpha);
            if (!smooth) {
                for (int k = 0; k < 3; ++k) pixel[k] = alpha >= 128 ? uint8_t(pixel[k] * 255 / alpha) : 0;
                pixel[3] = alpha >= 128 ? 255 : 0;
            }
        }
    }
}

namespace {
// The loaded colour bitmap's box once scaled to the text: whole pixels around the scaled edges.
void scaledColourBox(FT_GlyphSlot slot, double scale, Glyph& glyph) {
    const double left = slot->bitmap_left * scale, right = (slot->bitmap_left + double(slot->bitmap.width)) * scale;
    const double top = slot->bitmap_top * scale, bottom = (slot->bitmap_top - double(slot->bitmap.rows)) * scale;
    glyph.left = int32_t(std::floor(left));
    glyph.top = int32_t(std::ceil(top));
    glyph.width = int32_t(std::ceil(right)) - glyph.left;
    glyph.rows = glyph.top - int32_t(std::floor(bottom));
}

// Colour glyphs are kept scaled; strikes too large for that are scaled again, clipped, at each draw.
bool loadColourGlyph(const Font& font, Glyph& glyph) {
    if (!loadColourBitmap(font, glyph.index)) return false;
    FT_GlyphSlot slot = font.face->glyph;
    glyph.advance = int32_t(std::clamp<double>(std::round(double(slot->advance.x) * font.strikeScale / 64), 0, INT32_MAX / 2));
    scaledColourBox(slot, font.strikeScale, glyph);
    if (glyph.width <= 0 || glyph.rows <= 0) return true;
    const size_t bytes = size_t(glyph.width) * size_t(glyph.rows) * 4;
    if (glyph.width > LargestCachedGlyphSide || glyph.rows > LargestCachedGlyphSide || font.pool.size() + bytes > font.poolLimit) {
        if (FT_IS_SCALABLE(font.face)) return false;
        glyph.kind = GlyphKind::Strike;
        return true;
    }
    glyph.kind = GlyphKind::Colour;
    glyph.offset = font.pool.size();
    font.pool.resize(font.pool.size() + bytes);
    scaleColourBitmap(slot, font.strikeScale, font.smooth, glyph.left, -int64_t(glyph.top), glyph.width, glyph.rows,
                      font.pool.data() + glyph.offset);
    return true;
}

Glyph loadGlyphAtIndex(const Font& font, FT_UInt index) {
    Glyph glyph;
    glyph.kind = GlyphKind::Empty;
    glyph.index = index;
    if (font.colour && loadColourGlyph(font, glyph)) return glyph;
    if (!loadOutline(font, glyph.index)) {
        glyph.index = 0;
        if (!loadOutline(font, 0)) return glyph;
    }
    glyph.advance = hintedAdvance(font);
    FT_GlyphSlot slot = font.face->glyph;
    if (slot->outline.n_points == 0) return glyph;

    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    const int64_t width = (box.xMax + 63) / 64 - (box.xMin >> 6);
    const int64_t rows = (box.yMax + 63) / 64 - (box.yMin >> 6);
    if (width > LargestCachedGlyphSide || rows > LargestCachedGlyphSide ||
        font.pool.size() + size_t(LargestCachedGlyphSide * LargestCachedGlyphSide) > font.poolLimit) {
        // Kept as a box with a margin for the rasterizer's rounding; drawn from the outline, clipped.
        glyph.kind = GlyphKind::Outline;
        glyph.left = int32_t((box.xMin >> 6) - 1);
        glyph.top = int32_t((box.yMax + 63) / 64 + 1);
        glyph.width = int32_t(width + 2);
        glyph.rows = int32_t(rows + 2);
        return glyph;
    }
    if (FT_Render_Glyph(slot, font.smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0) return glyph;
    glyph.kind = GlyphKind::Cached;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int32_t(bitmap.width);
    glyph.rows = int32_t(bitmap.rows);
    glyph.offset = font.pool.size();
    font.pool.resize(font.pool.size() + size_t(bitmap.width) * bitmap.rows);
    for (unsigned row = 0; row < bitmap.rows; ++row)
        coverageFromBitmap(bitmap, row, bitmap.width, font.pool.data() + glyph.offset + size_t(row) * bitmap.width);
    return glyph;
}

Glyph loadGlyph(const Font& font, char32_t codePoint) {
    const FT_UInt index = FT_Get_Char_Index(font.face, FT_ULong(codePoint));
    Glyph glyph = loadGlyphAtIndex(font, index);
    glyph.plain = index != 0 && !needsLayout(codePoint);
    return glyph;
}
}  // namespace

const Glyph& glyphFor(const Font& font, char32_t codePoint) {
    if (codePoint < 256) {
        Glyph& glyph = font.lowGlyphs[codePoint];
        if (glyph.kind == GlyphKind::Unloaded) {
            glyph = loadGlyph(font, codePoint);
            font.lowAdvance[codePoint] = glyph.plain ? glyph.advance : NotPlain;
        }
        return glyph;
    }
    auto found = font.highGlyphs.find(codePoint);
    if (found != font.highGlyphs.end()) return found->second;
    if (font.highGlyphs.size() >= HighGlyphLimit) font.highGlyphs.clear();
    return font.highGlyphs.emplace(codePoint, loadGlyph(font, codePoint)).first->second;
}

const Glyph& glyphAtIndex(const Font& font, FT_UInt index) {
    auto found = font.indexedGlyphs.find(index);
    if (found != font.indexedGlyphs.end()) return found->second;
    if (font.indexedGlyphs.size() >= HighGlyphLimit) font.indexedGlyphs.clear();
    return font.indexedGlyphs.emplace(index, loadGlyphAtIndex(font, index)).first->second;
}

namespace {
// The code point's advance when the plain path may draw it, else NotPlain.
inline int32_t plainAdvance(const Font& font, char32_t codePoint) {
    if (codePoint < 256) {
        int32_t advance = font.lowAdvance[codePoint];
        if (advance != AdvanceUnknown) return advance;
    }
    const Glyph& glyph = glyphFor(font, codePoint);
    return glyph.plain ? glyph.advance : NotPlain;
}
}  // namespace

// The run's width when every code point of it may take the plain path: the sum of the advances.
bool plainRunWidth(const Font& font, std::u32string_view text, int64_t& width) {
    // Two sums, so the table look-ups of neighbouring characters overlap.
    int64_t even = 0, odd = 0;
    size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        const int32_t first = plainAdvance(font, text[i]), second = plainAdvance(font, text[i + 1]);
        if ((first | second) < 0) return false;
        even += first;
        odd += second;
    }
    if (i < text.size()) {
        const int32_t last = plainAdvance(font, text[i]);
        if (last < 0) return false;
        even += last;
    }
    width = even + odd;
    return true;
}

}  // namespace sigbar
