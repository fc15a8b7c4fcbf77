#include <cstdio>
#include <cstdlib>
#include <string>

#include "editor.h"
#include "sigbar_version.h"

namespace {
constexpr const char* Usage =
    "usage: sigbar [--assets DIR] [--user-folder] [--link-base URL]\n"
    "       sigbar --version | --help\n"
    "--assets DIR reads the pictures from DIR and saves F2's banner there; without it the working\n"
    "folder is used when it holds any of the pictures, else (and with --user-folder) the user's own\n"
    "picture folder, $XDG_DATA_HOME/sigbar, made and filled with the installed pictures at first.\n"
    "--link-base URL (or $SIGBAR_LINK_BASE) names a sigbar-serve, such as https://host, whose link\n"
    "to the banner Ctrl+L copies.\n";
}  // namespace

int main(int argc, char** argv) {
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
        if (arg == "--link-base" && i + 1 < argc) {
            options.linkBase = argv[++i];
        } else if (arg.rfind("--link-base=", 0) == 0) {
            options.linkBase = arg.substr(12);
        } else if (arg == "--user-folder") {
            options.userFolder = true;
        } else if (arg == "--assets" && i + 1 < argc) {
            options.pictureFolder = argv[++i];
        } else if (arg.rfind("--assets=", 0) == 0) {
            options.pictureFolder = arg.substr(9);
        } else {
            std::fprintf(stderr, "sigbar: unknown argument \"%s\"\n%s", arg.c_str(), Usage);
            return 2;
        }
    }
    // A server set once for every start, as the menu starts the editor without options.
    if (options.linkBase.empty())
        if (const char* base = std::getenv("SIGBAR_LINK_BASE")) options.linkBase = base;
    EditorState editor;
    if (!startEditor(editor, options)) {
        std::fprintf(stderr, "sigbar: cannot open display\n");
        return 1;
    }
    runEventLoop(editor);
    shutDownEditor(editor);
    return 0;
}
