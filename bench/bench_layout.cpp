// The icon tag layout alone, measuring with the banner font as a render does.
#include <benchmark/benchmark.h>

#include <string>

#include "banner/icon_layout.h"
#include "banner/engine.h"
#include "text/utf8.h"

using namespace sigbar;

namespace {
// Engine, font and measure are made before the timed loop and the engine is destroyed after it, so
// the time covers the layout and its text measuring only.
void runLayouts(benchmark::State& state, const std::u32string& text) {
    BannerEngine* engine = createBannerEngine();
    const FontHandle font = bannerFont(*engine, BannerSettings{});
    const TextWidthMeasure measure = [font](std::u32string_view run) { return fontTextWidth(font, run); };
    size_t placements = 0;
    for (auto _ : state) {
        BannerTextLayout layout = layoutIconTags(text, measure);
        // Carried out of the loop to be reported as a counter beside the time.
        placements = layout.placements.size();
        benchmark::DoNotOptimize(layout.display.data());
    }
    state.counters["placements"] = double(placements);
    state.counters["characters"] = double(text.size());
    destroyBannerEngine(engine);
}

// The text is decoded before runLayouts starts, outside the timing.
void BM_LayoutDefaultText(benchmark::State& state) { runLayouts(state, decodeUtf8(BannerSettings{}.text)); }
BENCHMARK(BM_LayoutDefaultText)->Unit(benchmark::kMicrosecond);

void BM_LayoutLongText(benchmark::State& state) {
    std::u32string text;
    for (int i = 0; i < 20000; ++i) text += U"<win>";  // 100 000 characters, 20 000 tags
    // Nothing but tags, so against the default text's five this shows how the cost grows with
    // their number.
    runLayouts(state, text);
}
BENCHMARK(BM_LayoutLongText)->Unit(benchmark::kMillisecond);
}  // namespace
