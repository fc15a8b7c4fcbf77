// Which folder the editor reads its pictures from and saves F2's banner into.
#pragma once
#include <string>

struct PictureFolderChoice {
    std::string folder;  // absolute
    std::string note;    // a word for the status line when the folder was made or filled
};
// The folder asked for; else the working folder when it holds any picture; else (and when the user
// folder is asked for) the user's own folder, made and filled from the installed pictures at first.
PictureFolderChoice choosePictureFolder(const std::string& asked, bool userFolder);
