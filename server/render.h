// The server's side of the banner engine: the pictures and fonts, loaded once and read by every
// thread, and one renderer (an engine of its own) for each thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "banner/icon_cover.h"
#include "banner/settings_parser.h"
#include "imagefiles/encoders.h"
#include "server_fonts.h"

namespace sigbar {

// The longest banner text, in code points: the settings parser's bound for links.
constexpr size_t MaxTextCodePoints = MostLinkTextCharacters;

struct BannerAssets;
struct BannerRenderer;

// The pictures in the folder, with its own icons and every picture set (those in setsFolder when
// given, else the folder's sets/ and the shipped ones), every one of which must load whole; and
// the fonts (server_fonts.h): the families offered are the default one and those named, else every
// text family of the font files. nullptr with one line in problem.
BannerAssets* loadBannerAssets(const std::string& folder, const std::string& setsFolder, const FontsOption& fonts,
                               std::string& problem);
void freeBannerAssets(BannerAssets* assets);
// Changes with the pictures, the font files drawn with and the engine's version.
uint64_t bannerAssetsDigest(const BannerAssets& assets);
const std::vector<std::string>& offeredFonts(const BannerAssets& assets);
// The same families, each with the one it is drawn in and the scripts it covers.
const std::vector<OfferedFamily>& offeredFontFamilies(const BannerAssets& assets);
// Where a set's pictures were read from ("" the folder's own): the icons from the folder, the bar
// pieces from barFolder, whose own icons take a name the folder's have.
struct PictureFolders {
    std::string set, folder, barFolder;
};
std::vector<PictureFolders> bannerPictureFolders(const BannerAssets& assets);
// The faces every engine draws with, in their order.
const FontCatalogue& bannerFontCatalogue(const BannerAssets& assets);

// What /api/options describes.
struct BannerLimits {
    int positionMinimum, positionMaximum;
    int sizeMinimum, sizeMaximum;  // at the default resolution
    size_t textCodePoints;
    int scaleMaximum;
};
SettingPairs defaultSettingPairs();
// The built-in tags, then the folder's own icons'.
std::vector<std::string> iconTagNames(const BannerAssets& assets);
std::vector<std::string> offeredPictureSets(const BannerAssets& assets);
// The tags a set's own icons/ adds to the folder's, for the page to offer while that set is chosen.
std::vector<std::string> setOwnTagNames(const BannerAssets& assets, const std::string& set);
BannerLimits bannerLimits();

BannerRenderer* createBannerRenderer(const BannerAssets& assets);
void destroyBannerRenderer(BannerRenderer* renderer);

// Reads the pairs as sigbar-render reads its options, and also refuses text that is not UTF-8 or
// is too long, and a family that is not offered or not installed (the default family is drawn by
// whatever stands in for it), and a picture set the server does not have. settings: what is drawn;
// canonical: the settings that differ from the defaults, in the fixed order, the family spelled as
// offered.
Problem readBannerSettings(BannerRenderer& renderer, const SettingPairs& pairs, BannerSettings& settings,
                           SettingPairs& canonical);
// The banner of settings readBannerSettings took, encoded; false when no image could be made.
bool encodeBannerOf(BannerRenderer& renderer, const BannerSettings& settings, const ImageFileFormat& format,
                  PngEffort effort, std::string& bytes, int& width, int& height);
// The text colour the set's folder names (RRGGBB), or empty.
std::string setTextColour(const BannerAssets& assets, const std::string& set);
// What the banner's icon tags do at these settings (see banner/icon_cover.h); false when the set
// is not there.
bool reportBannerTags(BannerRenderer& renderer, const BannerSettings& settings, IconTagReport& report);
// A small PNG banner whose text is the message, for the body of an error.
bool renderMessageBanner(BannerRenderer& renderer, std::string_view message, std::string& png);

}  // namespace sigbar
