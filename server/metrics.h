// What /metrics reports (in the Prometheus text format) and the access log's lines. Each thread
// counts into its own ThreadMetrics; /metrics adds them up.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http_loop.h"
#include "routes.h"

namespace sigbar {

// The statuses counted one by one; any other counts as "other".
constexpr int CountedStatuses[] = {200, 304, 400, 404, 405, 414, 431, 500, 503};
constexpr int StatusSlots = int(std::size(CountedStatuses)) + 1;
// Upper bounds of the render-time histogram's buckets, in microseconds; then +Inf.
constexpr int64_t RenderBucketMicros[] = {100, 250, 500, 1000, 2500, 5000, 10000, 25000, 50000, 100000};
constexpr int RenderBuckets = int(std::size(RenderBucketMicros)) + 1;

// Written only by the thread that owns it, read by any (relaxed: the counts need no order).
struct ThreadMetrics {
    std::atomic<uint64_t> requests[RouteCount + 1][StatusSlots] = {};  // the last row: the loop's own answers
    std::atomic<uint64_t> renders{0};
    std::atomic<uint64_t> cacheHits{0};
    std::atomic<uint64_t> cacheMisses{0};
    std::atomic<uint64_t> renderTime[RenderBuckets] = {};  // not cumulative; /metrics adds them up
    std::atomic<uint64_t> renderMicros{0};
};

void countRequest(ThreadMetrics& metrics, int route, int status, CacheUse cache);
void countRender(ThreadMetrics& metrics, int64_t micros);
std::string formatMetrics(const std::vector<const ThreadMetrics*>& threads, int openConnections, size_t cachedBytes,
                          uint64_t droppedLogLines);

// One line: the time (UTC, milliseconds), the method, the path without the query, the status, the
// body bytes sent, the microseconds taken, hit/miss/- for the banner cache, and the reason when
// the answer is an error. Bytes that could confuse a reader of the log are written as %XX.
void appendAccessLine(std::string& log, const HttpRequest& request, const HttpResponse& response, uint64_t bodyBytes,
                      int64_t microseconds);

}  // namespace sigbar
