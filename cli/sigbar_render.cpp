// sigbar-render: the editor's banner from the command line, as BMP or PNG, with no display.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "banner/renderer.h"
#include "banner/settings.h"
#include "imagefiles/image_files.h"
#include "platform/utf8.h"
#include "sigbar_version.h"

namespace {
constexpr const char* Usage =
    "usage: sigbar-render [--assets DIR] [--text TEXT | --text-file FILE] [--position 10..200]\n"
    "                     [--size N] [--bold 0|1] [--quality 0|1] [--italic 0|1]\n"
    "                     [--offset-x N] [--offset-y N] [--dpi N] [--font FAMILY]\n"
    "                     [--colour RRGGBB] OUTPUT\n"
    "       sigbar-render --version | --help\n"
    "OUTPUT ends in .bmp (the editor's F2 file) or .png.\n";

// A text file larger than this is no banner text.
constexpr long MaxTextFileBytes = 16L << 20;

struct RenderOptions {
    std::string assets;
    std::optional<std::string> text;
    std::optional<std::string> textFile;
    std::optional<std::string> font;
    BannerSettings settings;
    int dpi = 96;
    std::string output;
};

int renderDpi = 96;
int readRenderDpi() { return renderDpi; }

[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "sigbar-render: %s\n%s", problem.c_str(), Usage);
    std::exit(2);
}

[[noreturn]] void failure(const std::string& problem) {
    std::fprintf(stderr, "sigbar-render: %s\n", problem.c_str());
    std::exit(1);
}

int parseNumber(const std::string& option, const std::string& value, long minimum, long maximum) {
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        usageError(option + " needs a whole number, not \"" + value + "\"");
    if (number < minimum || number > maximum)
        usageError(option + " must be from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                   ", not " + value);
    return int(number);
}

// Six hex digits, red first as on the web; stored as 0x00BBGGRR.
uint32_t parseColour(const std::string& value) {
    uint32_t rgb = 0;
    const char* end = value.data() + value.size();
    auto [stop, error] = std::from_chars(value.data(), end, rgb, 16);
    if (value.size() != 6 || error != std::errc() || stop != end)
        usageError("--colour needs six hex digits RRGGBB, not \"" + value + "\"");
    return makeColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() > ending.size() && text.substr(text.size() - ending.size()) == ending;
}

RenderOptions parseOptions(int argc, char** argv) {
    RenderOptions options;
    struct NumberOption {
        const char* name;
        int* target;
        long minimum, maximum;
    };
    struct SwitchOption {
        const char* name;
        bool* target;
    };
    const SwitchOption switches[] = {
        {"--bold", &options.settings.bold},
        {"--quality", &options.settings.quality},
        {"--italic", &options.settings.italic},
    };
    const NumberOption numbers[] = {
        {"--position", &options.settings.startPosition, SliderMinimum, SliderMaximum},
        {"--size", &options.settings.size, INT_MIN, INT_MAX},  // bounded below, once the dpi is known
        {"--offset-x", &options.settings.offsetX, INT_MIN, INT_MAX},
        {"--offset-y", &options.settings.offsetY, INT_MIN, INT_MAX},
        {"--dpi", &options.dpi, 1, 10000},
    };
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("sigbar-render %s\n", SIGBAR_VERSION);
            std::exit(0);
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
            if (arg == "--" && i + 1 < argc) arg = argv[++i];
            if (haveOutput) usageError("more than one OUTPUT: \"" + options.output + "\" and \"" + arg + "\"");
            options.output = arg;
            haveOutput = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        if (size_t equals = arg.find('='); equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        auto takeValue = [&]() {
            if (inlineValue) return value;
            if (i + 1 >= argc) usageError(name + " needs a value");
            return std::string(argv[++i]);
        };
        if (name == "--assets") {
            options.assets = takeValue();
        } else if (name == "--text") {
            options.text = takeValue();
        } else if (name == "--text-file") {
            options.textFile = takeValue();
        } else if (name == "--font") {
            options.font = takeValue();
            if (options.font->empty()) usageError("--font needs a family name");
            options.settings.face = *options.font;
        } else if (name == "--colour") {
            options.settings.textColour = parseColour(takeValue());
        } else {
            const NumberOption* match = nullptr;
            for (const NumberOption& number : numbers)
                if (name == number.name) match = &number;
            const SwitchOption* onOff = nullptr;
            for (const SwitchOption& option : switches)
                if (name == option.name) onOff = &option;
            if (match) *match->target = parseNumber(name, takeValue(), match->minimum, match->maximum);
            else if (onOff) *onOff->target = parseNumber(name, takeValue(), 0, 1) != 0;
            else usageError("unknown option " + name);
        }
    }
    if (options.text && options.textFile) usageError("give --text or --text-file, not both");
    const int largest = largestFontSize(options.dpi);
    if (options.settings.size < SmallestFontSize || options.settings.size > largest)
        usageError("--size must be from " + std::to_string(SmallestFontSize) + " to " + std::to_string(largest) +
                   " at " + std::to_string(options.dpi) + " dpi, not " + std::to_string(options.settings.size));
    if (!haveOutput) usageError("no OUTPUT file given");
    if (!endsWith(options.output, ".bmp") && !endsWith(options.output, ".png"))
        usageError("OUTPUT must end in .bmp or .png: \"" + options.output + "\"");
    return options;
}

std::string readTextFile(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) failure("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        if (long(text.size()) > MaxTextFileBytes) failure(path + " is too large for a banner text");
    }
    bool failed = std::ferror(file);
    std::fclose(file);
    if (failed) failure("cannot read " + path);
    if (endsWith(text, "\r\n")) text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    RenderOptions options = parseOptions(argc, argv);
    std::string text = options.text ? *options.text
                       : options.textFile ? readTextFile(*options.textFile)
                                          : BannerSettings{}.defaultText;

    renderDpi = options.dpi;
    setDisplayDpiSource(readRenderDpi);
    struct stat folder;
    if (!options.assets.empty() && (::stat(options.assets.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)))
        failure("no folder " + options.assets);
    // The editor's start-up, without its window: the pictures, the font, one banner.
    registerPngDecoder();
    for (const AssetLoad& asset : loadAssetImages(options.assets)) {
        const std::string problem = describePictureLoad(asset.fileName, asset.load);
        if (!problem.empty()) std::fprintf(stderr, "sigbar-render: %s\n", problem.c_str());
    }
    rebuildFont(options.settings);
    if (options.font && !fontFamilyMatches(bannerFont, *options.font))
        std::fprintf(stderr, "sigbar-render: no font %s here: %s used\n", options.font->c_str(),
                     fontFamilyName(bannerFont).c_str());
    const RasterImage banner = composeBanner(decodeUtf8(text), bannerWidthForPosition(options.settings.startPosition),
                                             options.settings, assetPictures(), bannerFont);

    const ImageFileFormat format = endsWith(options.output, ".png") ? ImageFileFormat::Png : ImageFileFormat::Bmp;
    if (!saveImageFile(&banner, options.output, format).ok()) failure("cannot write " + options.output);
    releaseAllImages();
    releaseAllFonts();
    return 0;
}
