// What the threads of sigbar-serve share, read-only once serving starts, and what each owns.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access_log.h"
#include "caching.h"
#include "http_loop.h"
#include "metrics.h"
#include "render.h"
#include "web_files.h"

namespace sigbar {

// effort=max costs up to some ten times the fast effort: this many at once, past that 503.
constexpr int MostEffortRendersAtOnce = 2;

struct ServeOptions {
    std::string bannerCacheControl = DefaultBannerCacheControl;  // /banner.png?...
    std::string linkCacheControl = DefaultLinkCacheControl;      // /b/TOKEN.png
};

struct ServerShared {
    ServeOptions options;
    const BannerAssets* assets = nullptr;
    BannerCache* cache = nullptr;  // its own locks; everything else here is only read
    uint64_t contentDigest = 0;
    std::shared_ptr<const std::string> optionsJson;
    const WebFiles* webFiles = nullptr;  // with --web-engine: what the page's own engine fetches
    std::shared_ptr<const std::string> busyBanner;  // the body of a 503 on the image routes
    const HttpServer* http = nullptr;
    AccessLog* log = nullptr;  // its own lock
    mutable std::atomic<int> mostEffortRenders{0};  // effort=max renders under way; its own atomic
    std::vector<const ThreadMetrics*> metrics;  // every thread's
};

// A connection thread's, or a render pool thread's (which keeps no log).
struct ServerThread {
    const ServerShared* shared = nullptr;
    BannerRenderer* renderer = nullptr;  // this thread's engine
    ThreadMetrics metrics;
    std::string log;  // access log lines not yet written
};

}  // namespace sigbar
