#include <cstdio>

#include "editor.h"

int main() {
    if (!startEditor()) {
        std::fprintf(stderr, "sigbar: cannot open display\n");
        return 1;
    }
    runEventLoop();
    shutDownEditor();
    return 0;
}
