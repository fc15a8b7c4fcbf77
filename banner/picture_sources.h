// Where a banner's pictures come from: the picture folder, the classic set and the sets folders,
// found the same way by the editor, sigbar-render and sigbar-serve.
#pragma once
#include <string>
#include <vector>

namespace sigbar {

struct PictureSources {
    std::string folder;                    // the picture folder: the tags' icons and own icons
    std::string classicFolder;             // the classic set's bar: the shipped pictures, or the folder's own
    std::vector<std::string> setsFolders;  // where picture sets are found, first found first
};

// The sets of the folder's own, then the user's (when asked for), then the shipped ones.
PictureSources pictureSources(const std::string& folder, bool withUsersSets);
// The folder the bar pieces of that set come from: empty for no set (the folder's own bar) and
// for a set the sources do not have.
std::string barFolderOfSet(const PictureSources& sources, const std::string& set);

}  // namespace sigbar
