// The editor page's side of the server: its built-in files, compressed when the client takes
// gzip, and what /api/options tells the page beyond the settings.
#pragma once
#include <string>

#include "http_loop.h"

namespace sigbar {

// The page's file at the request's path (without its query; "/" is the page), or false when the
// path names none.
bool answerPageFile(const HttpRequest& request, std::string_view path, HttpResponse& response);

// True when the Accept-Encoding header names gzip with a weight above zero.
bool takesGzip(std::string_view accepted);

// The page's members of /api/options, each ",\"name\":value": the banner's width at each slider
// position from the lowest, and the page's keys.
std::string describePageOptionsJson();

}  // namespace sigbar
