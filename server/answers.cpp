#include "answers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "banner/banner_link.h"
#include "banner/banner_token.h"
#include "page_files.h"
#include "routes.h"
#include "sigbar_version.h"

namespace sigbar {

namespace {
using Clock = std::chrono::steady_clock;
// Log lines wait in the thread's buffer until this much is there (or the next tick), so that the
// log's queue is locked once for several.
constexpr size_t AccessLogFlushBytes = 4096;
constexpr const char* JsonType = "application/json";
constexpr const char* TextType = "text/plain; charset=utf-8";

// A body is immutable and reference counted, so the cache and several responses can hold the same
// bytes without copying, and they live until the last holder lets go.
std::shared_ptr<const std::string> sharedText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// ---- JSON

void appendJsonString(std::string& json, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    json += '"';
    size_t codePoints = 0;
    const bool valid = isValidUtf8(text, codePoints);
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += char(c);
        } else if (c < 0x20) {
            json += "\\u00";
            json += hex[c >> 4];
            json += hex[c & 15];
        } else if (c >= 0x80 && !valid) {
            json += "\\ufffd";
        } else {
            json += char(c);
        }
    }
    json += '"';
}

void appendJsonList(std::string& json, const std::vector<std::string>& items) {
    json += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) json += ',';
        appendJsonString(json, items[i]);
    }
    json += ']';
}

std::string problemJson(const std::string& key, const std::string& words) {
    std::string json = "{\"key\":";
    appendJsonString(json, key);
    json += ",\"message\":";
    appendJsonString(json, words);
    json += "}\n";
    return json;
}

// ---- Plain answers

// Health and metrics: never kept by a cache.
void answerText(HttpResponse& response, std::string text, std::string_view mediaType = TextType) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", mediaType);
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = sharedText(std::move(text));
}

// An error in words; like every error the handler gives, any page's script may read it.
void answerPlainError(HttpResponse& response, int status, std::string_view words, std::string reason) {
    setPlainAnswer(response, status, words);
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.reason = std::move(reason);
}

void answerPathNotFound(HttpResponse& response) { answerPlainError(response, 404, "not found", "no such page"); }

void answerJson(HttpResponse& response, int status, std::shared_ptr<const std::string> json,
                std::string_view cacheControl, const std::string& reason = std::string()) {
    response.status = status;
    response.headers.emplace_back("Content-Type", JsonType);
    // Errors are not to be stored, whatever the caller passes, which is why error calls can give
    // an empty cacheControl.
    response.headers.emplace_back("Cache-Control", status >= 400 ? std::string_view("no-store") : cacheControl);
    // Lets scripts on any other site read the JSON.
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    response.body = std::move(json);
    response.reason = reason;
}

// A request the JSON routes cannot answer: which key, and why.
void answerJsonProblem(HttpResponse& response, const Problem& problem) {
    answerJson(response, 400, sharedText(problemJson(problem.key, problem.words)), "", problem.words);
}

// An error on an image route: a small banner saying what is wrong, so that an <img> shows why.
void answerImageError(ServerThread& thread, HttpResponse& response, int status, const std::string& message) {
    response.status = status;
    addErrorHeaders(response, "image/png");
    response.reason = message;
    const std::string key = "error:" + message;
    CachedBanner banner;
    if (!findCachedBanner(*thread.shared->cache, key, banner)) {
        std::string png;
        if (!renderMessageBanner(*thread.renderer, message, png)) {
            answerPlainError(response, status, message, message);
            return;
        }
        banner.bytes = sharedText(std::move(png));
        keepBanner(*thread.shared->cache, key, banner);
    }
    response.body = banner.bytes;
}

void answerBusy(ServerThread& thread, HttpResponse& response, bool image) {
    response.status = 503;
    if (image) {
        addErrorHeaders(response, "image/png");
        response.body = thread.shared->busyBanner;
    } else {
        addErrorHeaders(response, JsonType);
        response.body = sharedText(problemJson("", "the server is busy: try again in a moment"));
    }
    response.headers.emplace_back("Retry-After", "1");
    response.reason = "more work than the threads can do";
}

// ---- Banners

