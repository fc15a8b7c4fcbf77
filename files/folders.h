// The folders the programs read and write: the working one, the user's (XDG base directories) and
// the installed pictures.
#pragma once
#include <string>

namespace sigbar {

// The process's working folder, absolute.
std::string currentFolder();
// The folder made absolute against the working folder; the working folder when empty.
std::string absoluteFolder(const std::string& folder);
// The user's folder for a kind of file, after the XDG base directories: $variable when it is an
// absolute path, else ~/ followed by the default ("XDG_STATE_HOME", ".local/state"). Empty when
// neither is known.
std::string userBaseFolder(const char* variable, const char* defaultUnderHome);
// $XDG_DATA_HOME/sigbar, or ~/.local/share/sigbar; empty when neither is known.
std::string userPictureFolder();
// The desktop's pictures folder, as xdg-user-dirs names it: XDG_PICTURES_DIR of user-dirs.dirs in
// $XDG_CONFIG_HOME (or ~/.config), else $XDG_PICTURES_DIR; the home folder when neither names a
// folder that is there; empty when there is no home either.
std::string desktopPicturesFolder();
// share/sigbar beside the installed binary (bin/): the pictures an install ships; empty when
// there is no such folder.
std::string installedPictureFolder();
// The pictures this binary ships with: the installed ones, or the source tree's assets/ for a
// program run from its build tree; empty when neither is there.
std::string shippedPictureFolder();

}  // namespace sigbar
