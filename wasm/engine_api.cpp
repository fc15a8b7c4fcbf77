// The web engine's face to the page's script: fonts and pictures given as the bytes of their files,
// then banners asked for by the server's own query string, answered with the token of their link,
// their pixels and their file's bytes, or the problem, as the server would answer. One engine,
// made at first use; the page calls it from one thread.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "banner/banner_link.h"
#include "banner/banner_token.h"
#include "banner/engine.h"
#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings_parser.h"
#include "imagefiles/encoders.h"
#include "imagefiles/image_files.h"
#include "text/font_catalogue.h"
#include "text/text_engine.h"
#include "text/utf8.h"
#include "server/routes.h"

namespace sigbar {

namespace {
struct WebEngine {
    BannerEngine* engine = createBannerEngine();
    FontCatalogue catalogue;
    std::vector<std::string> families;           // offered, as the server offers them
    std::string defaultFamily = BannerSettings{}.font;
    std::map<std::string, BannerPictures> sets;  // "" the folder's own
    // The last banner composed, at the effort its query asked for; its file, when encoded, and its
    // pixels as a canvas takes them (RGBA), when asked for.
    RasterImage banner;
    PngEffort effort = PngEffort::Fast;
    std::string bytes, token, problem;
    std::string tags;  // {"covered":[...],"spaces":{...}}, as /api/banner says them
    std::vector<uint8_t> rgba;
};

WebEngine& theEngine() {
    static WebEngine engine;
    return engine;
}

// Fonts kept were chosen from the catalogue before it changed.
void catalogueChanged(WebEngine& web) { useFontCatalogue(*web.engine->text, &web.catalogue); }

const std::string* findPair(const SettingPairs& pairs, std::string_view key) {
    for (const auto& [name, value] : pairs)
        if (name == key) return &value;
    return nullptr;
}

// The server's readBannerSettings, over the families and sets given here.
Problem readSettings(WebEngine& web, const SettingPairs& pairs, BannerSettings& settings) {
    if (const std::string* text = findPair(pairs, "text")) {
        const std::string problem = linkTextProblem(*text);
        if (!problem.empty()) return {ProblemCode::BadValue, "text", problem};
    }
    Problem problem = applySettings(settings, pairs);
    if (!problem.ok()) return problem;
    const auto family = std::find_if(web.families.begin(), web.families.end(),
                                     [&](const std::string& name) { return equalIgnoringAsciiCase(name, settings.font); });
    if (family == web.families.end())
        return {ProblemCode::NotOffered, "font", "font \"" + settings.font + "\" is not one this server offers"};
    settings.font = *family;
    std::string used;
    if (settings.font != web.defaultFamily && !bannerFontFound(*web.engine, settings, used))
        return {ProblemCode::NotOffered, "font", "font \"" + settings.font + "\" is not installed here"};
    if (!web.sets.count(settings.set)) {
        std::string names;
        for (const auto& [name, pictures] : web.sets)
            if (!name.empty()) names += (names.empty() ? "" : ", ") + name;
        return {ProblemCode::NotOffered, "set", "set \"" + settings.set + "\" is not one this server has; the sets are " + names};
    }
    return {};
}

// "left.png" into its slot, "icons/NAME.png" as an own icon (the last one given of a name wins).
bool placePicture(BannerPictures& pictures, const std::string& fileName, RasterImage image) {
    auto shared = std::make_shared<const RasterImage>(std::move(image));
    for (size_t i = 0; i < std::size(pictureFiles); ++i)
        if (fileName == pictureFiles[i].fileName) {
            pictures.images[size_t(slotOfPicture(i))] = std::move(shared);
            return true;
        }
    const std::string folder = std::string(OwnIconFolder) + "/";
    const size_t dot = fileName.rfind('.');
    if (fileName.compare(0, folder.size(), folder) != 0 || dot == std::string::npos || dot <= folder.size()) return false;
    const std::string name = fileName.substr(folder.size(), dot - folder.size());
    if (!isIconOrSetName(name) || shared->width > LargestOwnIconSide || shared->height > LargestOwnIconSide) return false;
    auto same = std::find_if(pictures.ownIcons.begin(), pictures.ownIcons.end(), [&](const OwnIcon& icon) { return icon.name == name; });
    if (same != pictures.ownIcons.end()) {
        same->image = std::move(shared);
        return true;
    }
    if (pictures.ownIcons.size() >= MostOwnIcons) return false;
    pictures.ownIcons.push_back({name, std::move(shared)});
    std::sort(pictures.ownIcons.begin(), pictures.ownIcons.end(), [](const OwnIcon& a, const OwnIcon& b) { return a.name < b.name; });
    return true;
}

// Tag names are of a-z, 0-9, - and _ in angle brackets: nothing JSON escapes.
std::string tagsJson(const IconTagReport& report) {
    std::string json = "{\"covered\":[";
    for (size_t i = 0; i < report.covered.size(); ++i) json += (i ? ",\"" : "\"") + report.covered[i] + "\"";
    json += "],\"spaces\":{";
    for (size_t i = 0; i < report.spacesNeeded.size(); ++i)
        json += (i ? ",\"" : "\"") + report.spacesNeeded[i].first + "\":" + std::to_string(report.spacesNeeded[i].second);
    return json + "}}";
}

void fillRgba(const RasterImage& image, std::vector<uint8_t>& rgba) {
    rgba.resize(size_t(image.width) * size_t(image.height) * 4);
    std::vector<uint32_t> colours(size_t(image.width));
    uint8_t* out = rgba.data();
    for (int y = 0; y < image.height; ++y) {
        readRowColours(image, 0, y, image.width, colours.data());
        for (const uint32_t colour : colours) {
            *out++ = uint8_t(colourRed(colour));
            *out++ = uint8_t(colourGreen(colour));
            *out++ = uint8_t(colourBlue(colour));
            *out++ = 255;  // banners are opaque, as their files are
        }
    }
}
}  // namespace
}  // namespace sigbar

