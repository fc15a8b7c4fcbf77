#include "folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sigbar {

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    // When the path cannot be read, "." still names the working folder, though not as an absolute
    // path.
    return error ? std::string(".") : here.string();
}

std::string absoluteFolder(const std::string& folder) {
    if (folder.empty()) return currentFolder();
    return folder[0] == '/' ? folder : currentFolder() + "/" + folder;
}

std::string userBaseFolder(const char* variable, const char* defaultUnderHome) {
    const char* set = std::getenv(variable);
    // A relative or empty value counts as not set, as the XDG rules ask.
    if (set && set[0] == '/') return set;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + defaultUnderHome;
    return std::string();
}

std::string userPictureFolder() {
    const std::string data = userBaseFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : data + "/sigbar";
}

namespace {
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) : std::string();
}

// The folder of one line of user-dirs.dirs, KEY="$HOME/Pictures" or KEY="/absolute"; empty for
// any other line.
std::string userDirsValue(const std::string& line, const std::string& key, const std::string& home) {
    const std::string start = key + "=\"";
    // The size test makes the closing quote a second one: a line that stops after KEY=" also ends
    // in a quote, but holds no value.
    if (line.compare(0, start.size(), start) != 0 || line.size() < start.size() + 1 || line.back() != '"')
        return std::string();
    const std::string value = line.substr(start.size(), line.size() - start.size() - 1);
    // With a home of /home/me, "$HOME/Pictures" becomes "/home/me/Pictures". Without a home the
    // value still starts with '$', and the next test turns it down.
    if (value.compare(0, 5, "$HOME") == 0 && !home.empty()) return home + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : std::string();
}

bool isFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}
}  // namespace

std::string desktopPicturesFolder() {
    const std::string home = homeFolder();
    const std::string config = userBaseFolder("XDG_CONFIG_HOME", ".config");
    std::string named;
    if (!config.empty()) {
        std::ifstream dirs(config + "/user-dirs.dirs");
        // Reads to the end, so the last usable line wins, as it would if a shell ran the file.
        for (std::string line; std::getline(dirs, line);)
            if (std::string value = userDirsValue(line, "XDG_PICTURES_DIR", home); !value.empty()) named = value;
    }
    if (named.empty()) {
        const char* set = std::getenv("XDG_PICTURES_DIR");
        if (set && set[0] == '/') named = set;
    }
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    // A folder that was named but is not there leads to the home folder; the environment is asked
    // only when the file names nothing.
    return isFolder(named) ? named : home;
}

std::string installedPictureFolder() {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    // lexically_normal folds any ".." in the text of the path, without asking the disk.
    const std::filesystem::path folder = (binary.parent_path() / SIGBAR_PICTURES_FROM_BINARY).lexically_normal();
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

std::string shippedPictureFolder() {
    const std::string installed = installedPictureFolder();
    if (!installed.empty()) return installed;
    std::error_code error;
    // The tests below compare the folders themselves, not their spelling, and accept a binary in
    // the build folder or one level under it.
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    // Only a program of the build tree itself finds the sources' pictures.
    if (std::filesystem::equivalent(binary.parent_path(), SIGBAR_BUILD_FOLDER, error) ||
        std::filesystem::equivalent(binary.parent_path().parent_path(), SIGBAR_BUILD_FOLDER, error))
        return std::filesystem::is_directory(SIGBAR_SOURCE_PICTURES, error) ? SIGBAR_SOURCE_PICTURES : std::string();
    return std::string();
}

}  // namespace sigbar
