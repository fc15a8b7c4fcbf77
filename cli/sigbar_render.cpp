// sigbar-render: the editor's banner from the command line, as BMP or PNG, with no display.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "banner/renderer.h"
#include "banner/settings.h"
#include "banner/settings_parser.h"
#include "banner/banner_link.h"
#include "banner/banner_token.h"
#include "banner/link_limits.h"
#include "banner/picture_sets.h"
#include "banner/picture_sources.h"
#include "files/folders.h"
#include "imagefiles/image_files.h"
#include "sigbar_version.h"

namespace sigbar {

namespace {
// Goes to standard output for --help, and to standard error below the problem in usageError.
constexpr const char* Usage =
    "usage: sigbar-render [--assets DIR] [--text TEXT | --text-file FILE] [--position 10..200]\n"
    "                     [--size N] [--bold 0|1] [--smooth 0|1] [--italic 0|1]\n"
    "                     [--offset-x N] [--offset-y N] [--dpi N] [--font FAMILY]\n"
    "                     [--colour RRGGBB] [--icon-room 0|1] [--outline RRGGBB|none]\n"
    "                     [--shadow RRGGBB|none] [--scale 1..3] [--set NAME]\n"
    "                     [--format png|bmp] [--effort fast|max] OUTPUT | --url BASE\n"
    "       sigbar-render [--assets DIR] --list-sets\n"
    "       sigbar-render --version | --help\n"
    "OUTPUT ends in .bmp (the editor's F2 file) or .png; - writes to standard output, in the\n"
    "--format given (png unless told). --text-file - reads the text from standard input.\n"
    "--url prints the banner's link on a sigbar-serve at BASE (such as https://host) instead.\n"
    "--effort max (the default) writes the smallest PNG; fast, the server's quick one.\n";

// A text file larger than this is no banner text.
constexpr long MaxTextFileBytes = 16L << 20;
// The OUTPUT and the text file that stand for standard output and input.
constexpr const char* StandardStream = "-";

// The optional members tell an option left out from one given empty: --text "" asks for an empty
// banner text, while no --text at all gives the default one. The text stays outside settings until
// main has picked its source.
struct RenderOptions {
    std::string assets;
    std::optional<std::string> text;
    std::optional<std::string> textFile;
    bool fontGiven = false;
    bool listSets = false;
    std::optional<std::string> linkBase;
    BannerSettings settings;
    std::string output;
    const ImageFileFormat* format = nullptr;  // what OUTPUT is written as
    PngEffort effort = PngEffort::Max;
};

// Exit status 2 means the command line was wrong, 1 (in failure) that the work itself could not be
// done. Neither function returns, so callers carry on without a check.
[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "sigbar-render: %s\n%s", problem.c_str(), Usage);
    std::exit(2);
}

[[noreturn]] void failure(const std::string& problem) {
    std::fprintf(stderr, "sigbar-render: %s\n", problem.c_str());
    std::exit(1);
}

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() > ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The settings' keys are the long options' names.
bool isSettingOption(const std::string& name) {
    return name.size() > 2 && name != "--text" && !settingKeyNamed(std::string_view(name).substr(2)).empty();
}

RenderOptions parseOptions(int argc, char** argv) {
    RenderOptions options;
    // A setting given twice takes its last value, as options do.
    SettingPairs settings;
    auto setting = [&](std::string key, std::string value) {
        key = settingKeyNamed(key);
        auto same = std::find_if(settings.begin(), settings.end(), [&](const auto& pair) { return pair.first == key; });
        if (same != settings.end()) settings.erase(same);
        settings.emplace_back(std::move(key), std::move(value));
    };
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (arg == "--list-sets") {
            options.listSets = true;
            continue;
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
        if (name == "--url") {
            options.linkBase = takeValue();
            const std::string problem = linkBaseProblem(*options.linkBase);
            if (!problem.empty()) usageError("--url " + problem);
        } else if (name == "--assets") {
            options.assets = takeValue();
        } else if (name == "--text") {
            options.text = takeValue();
        } else if (name == "--text-file") {
            options.textFile = takeValue();
        } else if (name == "--effort") {
            const std::string effort = takeValue();
            if (!pngEffortNamed(effort, options.effort))
                usageError("--effort must be " + std::string(PngEffortChoices) + ", not \"" + effort + "\"");
        } else if (name == "--format") {
            const std::string format = takeValue();
            options.format = formatNamed(format);
            if (!options.format) usageError("--format must be png or bmp, not \"" + format + "\"");
        } else if (isSettingOption(name)) {
            options.fontGiven = options.fontGiven || name == "--font";
            setting(name.substr(2), takeValue());
        } else {
            usageError("unknown option " + name);
        }
    }
    if (options.text && options.textFile) usageError("give --text or --text-file, not both");
    const Problem problem = applySettings(options.settings, settings);
    if (!problem.ok()) usageError("--" + problem.words);
    if (options.listSets) return options;
    if (options.linkBase) {
        if (haveOutput) usageError("give OUTPUT or --url, not both");
        return options;
    }
    if (!haveOutput) usageError("no OUTPUT file given");
    if (options.output == StandardStream) {
        if (!options.format) options.format = &pngFormat();
        return options;
    }
    const ImageFileFormat* named = formatForFileName(options.output);
    if (!named) usageError("OUTPUT must end in .bmp or .png: \"" + options.output + "\"");
    if (options.format && options.format != named)
        usageError("--format " + std::string(options.format->extension) + " for \"" + options.output +
                   "\": a named OUTPUT is written as its ending says");
    options.format = named;
    return options;
}

std::string readTextFile(const std::string& path) {
    const bool standardInput = path == StandardStream;
    const std::string shown = standardInput ? "standard input" : path;
    FILE* file = standardInput ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) failure("cannot read " + shown + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        // Checked after each block, so endless input is stopped with at most one buffer, 64 KiB,
        // read beyond the limit. Exactly 16 MiB still passes.
        if (long(text.size()) > MaxTextFileBytes)
            failure("cannot read " + shown + ": file too large (a banner text is at most 16 MiB)");
    }
    // fread gives 0 at the end and on an error alike; ferror tells them apart. The error number is
    // kept before fclose can overwrite it.
    const int readError = std::ferror(file) ? errno : 0;
    if (!standardInput) std::fclose(file);
    if (readError != 0) failure("cannot read " + shown + ": " + std::strerror(readError));
    // One line end at most is dropped, the one editors and echo add: "a\r\n" becomes "a", while
    // "a\n\n" keeps its first newline.
    if (endsWith(text, "\r\n")) text.resize(text.size() - 2);
    else if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A missing picture names the folder it was looked for in (absolute); other notes say what is
// wrong with the file.
std::string pictureWarning(const PictureNote& note, const std::string& folder, const std::string& barFolder) {
    if (note.fault != PictureFault::Missing) return describePictureNote(note);
    // Pieces of the bar are the pictures without a tag. With a set chosen they are looked for in
    // the set's folder, so the warning must name that one instead of the picture folder.
    const bool barPiece = std::any_of(std::begin(pictureFiles), std::end(pictureFiles), [&](const PictureFile& file) {
        return !file.tag && note.fileName == file.fileName;
    });
    return "no " + note.fileName + " in " + absoluteFolder(barPiece && !barFolder.empty() ? barFolder : folder);
}

// The whole of the bytes to standard output.
void writeToStandardOutput(const RasterImage& banner, const ImageFileFormat& format, PngEffort effort) {
    // Encoded whole in memory first, so a banner that can't be encoded leaves no partial picture
    // in the output.
    std::string bytes;
    if (!format.encode(banner, bytes, effort)) failure("cannot write -: the banner cannot be encoded");
    // A pipe may take only part of the bytes: if 65536 of 100000 go out, the next call starts at
    // byte 65536. A call interrupted by a signal has written nothing and is repeated.
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) failure(std::string("cannot write -: ") + std::strerror(errno));
        written += size_t(put);
    }
}