// What a banner request asks for: the settings, how they are delivered, and their link.
struct BannerAsk {
    const ImageFileFormat* format = nullptr;
    PngEffort effort = PngEffort::Fast;
    std::string effortName;  // empty for BMP, which has none
    BannerSettings settings;  // read once, drawn as they are
    SettingPairs canonical;
    std::string token;
    std::string canonicalPath;
    std::string cacheKey;
};

const ImageFileFormat& formatOfRoute(Route route) {
    return route == Route::BannerBmp || route == Route::LinkBmp ? bmpFormat() : pngFormat();
}


Problem readBannerAsk(ServerThread& thread, const RequestTarget& target, BannerAsk& ask) {
    ask.format = target.route == Route::ApiBanner ? &pngFormat() : &formatOfRoute(target.route);
    SettingPairs pairs;
    Problem problem = takeEffort(target.query, pairs, ask.effort);
    if (!problem.ok()) return problem;
    if (target.route == Route::LinkPng || target.route == Route::LinkBmp) {
        if (!pairs.empty())
            return {ProblemCode::UnknownKey, pairs.front().first,
                    pairs.front().first + " cannot be given to a /b/ link, which holds its settings"};
        // NAME@2x.png is the banner of NAME.png at twice the size, as high-density screens ask.
        std::string_view token = target.token;
        const int scale = takeScaleEnding(token);
        problem = decodeBannerToken(token, pairs);
        if (!problem.ok()) return problem;
        if (scale > 1) {
            const std::string number = std::to_string(scale);
            for (const auto& [key, value] : pairs)
                if (key == "scale")
                    return {ProblemCode::GivenTwice, "scale", "scale is given twice: in the link and as @" + number + "x"};
            pairs.emplace_back("scale", number);
        }
    }
    problem = readBannerSettings(*thread.renderer, pairs, ask.settings, ask.canonical);
    if (!problem.ok()) return problem;
    const bool png = ask.format == &pngFormat();
    ask.effortName = !png ? "" : pngEffortName(ask.effort);
    ask.token = encodeBannerToken(ask.canonical);
    // The canonical link is the PNG's, whatever the format asked for: the one link to share.
    ask.canonicalPath = bannerLinkPathOfToken(ask.token, "png");
    if (png && ask.effort == PngEffort::Max) ask.canonicalPath += "?effort=max";
    ask.cacheKey = std::string(ask.format->extension) + ask.effortName + ":" + ask.token;
    return {};
}

// How a banner is delivered: the image itself (its route's format) or JSON describing its link.
enum class Delivery { Image, Json };

// Everything the answer needs once the banner is there, wherever it is made.
struct BannerJob {
    BannerAsk ask;
    Delivery delivery = Delivery::Image;
    std::string_view cacheControl;  // one of the server's options, which outlive every request
    std::string entityTag;  // of the image
};

// ,"covered":[tags whose icon covers a letter],"spaces":{tag: spaces its icon needs}
void appendTagReportJson(std::string& json, ServerThread& thread, const BannerSettings& settings) {
    IconTagReport report;
    if (!reportBannerTags(*thread.renderer, settings, report)) return;
    json += ",\"covered\":";
    appendJsonList(json, report.covered);
    json += ",\"spaces\":{";
    for (size_t i = 0; i < report.spacesNeeded.size(); ++i) {
        if (i > 0) json += ',';
        appendJsonString(json, report.spacesNeeded[i].first);
        json += ':' + std::to_string(report.spacesNeeded[i].second);
    }
    json += '}';
}

void deliverBanner(ServerThread& thread, const BannerJob& job, const CachedBanner& banner, HttpResponse& response) {
    if (job.delivery == Delivery::Image) {
        response.status = 200;
        addBannerHeaders(response, job.ask.format->mediaType, job.entityTag, job.cacheControl, job.ask.canonicalPath);
        response.body = banner.bytes;
        return;
    }
    std::string json = "{\"link\":";
    appendJsonString(json, job.ask.canonicalPath);
    json += ",\"bmp\":";
    appendJsonString(json, bannerLinkPathOfToken(job.ask.token, "bmp"));
    json += ",\"width\":" + std::to_string(banner.width) + ",\"height\":" + std::to_string(banner.height) +
            ",\"bytes\":" + std::to_string(banner.bytes->size());
    appendTagReportJson(json, thread, job.ask.settings);
    json += "}\n";
    answerJson(response, 200, sharedText(std::move(json)), thread.shared->options.bannerCacheControl);
}

