// What a request asks for: its route, read from the path, and the query's pairs, decoded. Nothing
// in a request names a file: a path is one of the routes below or a page the server has built in.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banner/problem.h"
#include "http_loop.h"
#include "text/utf8.h"

namespace sigbar {

enum class Route { BannerPng, BannerBmp, LinkPng, LinkBmp, ApiOptions, ApiBanner, Health, Metrics, Page, Unknown };
constexpr int RouteCount = int(Route::Unknown) + 1;
// "banner.png", "b.png", "api/options"...; "-" for anything else (-1: the loop's own answers).
const char* routeLabel(int route);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// More pairs than any banner needs make a query malformed.
constexpr size_t MaxQueryPairs = 64;

struct RequestTarget {
    Route route = Route::Unknown;
    std::string path;   // decoded
    std::string token;  // of /b/TOKEN.png and /b/TOKEN.bmp
    QueryPairs query;   // in the order given
};

// %XX escapes, and + as a space when asked (in a query, not in a path). False for a % without
// two hex digits after it.
bool percentDecode(std::string_view text, bool plusIsSpace, std::string& decoded);
// key=value pairs split at &; a piece without = is a key with an empty value, empty pieces are
// skipped. BadQuery for a query that cannot be read.
Problem readQuery(std::string_view query, QueryPairs& pairs);
// NotFound for a path with "..", a NUL or an encoded slash, as for any path that is no route;
// BadQuery for a query of a route that reads one and cannot read it.
Problem readRequestTarget(std::string_view target, RequestTarget& read);

// How a row of the route table matches a decoded path: the whole path; the prefix, one name
// without a slash and the ending (the name is the token); any path no other row takes; none (what
// a refused path counts as).
enum class PathMatch { Whole, PrefixNameEnding, Any, None };

// What answers a route (answers.h), once its target has been read without a problem.
using RouteHandler = void (*)(ServerThread& thread, const HttpRequest& request, const RequestTarget& target,
                              HttpResponse& response);

struct RouteEntry {
    Route route;
    std::string_view path;  // or prefix
    PathMatch match;
    std::string_view ending;
    const char* label;  // in the metrics
    bool readsQuery;    // its query holds settings; the others' queries are never read
    bool imageErrors;   // its errors are banners, so that an <img> shows why
    RouteHandler handler;
};
// The route's row of the table.
const RouteEntry& routeEntry(Route route);

}  // namespace sigbar
