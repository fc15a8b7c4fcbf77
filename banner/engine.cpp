#include "engine.h"

#include <algorithm>
#include <climits>

namespace sigbar {

BannerEngine* createBannerEngine() {
    auto* engine = new BannerEngine();
    engine->text = createTextEngine();
    return engine;
}

void destroyBannerEngine(BannerEngine* engine) {
    if (!engine) return;
    // The text engine is held by a plain pointer, so deleting the engine alone would leak it.
    destroyTextEngine(engine->text);
    delete engine;
}

FontRequest bannerFontRequest(const BannerSettings& settings) {
    FontRequest request =
        fontRequestFor(settings.font, settings.size, settings.dpi, settings.bold, settings.italic, settings.smooth);
    // A larger scale draws the text at that many times its pixel size, sharp rather than enlarged.
    const int64_t scaled = int64_t(request.height) * std::clamp(settings.scale, 1, LargestBannerScale);
    // A scale below 1 counts as 1. The product is taken in 64 bits and held at INT_MIN, so a huge
    // negative height cannot wrap round to a positive one.
    request.height = scaled < INT_MIN ? INT_MIN : int(scaled);
    return request;
}

FontHandle bannerFont(BannerEngine& engine, const BannerSettings& settings) {
    FontHandle font = fontFor(*engine.text, bannerFontRequest(settings));
    return font ? font : defaultFont(*engine.text);
}

bool bannerFontFound(BannerEngine& engine, const BannerSettings& settings, std::string& familyUsed) {
    FontHandle font = bannerFont(engine, settings);
    familyUsed = fontFamilyName(font);
    return fontFamilyMatches(font, settings.font);
}

}  // namespace sigbar
