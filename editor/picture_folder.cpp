#include "picture_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "banner/pictures.h"
#include "files/folders.h"

namespace {
bool holdsAnyPicture(const std::string& folder) {
    for (const PictureFile& picture : pictureFiles)
        if (::access((folder + "/" + picture.fileName).c_str(), F_OK) == 0) return true;
    return false;
}

// Copies the installed pictures the folder lacks; returns how many it copied.
int fillFromInstalled(const std::string& folder) {
    const std::string installed = installedPictureFolder();
    if (installed.empty()) return 0;
    int copied = 0;
    for (const PictureFile& picture : pictureFiles) {
        std::error_code error;
        const std::filesystem::path target = folder + "/" + picture.fileName;
        if (std::filesystem::exists(target, error)) continue;
        if (std::filesystem::copy_file(installed + "/" + picture.fileName, target, error)) ++copied;
    }
    return copied;
}
}  // namespace

PictureFolderChoice choosePictureFolder(const std::string& asked, bool userFolder) {
    if (!asked.empty()) return {absoluteFolder(asked), std::string()};
    const std::string here = currentFolder();
    if (!userFolder && holdsAnyPicture(here)) return {here, std::string()};
    const std::string own = userPictureFolder();
    if (own.empty()) return {here, std::string()};
    std::error_code error;
    const bool made = std::filesystem::create_directories(own, error);
    if (error) return {here, "could not make " + own + ": " + error.message()};
    const int copied = made ? fillFromInstalled(own) : 0;
    if (made) return {own, copied > 0 ? "made your picture folder " + own + ", with the shipped pictures" : std::string()};
    return {own, std::string()};
}
