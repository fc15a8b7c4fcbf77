// Replacing a file so that what is on disk is always either the previous file or the complete
// new one: write a temporary file beside it, then rename it into place.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "image_files.h"

namespace {
// Attempts at finding an unused temporary name before giving up.
constexpr int TemporaryNameAttempts = 64;
// Keeps the temporary name within the file system's name limit whatever the target is called.
constexpr size_t MaxBaseInTemporaryName = 200;

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

std::string hexName(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Creates a new file beside the target under a name nobody else holds. O_EXCL refuses an
// existing name, symbolic links included, so nothing can redirect the write elsewhere.
int createTemporaryBeside(const std::string& target, std::string& temporaryName) {
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.size() > MaxBaseInTemporaryName) base.resize(MaxBaseInTemporaryName);
    static uint64_t counter = 0;
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            random = (uint64_t(getpid()) << 32) ^ ++counter;
        temporaryName = directory + "." + base + "." + hexName(random) + ".tmp";
        // Mode 0666 under the umask, as for any newly created file.
        int fd = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void syncDirectoryOf(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
}  // namespace

SaveResult replaceFileContents(const std::string& fileName, const std::string& contents) {
    if (fileName.empty()) return SaveResult{EINVAL, 0};
    std::string temporaryName;
    int fd = createTemporaryBeside(fileName, temporaryName);
    if (fd < 0) return SaveResult{errno, 0};
    // The first failing step's error is the one the user hears of.
    int error = 0;
    if (!writeAll(fd, reinterpret_cast<const uint8_t*>(contents.data()), contents.size()) || ::fsync(fd) != 0)
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporaryName.c_str(), fileName.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporaryName.c_str());
        return SaveResult{error, 0};
    }
    syncDirectoryOf(fileName);
    return SaveResult{0, contents.size()};
}