using namespace sigbar;

extern "C" {

// A font file's bytes, its faces added to the catalogue after those given before (the server's
// order); the number of faces added.
EMSCRIPTEN_KEEPALIVE int sigbar_add_font(const char* name, const uint8_t* data, size_t size) {
    WebEngine& web = theEngine();
    std::string problem;
    const int added = addFontBytes(web.catalogue, std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size),
                                   name, problem);
    catalogueChanged(web);
    return added;
}

// A family asked for that is drawn as another (the server's stand-ins), and the family of anything
// else asked for.
EMSCRIPTEN_KEEPALIVE void sigbar_add_stand_in(const char* asked, const char* drawnAs) {
    WebEngine& web = theEngine();
    web.catalogue.standIns.push_back({asked, drawnAs});
    catalogueChanged(web);
}

EMSCRIPTEN_KEEPALIVE void sigbar_set_last_resort(const char* family) {
    WebEngine& web = theEngine();
    web.catalogue.lastResort = family;
    catalogueChanged(web);
}

// A family a banner may ask for, as the server offers it.
EMSCRIPTEN_KEEPALIVE void sigbar_offer_family(const char* family) {
    WebEngine& web = theEngine();
    if (std::none_of(web.families.begin(), web.families.end(), [&](const std::string& name) { return equalIgnoringAsciiCase(name, family); }))
        web.families.push_back(family);
}

// A picture file of a set ("" the folder's own), named as in the folder: "left.png", "icons/logo.png".
// 0 when it is not a whole picture or not a name of the table or of an own icon.
EMSCRIPTEN_KEEPALIVE int sigbar_add_picture(const char* set, const char* fileName, const uint8_t* data, size_t size) {
    PictureLoad load = loadImageBytes(data, size, BannerPictureLimits);
    if (load.fault != PictureFault::None || load.image.pixels.empty()) return 0;
    return placePicture(theEngine().sets[set], fileName, std::move(load.image)) ? 1 : 0;
}

