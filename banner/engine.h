// The banner engine: a context that owns everything composing a banner needs beyond its inputs.
//
// It owns a text engine (the FreeType library, faces and fallback faces, the fonts it keeps with
// their glyphs and laid-out runs, the shaping buffer and drawing scratch; see text/text_engine.h)
// and the stretch plan of the middle piece. Its owner makes it with createBannerEngine and ends it
// with destroyBannerEngine; nothing it holds is global. It costs a few hundred kilobytes at first
// and up to about ten megabytes a font for the glyphs of the fonts it keeps.
//
// One engine serves one thread at a time. Separate engines compose in parallel, each on its own
// thread, from the same pictures: composing only reads them.
#pragma once
#include <string>

#include "raster/stretch.h"
#include "settings.h"
#include "text/text_engine.h"

namespace sigbar {

struct BannerEngine {
    TextEngine* text = nullptr;
    StretchPlan middleStretch;
};

BannerEngine* createBannerEngine();
void destroyBannerEngine(BannerEngine* engine);

// What the settings ask of the text engine: the family, the size at the settings' dpi and scale,
// and the style.
FontRequest bannerFontRequest(const BannerSettings& settings);
// The font a banner of these settings is drawn in: the requested one, or the engine's default
// font when that one cannot be made.
FontHandle bannerFont(BannerEngine& engine, const BannerSettings& settings);
// False when the family asked for is not there (nor a generic one); familyUsed names the face drawn.
bool bannerFontFound(BannerEngine& engine, const BannerSettings& settings, std::string& familyUsed);

}  // namespace sigbar
