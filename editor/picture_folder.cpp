#include "picture_folder.h"

#include <filesystem>

#include "banner/picture_sets.h"
#include "banner/pictures.h"
#include "files/file_replace.h"
#include "files/folders.h"

namespace sigbar {

namespace {
// What the subfolders of a new picture folder are for, in a file of their own there.
constexpr const char* IconsReadme =
    "Your own icons for sigbar.\n\n"
    "Put NAME.png, NAME.bmp or NAME.ico into this folder, where NAME is 1 to 24 of a-z, 0-9, - and _,\n"
    "and <NAME> in the banner's text stands for it. An icon is at most 256 x 256 pixels; black is the\n"
    "transparent colour of one without an alpha channel. F1 lists the tags the folder offers.\n";
constexpr const char* SetsReadme =
    "Your own picture sets for sigbar.\n\n"
    "Each set is a folder in this one, named as a tag is (1 to 24 of a-z, 0-9, - and _), that holds\n"
    "left.png, mid.png and right.png for the bar, and an icons/ folder of its own if you like.\n"
    "Ctrl+E goes through the sets and Ctrl+Shift+E lists them.\n";

bool holdsAnyPicture(const std::string& folder) {
    std::error_code error;
    for (const PictureFile& picture : pictureFiles)
        if (std::filesystem::exists(folder + "/" + picture.fileName, error)) return true;
    return false;
}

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

// The subfolder with its README, each made only when it is not there.
void makeSubfolder(const std::string& folder, const char* name, const char* readme) {
    std::error_code error;
    const std::string subfolder = joinedPath(folder, name);
    std::filesystem::create_directory(subfolder, error);
    const std::string readmePath = joinedPath(subfolder, "README");
    if (!error && !std::filesystem::exists(readmePath, error)) replaceFileContents(readmePath, readme);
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
    const bool made = std::filesystem::create_directories(own, error);
    if (error) return installedInstead("could not make " + own + ": " + error.message(), saveFolder);
    // A folder that holds none of the pictures is a new one, or one left empty: it is filled. One
    // that holds some is the user's own doing, and a picture missing there stays missing.
    if (!made && holdsAnyPicture(own)) return {own, saveFolder, PictureFolderKind::Own, std::string()};
    const int copied = fillFromInstalled(own);
    makeSubfolder(own, OwnIconFolder, IconsReadme);
    makeSubfolder(own, SetsSubfolder, SetsReadme);
    if (copied == 0) return {own, saveFolder, PictureFolderKind::Own, std::string()};
    return {own, saveFolder, PictureFolderKind::Own,
            made ? "made your picture folder " + own + ", with the shipped pictures"
                 : "filled your empty picture folder " + own + " with the shipped pictures"};
}

}  // namespace sigbar
