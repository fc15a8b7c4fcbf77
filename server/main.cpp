// sigbar-serve: the banner for a URL, composed on request by the same engine as the editor's.
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "answers.h"
#include "files/folders.h"
#include "sigbar_version.h"

namespace sigbar {

namespace {
// What the access log's queue holds while its reader is behind: some thousands of lines.
constexpr long AccessLogQueueKilobytes = 1024;
constexpr std::chrono::milliseconds AccessLogCloseGrace{2000};

constexpr const char* Usage =
    "usage: sigbar-serve [--listen HOST:PORT]... [--assets DIR] [--sets DIR] [--threads N] [--render-threads N]\n"
    "                    [--cache-mb N] [--max-connections N] [--first-byte-timeout-ms N]\n"
    "                    [--fonts DIR]... [--fonts \"FAMILY,FAMILY,...\"]\n"
    "                    [--cache-control VALUE] [--link-cache-control VALUE] [--web-engine DIR]\n"
    "       sigbar-serve --version | --help\n"
    "Answers GET and HEAD on /banner.png?KEY=VALUE&... and /banner.bmp?..., where the keys are\n"
    "sigbar-render's long options without the dashes, and on the canonical links /b/TOKEN.png and\n"
    "/b/TOKEN.bmp; also /api/options, /api/banner?..., /healthz and /metrics.\n"
    "  --listen HOST:PORT   where to listen (default 127.0.0.1:8080; [::1]:PORT for IPv6; repeatable)\n"
    "  --assets DIR         the picture folder (default: the installed pictures)\n"
    "  --sets DIR           the picture sets offered by name (default: the folder's sets/ and the\n"
    "                       installed ones)\n"
    "  --threads N          connection threads, each with its own listener and engine (default: the\n"
    "                       cores); they answer what the cache has, errors and the page at once\n"
    "  --render-threads N   threads that make new banners, each with its own engine (default: as\n"
    "                       many as --threads); effort=max takes at most 2 of them at once\n"
    "  --cache-mb N         memory for encoded banners (default 64; 0: none kept)\n"
    "  --max-connections N  at this many, a new connection closes the longest-idle one; when none is\n"
    "                       idle, it gets 503 at once (default 1000)\n"
    "  --first-byte-timeout-ms N  a new connection that sends nothing for this long is closed\n"
    "                       (default 5000)\n"
    "  --fonts DIR          also draw with the font files in DIR (repeatable; default: only the\n"
    "                       packages' DejaVu, Droid Sans Fallback, Lohit Devanagari, Noto Color Emoji)\n"
    "  --fonts LIST         the families offered, parted by commas (default: every text family)\n"
    "  --cache-control V    Cache-Control of /banner.png answers\n"
    "  --link-cache-control V  Cache-Control of /b/ answers\n"
    "  --web-engine DIR     give the page the web engine in DIR (what the web-engine target builds)\n"
    "                       and the font files, under /web/, named in /api/options\n"
    "SIGTERM or SIGINT: stop accepting, finish what is in flight (up to 10 s), exit 0.\n";

struct ServeCommand {
    std::vector<std::string> listen;
    std::string assets;
    std::string sets;
    int threads = 0;
    int renderThreads = 0;
    long cacheMegabytes = 64;
    long logQueueKilobytes = AccessLogQueueKilobytes;
    FontsOption fonts;
    std::string webEngine;
    ServeOptions options;
    HttpLimits limits;
};

// Exits with 2, so a script can tell a mistyped command from a start that failed, where failure()
// exits with 1. Neither returns, so callers carry on without a branch for the bad case.
[[noreturn]] void usageError(const std::string& problem) {
    std::fprintf(stderr, "sigbar-serve: %s\n%s", problem.c_str(), Usage);
    std::exit(2);
}

[[noreturn]] void failure(const std::string& problem) {
    std::fprintf(stderr, "sigbar-serve: %s\n", problem.c_str());
    std::exit(1);
}

// Returns only a number within the bounds. Callers that narrow the result to int rely on the
// maximum they pass.
long parseCount(const std::string& option, const std::string& value, long minimum, long maximum) {
    long number = 0;
    const char* end = value.data() + value.size();
    auto [stop, error] = std::from_chars(value.data(), end, number);
    // from_chars stops at the first character it cannot use: "8x" leaves stop short of end and is
    // refused, as is a leading space or plus sign. A number too large for long sets error and gets
    // the same message; "-1" parses and is left to the range check.
    if (value.empty() || error != std::errc() || stop != end)
        usageError(option + " needs a whole number, not \"" + value + "\"");
    if (number < minimum || number > maximum)
        usageError(option + " must be from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ", not " +
                   value);
    return number;
}

int usableCores() {
    cpu_set_t cores;
    // The affinity mask counts the cores this process may run on, which can be fewer than the
    // machine has, as under taskset. The fallback may report 0 when it cannot tell, hence at least
    // 1.
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return CPU_COUNT(&cores);
    return std::max(1u, std::thread::hardware_concurrency());
}

ServeCommand parseCommand(int argc, char** argv) {
    ServeCommand command;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i], value;
        if (name == "--help" || name == "-h") {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (name == "--version") {
            std::printf("sigbar-serve %s\n", SIGBAR_VERSION);
            std::exit(0);
        }
        bool inlineValue = false;
        if (size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            inlineValue = true;
        }
        auto takeValue = [&]() {
            if (inlineValue) return value;
            if (i + 1 >= argc) usageError(name + " needs a value");
            return std::string(argv[++i]);
        };
        auto milliseconds = [&]() { return std::chrono::milliseconds(parseCount(name, takeValue(), 1, 3600 * 1000)); };
        if (name == "--listen") {
            command.listen.push_back(takeValue());
            if (const std::string problem = listenAddressProblem(command.listen.back()); !problem.empty())
                usageError(problem);
        }
        else if (name == "--assets") command.assets = takeValue();
        else if (name == "--sets") command.sets = takeValue();
        else if (name == "--threads") command.threads = int(parseCount(name, takeValue(), 1, 1024));
        else if (name == "--render-threads") command.renderThreads = int(parseCount(name, takeValue(), 1, 1024));
        else if (name == "--cache-mb") command.cacheMegabytes = parseCount(name, takeValue(), 0, 1 << 20);
        else if (name == "--max-connections") command.limits.maxConnections = int(parseCount(name, takeValue(), 1, 1 << 24));
        else if (name == "--fonts") readFontsOption(takeValue(), command.fonts);
        else if (name == "--cache-control") command.options.bannerCacheControl = takeValue();
        else if (name == "--link-cache-control") command.options.linkCacheControl = takeValue();
        else if (name == "--web-engine") command.webEngine = takeValue();
        else if (name == "--first-byte-timeout-ms") command.limits.firstByteTimeout = milliseconds();
        // Shorter deadlines, so that tests need not wait for the real ones.
        else if (name == "--head-timeout-ms") command.limits.headTimeout = milliseconds();
        else if (name == "--idle-timeout-ms") command.limits.idleTimeout = milliseconds();
        else if (name == "--stop-grace-ms") command.limits.stopGrace = milliseconds();
        else if (name == "--behind-ms") command.limits.behindAfter = milliseconds();
        else if (name == "--log-queue-kb") command.logQueueKilobytes = parseCount(name, takeValue(), 1, 1 << 20);
        else usageError("unknown option " + name);
    }
    if (command.listen.empty()) command.listen.push_back("127.0.0.1:8080");
    if (command.threads == 0) command.threads = usableCores();
    if (command.renderThreads == 0) command.renderThreads = command.threads;
    return command;
}

// Each connection takes a descriptor; the soft limit is raised as far as the hard one allows, and
// the connection cap kept within it.
void fitConnectionsToDescriptors(HttpLimits& limits, int threads, size_t listeners) {
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return;
    if (descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        setrlimit(RLIMIT_NOFILE, &descriptors);
        getrlimit(RLIMIT_NOFILE, &descriptors);
    }
    const rlim_t reserved = 64 + rlim_t(threads) * (listeners + 8);
    if (descriptors.rlim_cur != RLIM_INFINITY && rlim_t(limits.maxConnections) + reserved > descriptors.rlim_cur) {
        const long fits = long(descriptors.rlim_cur) - long(reserved);
        if (fits < 1) failure("too few file descriptors for " + std::to_string(threads) + " threads");
        std::fprintf(stderr, "sigbar-serve: at most %ld connections, as the descriptor limit allows\n", fits);
        limits.maxConnections = int(fits);
    }
}

int runServe(int argc, char** argv) {
    holdStopSignals();
    ServeCommand command = parseCommand(argc, argv);
    fitConnectionsToDescriptors(command.limits, command.threads, command.listen.size());
    if (command.assets.empty()) {
        command.assets = shippedPictureFolder();
        if (command.assets.empty()) failure("no installed pictures beside the program; give --assets DIR");
    }

    std::string problem;
    std::unique_ptr<BannerAssets, void (*)(BannerAssets*)> assets(
        loadBannerAssets(command.assets, command.sets, command.fonts, problem), freeBannerAssets);
    if (!assets) failure(problem);
    std::unique_ptr<BannerCache, void (*)(BannerCache*)> cache(
        createBannerCache(size_t(command.cacheMegabytes) << 20), destroyBannerCache);

    ServerShared shared;
    shared.options = command.options;
    shared.assets = assets.get();
    shared.cache = cache.get();
    shared.contentDigest = bannerAssetsDigest(*assets);
    WebFiles webFiles;
    if (!command.webEngine.empty()) {
        if (!loadWebFiles(command.webEngine, bannerFontCatalogue(*assets), bannerPictureFolders(*assets), webFiles, problem)) failure(problem);
        shared.webFiles = &webFiles;
    }
    shared.optionsJson = std::make_shared<const std::string>(describeOptionsJson(*assets, shared.webFiles));
    std::unique_ptr<AccessLog, void (*)(AccessLog*)> log(openAccessLog(STDOUT_FILENO, size_t(command.logQueueKilobytes) << 10),
                                                         [](AccessLog* log) { closeAccessLog(log, AccessLogCloseGrace); });
    shared.log = log.get();

    // Every engine composes the default banner once before serving: the first reader waits for
    // no font to load, and a server that cannot compose does not start.
    std::vector<std::unique_ptr<ServerThread>> threads;
    HttpServerSetup setup;
    for (int i = 0; i < command.threads + command.renderThreads; ++i) {
        auto thread = std::make_unique<ServerThread>();
        thread->shared = &shared;
        thread->renderer = createBannerRenderer(*assets);
        std::string png;
        int width = 0, height = 0;
        if (!encodeBannerOf(*thread->renderer, BannerSettings(), pngFormat(), PngEffort::Fast, png, width, height))
            failure("cannot compose the default banner from " + command.assets);
        shared.metrics.push_back(&thread->metrics);
        (i < command.threads ? setup.threadContexts : setup.workerContexts).push_back(thread.get());
        threads.push_back(std::move(thread));
    }
    std::string busy;
    if (!renderMessageBanner(*threads.front()->renderer, "the server is busy: try again in a moment", busy))
        failure("cannot compose a banner from " + command.assets);
    shared.busyBanner = std::make_shared<const std::string>(std::move(busy));

    setup.listen = command.listen;
    setup.handle = answerRequest;
    setup.record = recordAnswer;
    setup.tick = flushAccessLog;
    setup.limits = command.limits;
    HttpServer* server = openHttpServer(setup, problem);
    if (!server) failure(problem);
    shared.http = server;
    std::string addresses;
    for (const std::string& address : httpListenAddresses(*server)) addresses += " http://" + address;
    std::fprintf(stderr, "sigbar-serve %s: listening on%s with %d %s and %d render %s\n", SIGBAR_VERSION,
                 addresses.c_str(), command.threads, command.threads == 1 ? "thread" : "threads",
                 command.renderThreads, command.renderThreads == 1 ? "thread" : "threads");

    runHttpServer(*server);
    closeHttpServer(server);
    for (auto& thread : threads) destroyBannerRenderer(thread->renderer);
    log.reset();
    std::fprintf(stderr, "sigbar-serve: stopped\n");
    return 0;
}
}  // namespace
}  // namespace sigbar

int main(int argc, char** argv) { return sigbar::runServe(argc, argv); }
