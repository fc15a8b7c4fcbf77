#include "picture_sources.h"

#include "files/file_replace.h"
#include "files/folders.h"
#include "picture_sets.h"
#include "pictures_by_name.h"

namespace sigbar {

PictureSources pictureSources(const std::string& folder, bool withUsersSets) {
    PictureSources sources;
    sources.folder = folder;
    const std::string shipped = shippedPictureFolder();
    sources.classicFolder = shipped.empty() ? folder : shipped;
    sources.setsFolders.push_back(joinedPath(folder.empty() ? "." : folder, SetsSubfolder));
    if (withUsersSets) sources.setsFolders.push_back(joinedPath(userPictureFolder(), SetsSubfolder));
    sources.setsFolders.push_back(shipped.empty() ? std::string() : joinedPath(shipped, SetsSubfolder));
    return sources;
}

std::string barFolderOfSet(const PictureSources& sources, const std::string& set) {
    if (set.empty()) return std::string();
    return pictureSetFolder(sources.setsFolders, sources.classicFolder, set);
}

}  // namespace sigbar
