// The HTTP/1.1 connection loop of sigbar-serve, over Boost.Beast's request parser.
//
// One thread per entry of threadContexts, each with its own io_context and its own SO_REUSEPORT
// listener on every address. A thread answers the requests of the connections it accepted inline,
// so its context is only ever touched by that thread, except for what costs much: a handler gives
// that to the work pool (one thread per entry of workerContexts) and the connection's thread sends
// the answer once it is done, answering others meanwhile. Deadlines are kept by one timer a thread
// that ticks a few times a second, not by a timer per operation; how late that timer runs also
// tells the handler when the thread has more work than it can do.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banner/link_limits.h"

namespace sigbar {

struct HttpRequest {
    std::string_view method;  // as sent, e.g. "GET"; empty when the request line could not be read
    std::string_view target;  // as sent: the path and the query, still percent-encoded
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    bool threadBehind = false;  // the thread is late with its work: refuse what costs much (503)
    // The target is past maxTargetBytes (and may be cut short): the handler answers 414.
    bool targetTooLong = false;
};

// The value of the first header of that name (any case); empty when there is none.
std::string_view requestHeader(const HttpRequest& request, std::string_view name);

enum class CacheUse { None, Hit, Miss };

// What each of the caller's threads owns (sigbar-serve's: serve_state.h); the loop only hands it on.
struct ServerThread;

struct HttpResponse;
// Work a handler leaves for the pool: run on a pool thread with that thread's context, it fills
// in the answer, which the connection's thread then sends. Work that would wait or has waited
// behindAfter for a pool thread (or finds mostQueuedWork waiting) is refused: called with
// workerContext nullptr instead, on either thread, and the answer must say so.
using HttpWork = std::function<void(ServerThread* workerContext, HttpResponse& response)>;

struct HttpResponse {
    int status = 200;
    // Besides Date, Content-Length and Connection, which the loop writes. Control characters in a
    // value go out as spaces, so nothing a request says can end a header line.
    std::vector<std::pair<std::string, std::string>> headers;
    std::shared_ptr<const std::string> body;  // none: an empty body; never sent for HEAD or 304
    HttpWork work;  // set by the handler: the answer is made by the pool
    // Only for the access log and the metrics:
    int route = -1;  // the handler's own numbering; -1 when the loop answered by itself
    CacheUse cache = CacheUse::None;
    std::string reason;  // why it failed, in words
};

// An answer in words: the words and a line end as plain text, never kept by a cache. Replaces the
// status, headers and body; the rest is left as it was.
void setPlainAnswer(HttpResponse& response, int status, std::string_view words);

struct HttpLimits {
    size_t maxTargetBytes = MaxLinkTargetBytes;  // a longer request target: 414
    size_t maxHeadBytes = 16 * 1024;    // a longer request head: 431
    std::chrono::milliseconds firstByteTimeout{5000};  // a new connection that has sent nothing
    std::chrono::milliseconds headTimeout{10000};   // from the head's first byte, never extended
    std::chrono::milliseconds idleTimeout{30000};   // a kept-alive connection without a request
    std::chrono::milliseconds writeTimeout{30000};  // a client that does not take its answer
    std::chrono::milliseconds stopGrace{10000};     // what is in flight at SIGTERM may take this
    std::chrono::milliseconds behindAfter{1000};    // the thread's timer this late: threadBehind; the
                                                    // pool's oldest work waiting this long: refused
    size_t mostQueuedWork = 4096;  // waiting for the pool; past this, work is refused
    // At this many, a new connection closes the longest-idle one (kept alive, or new and silent)
    // of its thread, or of another, to come in; only when none is idle does it get 503 at once.
    int maxConnections = 1000;
};

using HttpHandler = void (*)(ServerThread& threadContext, const HttpRequest& request, HttpResponse& response);
// Once an answer is sent: for the access log and the metrics. bodyBytes is what went on the wire.
using HttpRecorder = void (*)(ServerThread& threadContext, const HttpRequest& request, const HttpResponse& response,
                              uint64_t bodyBytes, int64_t microseconds);
// On every tick of the thread's timer, and once more when the thread ends.
using HttpTicker = void (*)(ServerThread& threadContext);

struct HttpServerSetup {
    std::vector<std::string> listen;   // HOST:PORT, [V6ADDRESS]:PORT; port 0 picks a free one
    std::vector<ServerThread*> threadContexts;  // one thread for each
    std::vector<ServerThread*> workerContexts;  // one pool thread for each; none: work runs inline
    HttpHandler handle = nullptr;
    HttpRecorder record = nullptr;
    HttpTicker tick = nullptr;
    HttpLimits limits;
};

struct HttpServer;

// Empty when text is a HOST:PORT or [V6ADDRESS]:PORT that --listen takes; else the mistake, in words.
std::string listenAddressProblem(const std::string& text);

// Opens the listeners of every thread; nullptr and one line in problem when any cannot be opened.
HttpServer* openHttpServer(const HttpServerSetup& setup, std::string& problem);
// The addresses listened on, as HOST:PORT with the ports chosen.
std::vector<std::string> httpListenAddresses(const HttpServer& server);
int httpOpenConnections(const HttpServer& server);
// Keeps SIGTERM, SIGINT and SIGHUP for runHttpServer's sigwait (and ignores SIGPIPE): called
// before the program starts any thread, so that none of them takes a signal meant for the stop.
void holdStopSignals();
// Serves until SIGTERM or SIGINT (SIGHUP is ignored), then stops accepting, lets what is in
// flight finish within stopGrace (a second signal cuts it short) and returns.
void runHttpServer(HttpServer& server);
void closeHttpServer(HttpServer* server);

}  // namespace sigbar
