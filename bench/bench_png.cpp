// Encoding the banner as PNG: time per save and the bytes it comes to.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "imagefiles/decoders.h"
#include "imagefiles/image_files.h"

namespace {
enum class Banner { Default, FullWidthAliased };

// The one place that knows how the measured banners are made: sigbar-render writes each as a BMP
// into a scratch folder, which is read back once and kept. Empty when that fails.
const std::optional<RasterImage>& bannerImage(Banner banner) {
    static std::optional<RasterImage> made[2];
    static bool tried[2] = {};
    int which = banner == Banner::Default ? 0 : 1;
    if (tried[which]) return made[which];
    tried[which] = true;
    char pattern[] = "/tmp/sigbar-bench-XXXXXX";
    if (!mkdtemp(pattern)) return made[which];
    std::string file = std::string(pattern) + "/banner.bmp";
    std::string options = banner == Banner::Default ? "" : " --position 200 --quality 0";
    std::string command = std::string("'") + SIGBAR_RENDER_PATH + "' --assets '" + SIGBAR_SOURCE_DIR + "/assets'" +
                          options + " '" + file + "'";
    constexpr int ScratchSlot = 8;
    if (std::system(command.c_str()) == 0 && loadImageFile(ScratchSlot, file)) made[which] = *imageHandle(ScratchSlot);
    releaseImage(ScratchSlot);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return made[which];
}

void encodeBanner(benchmark::State& state, Banner banner) {
    const std::optional<RasterImage>& image = bannerImage(banner);
    if (!image) {
        state.SkipWithError("sigbar-render could not make the banner");
        return;
    }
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
