// The session kept between runs: what the user had when the editor last quit.
#pragma once
#include <string>

#include "banner/settings.h"
#include "files/file_replace.h"

namespace sigbar {

// $XDG_STATE_HOME/sigbar/session, or ~/.local/state/sigbar/session; empty when neither is known.
std::string sessionFilePath();

// The settings the session keeps (sessionKeeping in banner/settings_parser.h).
std::string sessionText(const BannerSettings& settings);
// False, with the settings untouched, when the text is not a whole session of ours.
bool readSessionText(const std::string& text, BannerSettings& settings);

// NotAFile: something else stands at the session's path (a folder, a named pipe, a device); it is
// not read, so nothing can keep the editor waiting before its window.
enum class SessionLoad { None, Restored, Damaged, NotAFile };
SessionLoad loadSession(const std::string& path, BannerSettings& settings);
// Written whole or not at all, into a folder only the user may read.
SaveResult storeSession(const std::string& path, const BannerSettings& settings);

}  // namespace sigbar
