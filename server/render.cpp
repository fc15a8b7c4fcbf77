#include "render.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "banner/engine.h"
#include "banner/picture_sets.h"
#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "caching.h"
#include "files/file_replace.h"
#include "files/folders.h"
#include "routes.h"
#include "sigbar_version.h"

struct PictureSet {
    std::string name;
    BannerPictures pictures;
};

struct BannerAssets {
    BannerPictures pictures;       // the folder's own: no set asked for
    std::vector<PictureSet> sets;  // classic first, then by name
    std::vector<std::string> fonts;
    std::string defaultFamily;
    uint64_t digest = 0;
};

struct BannerRenderer {
    const BannerAssets* assets = nullptr;
    BannerEngine* engine = nullptr;
};

namespace {
constexpr size_t MaxFontFilesDigested = 20000;
// Each set is loaded whole at start-up; more than this many are not offered.
constexpr size_t MostPictureSets = 32;
// An error banner shows this much of its message.
constexpr size_t MessageBannerCodePoints = 90;

bool sameFamily(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The pictures a banner of that set is composed from; nullptr for a set the server does not have.
const BannerPictures* picturesFor(const BannerAssets& assets, const std::string& set) {
    if (set.empty()) return &assets.pictures;
    for (const PictureSet& kept : assets.sets)
        if (kept.name == set) return &kept.pictures;
    return nullptr;
}

std::string describeNotes(const BannerPictures& pictures) {
    std::string words;
    for (const PictureNote& note : pictures.notes) {
        const std::string problem = describePictureNote(note);
        if (!problem.empty()) words += words.empty() ? problem : "; " + problem;
    }
    return words;
}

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

// The installed families (first names, sorted, at most MaxOfferedFonts) and a digest of the font
// files (path, size, time) that any banner could be drawn from, fallbacks included.
void readInstalledFonts(std::vector<std::string>& families, uint64_t& digest) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    std::set<std::string> names, files;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family[0])
            names.insert(reinterpret_cast<const char*>(family));
        FcChar8* file = nullptr;
        int index = 0;
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && files.size() < MaxFontFilesDigested) {
            struct stat status {};
            ::stat(reinterpret_cast<const char*>(file), &status);
            files.insert(std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(index) + " " +
                         std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                         std::to_string(status.st_mtim.tv_nsec));
        }
    }
    for (const std::string& name : names) {
        if (families.size() >= MaxOfferedFonts) break;
        families.push_back(name);
    }
    for (const std::string& file : files) digest = digestBytes(digest, file);
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
}

// The first count code points of valid UTF-8.
std::string_view leadingCodePoints(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return text.substr(0, i);
}

uint64_t digestPictures(uint64_t digest, const BannerPictures& pictures) {
    for (const auto& image : pictures.images) digest = digestImage(digest, image.get());
    for (const OwnIcon& icon : pictures.ownIcons) digest = digestImage(digestBytes(digest, icon.name), icon.image.get());
    return digest;
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder's own pictures, then every set: from setsFolder, or else from the folder's sets/ and
// the shipped ones, as sigbar-render finds them (the user's folder is not the server's).
bool loadPictures(BannerAssets& assets, const std::string& folder, const std::string& setsFolder, std::string& problem) {
    assets.pictures = loadBannerPictures(folder);
    if (const std::string notes = describeNotes(assets.pictures); !notes.empty()) {
        problem = "the pictures in " + folder + " are not all there: " + notes;
        return false;
    }
    const std::string shipped = shippedPictureFolder();
    const std::vector<std::string> setsFolders =
        !setsFolder.empty() ? std::vector<std::string>{setsFolder}
                            : std::vector<std::string>{joinedPath(folder, SetsSubfolder),
                                                       shipped.empty() ? std::string() : joinedPath(shipped, SetsSubfolder)};
    for (const std::string& name : pictureSetNames(setsFolders)) {
        if (assets.sets.size() == MostPictureSets) break;
        const std::string barFolder = pictureSetFolder(setsFolders, shipped.empty() ? folder : shipped, name);
        PictureSet& set = assets.sets.emplace_back(PictureSet{name, loadBannerPictures(folder, barFolder)});
        if (const std::string notes = describeNotes(set.pictures); !notes.empty()) {
            problem = "the picture set " + name + " is not all there: " + notes;
            return false;
        }
    }
    return true;
}
}  // namespace

