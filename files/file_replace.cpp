// Replacing a file so that what is on disk is always either the previous file or the complete
// new one: write a temporary file beside it, then rename it into place. The new file keeps what
// the user set on the old one, and a symbolic link is written through rather than replaced.
#include <fcntl.h>
#include <limits.h>
#ifdef __linux__
#include <linux/limits.h>
#else
#define XATTR_SIZE_MAX 65536  // Linux's, for the web engine's build (which never writes files)
#endif
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "file_replace.h"

namespace sigbar {

namespace {
// Attempts at finding an unused temporary name before giving up.
constexpr int TemporaryNameAttempts = 64;
// Keeps the temporary name within the file system's name limit whatever the target is called.
constexpr size_t MaxBaseInTemporaryName = 200;
// As many links as the kernel follows in one path before it calls it a loop.
constexpr int MaxLinksFollowed = 40;
// Where Linux keeps a file's access list beyond the mode bits.
constexpr const char* AccessListAttribute = "system.posix_acl_access";

// The folder part of a path with its final slash ("" for a bare name), and the name after it.
std::pair<std::string, std::string> splitFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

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

// The file a save lands in: the name given, or where its chain of symbolic links leads.
struct Destination {
    std::string path;
    bool exists = false;
    struct stat status {};
};

// Follows links one at a time, so that a link to a file not there yet still names where to create
// it. A relative link counts from the link's own folder. Returns 0 or the errno.
int findDestination(const std::string& fileName, Destination& destination) {
    std::string path = fileName;
    for (int followed = 0;; ++followed) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) return errno;
            destination = Destination{path, false, {}};
            return 0;
        }
        if (!S_ISLNK(status.st_mode)) {
            destination = Destination{path, true, status};
            return 0;
        }
        if (followed == MaxLinksFollowed) return ELOOP;
        char target[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0) return errno;
        if (length == 0) return ENOENT;
        if (size_t(length) == sizeof target) return ENAMETOOLONG;
        std::string next(target, size_t(length));
        path = next[0] == '/' ? next : splitFolder(path).first + next;
    }
}

// Only a regular file is replaced; writing a picture into a pipe or a device is never meant.
int refusalForType(mode_t mode) {
    if (S_ISREG(mode)) return 0;
    if (S_ISDIR(mode)) return EISDIR;
    return ENOTSUP;
}

// Opens the file to be replaced for writing, without truncating or writing it, so the system
// refuses exactly what it would refuse a program writing in place: mode bits and access lists
// for the effective user, immutable files, read-only mounts; root passes where open lets it.
// A check with access() would ask about the real user and can be emulated from the mode bits
// alone. Returns 0 or the errno; on success replaced holds the opened file's status.
int openReplaced(const Destination& destination, int& fd, struct stat& replaced) {
    if (int refusal = refusalForType(destination.status.st_mode)) return refusal;
    // Not following a link swapped in since, nor waiting on a pipe swapped in since.
    fd = ::open(destination.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = ::fstat(fd, &replaced) == 0 ? refusalForType(replaced.st_mode) : errno;
    if (error != 0) {
        ::close(fd);
        fd = -1;
    }
    return error;
}

// Creates a new file beside the target under a name nobody else holds. O_EXCL refuses an
// existing name, symbolic links included, so nothing can redirect the write elsewhere.
int createTemporaryBeside(const std::string& target, mode_t mode, std::string& temporaryName) {
    auto [directory, base] = splitFolder(target);
    if (base.size() > MaxBaseInTemporaryName) base.resize(MaxBaseInTemporaryName);
    static uint64_t counter = 0;
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
            random = (uint64_t(getpid()) << 32) ^ ++counter;
        temporaryName = directory + "." + base + "." + hexName(random) + ".tmp";
        int fd = ::open(temporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives the new file the replaced file's access list, or none when it had none (not even one
// inherited from the folder). A list names the owning group, so under another group it stays
// off. True when the new file's list matches.
bool copyAccessList(int replacedFd, int newFd, bool groupKept) {
    std::vector<char> list(XATTR_SIZE_MAX);
    ssize_t size = ::fgetxattr(replacedFd, AccessListAttribute, list.data(), list.size());
    if (size >= 0) return groupKept && ::fsetxattr(newFd, AccessListAttribute, list.data(), size_t(size), 0) == 0;
    if (errno != ENODATA && errno != ENOTSUP) return false;
    return ::fremovexattr(newFd, AccessListAttribute) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// The replaced file's owner, group, mode bits and access list, as far as the process may. What
// cannot be kept is given up towards fewer readers: under another group the group bits go down
// to what others have, and without the access list the group bits (its mask) go entirely.
int copyAccess(int replacedFd, const struct stat& replaced, int newFd) {
    struct stat fresh;
    if (::fstat(newFd, &fresh) != 0) return errno;
    if (fresh.st_uid != replaced.st_uid || fresh.st_gid != replaced.st_gid) {
        // Root may keep the owner too; anyone may set a group they belong to.
        bool changed = ::fchown(newFd, replaced.st_uid, replaced.st_gid) == 0 ||
                       ::fchown(newFd, uid_t(-1), replaced.st_gid) == 0;
        if (changed && ::fstat(newFd, &fresh) != 0) return errno;
    }
    const bool groupKept = fresh.st_gid == replaced.st_gid;
    mode_t mode = replaced.st_mode & 07777;
    if (fresh.st_uid != replaced.st_uid) mode &= ~mode_t(S_ISUID);
    if (!groupKept) mode = (mode & ~mode_t(S_ISGID | S_IRWXG)) | (mode & S_IRWXG & (mode & S_IRWXO) << 3);
    if (!copyAccessList(replacedFd, newFd, groupKept)) mode &= ~mode_t(S_IRWXG);
    return ::fchmod(newFd, mode) == 0 ? 0 : errno;
}

void syncFolderOf(const std::string& path) {
    std::string folder = splitFolder(path).first;
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string absolutePath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string absolute = resolved;
    ::free(resolved);
    return absolute;
}
}  // namespace

SaveResult replaceFileContents(const std::string& fileName, const std::string& contents) {
    if (fileName.empty()) return SaveResult{EINVAL};
    Destination destination;
    int error = findDestination(fileName, destination);
    int replacedFd = -1;
    struct stat replaced {};
    if (error == 0 && destination.exists) error = openReplaced(destination, replacedFd, replaced);
    if (error != 0) return SaveResult{error};

    // A replacement stays private until it carries the old file's access; a new file gets the
    // usual 0666 under the umask.
    std::string temporaryName;
    int fd = createTemporaryBeside(destination.path, destination.exists ? 0600 : 0666, temporaryName);
    if (fd < 0) error = errno;
    else if (destination.exists) error = copyAccess(replacedFd, replaced, fd);
    if (replacedFd >= 0) ::close(replacedFd);
    if (fd < 0) return SaveResult{error};

    // The first failing step's error is the one the user hears of.
    if (error == 0 && (!writeAll(fd, reinterpret_cast<const uint8_t*>(contents.data()), contents.size()) || ::fsync(fd) != 0))
        error = errno ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporaryName.c_str(), destination.path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporaryName.c_str());
        return SaveResult{error};
    }
    syncFolderOf(destination.path);
    return SaveResult{0, contents.size(), absolutePath(destination.path)};
}

std::string joinedPath(const std::string& folder, const std::string& fileName) {
    if (folder.empty()) return fileName;
    return folder.back() == '/' ? folder + fileName : folder + "/" + fileName;
}

}  // namespace sigbar
