// Feeds arbitrary bytes through the whole loading path: sniffing, then the BMP, icon or PNG reader.
// The bytes go into an in-memory file opened by name, so nothing is written to disk or left behind.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "banner/pictures.h"
#include "imagefiles/image_files.h"

// The entry libFuzzer calls with each input; it declares it nowhere a target can include.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("sigbar-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    for (size_t done = 0; done < size;) {
        ssize_t written = pwrite(fd, data + done, size - done, off_t(done));
        if (written <= 0) return 0;
        done += size_t(written);
    }
    sigbar::loadImageFile(path, sigbar::BannerPictureLimits);
    return 0;
}
