// Whole banner compositions, with the eight pictures in their slots.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_banners.h"
#include "imagefiles/image_files.h"
#include "platform/utf8.h"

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
}  // namespace

BannerPictures benchPictures() {
    releaseAllImages();
    registerPngDecoder();
    loadAssetImages(std::string(SIGBAR_SOURCE_DIR) + "/assets");
    for (const PictureFile& piece : barPieces)
        if (!imageHandle(piece.slot))
            storeImage(piece.slot, gradientImage(piece.slot == MiddlePieceSlot ? 8 : 5, 18, 0x202020));
    for (const IconTag& icon : iconTags)
        if (!imageHandle(icon.slot)) storeImage(icon.slot, gradientImage(16, 16, 0x202020));
    return assetPictures();
}

RasterImage benchBanner(const std::string& text, const BannerSettings& settings) {
    const BannerPictures pictures = benchPictures();
    bannerSettings = settings;
    rebuildFont(bannerSettings);
    return composeBanner(decodeUtf8(text), bannerWidthForPosition(settings.startPosition), settings, pictures,
                         bannerFont);
}

namespace {
void runRenders(benchmark::State& state, const std::string& text, int size, int offset) {
    const BannerPictures pictures = benchPictures();
    resetBannerSettings();
    bannerSettings.size = size;
    bannerSettings.offsetX = offset;
    bannerSettings.offsetY = offset;
    rebuildFont(bannerSettings);
    const std::u32string bannerText = decodeUtf8(text);
    const int width = bannerWidthForPosition(bannerSettings.startPosition);
    for (auto _ : state) {
        RasterImage banner = composeBanner(bannerText, width, bannerSettings, pictures, bannerFont);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}

void BM_RenderDefaultBanner(benchmark::State& state) { runRenders(state, BannerSettings{}.defaultText, 8, 0); }
BENCHMARK(BM_RenderDefaultBanner)->Unit(benchmark::kMicrosecond);

std::string longTaggedText() {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<win>";  // 100 000 characters, 20 000 tags
    return text;
}

void BM_RenderLongText(benchmark::State& state) { runRenders(state, longTaggedText(), 8, 0); }
BENCHMARK(BM_RenderLongText)->Unit(benchmark::kMillisecond);

void BM_RenderHugeFont(benchmark::State& state) {
    runRenders(state, BannerSettings{}.defaultText, 1000, int(state.range(0)));
}
BENCHMARK(BM_RenderHugeFont)->Arg(1000000)->Arg(-1000000)->Arg(0)->Unit(benchmark::kMillisecond);

// What a shortcut costs inside the editor: one edit (which makes the font anew) and one render.
// The argument alternates its sign, so nudges go back and forth.
void runShortcuts(benchmark::State& state, SettingsEdit edit, int argument) {
    const BannerPictures pictures = benchPictures();
    resetBannerSettings();
    rebuildFont(bannerSettings);
    const std::u32string text = decodeUtf8(bannerSettings.defaultText);
    const int width = bannerWidthForPosition(bannerSettings.startPosition);
    for (auto _ : state) {
        applyEditCommand(bannerSettings, edit, argument);
        argument = -argument;
        RasterImage banner = composeBanner(text, width, bannerSettings, pictures, bannerFont);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}

void BM_ShortcutToggleBold(benchmark::State& state) { runShortcuts(state, toggleBold, 0); }
BENCHMARK(BM_ShortcutToggleBold)->Unit(benchmark::kMicrosecond);

void BM_ShortcutNudge(benchmark::State& state) { runShortcuts(state, nudgeTextX, 1); }
BENCHMARK(BM_ShortcutNudge)->Unit(benchmark::kMicrosecond);
// The widest middle piece the loaders let through: every render stretches all of it.
void BM_RenderWidestMiddle(benchmark::State& state) {
    BannerPictures pictures = benchPictures();
    storeImage(MiddlePieceSlot, gradientImage(8192, 18, 0x101010));
    pictures = assetPictures();
    resetBannerSettings();
    rebuildFont(bannerSettings);
    const std::u32string text = decodeUtf8(bannerSettings.defaultText);
    int position = SliderMinimum;
    for (auto _ : state) {
        // A new width every time, as a drag of the slider asks.
        position = position == SliderMaximum ? SliderMinimum : position + 1;
        RasterImage banner = composeBanner(text, bannerWidthForPosition(position), bannerSettings, pictures, bannerFont);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}
BENCHMARK(BM_RenderWidestMiddle)->Unit(benchmark::kMicrosecond);
}  // namespace
