#include "metrics.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace sigbar {

namespace {
// The last slot collects statuses missing from CountedStatuses; formatMetrics labels it "other"
// and finds the remaining labels by the same index.
int statusSlot(int status) {
    for (int i = 0; i < StatusSlots - 1; ++i)
        if (CountedStatuses[i] == status) return i;
    return StatusSlots - 1;
}

// Only the owning thread writes, so a load and a store do instead of a locked add.
void bump(std::atomic<uint64_t>& counter, uint64_t by = 1) {
    // Two threads bumping one counter could lose an addition between the load and the store.
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

uint64_t sum(const std::vector<const ThreadMetrics*>& threads, const std::atomic<uint64_t> ThreadMetrics::*field) {
    uint64_t total = 0;
    for (const ThreadMetrics* thread : threads) total += (thread->*field).load(std::memory_order_relaxed);
    return total;
}

void appendEscaped(std::string& log, std::string_view text, bool keepSpaces = false) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // The percent sign is escaped too, so an escape made here cannot be confused with one the
        // client sent: "%20" is logged as "%2520". A line feed becomes %0A, which keeps an entry
        // on one line.
        if ((c <= 0x20 && !(keepSpaces && c == ' ')) || c >= 0x7F || c == '%' || c == '"') {
            log += '%';
            log += hex[c >> 4];
            log += hex[c & 15];
        } else {
            log += char(c);
        }
    }
}
}  // namespace

void countRequest(ThreadMetrics& metrics, int route, int status, CacheUse cache) {
    // Answers without a route of their own, such as the loop's -1, share the extra last row,
    // labelled "-".
    const int row = route >= 0 && route < RouteCount ? route : RouteCount;
    bump(metrics.requests[row][statusSlot(status)]);
    if (cache == CacheUse::Hit) bump(metrics.cacheHits);
    if (cache == CacheUse::Miss) bump(metrics.cacheMisses);
}

void countRender(ThreadMetrics& metrics, int64_t micros) {
    bump(metrics.renders);
    bump(metrics.renderMicros, uint64_t(micros > 0 ? micros : 0));
    // A time equal to a bound stays in that bucket, as the "le" label promises; one above the last
    // bound lands in the final, open bucket.
    int bucket = 0;
    while (bucket < RenderBuckets - 1 && micros > RenderBucketMicros[bucket]) ++bucket;
    bump(metrics.renderTime[bucket]);
}

std::string formatMetrics(const std::vector<const ThreadMetrics*>& threads, int openConnections, size_t cachedBytes,
                          uint64_t droppedLogLines) {
    std::string text;
    char line[256];
    text += "# HELP sigbar_requests_total Requests answered, by route and status.\n"
            "# TYPE sigbar_requests_total counter\n";
    for (int row = 0; row <= RouteCount; ++row)
        for (int slot = 0; slot < StatusSlots; ++slot) {
            uint64_t count = 0;
            for (const ThreadMetrics* thread : threads) count += thread->requests[row][slot].load(std::memory_order_relaxed);
            if (count == 0) continue;
            const std::string status = slot < StatusSlots - 1 ? std::to_string(CountedStatuses[slot]) : "other";
            std::snprintf(line, sizeof line, "sigbar_requests_total{route=\"%s\",status=\"%s\"} %llu\n",
                          row < RouteCount ? routeLabel(row) : "-", status.c_str(), static_cast<unsigned long long>(count));
            text += line;
        }
    const auto counter = [&](const char* name, const char* help, uint64_t value) {
        std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s counter\n%s %llu\n", name, help, name, name,
                      static_cast<unsigned long long>(value));
        text += line;
    };
    counter("sigbar_renders_total", "Banners composed and encoded.", sum(threads, &ThreadMetrics::renders));
    counter("sigbar_log_lines_dropped_total", "Access log lines dropped because the log's reader was behind.",
            droppedLogLines);
    counter("sigbar_cache_hits_total", "Banner answers taken from the cache.", sum(threads, &ThreadMetrics::cacheHits));
    counter("sigbar_cache_misses_total", "Banner answers the cache did not have.",
            sum(threads, &ThreadMetrics::cacheMisses));
    text += "# HELP sigbar_render_seconds Time to compose and encode one banner.\n"
            "# TYPE sigbar_render_seconds histogram\n";
    uint64_t cumulative = 0;
    for (int bucket = 0; bucket < RenderBuckets; ++bucket) {
        for (const ThreadMetrics* thread : threads) cumulative += thread->renderTime[bucket].load(std::memory_order_relaxed);
        if (bucket < RenderBuckets - 1)
            std::snprintf(line, sizeof line, "sigbar_render_seconds_bucket{le=\"%g\"} %llu\n",
                          double(RenderBucketMicros[bucket]) / 1e6, static_cast<unsigned long long>(cumulative));
        else
            std::snprintf(line, sizeof line, "sigbar_render_seconds_bucket{le=\"+Inf\"} %llu\n",
                          static_cast<unsigned long long>(cumulative));
        text += line;
    }
    std::snprintf(line, sizeof line, "sigbar_render_seconds_sum %.6f\nsigbar_render_seconds_count %llu\n",
                  double(sum(threads, &ThreadMetrics::renderMicros)) / 1e6, static_cast<unsigned long long>(cumulative));
    text += line;
    std::snprintf(line, sizeof line,
                  "# HELP sigbar_open_connections Connections open now.\n# TYPE sigbar_open_connections gauge\n"
                  "sigbar_open_connections %d\n"
                  "# HELP sigbar_cache_bytes What the banner cache holds.\n# TYPE sigbar_cache_bytes gauge\n"
                  "sigbar_cache_bytes %zu\n",
                  openConnections, cachedBytes);
    text += line;
    return text;
}

void appendAccessLine(std::string& log, const HttpRequest& request, const HttpResponse& response, uint64_t bodyBytes,
                      int64_t microseconds) {
    timeval now;
    gettimeofday(&now, nullptr);
    std::tm parts;
    gmtime_r(&now.tv_sec, &parts);
    char stamp[48];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &parts);
    // Milliseconds are padded to three digits: 45678 microseconds give ".045".
    std::snprintf(stamp + length, sizeof stamp - length, ".%03dZ ", int(now.tv_usec / 1000));
    log += stamp;
    if (request.method.empty()) log += '-';
    else appendEscaped(log, request.method);
    log += ' ';
    // The query is left out of the log; without a question mark find gives npos and the whole
    // target is kept.
    const std::string_view path = request.target.substr(0, request.target.find('?'));
    if (path.empty()) log += '-';
    else appendEscaped(log, path.substr(0, 2048));
    char numbers[96];
    const char* cache = response.cache == CacheUse::Hit ? "hit" : response.cache == CacheUse::Miss ? "miss" : "-";
    // The tail of a line reads, for example, " 200 5120 830us hit".
    std::snprintf(numbers, sizeof numbers, " %d %llu %lldus %s", response.status,
                  static_cast<unsigned long long>(bodyBytes), static_cast<long long>(microseconds), cache);
    log += numbers;
    if (!response.reason.empty()) {
        log += " \"";
        // Spaces can stay because the reason stands in quotes, and a quote inside it is escaped as
        // %22.
        appendEscaped(log, std::string_view(response.reason).substr(0, 300), true);
        log += '"';
    }
    log += '\n';
}

}  // namespace sigbar
