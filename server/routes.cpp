#include "routes.h"

#include <cstdint>

#include "answers.h"
#include "banner/banner_link.h"

namespace sigbar {

namespace {
// Each route once, in Route's order; the rows are matched in this order, Page taking what is left.
constexpr RouteEntry RouteTable[RouteCount] = {
    {Route::BannerPng, "/banner.png", PathMatch::Whole, "", "banner.png", true, true, answerBanner},
    {Route::BannerBmp, "/banner.bmp", PathMatch::Whole, "", "banner.bmp", true, true, answerBanner},
    {Route::LinkPng, BannerLinkPrefix, PathMatch::PrefixNameEnding, ".png", "b.png", true, true, answerBanner},
    {Route::LinkBmp, BannerLinkPrefix, PathMatch::PrefixNameEnding, ".bmp", "b.bmp", true, true, answerBanner},
    {Route::ApiOptions, "/api/options", PathMatch::Whole, "", "api/options", false, false, answerOptions},
    {Route::ApiBanner, "/api/banner", PathMatch::Whole, "", "api/banner", true, false, answerBannerJson},
    {Route::Health, "/healthz", PathMatch::Whole, "", "healthz", false, false, answerHealth},
    {Route::Metrics, "/metrics", PathMatch::Whole, "", "metrics", false, false, answerMetrics},
    // The page's files and, with --web-engine, the web engine's.
    {Route::Page, "", PathMatch::Any, "", "page", false, false, answerPage},
    {Route::Unknown, "", PathMatch::None, "", "-", false, false, answerNotFound},
};

constexpr bool tableInRouteOrder() {
    for (int i = 0; i < RouteCount; ++i)
        if (int(RouteTable[i].route) != i) return false;
    return true;
}
static_assert(tableInRouteOrder(), "the route table is indexed by Route");

// Gives -1 for anything that is not a hex digit, which percentDecode tests for.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Must see the path before decoding, since afterwards %2F looks the same as a real slash.
bool hasEncodedSlash(std::string_view path) {
    for (size_t i = 0; i + 2 < path.size(); ++i)
        if (path[i] == '%' && path[i + 1] == '2' && (path[i + 2] == 'f' || path[i + 2] == 'F')) return true;
    return false;
}

bool pathMatches(const RouteEntry& entry, std::string_view path, std::string& token) {
    switch (entry.match) {
    case PathMatch::Whole: return path == entry.path;
    case PathMatch::PrefixNameEnding: {
        if (path.size() <= entry.path.size() + entry.ending.size() || path.substr(0, entry.path.size()) != entry.path ||
            path.substr(path.size() - entry.ending.size()) != entry.ending)
            return false;
        const std::string_view name = path.substr(entry.path.size(), path.size() - entry.path.size() - entry.ending.size());
        if (name.find('/') != std::string_view::npos) return false;
        token = std::string(name);
        return true;
    }
    case PathMatch::Any: return true;
    case PathMatch::None: return false;
    }
    return false;
}

Route routeOfPath(const std::string& path, std::string& token) {
    for (const RouteEntry& entry : RouteTable)
        if (pathMatches(entry, path, token)) return entry.route;
    return Route::Unknown;
}
}  // namespace

const char* routeLabel(int route) { return route >= 0 && route < RouteCount ? RouteTable[route].label : "-"; }

const RouteEntry& routeEntry(Route route) { return RouteTable[int(route)]; }

bool percentDecode(std::string_view text, bool plusIsSpace, std::string& decoded) {
    decoded.clear();
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // For "%41" the digits are 4 and 1, and 4 * 16 + 1 = 65 is "A".
            decoded += char(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            decoded += ' ';
        } else {
            decoded += c;
        }
    }
    return true;
}

Problem readQuery(std::string_view query, QueryPairs& pairs) {
    pairs.clear();
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view piece = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (piece.empty()) continue;
        if (pairs.size() == MaxQueryPairs)
            return {ProblemCode::BadQuery, "", "the query has more than " + std::to_string(MaxQueryPairs) + " parts"};
        const size_t equals = piece.find('=');
        std::string key, value;
        if (!percentDecode(piece.substr(0, equals), true, key) ||
            (equals != std::string_view::npos && !percentDecode(piece.substr(equals + 1), true, value)))
            return {ProblemCode::BadQuery, "", "the query has a % not followed by two hex digits"};
        pairs.emplace_back(std::move(key), std::move(value));
    }
    return {};
}

Problem readRequestTarget(std::string_view target, RequestTarget& read) {
    read = RequestTarget();
    const Problem notFound{ProblemCode::NotFound, "", "no such page"};
    if (target.empty() || target.front() != '/') return notFound;
    const size_t mark = target.find('?');
    const std::string_view rawPath = target.substr(0, mark);
    if (hasEncodedSlash(rawPath) || !percentDecode(rawPath, false, read.path)) return notFound;
    if (read.path.find('\0') != std::string::npos || read.path.find("..") != std::string::npos) return notFound;
    read.route = routeOfPath(read.path, read.token);
    if (mark != std::string_view::npos && routeEntry(read.route).readsQuery) return readQuery(target.substr(mark + 1), read.query);
    return {};
}

}  // namespace sigbar
