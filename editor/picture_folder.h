// Which folder the editor reads its pictures from, and which one F2's banner goes to.
#pragma once
#include <string>

namespace sigbar {

enum class PictureFolderKind {
    Asked,    // --assets
    Working,  // the working folder of a start from a terminal
    Own,      // the user's own picture folder, as the menu starts the editor
    Shipped,  // the installed pictures, read-only, when the user's own folder cannot be had
};

struct PictureFolderChoice {
    std::string folder;      // absolute
    std::string saveFolder;  // where F2 writes and Save as first opens
    PictureFolderKind kind = PictureFolderKind::Working;
    std::string note;        // a word for the status line when the folder was made, or could not be
};
// The folder asked for, for the pictures and the banner. Else, without the user folder, the
// working folder for both, whatever it holds. Else the user's own folder, made and filled from the
// installed pictures at first (the installed pictures themselves when it cannot be made), with the
// banner going to the desktop's pictures folder.
PictureFolderChoice choosePictureFolder(const std::string& asked, bool userFolder);

}  // namespace sigbar
