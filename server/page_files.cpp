#include "page_files.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "banner/renderer.h"
#include "banner/settings.h"
#include "caching.h"
#include "embedded_files.h"

namespace sigbar {

namespace {
// What the page is written for: nothing from elsewhere, nothing inline, no framing.
constexpr std::pair<const char*, const char*> PageSecurityHeaders[] = {
    {"Content-Security-Policy", "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; "
                                "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

struct PageFile {
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::string> gzipBody;  // null where the build made none
    std::string entityTag;
};

// Each file's bodies and tag, made once and shared by every answer.
const PageFile& pageFile(const EmbeddedFile& file) {
    static const std::vector<PageFile> made = [] {
        std::vector<PageFile> files;
        for (const EmbeddedFile& each : embeddedFiles()) {
            char tag[24];
            std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(digestBytes(0, each.body)));
            files.push_back({std::make_shared<const std::string>(each.body),
                             each.gzipBody.empty() ? nullptr : std::make_shared<const std::string>(each.gzipBody),
                             tag});
        }
        return files;
    }();
    return made[size_t(&file - embeddedFiles().data())];
}

}  // namespace

bool takesGzip(std::string_view accepted) {
    while (!accepted.empty()) {
        const size_t comma = accepted.find(',');
        std::string_view item = accepted.substr(0, comma);
        accepted = comma == std::string_view::npos ? std::string_view() : accepted.substr(comma + 1);
        const size_t semicolon = item.find(';');
        std::string_view name = item.substr(0, semicolon);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        if (name.size() != 4 && name != "*") continue;
        bool gzip = name == "*";
        if (!gzip) {
            gzip = true;
            for (size_t i = 0; i < 4; ++i) gzip = gzip && (name[i] | 0x20) == "gzip"[i];
        }
        if (!gzip) continue;
        if (semicolon == std::string_view::npos) return true;
        std::string_view weight = item.substr(semicolon + 1);
        const size_t equals = weight.find('=');
        if (equals == std::string_view::npos) return true;
        weight = weight.substr(equals + 1);
        while (!weight.empty() && weight.front() == ' ') weight.remove_prefix(1);
        // q=0, q=0.0, q=0.000 refuse it; any other weight takes it.
        return weight.find_first_not_of("0. ") != std::string_view::npos;
    }
    return false;
}

namespace {
// Each row: how it is written, event.key, whether Shift is held, the setting, the step (0 toggles),
// what it does, and whether it also acts inside a text field (where the browser's own keys stay).
struct PageKey {
    const char* name;
    const char* key;
    bool shift;
    const char* setting;
    int by;
    const char* does;
    bool inFields;
};
// Ctrl+= and Ctrl+- stay the browser's zoom, and in a text field Ctrl+arrows move the caret.
constexpr PageKey PageKeys[] = {
    {"Ctrl+]", "]", false, "size", +1, "bigger, smaller text", true},
    {"Ctrl+[", "[", false, "size", -1, "bigger, smaller text", true},
    {"Ctrl+B", "b", false, "bold", 0, "bold, italic", true},
    {"Ctrl+I", "i", false, "italic", 0, "bold, italic", true},
    {"Ctrl+H", "h", false, "smooth", 0, "smooth or crisp text", true},
    {"Ctrl+Left", "ArrowLeft", false, "offset-x", -1, "move the text and icons by one pixel (outside the text fields)", false},
    {"Ctrl+Right", "ArrowRight", false, "offset-x", +1, "move the text and icons by one pixel (outside the text fields)", false},
    {"Ctrl+Up", "ArrowUp", false, "offset-y", -1, "move the text by one pixel (outside the text fields)", false},
    {"Ctrl+Down", "ArrowDown", false, "offset-y", +1, "move the text by one pixel (outside the text fields)", false},
};
}  // namespace

bool answerPageFile(const HttpRequest& request, std::string_view path, HttpResponse& response) {
    const EmbeddedFile* file = findEmbeddedFile(path);
    if (!file) return false;
    const PageFile& page = pageFile(*file);
    const bool gzip = page.gzipBody && takesGzip(requestHeader(request, "Accept-Encoding"));
    // One tag for each body, so that a cache never answers one encoding with the other.
    const std::string entityTag = gzip ? page.entityTag.substr(0, page.entityTag.size() - 1) + "-gz\"" : page.entityTag;
    const bool unchanged = entityTagMatches(requestHeader(request, "If-None-Match"), entityTag);
    response.status = unchanged ? 304 : 200;
    response.headers.emplace_back("Content-Type", file->contentType);
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.headers.emplace_back("ETag", entityTag);
    if (page.gzipBody) response.headers.emplace_back("Vary", "Accept-Encoding");
    if (gzip) response.headers.emplace_back("Content-Encoding", "gzip");
    for (const auto& [name, value] : PageSecurityHeaders) response.headers.emplace_back(name, value);
    if (!unchanged) response.body = gzip ? page.gzipBody : page.body;
    return true;
}

std::string describePageOptionsJson() {
    std::string json = ",\"widths\":[";
    for (int position = SmallestPosition; position <= LargestPosition; ++position) {
        if (position > SmallestPosition) json += ',';
        json += std::to_string(bannerWidthForPosition(position));
    }
    json += "],\"keys\":[";
    bool first = true;
    for (const PageKey& key : PageKeys) {
        if (!first) json += ',';
        first = false;
        // The table's words hold no character JSON escapes.
        json += std::string("{\"name\":\"") + key.name + "\",\"key\":\"" + key.key +
                "\",\"shift\":" + (key.shift ? "true" : "false") + ",\"setting\":\"" + key.setting +
                "\",\"by\":" + std::to_string(key.by) + ",\"does\":\"" + key.does +
                "\",\"inFields\":" + (key.inFields ? "true" : "false") + "}";
    }
    json += ']';
    return json;
}

}  // namespace sigbar
