// Start-up's picture loading: the eight shipped files through the content-sniffing loaders.
#include <benchmark/benchmark.h>

#include <string>

#include "banner/pictures.h"

using namespace sigbar;

namespace {
void BM_LoadBannerPictures(benchmark::State& state) {
    const std::string assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";
    for (auto _ : state) {
        BannerPictures pictures = loadBannerPictures(assets);
        benchmark::DoNotOptimize(pictures.images.data());
    }
}
BENCHMARK(BM_LoadBannerPictures)->Unit(benchmark::kMicrosecond);
}  // namespace
