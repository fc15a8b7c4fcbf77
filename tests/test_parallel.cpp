// Banners composed on many threads at once, each thread with an engine of its own, equal byte for
// byte to the same banners composed alone. scripts/test also runs this under ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "banner/renderer.h"

using namespace sigbar;

namespace {
constexpr int ThreadCount = 8;

// Distinct banners that reach every part of the engine: plain and shaped runs, fallback and
// colour faces, sizes, styles, offsets and widths.
std::vector<BannerSettings> bannerTable() {
    const char* texts[] = {
        "<win>     XP     <qor>   4.20b2 / 4.10 / 4.02 / 3.94     <tux>     <mac>     <ami>",
        "Hello <tux> world",
        "مرحبا <win> بالعالم",
        "שלום עולם <mac>",
        "日本語 <ami> 中文",
        "नमस्ते दुनिया",
        "e\u0301 \U0001F44D\U0001F3FD ok <qor>",
        "",
    };
    const char* families[] = {"Verdana", "DejaVu Serif", "DejaVu Sans Mono"};
    std::vector<BannerSettings> table;
    int n = 0;
    for (const char* text : texts)
        for (const char* family : families)
            for (int variant = 0; variant < 3; ++variant, ++n) {
                BannerSettings s;
                s.text = text;
                s.font = family;
                s.size = 6 + n % 9;
                s.bold = n % 2 == 0;
                s.italic = n % 3 == 0;
                s.smooth = variant != 1;
                s.offsetX = (n % 7) - 3;
                s.offsetY = (n % 5) - 2;
                s.position = 10 + (n * 37) % 191;
                s.textColour = uint32_t(0x102030 * (n + 1)) & 0xFFFFFF;
                table.push_back(s);
            }
    return table;
}

std::vector<uint8_t> composedAlone(const BannerSettings& settings, const BannerPictures& pictures) {
    BannerEngine* engine = createBannerEngine();
    std::vector<uint8_t> pixels = composeBanner(*engine, settings, pictures).pixels;
    destroyBannerEngine(engine);
    return pixels;
}
}  // namespace

TEST(ParallelCompose, EightEnginesOnEightThreadsEqualEachBannerComposedAlone) {
    const BannerPictures pictures = loadBannerPictures(std::string(SIGBAR_SOURCE_DIR) + "/assets");
    const std::vector<BannerSettings> table = bannerTable();
    std::vector<std::vector<uint8_t>> alone;
    for (const BannerSettings& settings : table) alone.push_back(composedAlone(settings, pictures));

    // Each thread goes through the whole table twice, from its own starting point, so that the same
    // banner is composed on several threads at the same moment and engines are reused.
    std::vector<std::vector<size_t>> mismatches(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&, t] {
            BannerEngine* engine = createBannerEngine();
            for (size_t step = 0; step < 2 * table.size(); ++step) {
                const size_t i = (step + size_t(t) * 7) % table.size();
                if (composeBanner(*engine, table[i], pictures).pixels != alone[i]) mismatches[size_t(t)].push_back(i);
            }
            destroyBannerEngine(engine);
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < ThreadCount; ++t) EXPECT_TRUE(mismatches[size_t(t)].empty()) << "thread " << t;
    // A table of empty banners would pass anything.
    size_t inked = 0;
    for (const std::vector<uint8_t>& pixels : alone) inked += !pixels.empty();
    EXPECT_EQ(inked, table.size());
}
