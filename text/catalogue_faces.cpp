// The engine's faces from its catalogue: the banner face for a request and the fallbacks after it.
#include "font_internals.h"

namespace sigbar {

void useFontCatalogue(TextEngine& engine, const FontCatalogue* catalogue) {
    // The fonts kept were chosen from the faces before, and their fallbacks too.
    engine.kept.clear();
    engine.engineDefault.reset();
    engine.catalogue = catalogue;
}

bool faceFromCatalogue(TextEngine& engine, const CatalogueFace& entry, bool bold, bool italic, bool strikesAllowed,
                       FaceChoice& choice) {
    FT_Face face = openFace(engine, entry.path, entry.index, entry.bytes.get());
    return faceChoiceFor(face, bold, italic, strikesAllowed, choice);
}

// The closest face in style of the family the request is drawn in; when none of its faces has
// outlines, the last resort's.
bool chooseCatalogueFace(TextEngine& engine, const std::string& family, bool bold, bool italic, FaceChoice& choice) {
    const FontCatalogue& catalogue = *engine.catalogue;
    for (const std::string& asked : {family, catalogue.lastResort}) {
        const std::string drawn = catalogueFamilyFor(catalogue, asked);
        for (const CatalogueFace* entry : catalogueSearchOrder(catalogue, drawn, bold, italic)) {
            if (entry->family != drawn) break;
            if (faceFromCatalogue(engine, *entry, bold, italic, false, choice)) return true;
        }
    }
    return false;
}

void catalogueFallbacks(const Font& banner, FallbackFaces& list) {
    const FontRequest& request = banner.request;
    for (const CatalogueFace* entry : catalogueSearchOrder(*banner.engine->catalogue, request.family, request.bold,
                                                           request.italic)) {
        FallbackFace face;
        face.entry = entry;
        face.colour = entry->colour;
        list.faces.push_back(std::move(face));
    }
}

}  // namespace sigbar
