// The page's files in the binary are the files in web/, byte for byte, and only those.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "embedded_files.h"

using namespace sigbar;

namespace {
const std::filesystem::path webFolder = SIGBAR_WEB_DIR;
// The files in web/ that build the page into the binary rather than belong to the page.
const std::set<std::string> buildFiles = {"CMakeLists.txt", "embedded_files.h"};

std::string readFile(const std::filesystem::path& path) {
    // Binary mode stops line endings from being translated on Windows, which would break the byte
    // comparison. A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFiles, EveryFileOfThePageIsInTheBinaryByteForByte) {
    int pageFiles = 0;
    // The walk does not descend: a subfolder would count as one entry and be looked up by its own
    // name.
    for (const auto& entry : std::filesystem::directory_iterator(webFolder)) {
        const std::string name = entry.path().filename().string();
        if (buildFiles.count(name)) continue;
        ++pageFiles;
        const EmbeddedFile* file = findEmbeddedFile("/" + name);
        // ASSERT ends the test here, before a null result is dereferenced below.
        ASSERT_NE(file, nullptr) << name << " is in web/ but not in web/CMakeLists.txt's list";
        EXPECT_EQ(file->body, readFile(entry.path())) << name;
    }
    // With each page file found above, the count exposes leftovers: four files in web/ against
    // five embedded entries fails.
    EXPECT_EQ(size_t(pageFiles), embeddedFiles().size());
}

// The gzip member inflated, or "(not gzip)".
std::string gunzip(std::string_view compressed) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "(not gzip)";
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = uInt(compressed.size());
    std::string out;
    char chunk[4096];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END && stream.avail_in == 0 ? out : "(not gzip)";
}

TEST(EmbeddedFiles, EachGzipBodyIsItsFileAndSmaller) {
    int compressed = 0;
    for (const EmbeddedFile& file : embeddedFiles()) {
        if (file.gzipBody.empty()) continue;
        ++compressed;
        EXPECT_EQ(gunzip(file.gzipBody), file.body) << file.path;
        EXPECT_LT(file.gzipBody.size(), file.body.size()) << file.path;
    }
    EXPECT_GE(compressed, 4);  // the page, its style and its script at least
}

TEST(EmbeddedFiles, EveryEmbeddedFileIsInWeb) {
    for (const EmbeddedFile& file : embeddedFiles()) {
        // This must hold before substr(1), which throws on an empty path. The slash has to go
        // because appending an absolute path would discard webFolder.
        ASSERT_EQ(file.path.substr(0, 1), "/");
        EXPECT_TRUE(std::filesystem::is_regular_file(webFolder / file.path.substr(1))) << file.path;
        EXPECT_FALSE(file.body.empty()) << file.path;
    }
}

TEST(EmbeddedFiles, PathsGiveTheirFileAndType) {
    const struct {
        std::string_view path, file, contentType;
    } cases[] = {
        {"/", "/index.html", "text/html; charset=utf-8"},
        {"/index.html", "/index.html", "text/html; charset=utf-8"},
        {"/style.css", "/style.css", "text/css; charset=utf-8"},
        {"/app.js", "/app.js", "text/javascript; charset=utf-8"},
        {"/requests.js", "/requests.js", "text/javascript; charset=utf-8"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
    };
    for (const auto& test : cases) {
        const EmbeddedFile* file = findEmbeddedFile(test.path);
        ASSERT_NE(file, nullptr) << test.path;
        EXPECT_EQ(file->path, test.file) << test.path;
        EXPECT_EQ(file->contentType, test.contentType) << test.path;
    }
}

TEST(EmbeddedFiles, NoOtherPathFindsAFile) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the full length: "/index.html\0" stays 12 characters, where a plain C
    // string would stop at 11 and match a real file.
    for (std::string_view path : {""sv, "index.html"sv, "/CMakeLists.txt"sv, "/embedded_files.h"sv,
                                  "/../web/index.html"sv, "/index.html?v=1"sv, "/INDEX.HTML"sv, "//index.html"sv,
                                  "/index.html/"sv, "/index.html\0"sv, "/api/options"sv})
        EXPECT_EQ(findEmbeddedFile(path), nullptr) << path;
}
}  // namespace
