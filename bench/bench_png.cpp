// Encoding the banner as PNG: time per save and the bytes it comes to.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_banners.h"
#include "imagefiles/encoders.h"

namespace {
enum class Banner { Default, FullWidthAliased };

const RasterImage& bannerImage(Banner banner) {
    static const RasterImage made[2] = {
        benchBanner(BannerSettings{}),
        [] {
            BannerSettings fullWidthAliased;
            fullWidthAliased.position = SliderMaximum;
            fullWidthAliased.smooth = false;
            return benchBanner(fullWidthAliased);
        }(),
    };
    return made[banner == Banner::Default ? 0 : 1];
}

void encodeBanner(benchmark::State& state, Banner banner) {
    const RasterImage* image = &bannerImage(banner);
    std::string png, bmp;
    for (auto _ : state) {
        if (!encodePng(*image, png)) {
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

void BM_EncodeDefaultBanner(benchmark::State& state) { encodeBanner(state, Banner::Default); }
BENCHMARK(BM_EncodeDefaultBanner)->Unit(benchmark::kMillisecond);

void BM_EncodeFullWidthAliased(benchmark::State& state) { encodeBanner(state, Banner::FullWidthAliased); }
BENCHMARK(BM_EncodeFullWidthAliased)->Unit(benchmark::kMillisecond);
}  // namespace
