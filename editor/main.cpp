#include <cstdio>
#include <cstring>

#include "editor.h"
#include "sigbar_version.h"

namespace {
constexpr const char* Usage =
    "usage: sigbar [--assets DIR]\n"
    "       sigbar --version | --help\n"
    "--assets DIR reads the pictures from DIR and saves F2's banner there.\n";

// --version and --help answer without a display; other arguments are the editor's.
bool answeredFromCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--assets") == 0) {
            ++i;  // a folder may have any name
            continue;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("sigbar %s\n", SIGBAR_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return true;
        }
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    if (answeredFromCommandLine(argc, argv)) return 0;
    if (!startEditor()) {
        std::fprintf(stderr, "sigbar: cannot open display\n");
        return 1;
    }
    runEventLoop();
    shutDownEditor();
    return 0;
}
