// Whole renders on the headless window layer, with the eight pictures in their slots.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "banner/icon_layout.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "imagefiles/image_files.h"
#include "platform/window.h"

namespace {
RasterImage gradientImage(int width, int height, uint32_t base) {
    RasterImage image = makeTopDownImage(width, height, 24);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[size_t(x)] = base + makeColour(uint32_t(y * 7), uint32_t(x * 3), 0);
        writeRowColours(image, 0, y, width, row.data());
    }
    return image;
}

// The shipped pictures when they are there; pictures of the same kinds made here otherwise.
void loadPictures() {
    registerPngDecoder();
    std::string assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";
    if (chdir(assets.c_str()) == 0) loadAssetImages();
    for (const AssetFile& asset : assetFiles) {
        if (imageHandle(asset.slot)) continue;
        bool icon = asset.slot >= 4;
        storeImage(asset.slot, gradientImage(icon ? 16 : asset.slot == 3 ? 8 : 5, icon ? 16 : 18, 0x202020));
    }
}

void setUpEditorState(const std::string& text, int size, int offset) {
    releaseAllImages();
    resetBannerSettings();
    openWindow(EditorWindowNumber, "bench", windowInnerWidth, windowInnerHeight);
    createSlider(WidthSliderControl, 2, 4, 596, 36, 10, 200);
    setSliderPosition(WidthSliderControl, bannerSettings.width);
    createTextField(TextFieldControl, 4, 44, 592, 24, text);
    createPicture(PreviewPictureControl, 4, 78, 592, 60);
    loadPictures();
    bannerSettings.size = size;
    bannerSettings.offsetX = offset;
    bannerSettings.offsetY = offset;
    rebuildFont(bannerSettings);
}

void runRenders(benchmark::State& state) {
    for (auto _ : state) {
        renderBanner();
        benchmark::DoNotOptimize(imageHandle(BannerSlot));
    }
    state.counters["placements"] = double(iconPlacements.size());
}

void BM_RenderDefaultBanner(benchmark::State& state) {
    setUpEditorState(BannerSettings{}.defaultText, 8, 0);
    runRenders(state);
}
BENCHMARK(BM_RenderDefaultBanner)->Unit(benchmark::kMicrosecond);

void BM_RenderLongText(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<win>";  // 100 000 characters, 20 000 tags
    setUpEditorState(text, 8, 0);
    runRenders(state);
}
BENCHMARK(BM_RenderLongText)->Unit(benchmark::kMillisecond);

void BM_RenderHugeFont(benchmark::State& state) {
    setUpEditorState(BannerSettings{}.defaultText, 1000, int(state.range(0)));
    runRenders(state);
}
BENCHMARK(BM_RenderHugeFont)->Arg(1000000)->Arg(-1000000)->Arg(0)->Unit(benchmark::kMillisecond);
}  // namespace
