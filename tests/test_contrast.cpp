// How well the text colour reads on a bar: the contrast rule itself, and the shipped sets' offers
// of their own colour for the default text colour.
#include <gtest/gtest.h>

#include <string>

#include "banner/picture_sets.h"
#include "banner/engine.h"
#include "banner/pictures.h"
#include "banner/settings.h"
#include "raster/contrast.h"

using namespace sigbar;

namespace {
const std::string Assets = std::string(SIGBAR_SOURCE_DIR) + "/assets";

uint32_t rgb(uint32_t red, uint32_t green, uint32_t blue) { return makeColour(red, green, blue); }
}  // namespace

TEST(Contrast, IsTheRatioOfTheLighterLuminanceToTheDarker) {
    const struct {
        uint32_t first, second;
        double contrast;
    } cases[] = {
        {rgb(0, 0, 0), rgb(255, 255, 255), 21.0},
        {rgb(255, 255, 255), rgb(0, 0, 0), 21.0},   // either way round
        {rgb(18, 52, 86), rgb(18, 52, 86), 1.0},     // the same colour
        {rgb(118, 118, 118), rgb(255, 255, 255), 4.54},  // the grey that just reads on white
        {rgb(255, 0, 0), rgb(0, 0, 0), 5.25},        // red alone: 0.2126
        {rgb(0, 255, 0), rgb(0, 0, 0), 15.3},        // green alone: 0.7152
        {rgb(0, 0, 255), rgb(0, 0, 0), 2.44},        // blue alone: 0.0722
        {rgb(10, 10, 10), rgb(0, 0, 0), 1.06},       // under the knee, linear
    };
    for (const auto& test : cases)
        EXPECT_NEAR(colourContrast(test.first, test.second), test.contrast, 0.01)
            << std::hex << test.first << " on " << test.second;
}

TEST(Contrast, MeanColourIsEachChannelsMeanOverTheColumnsAsked) {
    RasterImage image = makeTopDownImage(2, 3, 24);
    const uint32_t top[] = {rgb(0, 100, 255), rgb(10, 200, 255)}, bottom[] = {rgb(255, 255, 255), rgb(255, 255, 255)};
    writeRowColours(image, 0, 0, 2, top);
    writeRowColours(image, 0, 1, 2, top);
    writeRowColours(image, 0, 2, 2, bottom);
    uint32_t mean = 0;
    ASSERT_TRUE(meanColour(image, 0, 1, mean));
    EXPECT_EQ(mean, rgb(85, 152, 255));
    ASSERT_TRUE(meanColour(image, -5, 100, mean));  // clipped to the image: all of it
    EXPECT_EQ(mean, rgb(88, 185, 255));
    EXPECT_FALSE(meanColour(image, 2, 5, mean));    // right of it
    EXPECT_FALSE(meanColour(RasterImage{}, 0, 18, mean));
}

TEST(Contrast, ASetOffersItsColourWhereTheTextReadsBadlyOnItsBar) {
    const struct {
        const char* set;
        uint32_t text;
        std::string offered;
        double contrast;
    } cases[] = {
        {"dark", BannerTextColour, "E8EEF4", 2.21},
        {"glossy", BannerTextColour, "FFFFFF", 1.05},
        {"dark", rgb(0xE8, 0xEE, 0xF4), "", 0},  // its own colour already
        {"dark", rgb(255, 255, 255), "", 0},     // another that reads well
        {"light", BannerTextColour, "", 0},      // the default reads well on it
    };
    BannerEngine* engine = createBannerEngine();
    for (const auto& test : cases) {
        const std::string folder = Assets + "/sets/" + test.set;
        const SetColourOffer offer = setColourOffer(folder, *engine, loadBannerPictures(Assets, folder), test.text);
        EXPECT_EQ(offer.colour, test.offered) << test.set;
        if (!test.offered.empty()) {
            EXPECT_NEAR(offer.contrast, test.contrast, 0.01) << test.set;
        }
    }
    // The folder's own bar names no colour.
    EXPECT_TRUE(setColourOffer("", *engine, loadBannerPictures(Assets), BannerTextColour).colour.empty());
    destroyBannerEngine(engine);
}
