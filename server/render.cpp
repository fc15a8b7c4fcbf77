#include "render.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "banner/engine.h"
#include "banner/picture_sets.h"
#include "banner/picture_sources.h"
#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "caching.h"
#include "files/file_replace.h"
#include "files/folders.h"
#include "routes.h"
#include "server_fonts.h"
#include "sigbar_version.h"
#include "text/utf8.h"

namespace sigbar {

struct PictureSet {
    std::string name;
    BannerPictures pictures;
    std::string textColour;  // named in the set's folder; empty: none
    std::string barFolder;  // where its bar pieces (and own icons) were read from
};

struct BannerAssets {
    BannerPictures pictures;       // the folder's own: no set asked for
    std::string folder;            // the picture folder they were read from
    std::vector<PictureSet> sets;  // classic first, then by name
    ServerFonts fontFiles;           // what every engine draws with
    std::vector<std::string> fonts;  // the families offered, the default first
    // The family of a default BannerSettings. It is also the first entry of fonts, and the one
    // family readBannerSettings accepts without asking the engine for it.
    std::string defaultFamily;
    uint64_t digest = 0;
};

// assets is borrowed and engine is owned: destroyBannerRenderer frees the engine and leaves the
// assets alone.
struct BannerRenderer {
    const BannerAssets* assets = nullptr;
    BannerEngine* engine = nullptr;
};

namespace {
// Each set is loaded whole at start-up; more than this many are not offered.
constexpr size_t MostPictureSets = 32;
// An error banner shows this much of its message.
constexpr size_t MessageBannerCodePoints = 90;

// The pictures a banner of that set is composed from; nullptr for a set the server does not have.
const BannerPictures* picturesFor(const BannerAssets& assets, const std::string& set) {
    // An empty name is a valid choice: it means the folder's own pictures, not a missing set.
    if (set.empty()) return &assets.pictures;
    for (const PictureSet& kept : assets.sets)
        if (kept.name == set) return &kept.pictures;
    return nullptr;
}

bool isOwnIconNote(const PictureNote& note) {
    const std::string prefix = std::string(OwnIconFolder) + "/";
    return note.fileName.compare(0, prefix.size(), prefix) == 0;
}

// Empty when every picture loaded. A bar picture missing or bad is said on one line; files its
// icons/ refuses, when the bar's pictures are fine, each on a line of its own with the reason.
std::string describeRefusedPictures(const BannerPictures& pictures, const std::string& whole, const std::string& bar) {
    std::string barWords, iconLines;
    for (const PictureNote& note : pictures.notes) {
        const std::string problem = describePictureNote(note);
        if (problem.empty()) continue;
        if (isOwnIconNote(note)) iconLines += "\n  " + problem;
        else barWords += barWords.empty() ? problem : "; " + problem;
    }
    if (!barWords.empty()) return whole + " not all there: " + barWords;
    if (!iconLines.empty())
        return bar + " are fine, but these files in " + OwnIconFolder + "/ are refused:" + iconLines;
    return std::string();
}

// An absent image is hashed as the word "none", so it still leaves its mark in the digest. The
// fields are copied into plain arrays before hashing, which keeps any padding bytes of the image's
// struct out of the result.
uint64_t digestImage(uint64_t digest, const RasterImage* image) {
    if (!image) return digestBytes(digest, "none");
    const int shape[] = {image->width, image->height, image->bitsPerPixel, image->stride, image->bottomUp};
    const uint32_t masks[] = {image->redMask, image->greenMask, image->blueMask, image->alphaMask};
    digest = digestBytes(digest, std::string_view(reinterpret_cast<const char*>(shape), sizeof shape));
    digest = digestBytes(digest, std::string_view(reinterpret_cast<const char*>(masks), sizeof masks));
    digest = digestBytes(digest, std::string_view(reinterpret_cast<const char*>(image->pixels.data()), image->pixels.size()));
    return digestBytes(digest,
                       std::string_view(reinterpret_cast<const char*>(image->alphaPlane.data()), image->alphaPlane.size()));
}

// Gives the first pair with that key. The pointer leads into pairs and is good only while pairs
// stays unchanged.
const std::string* findPair(const SettingPairs& pairs, std::string_view key) {
    for (const auto& [name, value] : pairs)
        if (name == key) return &value;
    return nullptr;
}

// An icon's name is hashed ahead of its image, so a renamed icon counts as a change even when its
// image is the same.
uint64_t digestPictures(uint64_t digest, const BannerPictures& pictures) {
    for (const auto& image : pictures.images) digest = digestImage(digest, image.get());
    for (const OwnIcon& icon : pictures.ownIcons) digest = digestImage(digestBytes(digest, icon.name), icon.image.get());
    return digest;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder's own pictures, then every set: from setsFolder, or else from the folder's sets/ and
// the shipped ones, as sigbar-render finds them (the user's folder is not the server's).
bool loadPictures(BannerAssets& assets, const std::string& folder, const std::string& setsFolder, std::string& problem) {
    assets.pictures = loadBannerPictures(folder);
    assets.folder = folder;
    problem = describeRefusedPictures(assets.pictures, "the pictures in " + folder + " are",
                                      "the bar's pictures in " + folder);
    if (!problem.empty()) return false;
    PictureSources sources = pictureSources(folder, false);
    if (!setsFolder.empty()) sources.setsFolders = {setsFolder};
    for (const std::string& name : pictureSetNames(sources.setsFolders)) {
        if (assets.sets.size() == MostPictureSets) break;
        const std::string barFolder = barFolderOfSet(sources, name);
        PictureSet& set = assets.sets.emplace_back(
            PictureSet{name, loadBannerPictures(folder, barFolder), readSetTextColour(barFolder), barFolder});
        problem = describeRefusedPictures(set.pictures, "the picture set " + name + " is",
                                          "the bar's pictures of the set " + name);
        if (!problem.empty()) return false;
    }
    return true;
}
}  // namespace

BannerAssets* loadBannerAssets(const std::string& folder, const std::string& setsFolder, const FontsOption& fonts,
                               std::string& problem) {
    if (!isFolder(folder)) {
        problem = "no picture folder " + folder;
        return nullptr;
    }
    if (!setsFolder.empty() && !isFolder(setsFolder)) {
        problem = "no sets folder " + setsFolder;
        return nullptr;
    }
    auto assets = std::make_unique<BannerAssets>();
    if (!loadPictures(*assets, folder, setsFolder, problem)) return nullptr;
    assets->defaultFamily = BannerSettings{}.font;
    if (!loadServerFonts(fonts, assets->defaultFamily, assets->fontFiles, problem)) return nullptr;
    for (const OfferedFamily& family : assets->fontFiles.offered) assets->fonts.push_back(family.name);
    uint64_t digest = digestBytes(0, SIGBAR_VERSION);
    digest = digestBytes(digest, std::to_string(assets->fontFiles.digest));
    digest = digestPictures(digest, assets->pictures);
    for (const PictureSet& set : assets->sets) digest = digestPictures(digestBytes(digest, set.name), set.pictures);
    assets->digest = digest;
    return assets.release();
}

void freeBannerAssets(BannerAssets* assets) { delete assets; }

uint64_t bannerAssetsDigest(const BannerAssets& assets) { return assets.digest; }

const std::vector<std::string>& offeredFonts(const BannerAssets& assets) { return assets.fonts; }

const std::vector<OfferedFamily>& offeredFontFamilies(const BannerAssets& assets) { return assets.fontFiles.offered; }

const FontCatalogue& bannerFontCatalogue(const BannerAssets& assets) { return assets.fontFiles.catalogue; }

std::vector<PictureFolders> bannerPictureFolders(const BannerAssets& assets) {
    std::vector<PictureFolders> folders{{"", assets.folder, assets.folder}};
    for (const PictureSet& set : assets.sets) folders.push_back({set.name, assets.folder, set.barFolder});
    return folders;
}

SettingPairs defaultSettingPairs() { return settingsAsPairs(BannerSettings{}, false); }

std::vector<std::string> iconTagNames(const BannerAssets& assets) {
    std::vector<std::string> tags;
    for (const PictureFile& picture : pictureFiles) {
        if (!picture.tag) continue;
        std::string tag;
        for (const char32_t* c = picture.tag; *c; ++c) tag += char(*c);  // tags are ASCII: <xxx>
        tags.push_back(tag);
    }
    // Own icons are kept by bare name, so the brackets are added here, while the built-in tags
    // already carry theirs.
    for (const OwnIcon& icon : assets.pictures.ownIcons) tags.push_back("<" + icon.name + ">");
    return tags;
}

// A set name that is not offered matches nothing and gives an empty list. An icon whose name the
// folder also has is left out, since iconTagNames already lists it.
std::vector<std::string> setOwnTagNames(const BannerAssets& assets, const std::string& set) {
    std::vector<std::string> tags;
    for (const PictureSet& offered : assets.sets) {
        if (offered.name != set) continue;
        for (const OwnIcon& icon : offered.pictures.ownIcons) {
            const bool folderHasIt = std::any_of(assets.pictures.ownIcons.begin(), assets.pictures.ownIcons.end(),
                                                 [&](const OwnIcon& own) { return own.name == icon.name; });
            if (!folderHasIt) tags.push_back("<" + icon.name + ">");
        }
    }
    return tags;
}

std::vector<std::string> offeredPictureSets(const BannerAssets& assets) {
    std::vector<std::string> names;
    for (const PictureSet& set : assets.sets) names.push_back(set.name);
    return names;
}

BannerLimits bannerLimits() {
    const BannerSettings defaults;
    return {SmallestPosition, LargestPosition, SmallestFontSize, largestFontSize(defaults.dpi), MaxTextCodePoints,
            LargestBannerScale};
}

BannerRenderer* createBannerRenderer(const BannerAssets& assets) {
    auto* renderer = new BannerRenderer();
    renderer->assets = &assets;
    renderer->engine = createBannerEngine();
    useFontCatalogue(*renderer->engine->text, &assets.fontFiles.catalogue);
    return renderer;
}

void destroyBannerRenderer(BannerRenderer* renderer) {
    if (!renderer) return;
    destroyBannerEngine(renderer->engine);
    delete renderer;
}

Problem readBannerSettings(BannerRenderer& renderer, const SettingPairs& pairs, BannerSettings& settings,
                           SettingPairs& canonical) {
    if (const std::string* text = findPair(pairs, "text")) {
        const std::string problem = linkTextProblem(*text);
        if (!problem.empty()) return {ProblemCode::BadValue, "text", problem};
    }
    settings = BannerSettings();
    Problem problem = applySettings(settings, pairs);
    if (!problem.ok()) return problem;
    const std::vector<std::string>& offered = renderer.assets->fonts;
    const auto family = std::find_if(offered.begin(), offered.end(),
                                     [&](const std::string& name) { return equalIgnoringAsciiCase(name, settings.font); });
    if (family == offered.end()) return {ProblemCode::NotOffered, "font", "font \"" + settings.font + "\" is not one this server offers"};
    settings.font = *family;
    std::string used;
    if (settings.font != renderer.assets->defaultFamily && !bannerFontFound(*renderer.engine, settings, used))
        return {ProblemCode::NotOffered, "font", "font \"" + settings.font + "\" is not installed here"};
    if (!picturesFor(*renderer.assets, settings.set)) {
        std::string names;
        for (const PictureSet& set : renderer.assets->sets) names += (names.empty() ? "" : ", ") + set.name;
        return {ProblemCode::NotOffered, "set", "set \"" + settings.set + "\" is not one this server has; the sets are " + names};
    }
    canonical = settingsAsPairs(settings, true);
    return {};
}

bool encodeBannerOf(BannerRenderer& renderer, const BannerSettings& settings, const ImageFileFormat& format,
                  PngEffort effort, std::string& bytes, int& width, int& height) {
    const BannerPictures* pictures = picturesFor(*renderer.assets, settings.set);
    if (!pictures) return false;
    const RasterImage banner = composeBanner(*renderer.engine, settings, *pictures);
    if (banner.pixels.empty()) return false;
    width = banner.width;
    height = banner.height;
    bytes.clear();
    return format.encode(banner, bytes, effort);
}

std::string setTextColour(const BannerAssets& assets, const std::string& set) {
    for (const PictureSet& offered : assets.sets)
        if (offered.name == set) return offered.textColour;
    return "";
}

bool reportBannerTags(BannerRenderer& renderer, const BannerSettings& settings, IconTagReport& report) {
    const BannerPictures* pictures = picturesFor(*renderer.assets, settings.set);
    if (!pictures) return false;
    report = bannerIconTags(*renderer.engine, settings, *pictures);
    return true;
}

bool renderMessageBanner(BannerRenderer& renderer, std::string_view message, std::string& png) {
    BannerSettings settings;
    size_t codePoints = 0;
    settings.text = isValidUtf8(message, codePoints) ? std::string(message.substr(0, byteOfCodePoint(message, MessageBannerCodePoints)))
                                                     : std::string("the request could not be read");
    if (codePoints > MessageBannerCodePoints) settings.text += "...";
    settings.position = LargestPosition;
    settings.textColour = makeColour(0xB0, 0x10, 0x10);
    const RasterImage banner = composeBanner(*renderer.engine, settings, renderer.assets->pictures);
    png.clear();
    return !banner.pixels.empty() && encodePng(banner, png, PngEffort::Fast);
}

}  // namespace sigbar