int runRender(int argc, char** argv) {
    RenderOptions options = parseOptions(argc, argv);
    if (options.output == StandardStream && ::isatty(STDOUT_FILENO))
        failure("cannot write a picture to a terminal: redirect standard output or name an OUTPUT file");
    options.settings.text = options.text       ? *options.text
                            : options.textFile ? readTextFile(*options.textFile)
                                               : BannerSettings{}.text;

    if (options.linkBase) {
        // No link that the server would refuse.
        const Problem refused = linkSettingsProblem(options.settings);
        if (!refused.ok()) usageError("no link: " + refused.words);
        // The same path sigbar-serve names in its answers' Link header for these settings.
        std::printf("%s\n", bannerLinkOn(*options.linkBase, options.settings).c_str());
        return 0;
    }
    struct stat folder;
    if (!options.assets.empty() && ::stat(options.assets.c_str(), &folder) != 0)
        failure("cannot read " + options.assets + ": " + std::strerror(errno));
    if (!options.assets.empty() && !S_ISDIR(folder.st_mode))
        failure("cannot read " + options.assets + ": " + std::strerror(ENOTDIR));
    const PictureSources sources = pictureSources(options.assets, true);
    if (options.listSets) {
        // A set's own text colour after a tab, for the sets that name one.
        for (const std::string& name : pictureSetNames(sources.setsFolders)) {
            const std::string colour = readSetTextColour(barFolderOfSet(sources, name));
            std::printf("%s%s%s\n", name.c_str(), colour.empty() ? "" : "\t", colour.c_str());
        }
        return 0;
    }
    const std::string barFolder = barFolderOfSet(sources, options.settings.set);
    if (!options.settings.set.empty() && barFolder.empty())
        usageError("--set: " + unknownSetMessage(options.settings.set, sources.setsFolders));
    // The editor's start-up, without its window: the pictures, the font, one banner.
    const BannerPictures pictures = loadBannerPictures(options.assets, barFolder);
    for (const PictureNote& note : pictures.notes) {
        const std::string problem = pictureWarning(note, options.assets, barFolder);
        if (!problem.empty()) std::fprintf(stderr, "sigbar-render: %s\n", problem.c_str());
    }
    BannerEngine* engine = createBannerEngine();
    std::string used;
    if (options.fontGiven && !bannerFontFound(*engine, options.settings, used))
        std::fprintf(stderr, "sigbar-render: no font %s here: %s used\n", options.settings.font.c_str(), used.c_str());
    IconTagReport icons;
    const RasterImage banner = composeBanner(*engine, options.settings, pictures, &icons);
    destroyBannerEngine(engine);
    if (!icons.covered.empty())
        std::fprintf(stderr, "sigbar-render: %s\n", coveredTagsNote(icons.covered, "--icon-room").c_str());

    if (options.output == StandardStream) {
        writeToStandardOutput(banner, *options.format, options.effort);
        return 0;
    }
    const SaveResult saved = saveImageFile(banner, options.output, *options.format, options.effort);
    if (!saved.ok()) failure("cannot write " + options.output + ": " + std::strerror(saved.errorNumber));
    return 0;
}
}  // namespace
}  // namespace sigbar

int main(int argc, char** argv) { return sigbar::runRender(argc, argv); }
