/*
 * Settles the folder for reading pictures and the one for saving the banner, trying the folder
 * asked for, then the working folder, then the user's own. A failure to have the user's own folder
 * is not an error to the caller: it comes back as a usable choice with the reason in its note. The
 * disk is changed only on the user-folder path.
 */
#include "picture_folder.h"

#include <filesystem>

#include "banner/pictures.h"
#include "files/folders.h"

namespace {
// Copies the installed pictures the folder lacks; returns how many it copied.
int fillFromInstalled(const std::string& folder) {
    const std::string installed = installedPictureFolder();
    if (installed.empty()) return 0;
    int copied = 0;
    // A picture already in the folder is kept as it is. Each copy has its own error, so one that
    // fails is left out of the count and the others are still tried.
    for (const PictureFile& picture : pictureFiles) {
        std::error_code error;
        const std::filesystem::path target = folder + "/" + picture.fileName;
        if (std::filesystem::exists(target, error)) continue;
        if (std::filesystem::copy_file(installed + "/" + picture.fileName, target, error)) ++copied;
    }
    return copied;
}

// The installed pictures in place of the user's own folder, which could not be had for the reason.
PictureFolderChoice installedInstead(const std::string& reason, const std::string& saveFolder) {
    const std::string installed = installedPictureFolder();
    if (installed.empty()) return {currentFolder(), saveFolder, PictureFolderKind::Working, reason};
    return {installed, saveFolder, PictureFolderKind::Shipped,
            reason + "; the shipped pictures from " + installed + " (read-only)"};
}
}  // namespace

PictureFolderChoice choosePictureFolder(const std::string& asked, bool userFolder) {
    if (!asked.empty()) {
        const std::string folder = absoluteFolder(asked);
        return {folder, folder, PictureFolderKind::Asked, std::string()};
    }
    const std::string here = currentFolder();
    if (!userFolder) return {here, here, PictureFolderKind::Working, std::string()};
    std::string saveFolder = desktopPicturesFolder();
    if (saveFolder.empty()) saveFolder = here;
    const std::string own = userPictureFolder();
    if (own.empty()) return installedInstead("no home folder for your own pictures", saveFolder);
    std::error_code error;
    // create_directories returns true only when it made the folder. One that already stands gives
    // false without an error, so a picture the user has deleted from it is not copied back at the
    // next start.
    const bool made = std::filesystem::create_directories(own, error);
    if (error) return installedInstead("could not make " + own + ": " + error.message(), saveFolder);
    const int copied = made ? fillFromInstalled(own) : 0;
    return {own, saveFolder, PictureFolderKind::Own,
            copied > 0 ? "made your picture folder " + own + ", with the shipped pictures" : std::string()};
}
