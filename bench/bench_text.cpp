// Measuring and drawing one text run with the banner's default font (8 pt bold, anti-aliased).
#include <benchmark/benchmark.h>

#include <string>

#include "banner/icon_layout.h"
#include "banner/engine.h"
#include "text/utf8.h"

using namespace sigbar;

namespace {
// The default banner text with its tags turned into their spaces, as the renderer draws it.
std::u32string defaultDisplayText(FontHandle font) {
    return layoutIconTags(decodeUtf8(BannerSettings{}.text),
                          [font](std::u32string_view run) { return fontTextWidth(font, run); })
        .display;
}

// An empty text stands for the default banner text, which can't be passed in because laying it out
// needs the font, and that comes from the engine made here. Only the loop is timed: engine, font,
// text and image are all ready before it.
void measureAndDraw(benchmark::State& state, const std::u32string& text) {
    BannerEngine* engine = createBannerEngine();
    FontHandle font = fontFor(*engine->text, bannerFontRequest(BannerSettings{}));
    if (!font) {
        // The engine is a plain pointer, so each way out has to destroy it, this early one
        // included.
        destroyBannerEngine(engine);
        state.SkipWithError("no font");
        return;
    }
    const std::u32string run = text.empty() ? defaultDisplayText(font) : text;
    // One image serves the whole run. Each pass draws over the last one's pixels, which keeps
    // allocation and clearing out of the timing.
    RasterImage image = makeDisplayImage(500, 18);
    for (auto _ : state) {
        const int width = fontTextWidth(font, run);
        fontDrawText(font, image, 5, 2, run, 0xFFFFFF);
        benchmark::DoNotOptimize(width);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["chars"] = double(run.size());
    state.counters["width"] = double(fontTextWidth(font, run));
    destroyBannerEngine(engine);
}

void BM_TextPlainDefault(benchmark::State& state) { measureAndDraw(state, U""); }
BENCHMARK(BM_TextPlainDefault)->Unit(benchmark::kMicrosecond);

void BM_TextCjk(benchmark::State& state) { measureAndDraw(state, U"署名バナー 日本語の文字 中文字符"); }
BENCHMARK(BM_TextCjk)->Unit(benchmark::kMicrosecond);

void BM_TextArabic(benchmark::State& state) { measureAndDraw(state, U"مرحبا بالعالم العربي"); }
BENCHMARK(BM_TextArabic)->Unit(benchmark::kMicrosecond);

// Several scripts in one run, left-to-right and right-to-left, plus a combining accent, an emoji
// with a skin tone modifier and a tab.
const std::u32string MixedText = U"XP 4.20b2 / 日本 / مرحبا / שלום / नमस्ते / e\u0301 / \U0001F44D\U0001F3FD\tok";

void BM_TextMixed(benchmark::State& state) { measureAndDraw(state, MixedText); }
BENCHMARK(BM_TextMixed)->Unit(benchmark::kMicrosecond);

// A different mixed text at every call, as while typing: nothing laid out before is of use.
void BM_TextMixedNew(benchmark::State& state) {
    BannerEngine* engine = createBannerEngine();
    FontHandle font = fontFor(*engine->text, bannerFontRequest(BannerSettings{}));
    if (!font) {
        destroyBannerEngine(engine);
        state.SkipWithError("no font");
        return;
    }
    std::vector<std::u32string> texts;
    // Forty endings, from U+0030 to U+0057, so they go past the digits through punctuation to the
    // letter W. The texts are built before the loop to keep string building untimed.
    for (char32_t digit = U'0'; digit < U'0' + 40; ++digit) texts.push_back(MixedText + digit);
    RasterImage image = makeDisplayImage(500, 18);
    size_t next = 0;
    for (auto _ : state) {
        // Measuring and drawing share one text within a pass; the 41st pass starts again with the
        // first.
        const std::u32string& run = texts[next++ % texts.size()];
        benchmark::DoNotOptimize(fontTextWidth(font, run));
        fontDrawText(font, image, 5, 2, run, 0xFFFFFF);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    destroyBannerEngine(engine);
}
BENCHMARK(BM_TextMixedNew)->Unit(benchmark::kMicrosecond);
}  // namespace
