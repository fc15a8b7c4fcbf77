// Whole banner compositions from the eight pictures, each benchmark with an engine of its own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_banners.h"
#include "editor/settings_edits.h"

using namespace sigbar;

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

// One engine for a benchmark's run, ended with it.
struct EngineForRun {
    BannerEngine* engine = createBannerEngine();
    ~EngineForRun() { destroyBannerEngine(engine); }
};
}  // namespace

BannerPictures benchPictures() {
    BannerPictures pictures = loadBannerPictures(std::string(SIGBAR_SOURCE_DIR) + "/assets");
    for (size_t i = 0; i < std::size(pictureFiles); ++i) {
        const int slot = slotOfPicture(i);
        if (pictures.images[size_t(slot)]) continue;
        const bool piece = !pictureFiles[i].tag;
        pictures.images[size_t(slot)] = std::make_shared<const RasterImage>(
            piece ? gradientImage(slot == MiddlePieceSlot ? 8 : 5, 18, 0x202020) : gradientImage(16, 16, 0x202020));
    }
    return pictures;
}

RasterImage benchBanner(const BannerSettings& settings) {
    EngineForRun run;
    return composeBanner(*run.engine, settings, benchPictures());
}

namespace {
void runRenders(benchmark::State& state, const std::string& text, int size, int offset) {
    const BannerPictures pictures = benchPictures();
    EngineForRun run;
    BannerSettings settings;
    settings.text = text;
    settings.size = size;
    settings.offsetX = offset;
    settings.offsetY = offset;
    for (auto _ : state) {
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}

void BM_RenderDefaultBanner(benchmark::State& state) { runRenders(state, BannerSettings{}.text, 8, 0); }
BENCHMARK(BM_RenderDefaultBanner)->Unit(benchmark::kMicrosecond);

std::string longTaggedText() {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<win>";  // 100 000 characters, 20 000 tags
    return text;
}

void BM_RenderLongText(benchmark::State& state) { runRenders(state, longTaggedText(), 8, 0); }
BENCHMARK(BM_RenderLongText)->Unit(benchmark::kMillisecond);

void BM_RenderHugeFont(benchmark::State& state) { runRenders(state, BannerSettings{}.text, 1000, int(state.range(0))); }
BENCHMARK(BM_RenderHugeFont)->Arg(1000000)->Arg(-1000000)->Arg(0)->Unit(benchmark::kMillisecond);

// What a shortcut costs inside the editor: one edit and one render.
// The argument alternates its sign, so nudges go back and forth.
void runShortcuts(benchmark::State& state, SettingsEdit edit, int argument) {
    const BannerPictures pictures = benchPictures();
    EngineForRun run;
    BannerSettings settings;
    for (auto _ : state) {
        edit(settings, argument);
        argument = -argument;
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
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
    pictures.images[MiddlePieceSlot] = std::make_shared<const RasterImage>(gradientImage(8192, 18, 0x101010));
    EngineForRun run;
    BannerSettings settings;
    settings.position = SmallestPosition;
    for (auto _ : state) {
        // A new width every time, as a drag of the slider asks.
        settings.position = settings.position == LargestPosition ? SmallestPosition : settings.position + 1;
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}
BENCHMARK(BM_RenderWidestMiddle)->Unit(benchmark::kMicrosecond);
}  // namespace

namespace {
// Banners per second on several threads, each with an engine of its own, as a render service runs.
void BM_ComposeParallel(benchmark::State& state) {
    static const BannerPictures pictures = benchPictures();
    EngineForRun run;
    BannerSettings settings;
    int position = SmallestPosition + state.thread_index();
    for (auto _ : state) {
        // A different banner each time: the text differs, so nothing laid out before is reused.
        settings.text = "Banner " + std::to_string(position) + " <tux> of thread " + std::to_string(state.thread_index());
        settings.position = position;
        position = position >= LargestPosition ? SmallestPosition : position + 1;
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeParallel)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
}  // namespace

namespace {
// A folder of the shipped pictures with count own icons (copies of the shipped ones), made once.
std::string folderWithOwnIcons(int count) {
    const std::string folder = "/tmp/sigbar-bench-icons-" + std::to_string(count);
    const std::string assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";
    std::filesystem::create_directories(folder + "/icons");
    for (const PictureFile& picture : pictureFiles)
        std::filesystem::copy_file(assets + "/" + picture.fileName, folder + "/" + picture.fileName,
                                   std::filesystem::copy_options::skip_existing);
    const char* icons[] = {"win.bmp", "mac.bmp", "tux.bmp", "ami.bmp", "qor.bmp"};
    for (int i = 0; i < count; ++i)
        std::filesystem::copy_file(assets + "/" + icons[i % 5], folder + "/icons/own" + std::to_string(i) + ".bmp",
                                   std::filesystem::copy_options::skip_existing);
    return folder;
}

// Twenty own icons in view, against BM_RenderDefaultBanner's five built-in ones.
void BM_RenderOwnIcons(benchmark::State& state) {
    const BannerPictures pictures = loadBannerPictures(folderWithOwnIcons(20));
    EngineForRun run;
    BannerSettings settings;
    settings.text.clear();
    for (int i = 0; i < 20; ++i) settings.text += "<own" + std::to_string(i) + ">";
    for (auto _ : state) {
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}
BENCHMARK(BM_RenderOwnIcons)->Unit(benchmark::kMicrosecond);

// The default banner at twice and three times the size, against scale 1.
void BM_RenderScaled(benchmark::State& state) {
    const BannerPictures pictures = benchPictures();
    EngineForRun run;
    BannerSettings settings;
    settings.scale = int(state.range(0));
    for (auto _ : state) {
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}
BENCHMARK(BM_RenderScaled)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

// Outline and shadow together, against the plain default banner.
void BM_RenderOutlineAndShadow(benchmark::State& state) {
    const BannerPictures pictures = benchPictures();
    EngineForRun run;
    BannerSettings settings;
    settings.outline = settings.shadow = true;
    for (auto _ : state) {
        RasterImage banner = composeBanner(*run.engine, settings, pictures);
        benchmark::DoNotOptimize(banner.pixels.data());
    }
}
BENCHMARK(BM_RenderOutlineAndShadow)->Unit(benchmark::kMicrosecond);

// Start-up's picture loading with a folder of 256 own icons, against the eight pictures alone.
void BM_LoadPicturesWithOwnIcons(benchmark::State& state) {
    const std::string folder = folderWithOwnIcons(int(state.range(0)));
    for (auto _ : state) {
        BannerPictures pictures = loadBannerPictures(folder);
        benchmark::DoNotOptimize(pictures.ownIcons.data());
    }
}
BENCHMARK(BM_LoadPicturesWithOwnIcons)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);
}  // namespace
