// Feeds arbitrary bytes through the whole loading path: sniffing, then the BMP, icon or PNG reader.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "imagefiles/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        registerPngDecoder();
        return std::string("/tmp/sigbar-fuzz-") + std::to_string(getpid());
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    loadImageFile(1, path);
    releaseAllImages();
    return 0;
}