BannerAssets* loadBannerAssets(const std::string& folder, const std::string& setsFolder,
                               const std::vector<std::string>& fonts, std::string& problem) {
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
    std::vector<std::string> installed;
    uint64_t digest = digestBytes(0, SIGBAR_VERSION);
    readInstalledFonts(installed, digest);
    digest = digestPictures(digest, assets->pictures);
    for (const PictureSet& set : assets->sets) digest = digestPictures(digestBytes(digest, set.name), set.pictures);
    assets->digest = digest;
    assets->fonts.push_back(assets->defaultFamily);
    for (const std::string& family : fonts.empty() ? installed : fonts)
        if (std::none_of(assets->fonts.begin(), assets->fonts.end(), [&](const std::string& kept) { return sameFamily(kept, family); }))
            assets->fonts.push_back(family);
    return assets.release();
}

void freeBannerAssets(BannerAssets* assets) { delete assets; }

uint64_t bannerAssetsDigest(const BannerAssets& assets) { return assets.digest; }

const std::vector<std::string>& offeredFonts(const BannerAssets& assets) { return assets.fonts; }

SettingPairs defaultSettingPairs() { return settingsAsPairs(BannerSettings{}, false); }

std::vector<std::string> iconTagNames(const BannerAssets& assets) {
    std::vector<std::string> tags;
    for (const PictureFile& picture : pictureFiles) {
        if (!picture.tag) continue;
        std::string tag;
        for (const char32_t* c = picture.tag; *c; ++c) tag += char(*c);  // tags are ASCII: <xxx>
        tags.push_back(tag);
    }
    for (const OwnIcon& icon : assets.pictures.ownIcons) tags.push_back("<" + icon.name + ">");
    return tags;
}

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
    return {SliderMinimum,   SliderMaximum, SmallestFontSize, largestFontSize(defaults.dpi), MaxTextCodePoints,
            LargestBannerScale};
}

BannerRenderer* createBannerRenderer(const BannerAssets& assets) {
    auto* renderer = new BannerRenderer();
    renderer->assets = &assets;
    renderer->engine = createBannerEngine();
    return renderer;
}

void destroyBannerRenderer(BannerRenderer* renderer) {
    if (!renderer) return;
    destroyBannerEngine(renderer->engine);
    delete renderer;
}

SettingsProblem readBannerSettings(BannerRenderer& renderer, const SettingPairs& pairs, SettingPairs& canonical) {
    SettingsProblem problem = checkBannerText(pairs);
    if (!problem.ok()) return problem;
    BannerSettings settings;
    problem = applySettings(settings, pairs);
    if (!problem.ok()) return problem;
    const std::vector<std::string>& offered = renderer.assets->fonts;
    const auto family = std::find_if(offered.begin(), offered.end(),
                                     [&](const std::string& name) { return sameFamily(name, settings.font); });
    if (family == offered.end()) return {"font", "font \"" + settings.font + "\" is not one this server offers"};
    settings.font = *family;
    std::string used;
    if (settings.font != renderer.assets->defaultFamily && !bannerFontFound(*renderer.engine, settings, used))
        return {"font", "font \"" + settings.font + "\" is not installed here"};
    if (!picturesFor(*renderer.assets, settings.set)) {
        std::string names;
        for (const PictureSet& set : renderer.assets->sets) names += (names.empty() ? "" : ", ") + set.name;
        return {"set", "set \"" + settings.set + "\" is not one this server has; the sets are " + names};
    }
    canonical = settingsAsPairs(settings, true);
    return {};
}

bool renderBanner(BannerRenderer& renderer, const SettingPairs& canonical, const ImageFileFormat& format,
                  PngEffort effort, std::string& bytes, int& width, int& height) {
    BannerSettings settings;
    if (!applySettings(settings, canonical).ok()) return false;
    const BannerPictures* pictures = picturesFor(*renderer.assets, settings.set);
    if (!pictures) return false;
    const RasterImage banner = composeBanner(*renderer.engine, settings, *pictures);
    if (banner.pixels.empty()) return false;
    width = banner.width;
    height = banner.height;
    bytes.clear();
    return format.encode(banner, bytes, effort);
}

bool renderMessageBanner(BannerRenderer& renderer, std::string_view message, std::string& png) {
    BannerSettings settings;
    size_t codePoints = 0;
    settings.text = isValidUtf8(message, codePoints) ? std::string(leadingCodePoints(message, MessageBannerCodePoints))
                                                     : std::string("the request could not be read");
    if (codePoints > MessageBannerCodePoints) settings.text += "...";
    settings.position = SliderMaximum;
    settings.textColour = makeColour(0xB0, 0x10, 0x10);
    const RasterImage banner = composeBanner(*renderer.engine, settings, renderer.assets->pictures);
    png.clear();
    return !banner.pixels.empty() && encodePng(banner, png, PngEffort::Fast);
}
