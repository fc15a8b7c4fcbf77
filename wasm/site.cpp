// sigbar-site: the page as a folder any static file server can serve, with no sigbar-serve behind
// it: the page's files, the web engine, the font files, the picture sets and api/options, each
// beside its gzip form, at the paths the server would answer them on.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "embedded_files.h"
#include "files/folders.h"
#include "server/answers.h"
#include "server/render.h"
#include "server/web_files.h"

namespace sigbar {

namespace {
constexpr const char* Usage =
    "usage: sigbar-site --web-engine DIR [--assets DIR] [--sets DIR] [--fonts DIR|LIST]... [--link-base URL] OUTPUT\n"
    "Writes the page, the web engine (DIR: what the web-engine target builds), the fonts, the pictures\n"
    "and api/options into the folder OUTPUT, for any static file server. With --link-base the page\n"
    "offers links on the sigbar-serve there; without it, only downloads.\n";

[[noreturn]] void fail(const std::string& problem, int code = 1) {
    std::fprintf(stderr, "sigbar-site: %s\n", problem.c_str());
    if (code == 2) std::fputs(Usage, stderr);
    std::exit(code);
}

// A link base is written into JSON and used as a URL prefix: http(s) and plain URL letters only.
bool isPlainLinkBase(const std::string& base) {
    if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0) return false;
    for (char c : base)
        if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view(":/._-~[]").find(c) == std::string_view::npos)
            return false;
    return true;
}

void writeFile(const std::filesystem::path& out, std::string_view path, std::string_view body) {
    std::filesystem::path file = out / std::filesystem::path(path).relative_path();
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(body.data(), std::streamsize(body.size()));
    if (!stream.flush()) fail("cannot write " + file.string());
}

void writeWebFile(const std::filesystem::path& out, const WebFile& file) {
    writeFile(out, file.path, *file.body);
    if (file.gzipBody) writeFile(out, file.path + ".gz", *file.gzipBody);
}

int runSite(int argc, char** argv) {
    std::string assetsFolder, setsFolder, engineFolder, linkBase, output;
    FontsOption fonts;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        auto value = [&]() {
            if (i + 1 >= argc) fail(name + " needs a value", 2);
            return std::string(argv[++i]);
        };
        if (name == "--assets") assetsFolder = value();
        else if (name == "--sets") setsFolder = value();
        else if (name == "--fonts") readFontsOption(value(), fonts);
        else if (name == "--web-engine") engineFolder = value();
        else if (name == "--link-base") linkBase = value();
        else if (name == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (name.rfind("--", 0) == 0 || !output.empty()) fail("unknown argument " + name, 2);
        else output = name;
    }
    if (output.empty() || engineFolder.empty()) fail("give --web-engine DIR and the OUTPUT folder", 2);
    if (!linkBase.empty() && !isPlainLinkBase(linkBase)) fail("--link-base must be an http or https URL", 2);
    while (!linkBase.empty() && linkBase.back() == '/') linkBase.pop_back();

    if (assetsFolder.empty()) assetsFolder = shippedPictureFolder();
    if (assetsFolder.empty()) fail("no installed pictures beside the program; give --assets DIR");
    std::string problem;
    std::unique_ptr<BannerAssets, void (*)(BannerAssets*)> assets(
        loadBannerAssets(assetsFolder, setsFolder, fonts, problem), freeBannerAssets);
    if (!assets) fail(problem);
    WebFiles web;
    if (!loadWebFiles(engineFolder, bannerFontCatalogue(*assets), bannerPictureFolders(*assets), web, problem)) fail(problem);

    const std::filesystem::path out(output);
    for (const EmbeddedFile& file : embeddedFiles()) {
        writeFile(out, file.path, file.body);
        if (!file.gzipBody.empty()) writeFile(out, std::string(file.path) + ".gz", file.gzipBody);
    }
    for (const WebFile& file : web.engine) writeWebFile(out, file);
    for (const WebFontFile& font : web.fonts) writeWebFile(out, font.file);
    for (const auto& picture : web.pictures) writeWebFile(out, *picture);
    // The page knows a static site by its options: no server to ask, links only on linkBase.
    std::string options = describeOptionsJson(*assets, &web);
    const size_t end = options.rfind('}');
    options.insert(end, ",\"staticSite\":true" + (linkBase.empty() ? std::string() : ",\"linkBase\":\"" + linkBase + "\""));
    writeFile(out, "/api/options", options);
    std::printf("sigbar-site: wrote %s\n", out.string().c_str());
    return 0;
}
}  // namespace
}  // namespace sigbar

int main(int argc, char** argv) { return sigbar::runSite(argc, argv); }
