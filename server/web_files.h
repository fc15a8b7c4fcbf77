// What the page's own engine fetches from the server: the web engine's files (as the build made
// them, with the gzip bodies it made) and the font files the server draws with, each under a path
// named by its content's digest, so an answer may be kept for ever.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http_loop.h"
#include "render.h"
#include "text/font_catalogue.h"

namespace sigbar {

// The engine's files, as web-engine writes them into its folder (each beside its NAME.gz).
constexpr const char* WebEngineFileNames[] = {"sigbar-engine.js", "sigbar-engine.wasm", "engine_api.js"};

struct WebFile {
    std::string name;  // "sigbar-engine.wasm", or the font file's own name
    std::string path;  // "/web/engine-DIGEST/sigbar-engine.wasm", "/web/fonts/DIGEST.ttf"
    std::string contentType;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::string> gzipBody;  // null when gzip makes it no smaller
};

// A font file of the catalogue: the families of its faces and the scripts they have letters for.
struct WebFontFile {
    WebFile file;
    std::vector<std::string> families;
    std::vector<std::string> scripts;
};

// A picture set's files ("" the folder's own), named as in the folder: "left.png", "icons/logo.png".
struct WebPictureSet {
    std::string set;
    std::vector<std::pair<std::string, const WebFile*>> files;  // the picture folder's first, then the bar folder's
};

struct WebFiles {
    std::vector<WebFile> engine;      // in WebEngineFileNames' order
    std::vector<std::unique_ptr<WebFile>> pictures;  // each content once
    std::vector<WebPictureSet> sets;
    std::vector<WebFontFile> fonts;   // in catalogue order: the order the engine must add them in
    std::vector<FontStandIn> standIns;
    std::string lastResort;
};

// Reads the engine's files from the folder and the pictures of every set, and makes the font files'
// answers from the catalogue's bytes (gzip made here, once). False with one line in problem when a
// file cannot be read.
bool loadWebFiles(const std::string& engineFolder, const FontCatalogue& catalogue,
                  const std::vector<PictureFolders>& pictures, WebFiles& files, std::string& problem);

// The answer for a path under /web/, or false when the path names none of the files.
bool answerWebFile(const WebFiles& files, const HttpRequest& request, std::string_view path, HttpResponse& response);

}  // namespace sigbar
