#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "banner/link_limits.h"
#include "editor.h"
#include "sigbar_version.h"

namespace sigbar {

namespace {
constexpr const char* Usage =
    "usage: sigbar [--assets DIR] [--user-folder] [--link-base URL]\n"
    "       sigbar --version | --help\n"
    "--assets DIR reads the pictures from DIR and saves F2's banner there; without it, the working\n"
    "folder. --user-folder reads them from the user's own picture folder, $XDG_DATA_HOME/sigbar,\n"
    "made and filled with the installed pictures at first, and saves F2's banner in the desktop's\n"
    "pictures folder (xdg-user-dir PICTURES).\n"
    "--link-base URL (or $SIGBAR_LINK_BASE) names a sigbar-serve, such as https://host, whose link\n"
    "to the banner Ctrl+L copies.\n";

[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "sigbar: %s\n%s", problem.c_str(), Usage);
    std::exit(2);
}

int runEditor(int argc, char** argv) {
    EditorOptions options;
    // Answered before anything opens a display.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("sigbar %s\n", SIGBAR_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg == "--link-base" || arg.rfind("--link-base=", 0) == 0) {
            if (arg == "--link-base" && i + 1 >= argc) usageError("--link-base needs a URL, such as https://your.host");
            options.linkBase = arg == "--link-base" ? argv[++i] : arg.substr(12);
            const std::string problem = linkBaseProblem(options.linkBase);
            if (!problem.empty()) usageError("--link-base " + problem);
        } else if (arg == "--user-folder") {
            options.userFolder = true;
        } else if (arg == "--assets") {
            if (i + 1 >= argc) usageError("--assets needs a folder");
            options.pictureFolder = argv[++i];
        } else if (arg.rfind("--assets=", 0) == 0) {
            options.pictureFolder = arg.substr(9);
            if (options.pictureFolder.empty()) usageError("--assets needs a folder");
        } else {
            usageError("unknown argument \"" + arg + "\"");
        }
    }
    // A server set once for every start, as the menu starts the editor without options.
    if (options.linkBase.empty())
        if (const char* base = std::getenv("SIGBAR_LINK_BASE")) options.linkBase = base;
    // A folder that is not there is refused before any window opens, as sigbar-render refuses it.
    struct stat folder;
    if (!options.pictureFolder.empty() && ::stat(options.pictureFolder.c_str(), &folder) != 0) {
        std::fprintf(stderr, "sigbar: cannot read %s: %s\n", options.pictureFolder.c_str(), std::strerror(errno));
        return 1;
    }
    if (!options.pictureFolder.empty() && !S_ISDIR(folder.st_mode)) {
        std::fprintf(stderr, "sigbar: cannot read %s: %s\n", options.pictureFolder.c_str(), std::strerror(ENOTDIR));
        return 1;
    }
    EditorState editor;
    if (!startEditor(editor, options)) {
        std::fprintf(stderr, "sigbar: cannot open display\n");
        return 1;
    }
    runEventLoop(editor);
    shutDownEditor(editor);
    return 0;
}
}  // namespace
}  // namespace sigbar

int main(int argc, char** argv) { return sigbar::runEditor(argc, argv); }
