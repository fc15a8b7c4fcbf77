// The answer to each route, given to the connection loop as its handler, recorder and ticker.
#pragma once
#include <string>

#include "serve_state.h"

// threadContext is a ServerThread.
void answerRequest(void* threadContext, const HttpRequest& request, HttpResponse& response);
// Counts the answer and keeps its access log line for the log's queue.
void recordAnswer(void* threadContext, const HttpRequest& request, const HttpResponse& response, uint64_t bodyBytes,
                  int64_t microseconds);
void flushAccessLog(void* threadContext);

// What GET /api/options answers, made once at start-up.
// With the web engine's files, it names them too (webEngine).
std::string describeOptionsJson(const BannerAssets& assets, const WebFiles* webFiles = nullptr);