void deliverFailure(ServerThread& thread, const BannerJob& job, HttpResponse& response) {
    const std::string words = "this banner could not be made";
    if (job.delivery == Delivery::Image) answerImageError(thread, response, 500, words);
    else answerJson(response, 500, sharedText(problemJson("", words)), "", words);
}

// Composed and encoded by this thread's engine, and kept in the cache.
bool makeBanner(ServerThread& thread, const BannerAsk& ask, CachedBanner& banner) {
    const Clock::time_point started = Clock::now();
    std::string bytes;
    if (!encodeBannerOf(*thread.renderer, ask.settings, *ask.format, ask.effort, bytes, banner.width, banner.height))
        return false;
    countRender(thread.metrics,
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
    banner.bytes = sharedText(std::move(bytes));
    keepBanner(*thread.shared->cache, ask.cacheKey, banner);
    return true;
}

// Frees the place of an effort=max render when the work ends, however it ends.
struct MostEffortPlace {
    std::atomic<int>* renders = nullptr;
    ~MostEffortPlace() {
        if (renders) renders->fetch_sub(1, std::memory_order_relaxed);
    }
};

// A banner at scale 1 and the fast effort takes 0.15 to 0.3 ms to make, about what handing it to
// the pool and back costs (a tenth of the fresh-link rate on one core): made where it is asked.
// Larger scales (up to 4 ms at scale 3) and effort=max (up to 70 ms) go to the pool.
bool isCheapRender(const BannerAsk& ask) {
    return ask.effort == PngEffort::Fast &&
           std::none_of(ask.canonical.begin(), ask.canonical.end(), [](const auto& pair) { return pair.first == "scale"; });
}

// From the cache at once; a cheap render here; else made by the render pool, so that what the
// cache has, and every other answer, never waits behind a costly render. Busy (503) when the
// thread or the pool is behind, or when MostEffortRendersAtOnce effort=max renders are already
// under way.
void answerWithBanner(ServerThread& thread, const HttpRequest& request, BannerJob job, HttpResponse& response) {
    CachedBanner banner;
    if (findCachedBanner(*thread.shared->cache, job.ask.cacheKey, banner)) {
        response.cache = CacheUse::Hit;
        deliverBanner(thread, job, banner, response);
        return;
    }
    response.cache = CacheUse::Miss;
    const bool image = job.delivery == Delivery::Image;
    if (request.threadBehind) {
        answerBusy(thread, response, image);
        return;
    }
    if (isCheapRender(job.ask)) {
        if (makeBanner(thread, job.ask, banner)) deliverBanner(thread, job, banner, response);
        else deliverFailure(thread, job, response);
        return;
    }
    auto place = std::make_shared<MostEffortPlace>();
    if (job.ask.effort == PngEffort::Max && job.ask.format == &pngFormat()) {
        std::atomic<int>& renders = thread.shared->mostEffortRenders;
        if (renders.fetch_add(1, std::memory_order_relaxed) >= MostEffortRendersAtOnce) {
            renders.fetch_sub(1, std::memory_order_relaxed);
            answerBusy(thread, response, image);
            response.reason = "effort=max renders at their cap";
            return;
        }
        place->renders = &renders;
    }
    ServerThread* connectionThread = &thread;
    response.work = [connectionThread, job = std::move(job), place](ServerThread* worker, HttpResponse& response) {
        if (!worker) {
            answerBusy(*connectionThread, response, job.delivery == Delivery::Image);
            return;
        }
        CachedBanner made;
        if (makeBanner(*worker, job.ask, made)) deliverBanner(*worker, job, made, response);
        else deliverFailure(*worker, job, response);
    };
}

// A target past the loop's limit: on an image route an error banner, so that a signature shows
// why; its settings are never read.
void answerLongTarget(ServerThread& thread, const HttpRequest& request, bool image, HttpResponse& response) {
    std::string reason = "request target of " + std::to_string(request.target.size()) + " bytes";
    if (!image) {
        answerPlainError(response, 414, "the request target is too long", std::move(reason));
        return;
    }
    answerImageError(thread, response, 414, "the link is too long; use the /b/ link");
    response.reason = std::move(reason);
}
}  // namespace

