// Start-up's picture loading: the eight shipped files through the content-sniffing loaders.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "imagefiles/image_files.h"

namespace {
void BM_LoadAssetImages(benchmark::State& state) {
    registerPngDecoder();
    std::string assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";
    if (chdir(assets.c_str()) != 0) {
        state.SkipWithError("no assets folder");
        return;
    }
    for (auto _ : state) {
        loadAssetImages();
        benchmark::DoNotOptimize(imageHandle(8));
    }
    releaseAllImages();
}
BENCHMARK(BM_LoadAssetImages)->Unit(benchmark::kMicrosecond);
}  // namespace
