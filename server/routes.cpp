#include "routes.h"

#include <cstdint>

#include "banner/banner_link.h"

namespace {
constexpr const char* RouteLabels[RouteCount] = {"banner.png", "banner.bmp", "b.png", "b.bmp", "api/options",
                                                 "api/banner", "healthz", "metrics", "page", "-"};

struct FixedRoute {
    std::string_view path;
    Route route;
};
constexpr FixedRoute fixedRoutes[] = {
    {"/banner.png", Route::BannerPng}, {"/banner.bmp", Route::BannerBmp}, {"/api/options", Route::ApiOptions},
    {"/api/banner", Route::ApiBanner}, {"/healthz", Route::Health},      {"/metrics", Route::Metrics},
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool readsQuery(Route route) {
    return route == Route::BannerPng || route == Route::BannerBmp || route == Route::LinkPng ||
           route == Route::LinkBmp || route == Route::ApiBanner;
}

bool hasEncodedSlash(std::string_view path) {
    for (size_t i = 0; i + 2 < path.size(); ++i)
        if (path[i] == '%' && path[i + 1] == '2' && (path[i + 2] == 'f' || path[i + 2] == 'F')) return true;
    return false;
}

Route routeOfPath(const std::string& path, std::string& token) {
    for (const FixedRoute& fixed : fixedRoutes)
        if (path == fixed.path) return fixed.route;
    const std::string_view view = path;
    if (view.size() > BannerLinkPrefix.size() + 4 && view.substr(0, BannerLinkPrefix.size()) == BannerLinkPrefix) {
        const std::string_view name = view.substr(BannerLinkPrefix.size());
        const std::string_view extension = name.substr(name.size() - 4);
        if (name.find('/') == std::string_view::npos && (extension == ".png" || extension == ".bmp")) {
            token = std::string(name.substr(0, name.size() - 4));
            return extension == ".png" ? Route::LinkPng : Route::LinkBmp;
        }
    }
    return Route::Page;
}
}  // namespace

const char* routeLabel(int route) { return route >= 0 && route < RouteCount ? RouteLabels[route] : "-"; }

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
    if (mark != std::string_view::npos && readsQuery(read.route)) return readQuery(target.substr(mark + 1), read.query);
    return {};
}
