// The editor page's files, built into the binary from the files in web/ (cmake/embed_files.cmake).
#pragma once
#include <span>
#include <string_view>

namespace sigbar {

struct EmbeddedFile {
    std::string_view path;         // as requested, "/index.html"
    std::string_view contentType;  // for the Content-Type header
    std::string_view body;
    std::string_view gzipBody;     // the body gzipped, or empty where that is no smaller
};

// Every embedded file, in the order web/CMakeLists.txt lists them.
std::span<const EmbeddedFile> embeddedFiles();
// The file for a request path without its query; "/" is the page itself. Null for any other path.
const EmbeddedFile* findEmbeddedFile(std::string_view path);

}  // namespace sigbar
