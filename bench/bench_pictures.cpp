// Start-up's picture loading: the eight shipped files through the content-sniffing loaders.
#include <benchmark/benchmark.h>

#include <string>

#include "imagefiles/image_files.h"

namespace {
void BM_LoadAssetImages(benchmark::State& state) {
    registerPngDecoder();
    const std::string assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";
    for (auto _ : state) {
        std::vector<AssetLoad> loads = loadAssetImages(assets);
        benchmark::DoNotOptimize(loads.data());
    }
    releaseAllImages();
}
BENCHMARK(BM_LoadAssetImages)->Unit(benchmark::kMicrosecond);
}  // namespace
