#include "engine.h"

BannerEngine* createBannerEngine() {
    auto* engine = new BannerEngine();
    engine->text = createTextEngine();
    return engine;
}

void destroyBannerEngine(BannerEngine* engine) {
    if (!engine) return;
    destroyTextEngine(engine->text);
    delete engine;
}

FontRequest bannerFontRequest(const BannerSettings& settings) {
    return fontRequestFor(settings.font, settings.size, settings.dpi, settings.bold, settings.italic, settings.smooth);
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
