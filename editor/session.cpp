#include "session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "banner/settings_parser.h"
#include "files/folders.h"

namespace sigbar {

namespace {
constexpr const char* SessionHeader = "sigbar session 1";
// A session holds one banner text; anything much larger is not ours.
constexpr std::streamsize MaxSessionBytes = std::streamsize(16) << 20;

// The text on one line: backslash, line feed and carriage return escaped.
std::string escaped(const std::string& text) {
    // The backslash has to be escaped too: a typed backslash followed by n would otherwise come
    // back from unescaped as a line feed.
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

// The reverse of escaped. A lone backslash at the end, or one before any character but a
// backslash, n or r, gives false, and out then holds only the part read so far.
bool unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

// Makes each folder above the file; what follows the last slash is the file's name and is not
// made. The search starts at 1 to pass over the leading slash. storeSession reads errno after a
// false return, so nothing that may change it belongs in between. Mode 0700 applies to folders
// made here, not to those already there.
bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}
}  // namespace

// An unknown base folder stays empty instead of becoming "/sigbar/session"; loadSession and
// storeSession both test for the empty path.
std::string sessionFilePath() {
    const std::string state = userBaseFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state + "/sigbar/session";
}

std::string sessionText(const BannerSettings& settings) {
    std::string text = std::string(SessionHeader) + "\n";
    for (const auto& [key, value] : settingsAsPairs(settings, false))
        if (sessionKeeping(key) == SessionKeeping::Always) text += key + "=" + escaped(value) + "\n";
    for (const auto& [key, value] : settingsAsPairs(settings, true))
        if (sessionKeeping(key) == SessionKeeping::WhenChanged) text += key + "=" + escaped(value) + "\n";
    return text;
}

bool readSessionText(const std::string& text, BannerSettings& settings) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != SessionHeader) return false;
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return false;
        if (!values.emplace(line.substr(0, equals), line.substr(equals + 1)).second) return false;
    }
    // Every value must be there and make sense, or the whole file is ignored; other keys are.
    SettingPairs pairs;
    for (const std::string& key : settingKeys()) {
        const SessionKeeping kept = sessionKeeping(key);
        if (kept == SessionKeeping::Never) continue;
        auto found = values.find(key);
        std::string value;
        if (found == values.end() && kept == SessionKeeping::WhenChanged) continue;
        if (found == values.end() || !unescaped(found->second, value)) return false;
        pairs.emplace_back(key, std::move(value));
    }
    return applySettings(settings, pairs).ok();
}

SessionLoad loadSession(const std::string& path, BannerSettings& settings) {
    if (path.empty()) return SessionLoad::None;
    // O_NONBLOCK lets the open of a named pipe return without waiting for a writer, and O_NOCTTY
    // keeps a terminal from becoming the controlling one. The type is then checked on the open
    // descriptor, so it is that of the very file being read.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) return SessionLoad::None;
    struct stat info;
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return SessionLoad::NotAFile;
    }
    if (info.st_size > MaxSessionBytes) {
        ::close(file);
        return SessionLoad::Damaged;
    }
    std::string text;
    char buffer[65536];
    ssize_t got;
    // The size is tested again while reading, since the file may grow after fstat. Reading stops
    // once the text has passed 16777216 bytes, at most one buffer beyond, and the test below then
    // reports Damaged; a file of exactly that size is still accepted.
    while ((got = ::read(file, buffer, sizeof buffer)) > 0 && std::streamsize(text.size()) <= MaxSessionBytes)
        text.append(buffer, size_t(got));
    ::close(file);
    if (got < 0 || std::streamsize(text.size()) > MaxSessionBytes) return SessionLoad::Damaged;
    return readSessionText(text, settings) ? SessionLoad::Restored : SessionLoad::Damaged;
}

SaveResult storeSession(const std::string& path, const BannerSettings& settings) {
    if (path.empty()) return SaveResult{ENOENT, 0};
    if (!makeFolders(path)) return SaveResult{errno, 0};
    return replaceFileContents(path, sessionText(settings));
}

}  // namespace sigbar
