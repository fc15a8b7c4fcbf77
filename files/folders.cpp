#include "folders.h"

#include <cstdlib>
#include <filesystem>

std::string currentFolder() {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    return error ? std::string(".") : here.string();
}

std::string absoluteFolder(const std::string& folder) {
    if (folder.empty()) return currentFolder();
    return folder[0] == '/' ? folder : currentFolder() + "/" + folder;
}

std::string userBaseFolder(const char* variable, const char* defaultUnderHome) {
    const char* set = std::getenv(variable);
    if (set && set[0] == '/') return set;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + defaultUnderHome;
    return std::string();
}

std::string userPictureFolder() {
    const std::string data = userBaseFolder("XDG_DATA_HOME", ".local/share");
    return data.empty() ? data : data + "/sigbar";
}

std::string installedPictureFolder() {
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    const std::filesystem::path folder = (binary.parent_path() / SIGBAR_PICTURES_FROM_BINARY).lexically_normal();
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

std::string shippedPictureFolder() {
    const std::string installed = installedPictureFolder();
    if (!installed.empty()) return installed;
    std::error_code error;
    const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::string();
    // Only a program of the build tree itself finds the sources' pictures.
    if (std::filesystem::equivalent(binary.parent_path(), SIGBAR_BUILD_FOLDER, error) ||
        std::filesystem::equivalent(binary.parent_path().parent_path(), SIGBAR_BUILD_FOLDER, error))
        return std::filesystem::is_directory(SIGBAR_SOURCE_PICTURES, error) ? SIGBAR_SOURCE_PICTURES : std::string();
    return std::string();
}
