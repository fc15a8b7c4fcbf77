// Encoding the banner as PNG at each effort: time per encoding and the bytes it comes to.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_banners.h"
#include "imagefiles/encoders.h"

using namespace sigbar;

namespace {
enum class Banner { Default, FullWidthAliased, NoText };

const RasterImage& bannerImage(Banner banner) {
    static const RasterImage made[3] = {
        benchBanner(BannerSettings{}),
        [] {
            BannerSettings fullWidthAliased;
            fullWidthAliased.position = LargestPosition;
            fullWidthAliased.smooth = false;
            return benchBanner(fullWidthAliased);
        }(),
        [] {
            BannerSettings noText;
            noText.text.clear();
            return benchBanner(noText);
        }(),
    };
    return made[int(banner)];
}

void encodeBanner(benchmark::State& state, Banner banner, PngEffort effort) {
    const RasterImage* image = &bannerImage(banner);
    std::string png, bmp;
    for (auto _ : state) {
        if (!encodePng(*image, png, effort)) {
            state.SkipWithError("encodePng failed");
            return;
        }
        benchmark::DoNotOptimize(png.data());
    }
    encodeBmp24(*image, bmp);
    state.counters["png_bytes"] = double(png.size());
    state.counters["bmp_bytes"] = double(bmp.size());
    state.counters["width"] = image->width;
}

void BM_EncodeDefaultBanner(benchmark::State& state) { encodeBanner(state, Banner::Default, PngEffort::Max); }
BENCHMARK(BM_EncodeDefaultBanner)->Unit(benchmark::kMicrosecond);

void BM_EncodeFullWidthAliased(benchmark::State& state) { encodeBanner(state, Banner::FullWidthAliased, PngEffort::Max); }
BENCHMARK(BM_EncodeFullWidthAliased)->Unit(benchmark::kMicrosecond);

// The render server's encoding of a fresh banner.
void BM_EncodePngFast(benchmark::State& state) { encodeBanner(state, Banner::Default, PngEffort::Fast); }
BENCHMARK(BM_EncodePngFast)->Unit(benchmark::kMicrosecond);

void BM_EncodePngFastFullWidthAliased(benchmark::State& state) {
    encodeBanner(state, Banner::FullWidthAliased, PngEffort::Fast);
}
BENCHMARK(BM_EncodePngFastFullWidthAliased)->Unit(benchmark::kMicrosecond);

// A bar with no text: few enough colours for a palette, the other way Fast writes a banner.
void BM_EncodePngFastNoText(benchmark::State& state) { encodeBanner(state, Banner::NoText, PngEffort::Fast); }
BENCHMARK(BM_EncodePngFastNoText)->Unit(benchmark::kMicrosecond);
}  // namespace
