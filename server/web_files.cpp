#include "web_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "banner/pictures.h"
#include "caching.h"
#include "files/folders.h"
#include "page_files.h"

namespace sigbar {

namespace {
// Content-addressed: the same path always names the same bytes.
constexpr const char* ImmutableCacheControl = "public, max-age=31536000, immutable";
// The largest engine file read; the engine is well under a megabyte gzipped.
constexpr std::streamsize LargestEngineFile = std::streamsize(32) << 20;

std::string hexDigest(uint64_t digest) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
    return hex;
}

bool readWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad() && std::streamsize(bytes.size()) <= LargestEngineFile;
}

// gzip at the highest level, or null when that is no smaller.
std::shared_ptr<const std::string> gzipped(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return nullptr;
    std::string out(deflateBound(&stream, uLong(bytes.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END || out.size() >= bytes.size()) return nullptr;
    return std::make_shared<const std::string>(std::move(out));
}

std::string lowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string typeOfName(const std::string& name) {
    const std::string extension = lowerExtension(name);
    if (extension == ".js") return "text/javascript";
    if (extension == ".wasm") return "application/wasm";
    if (extension == ".ttf" || extension == ".ttc") return "font/ttf";
    if (extension == ".otf" || extension == ".otc") return "font/otf";
    if (extension == ".png") return "image/png";
    if (extension == ".bmp") return "image/bmp";
    if (extension == ".ico") return "image/vnd.microsoft.icon";
    return "application/octet-stream";
}

bool loadEngineFiles(const std::string& folder, std::vector<WebFile>& files, std::string& problem) {
    uint64_t digest = digestBytes(0, "engine");
    for (const char* name : WebEngineFileNames) {
        const std::string path = folder + "/" + name;
        std::string body, gzip;
        if (!readWhole(path, body) || !readWhole(path + ".gz", gzip)) {
            problem = "cannot read the web engine's " + path + " and " + path + ".gz (cmake --build ... --target web-engine)";
            return false;
        }
        digest = digestBytes(digestBytes(digest, name), body);
        files.push_back({name, "", typeOfName(name), std::make_shared<const std::string>(std::move(body)),
                         std::make_shared<const std::string>(std::move(gzip))});
    }
    // One folder for all: the module finds its .wasm beside its script.
    for (WebFile& file : files) file.path = "/web/engine-" + hexDigest(digest) + "/" + file.name;
    return true;
}

void addScripts(std::vector<std::string>& scripts, const std::vector<std::string>& more) {
    for (const std::string& script : more)
        if (std::find(scripts.begin(), scripts.end(), script) == scripts.end()) scripts.push_back(script);
}

// One entry per file, in the order its first face comes in the catalogue.
void loadFontFiles(const FontCatalogue& catalogue, std::vector<WebFontFile>& fonts) {
    std::map<const std::string*, size_t> entries;
    for (const CatalogueFace& face : catalogue.faces) {
        if (!face.bytes) continue;
        auto [found, added] = entries.try_emplace(face.bytes.get(), fonts.size());
        if (added) {
            WebFontFile font;
            font.file.name = face.path;
            font.file.path = "/web/fonts/" + hexDigest(digestBytes(0, *face.bytes)) + lowerExtension(face.path);
            font.file.contentType = typeOfName(face.path);
            font.file.body = face.bytes;
            font.file.gzipBody = gzipped(*face.bytes);
            fonts.push_back(std::move(font));
        }
        WebFontFile& font = fonts[found->second];
        if (std::find(font.families.begin(), font.families.end(), face.family) == font.families.end())
            font.families.push_back(face.family);
        addScripts(font.scripts, face.scripts);
    }
}
// The picture file under its content's path, kept once whatever sets share it; nullptr when it
// cannot be read.
const WebFile* pictureFile(WebFiles& files, const std::string& path) {
    std::string bytes;
    if (!readWhole(path, bytes)) return nullptr;
    const std::string webPath = "/web/pictures/" + hexDigest(digestBytes(0, bytes)) + lowerExtension(path);
    for (const auto& kept : files.pictures)
        if (kept->path == webPath) return kept.get();
    files.pictures.push_back(std::make_unique<WebFile>(WebFile{path, webPath, typeOfName(path),
                                                              std::make_shared<const std::string>(std::move(bytes)), nullptr}));
    return files.pictures.back().get();
}

// What loadBannerPictures reads for the set: the table's pictures, then the own icons of the
// folder and of the bar folder (the engine takes the names it would, the last of a name winning).
WebPictureSet pictureSet(WebFiles& files, const PictureFolders& folders) {
    WebPictureSet set{folders.set, {}};
    for (const PictureFile& picture : pictureFiles)
        if (const WebFile* file = pictureFile(files, joinedPath(picture.tag ? folders.folder : folders.barFolder, picture.fileName)))
            set.files.emplace_back(picture.fileName, file);
    std::vector<std::string> iconFolders{folders.folder};
    if (folders.barFolder != folders.folder) iconFolders.push_back(folders.barFolder);
    for (const std::string& folder : iconFolders) {
        const std::string icons = joinedPath(folder, OwnIconFolder);
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(icons, error))
            if (entry.is_regular_file(error) && names.size() < MostOwnIcons) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            if (const WebFile* file = pictureFile(files, joinedPath(icons, name)))
                set.files.emplace_back(std::string(OwnIconFolder) + "/" + name, file);
    }
    return set;
}
}  // namespace

bool loadWebFiles(const std::string& engineFolder, const FontCatalogue& catalogue,
                  const std::vector<PictureFolders>& pictures, WebFiles& files, std::string& problem) {
    if (!loadEngineFiles(engineFolder, files.engine, problem)) return false;
    for (const PictureFolders& folders : pictures) files.sets.push_back(pictureSet(files, folders));
    loadFontFiles(catalogue, files.fonts);
    files.standIns = catalogue.standIns;
    files.lastResort = catalogue.lastResort;
    return true;
}

bool answerWebFile(const WebFiles& files, const HttpRequest& request, std::string_view path, HttpResponse& response) {
    const WebFile* found = nullptr;
    for (const WebFile& file : files.engine)
        if (file.path == path) found = &file;
    for (const WebFontFile& font : files.fonts)
        if (font.file.path == path) found = &font.file;
    for (const auto& picture : files.pictures)
        if (picture->path == path) found = picture.get();
    if (!found) return false;
    const bool gzip = found->gzipBody && takesGzip(requestHeader(request, "Accept-Encoding"));
    response.status = 200;
    response.headers.emplace_back("Content-Type", found->contentType);
    response.headers.emplace_back("Cache-Control", ImmutableCacheControl);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    if (found->gzipBody) response.headers.emplace_back("Vary", "Accept-Encoding");
    if (gzip) response.headers.emplace_back("Content-Encoding", "gzip");
    response.body = gzip ? found->gzipBody : found->body;
    return true;
}

}  // namespace sigbar
