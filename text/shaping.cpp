// Laying out a run that needs more than the plain path (HarfBuzz), and measuring runs.
#include "font_internals.h"

namespace sigbar {

namespace {
// Positions are 26.6 pixels.

int64_t wholePixels(int64_t position) { return (position + 32) >> 6; }

int64_t toTextPixels(const Font& face, hb_position_t value) {
    return face.strikeScale == 1 ? value : int64_t(std::llround(double(value) * face.strikeScale));
}

struct LayoutPen {
    int64_t x = 0;
    int64_t lastAdvance = 0;  // of the last glyph that moved the pen
};

// Where a glyph stands and how far it moves the pen. A mark that must take no room moves the pen
// not at all; when its face gave it an advance all the same, it is centred over the glyph before.
void placeGlyph(PlacedGlyph glyph, int64_t offsetX, int64_t advance, bool takesNoRoom, LayoutPen& pen,
                std::vector<PlacedGlyph>& out) {
    const int64_t back = takesNoRoom && advance != 0 ? (pen.lastAdvance + advance) / 2 : 0;
    glyph.x = wholePixels(pen.x + offsetX - back);
    out.push_back(glyph);
    if (takesNoRoom) return;
    pen.x += advance;
    pen.lastAdvance = advance;
}

// Code point by code point at the face's own advances, as the plain path draws them.
void placeCodePoints(const Font& face, std::u32string_view text, const RunFaces& faces, const TextItem& item,
                     LayoutPen& pen, std::vector<PlacedGlyph>& out) {
    for (size_t i = item.start; i < item.end; ++i)
        placeGlyph({&face, uint32_t(text[i]), false, 0, 0}, 0, int64_t(glyphFor(face, text[i]).advance) * 64,
                   faces.detachedMarks[i], pen, out);
}

// HarfBuzz over FreeType, with the face's hinted advances; made once per font.
hb_font_t* shaperOf(const Font& font) {
    if (!font.shaper && FT_Activate_Size(font.size) == 0) {
        font.shaper = hb_ft_font_create_referenced(font.face);
        hb_ft_font_set_load_flags(font.shaper, FT_IS_SCALABLE(font.face) ? loadFlags(font) : FT_LOAD_COLOR);
    }
    return font.shaper;
}

// Shapes the item in its direction and script, with the whole text around it as context.
void shapeItem(const Font& face, std::u32string_view text, const RunFaces& faces, const TextItem& item, LayoutPen& pen,
               std::vector<PlacedGlyph>& out) {
    hb_font_t* shaper = shaperOf(face);
    if (!shaper || (face.face->size != face.size && FT_Activate_Size(face.size) != 0)) {
        placeCodePoints(face, text, faces, item, pen, out);
        return;
    }
    hb_buffer_t*& buffer = face.engine->shapingBuffer;
    if (!buffer) buffer = hb_buffer_create();
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), unsigned(item.start),
                        int(item.end - item.start));
    hb_buffer_set_direction(buffer, (item.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, item.script);
    // In scripts whose marks sit on their letters, every mark takes no room, whatever its face says;
    // each glyph then tells its own code point.
    const bool marksTakeNoRoom = marksSitOnLetters(item.script);
    hb_buffer_set_cluster_level(buffer, marksTakeNoRoom ? HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS
                                                        : HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
    hb_buffer_set_language(buffer, hb_language_get_default());
    // A mark that starts the item belongs to a letter before it, drawn in another item.
    const bool startsWithMark = item.start > 0 && extendsCluster(text[item.start]);
    hb_buffer_set_flags(buffer, hb_buffer_flags_t((item.start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                                  (item.end == text.size() ? HB_BUFFER_FLAG_EOT : 0) |
                                                  (startsWithMark ? HB_BUFFER_FLAG_DO_NOT_INSERT_DOTTED_CIRCLE : 0)));
    hb_shape(shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        const hb_glyph_position_t& position = positions[i];
        // Synthesized bold widens every glyph that advances, as on the plain path.
        const int64_t advance = toTextPixels(face, position.x_advance) + (position.x_advance != 0 ? face.emboldenStrength : 0);
        const size_t source = std::min<size_t>(infos[i].cluster, text.size() - 1);
        const bool takesNoRoom = faces.detachedMarks[source] || (marksTakeNoRoom && isNonSpacingMark(text[source]));
        placeGlyph({&face, infos[i].codepoint, true, int32_t(-wholePixels(toTextPixels(face, position.y_offset))), 0},
                   toTextPixels(face, position.x_offset), advance, takesNoRoom, pen, out);
    }
}

void layOutRun(const Font& banner, std::u32string_view run, LaidOutRun& laidOut) {
    laidOut.glyphs.clear();
    const std::u32string text = withControlsResolved(run.substr(0, LongestLaidOutRun));
    const RunFaces faces = facesForText(banner, text);
    LayoutPen pen;
    for (const TextItem& item : itemsInVisualOrder(text, faces.faces)) {
        const Font& face = faceNumbered(banner, item.face);
        if (item.shaped) shapeItem(face, text, faces, item, pen, laidOut.glyphs);
        else placeCodePoints(face, text, faces, item, pen, laidOut.glyphs);
    }
    laidOut.width = std::max<int64_t>(0, wholePixels(pen.x));
}
}  // namespace

// The run laid out, from the few kept since the last measure or draw when it is among them.
// Runs too long to keep are laid out into the caller's own.
const LaidOutRun& laidOutRunFor(const Font& banner, std::u32string_view run, LaidOutRun& unkept) {
    for (const LaidOutRun& kept : banner.laidOutRuns)
        if (kept.text == run) return kept;
    if (run.size() > LongestKeptRun) {
        layOutRun(banner, run, unkept);
        return unkept;
    }
    if (banner.laidOutRuns.empty()) banner.laidOutRuns.reserve(LaidOutRunsKept);
    LaidOutRun& slot = banner.laidOutRuns.size() < LaidOutRunsKept
                           ? banner.laidOutRuns.emplace_back()
                           : banner.laidOutRuns[banner.nextLaidOutRun++ % LaidOutRunsKept];
    slot.text.clear();
    layOutRun(banner, run, slot);
    slot.text = run;
    return slot;
}

int fontTextWidth(FontHandle font, std::u32string_view text) {
    if (!font) return 0;
    int64_t width = 0;
    if (!plainRunWidth(*font, text, width)) {
        LaidOutRun unkept;
        width = laidOutRunFor(*font, text, unkept).width;
    }
    return int(std::min<int64_t>(width, INT_MAX));
}

int fontCellHeight(FontHandle font) { return font ? font->ascent + font->descent : 0; }

int fontAscent(FontHandle font) { return font ? font->ascent : 0; }

}  // namespace sigbar