void answerRequest(ServerThread& thread, const HttpRequest& request, HttpResponse& response) {
    RequestTarget target;
    const Problem problem = readRequestTarget(request.target, target);
    const RouteEntry& route = routeEntry(target.route);
    response.route = int(target.route);
    if (request.targetTooLong) {
        answerLongTarget(thread, request, route.imageErrors && problem.code != ProblemCode::NotFound, response);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        answerPlainError(response, 405, "only GET and HEAD are answered here", "method not allowed");
        response.headers.emplace_back("Allow", "GET, HEAD");
        return;
    }
    if (problem.code == ProblemCode::BadQuery) {
        if (route.imageErrors) answerImageError(thread, response, 400, problem.words);
        else answerJsonProblem(response, problem);
        return;
    }
    route.handler(thread, request, target, response);
}

void answerBanner(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response) {
    BannerJob job;
    const Problem problem = readBannerAsk(thread, target, job.ask);
    if (!problem.ok()) {
        answerImageError(thread, response, 400, problem.words);
        return;
    }
    const bool link = target.route == Route::LinkPng || target.route == Route::LinkBmp;
    job.cacheControl = link ? thread.shared->options.linkCacheControl : thread.shared->options.bannerCacheControl;
    job.entityTag =
        bannerEntityTag(thread.shared->contentDigest, job.ask.token, job.ask.format->extension, job.ask.effortName);
    if (entityTagMatches(requestHeader(request, "If-None-Match"), job.entityTag)) {
        response.status = 304;
        addBannerHeaders(response, job.ask.format->mediaType, job.entityTag, job.cacheControl, job.ask.canonicalPath);
        return;
    }
    answerWithBanner(thread, request, std::move(job), response);
}

void answerBannerJson(ServerThread& thread, const HttpRequest& request, const RequestTarget& target,
                      HttpResponse& response) {
    BannerJob job;
    job.delivery = Delivery::Json;
    const Problem problem = readBannerAsk(thread, target, job.ask);
    if (!problem.ok()) {
        answerJsonProblem(response, problem);
        return;
    }
    answerWithBanner(thread, request, std::move(job), response);
}

void answerOptions(ServerThread& thread, const HttpRequest&, const RequestTarget&, HttpResponse& response) {
    answerJson(response, 200, thread.shared->optionsJson, "no-cache");
}

void answerHealth(ServerThread&, const HttpRequest&, const RequestTarget&, HttpResponse& response) {
    answerText(response, "ok\n");
}

void answerMetrics(ServerThread& thread, const HttpRequest&, const RequestTarget&, HttpResponse& response) {
    answerText(response,
               formatMetrics(thread.shared->metrics, httpOpenConnections(*thread.shared->http),
                             cachedBannerBytes(*thread.shared->cache), droppedLogLines(*thread.shared->log)),
               "text/plain; version=0.0.4; charset=utf-8");
}

void answerPage(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response) {
    if (thread.shared->webFiles && answerWebFile(*thread.shared->webFiles, request, target.path, response)) return;
    if (!answerPageFile(request, target.path, response)) answerPathNotFound(response);
}

void answerNotFound(ServerThread&, const HttpRequest&, const RequestTarget&, HttpResponse& response) {
    answerPathNotFound(response);
}

void recordAnswer(ServerThread& thread, const HttpRequest& request, const HttpResponse& response, uint64_t bodyBytes,
                  int64_t microseconds) {
    countRequest(thread.metrics, response.route, response.status, response.cache);
    if (thread.log.size() > AccessLogFlushBytes) flushAccessLog(thread);
    appendAccessLine(thread.log, request, response, bodyBytes, microseconds);
}

void flushAccessLog(ServerThread& thread) {
    queueLogLines(*thread.shared->log, thread.log);
}