// Composes the banner of the query ("text=Hi&size=9", with effort=fast|max for its PNG, fast
// unless told) and keeps it, with its token and tags report, for the calls below; 1 when made,
// else 0 with the problem. The page paints its pixels at once and encodes its file after.
EMSCRIPTEN_KEEPALIVE int sigbar_compose(const char* query) {
    WebEngine& web = theEngine();
    web.banner = RasterImage{};
    web.bytes.clear();
    web.rgba.clear();
    web.token.clear();
    web.problem.clear();
    web.tags.clear();
    web.effort = PngEffort::Fast;
    QueryPairs pairs;
    SettingPairs settingPairs;
    BannerSettings settings;
    Problem problem = readQuery(query, pairs);
    if (problem.ok()) problem = takeEffort(pairs, settingPairs, web.effort);
    if (problem.ok()) problem = readSettings(web, settingPairs, settings);
    if (!problem.ok()) {
        web.problem = problem.words;
        return 0;
    }
    IconTagReport report;
    web.banner = composeBanner(*web.engine, settings, web.sets[settings.set], &report);
    if (web.banner.pixels.empty()) {
        web.problem = "no banner could be made";
        return 0;
    }
    web.token = encodeBannerToken(settingsAsPairs(settings, true));
    web.tags = tagsJson(report);
    return 1;
}

// The last banner composed as "png" (at its query's effort) or "bmp"; 1 when encoded.
EMSCRIPTEN_KEEPALIVE int sigbar_encode(const char* extension) {
    WebEngine& web = theEngine();
    web.bytes.clear();
    const ImageFileFormat* format = formatNamed(extension);
    if (!format) {
        web.problem = "no format " + std::string(extension);
        return 0;
    }
    if (web.banner.pixels.empty() || !format->encode(web.banner, web.bytes, web.effort)) {
        web.problem = "no banner could be made";
        return 0;
    }
    return 1;
}

// Both: the banner of the query as a file.
EMSCRIPTEN_KEEPALIVE int sigbar_render(const char* query, const char* extension) {
    return sigbar_compose(query) && sigbar_encode(extension);
}

// The last banner's pixels, RGBA top-down (width * height * 4 bytes), made at this call.
EMSCRIPTEN_KEEPALIVE const uint8_t* sigbar_result_pixels() {
    WebEngine& web = theEngine();
    fillRgba(web.banner, web.rgba);
    return web.rgba.data();
}

// 1 when the faces of the family the query's banner is drawn in have every character of its text,
// so that no font file beyond that family's can change the banner; 0 when another may.
EMSCRIPTEN_KEEPALIVE int sigbar_family_covers(const char* query) {
    WebEngine& web = theEngine();
    QueryPairs pairs;
    SettingPairs settingPairs;
    PngEffort effort = PngEffort::Fast;
    BannerSettings settings;
    if (!readQuery(query, pairs).ok() || !takeEffort(pairs, settingPairs, effort).ok() ||
        !applySettings(settings, settingPairs).ok())
        return 1;  // refused whatever the fonts
    const std::string drawn = catalogueFamilyFor(web.catalogue, settings.font);
    for (const char32_t c : decodeUtf8(settings.text)) {
        if (c < 0x20) continue;
        const bool has = std::any_of(web.catalogue.faces.begin(), web.catalogue.faces.end(), [&](const CatalogueFace& face) {
            return face.family == drawn && catalogueFaceHas(face, c);
        });
        if (!has) return 0;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* sigbar_result_bytes() { return theEngine().bytes.data(); }
EMSCRIPTEN_KEEPALIVE size_t sigbar_result_size() { return theEngine().bytes.size(); }
EMSCRIPTEN_KEEPALIVE const char* sigbar_result_token() { return theEngine().token.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* sigbar_result_tags() { return theEngine().tags.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* sigbar_result_problem() { return theEngine().problem.c_str(); }
EMSCRIPTEN_KEEPALIVE int sigbar_result_width() { return theEngine().banner.width; }
EMSCRIPTEN_KEEPALIVE int sigbar_result_height() { return theEngine().banner.height; }
}
