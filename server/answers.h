// The answer to each route, given to the connection loop as its handler, recorder and ticker; the
// route table (routes.h) names which answers which route.
#pragma once
#include <string>

#include "routes.h"
#include "serve_state.h"

namespace sigbar {

// Reads the target and answers through its route's row, or answers the target's problem.
void answerRequest(ServerThread& thread, const HttpRequest& request, HttpResponse& response);
// Counts the answer and keeps its access log line for the log's queue.
void recordAnswer(ServerThread& thread, const HttpRequest& request, const HttpResponse& response, uint64_t bodyBytes,
                  int64_t microseconds);
void flushAccessLog(ServerThread& thread);

// Each route's answer, once its target has been read without a problem.
// The image routes: the banner itself (or 304); /b/ links hold their settings in the token.
void answerBanner(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response);
// /api/banner: JSON describing the banner's link.
void answerBannerJson(ServerThread& thread, const HttpRequest& request, const RequestTarget& target,
                      HttpResponse& response);
void answerOptions(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response);
void answerHealth(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response);
void answerMetrics(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response);
// The web engine's files (with --web-engine), then the page's, else 404.
void answerPage(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response);
void answerNotFound(ServerThread& thread, const HttpRequest& request, const RequestTarget& target, HttpResponse& response);

// What GET /api/options answers, made once at start-up.
// With the web engine's files, it names them too (webEngine).
std::string describeOptionsJson(const BannerAssets& assets, const WebFiles* webFiles = nullptr);

}  // namespace sigbar