namespace {
// The web engine's files and the fonts in the order it adds them, and how it resolves families.
void appendWebFilesJson(std::string& json, const WebFiles& web) {
    json += ",\"webEngine\":{\"files\":{";
    for (const WebFile& file : web.engine) {
        if (json.back() != '{') json += ',';
        appendJsonString(json, file.name);
        json += ':';
        appendJsonString(json, file.path);
    }
    json += "},\"fontFiles\":[";
    for (const WebFontFile& font : web.fonts) {
        if (json.back() != '[') json += ',';
        json += "{\"path\":";
        appendJsonString(json, font.file.path);
        json += ",\"bytes\":" + std::to_string(font.file.body->size()) + ",\"families\":";
        appendJsonList(json, font.families);
        json += ",\"scripts\":";
        appendJsonList(json, font.scripts);
        json += '}';
    }
    json += "],\"standIns\":[";
    for (const FontStandIn& standIn : web.standIns) {
        if (json.back() != '[') json += ',';
        json += "{\"asked\":";
        appendJsonString(json, standIn.asked);
        json += ",\"drawnAs\":";
        appendJsonString(json, standIn.drawnAs);
        json += '}';
    }
    json += "],\"lastResort\":";
    appendJsonString(json, web.lastResort);
    json += ",\"pictures\":{";
    for (const WebPictureSet& set : web.sets) {
        if (json.back() != '{') json += ',';
        appendJsonString(json, set.set);
        json += ":[";
        for (const auto& [name, file] : set.files) {
            if (json.back() != '[') json += ',';
            json += "{\"name\":";
            appendJsonString(json, name);
            json += ",\"path\":";
            appendJsonString(json, file->path);
            json += '}';
        }
        json += ']';
    }
    json += "}}";
}
}  // namespace

std::string describeOptionsJson(const BannerAssets& assets, const WebFiles* webFiles) {
    std::string json = "{\"version\":";
    appendJsonString(json, SIGBAR_VERSION);
    json += ",\"defaults\":{";
    bool first = true;
    for (const auto& [key, value] : defaultSettingPairs()) {
        if (!first) json += ',';
        first = false;
        appendJsonString(json, key);
        json += ':';
        appendJsonString(json, value);
    }
    json += "},\"fonts\":";
    appendJsonList(json, offeredFonts(assets));
    // For each family offered, in the same order: the family it is drawn in, what a list shows
    // for it, and the scripts it has letters for (ISO 15924).
    json += ",\"fontDetails\":[";
    for (const OfferedFamily& family : offeredFontFamilies(assets)) {
        if (json.back() != '[') json += ',';
        json += "{\"family\":";
        appendJsonString(json, family.name);
        json += ",\"drawnAs\":";
        appendJsonString(json, family.drawnAs);
        json += ",\"label\":";
        appendJsonString(json, offeredFamilyLabel(family));
        json += ",\"scripts\":";
        appendJsonList(json, family.scripts);
        json += '}';
    }
    json += ']';
    json += ",\"tags\":";
    appendJsonList(json, iconTagNames(assets));
    json += ",\"sets\":";
    appendJsonList(json, offeredPictureSets(assets));
    json += ",\"setTags\":{";
    bool firstSet = true;
    for (const std::string& set : offeredPictureSets(assets)) {
        const std::vector<std::string> tags = setOwnTagNames(assets, set);
        if (tags.empty()) continue;
        if (!firstSet) json += ',';
        firstSet = false;
        appendJsonString(json, set);
        json += ':';
        appendJsonList(json, tags);
    }
    json += "},\"setColours\":{";
    for (const std::string& set : offeredPictureSets(assets)) {
        const std::string colour = setTextColour(assets, set);
        if (colour.empty()) continue;
        if (json.back() != '{') json += ',';
        appendJsonString(json, set);
        json += ':';
        appendJsonString(json, colour);
    }
    json += '}';
    const BannerLimits limits = bannerLimits();
    json += ",\"limits\":{\"position\":[" + std::to_string(limits.positionMinimum) + "," +
            std::to_string(limits.positionMaximum) + "],\"size\":[" + std::to_string(limits.sizeMinimum) + "," +
            std::to_string(limits.sizeMaximum) + "],\"text\":" + std::to_string(limits.textCodePoints) +
            ",\"scale\":[1," + std::to_string(limits.scaleMaximum) + "]}";
    if (webFiles) appendWebFilesJson(json, *webFiles);
    json += describePageOptionsJson() + "}\n";
    return json;
}

}  // namespace sigbar
