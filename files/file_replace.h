// Writing a file so that nothing is lost: what is on disk is always the previous file or the whole
// new one.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

namespace sigbar {

// What became of a save: the file's size and where it went, or the OS error that stopped it.
struct SaveResult {
    int errorNumber = 0;
    uint64_t bytes = 0;
    std::string path;  // the file written, links followed, absolute where it could be worked out
    SaveResult() = default;
    // So that SaveResult{error, 0} needs no path.
    explicit SaveResult(int error, uint64_t size = 0, std::string written = std::string())
        : errorNumber(error), bytes(size), path(std::move(written)) {}
    bool ok() const { return errorNumber == 0; }
};

// Puts the bytes in place of the file only once all are written; on failure the file stays as it
// was and no temporary file is left. A symbolic link is written through to the file it leads to
// (created if missing; a loop is ELOOP). A file the user may not open for writing is refused
// (EACCES), as is anything but a regular file (EISDIR for a folder, else ENOTSUP). The new file
// keeps the old one's mode bits, access list and, where the process may, owner and group; what
// it may not keep never lets more people read the file.
SaveResult replaceFileContents(const std::string& fileName, const std::string& contents);
// The folder and the name joined with one slash; the name alone for an empty folder.
std::string joinedPath(const std::string& folder, const std::string& fileName);

}  // namespace sigbar
