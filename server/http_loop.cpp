// ThreadSanitizer does not see the fences Asio puts around handlers. Here every handler runs on the
// thread of its own io_context, and the one thing posted across threads goes through the
// scheduler's lock, which it does see.
#if defined(__SANITIZE_THREAD__)
#define BOOST_ASIO_DISABLE_FENCED_BLOCK 1
#endif
#include "http_loop.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <boost/asio/basic_socket_acceptor.hpp>
#include <boost/asio/basic_stream_socket.hpp>
#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/status.hpp>
#include <cstring>
#include <ctime>
#include <list>
#include <optional>
#include <stdexcept>
#include <thread>

#include "text/utf8.h"

namespace sigbar {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Executor = asio::io_context::executor_type;
using Socket = asio::basic_stream_socket<tcp, Executor>;
using Acceptor = asio::basic_socket_acceptor<tcp, Executor>;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;
using RequestParser = bhttp::request_parser<bhttp::empty_body>;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

constexpr size_t ReadChunk = 4096;
// After an answer that ends the connection, what the client still sends is read and dropped for
// a moment, so that closing does not reset the connection before the client has read the answer.
constexpr auto LingerTime = std::chrono::milliseconds(2000);
constexpr uint64_t LingerBytes = 1 << 20;

// Idle: waiting for a request's first byte. ReadingHead: the head has begun. Working: the pool
// makes the answer. Writing: an answer is on its way. Lingering: the answer is sent and the
// connection is closing.
enum class Phase { Idle, ReadingHead, Working, Writing, Lingering };

struct Loop;

struct Connection {
    Connection(Loop& owner, Socket&& accepted) : loop(owner), socket(std::move(accepted)) {}
    Loop& loop;
    Socket socket;
    std::list<Connection>::iterator place;
    beast::flat_buffer buffer;
    std::optional<RequestParser> parser;
    Phase phase = Phase::Idle;
    Clock::time_point phaseStarted;
    Clock::time_point handlingStarted;
    bool headOnly = false;  // a HEAD request: the answer goes without its body
    bool answeredAny = false;  // idle after an answer (kept alive), not new
    bool closeAfterAnswer = false;
    bool closing = false;
    uint64_t lingered = 0;
    size_t headBytes = 0;    // of this request's head already taken from the buffer (empty lines before it)
    size_t headScanned = 0;  // how far the buffer has been searched for the head's end
    std::string originTarget;  // an absolute-form target's path and query, when it had to be made
    HttpRequest request;
    HttpResponse response;
    std::string head;
};

struct Loop {
    Loop(HttpServer& owner, ServerThread& threadContext) : server(owner), context(threadContext), ticker(io.get_executor()) {}
    HttpServer& server;
    ServerThread& context;
    asio::io_context io{1};
    std::list<Acceptor> acceptors;
    Timer ticker;
    Clock::time_point tickDue;
    std::list<Connection> connections;
    std::vector<Acceptor*> pausedAcceptors;
    bool stopping = false;
    Clock::time_point stopDeadline;
    std::time_t dateSecond = 0;
    std::string dateText;
};

// What waits for the pool's threads: connections whose answer is to be made, oldest first.
struct WorkPool {
    struct Waiting {
        Connection* connection;
        Clock::time_point since;
    };
    std::mutex lock;
    std::condition_variable ready;
    std::deque<Waiting> waiting;
    bool stopping = false;
    std::vector<std::thread> threads;
};
}  // namespace

struct HttpServer {
    HttpServerSetup setup;
    WorkPool pool;
    std::vector<std::unique_ptr<Loop>> loops;
    std::vector<std::string> addresses;
    std::atomic<int> openConnections{0};
    std::atomic<unsigned> roomTurn{0};  // which other thread is asked next to make room
};

namespace {
const HttpLimits& limitsOf(const Loop& loop) { return loop.server.setup.limits; }

// A quarter of the shortest deadline, within 2 ms and 1 s: every 250 ms with the defaults, so a
// deadline is kept to within a quarter of itself and lateness is seen before it matters.
Clock::duration tickPeriod(const HttpLimits& limits) {
    const auto shortest =
        std::min({limits.firstByteTimeout, limits.headTimeout, limits.idleTimeout, limits.behindAfter});
    return std::clamp<Clock::duration>(shortest / 4, std::chrono::milliseconds(2), std::chrono::milliseconds(1000));
}

// ---- Answers

const std::string& httpDate(Loop& loop) {
    // The text is made again only when the second changes, so answers within one second share it.
    // It is kept per loop and therefore needs no lock.
    const std::time_t now = std::time(nullptr);
    if (now != loop.dateSecond) {
        std::tm parts;
        gmtime_r(&now, &parts);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        loop.dateText = text;
        loop.dateSecond = now;
    }
    return loop.dateText;
}

void appendHeaderValue(std::string& head, std::string_view value) {
    // Control characters become spaces, so a carriage return or line feed in a value cannot end
    // the header line and begin another.
    for (char c : value) head += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
}

void writeHead(Connection& c, uint64_t contentLength, bool withLength) {
    std::string& head = c.head;
    head.clear();
    head += "HTTP/1.1 ";
    head += std::to_string(c.response.status);
    head += ' ';
    const beast::string_view reason = bhttp::obsolete_reason(bhttp::int_to_status(unsigned(c.response.status)));
    head.append(reason.data(), reason.size());
    head += "\r\nDate: ";
    head += httpDate(c.loop);
    head += "\r\n";
    for (const auto& [name, value] : c.response.headers) {
        appendHeaderValue(head, name);
        head += ": ";
        appendHeaderValue(head, value);
        head += "\r\n";
    }
    if (withLength) {
        head += "Content-Length: ";
        head += std::to_string(contentLength);
        head += "\r\n";
    }
    // An HTTP/1.1 connection stays open unless told otherwise, while an HTTP/1.0 client has to be
    // told that it does, so the two cases need different lines.
    if (c.closeAfterAnswer) head += "Connection: close\r\n";
    else if (c.parser && c.parser->is_header_done() && c.parser->get().version() == 10) head += "Connection: keep-alive\r\n";
    head += "\r\n";
}

void destroy(Connection& c);
void refuseHead(Connection& c, int status, const char* reason);
void sendAnswer(Connection& c);

// Out of memory while serving one connection: that connection ends with 503 (or at once, when
// not even that can be made), and the others go on.
template <typename Step>
void guarded(Connection& c, Step step) {
    try {
        step();
        return;
    } catch (const std::bad_alloc&) {
    }
    try {
        refuseHead(c, 503, "the server is out of memory");
    } catch (const std::bad_alloc&) {
        destroy(c);
    }
}

void startRequest(Connection& c);
void linger(Connection& c);
void readMore(Connection& c);

void onWritten(Connection& c, const boost::system::error_code& error, uint64_t bodyBytes) {
    if (error || c.closing) {
        destroy(c);
        return;
    }
    Loop& loop = c.loop;
    const int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c.handlingStarted).count();
    if (loop.server.setup.record) loop.server.setup.record(loop.context, c.request, c.response, bodyBytes, micros);
    c.answeredAny = true;
    if (c.closeAfterAnswer || loop.stopping) linger(c);
    else guarded(c, [&c] { startRequest(c); });
}

void sendAnswer(Connection& c) {
    const int status = c.response.status;
    // Statuses below 200, 204 and 304 have no body by the rules of HTTP, and writeHead then leaves
    // out the length too.
    const bool mayHaveBody = status != 304 && status != 204 && status >= 200;
    const uint64_t length = c.response.body ? c.response.body->size() : 0;
    writeHead(c, length, mayHaveBody);
    // A HEAD request still gets the length of the body it would have had: for a body of 5000 bytes
    // the head says Content-Length: 5000, nothing follows it, and 0 body bytes are recorded.
    const bool sendBody = mayHaveBody && !c.headOnly && length > 0;
    const std::array<asio::const_buffer, 2> pieces = {
        asio::buffer(c.head), sendBody ? asio::buffer(*c.response.body) : asio::const_buffer()};
    c.phase = Phase::Writing;
    c.phaseStarted = Clock::now();
    const uint64_t bodyBytes = sendBody ? length : 0;
    // The head and the body belong to the connection and stay unchanged until onWritten runs, as
    // the write needs. The body size is captured because the handler's own count would include the
    // head.
    asio::async_write(c.socket, pieces, [&c, bodyBytes](const boost::system::error_code& error, size_t) {
        onWritten(c, error, bodyBytes);
    });
}

// An answer the loop gives by itself, in place of whatever the handler began.
void setLoopAnswer(HttpResponse& response, int status, std::string_view words, std::string reason) {
    response = HttpResponse();
    setPlainAnswer(response, status, words);
    response.reason = std::move(reason);
}

// To a head the loop could not take; the connection then closes.
void refuseHead(Connection& c, int status, const char* reason) {
    setLoopAnswer(c.response, status, reason, reason);
    c.request = HttpRequest();
    c.closeAfterAnswer = true;
    c.handlingStarted = Clock::now();
    sendAnswer(c);
}

// ---- The work pool

// Runs the handler's work on this thread (a pool thread, or the connection's when refused: then
// with no worker context); what fails fails this answer.
void runWork(Connection& c, ServerThread* workerContext) {
    const HttpWork work = std::move(c.response.work);
    c.response.work = nullptr;
    try {
        work(workerContext, c.response);
    } catch (const std::bad_alloc&) {
        setLoopAnswer(c.response, 503, "the server is out of memory", "out of memory");
    } catch (const std::exception& problem) {
        setLoopAnswer(c.response, 500, "the server could not answer", problem.what());
    }
}

void onWorkDone(Connection& c) {
    if (c.closing) destroy(c);  // closed by a deadline or the stop meanwhile
    else sendAnswer(c);
}

void giveToPool(Connection& c) {
    HttpServer& server = c.loop.server;
    if (server.setup.workerContexts.empty()) {
        runWork(c, &c.loop.context);
        sendAnswer(c);
        return;
    }
    WorkPool& pool = server.pool;
    const Clock::time_point now = Clock::now();
    bool taken = false;
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        const HttpLimits& limits = server.setup.limits;
        taken = pool.waiting.size() < limits.mostQueuedWork &&
                (pool.waiting.empty() || now - pool.waiting.front().since < limits.behindAfter);
        if (taken) pool.waiting.push_back({&c, now});
    }
    if (!taken) {
        runWork(c, nullptr);
        sendAnswer(c);
        return;
    }
    c.phase = Phase::Working;  // the connection's thread leaves it alone until onWorkDone
    c.phaseStarted = now;
    pool.ready.notify_one();
}

void serveWork(HttpServer& server, ServerThread* workerContext) {
    WorkPool& pool = server.pool;
    for (;;) {
        Connection* c = nullptr;
        bool stale = false;
        {
            std::unique_lock<std::mutex> guard(pool.lock);
            pool.ready.wait(guard, [&] { return pool.stopping || !pool.waiting.empty(); });
            if (pool.stopping) return;
            c = pool.waiting.front().connection;
            stale = Clock::now() - pool.waiting.front().since > server.setup.limits.behindAfter;
            pool.waiting.pop_front();
        }
        runWork(*c, stale ? nullptr : workerContext);
        asio::post(c->loop.io, [c] { onWorkDone(*c); });
    }
}

// A request line past the head limit, cut short: the handler still answers its target's 414 (an
// image on the image routes); the connection then closes.
void answerLongLine(Connection& c, std::string_view line) {
    c.request = HttpRequest();
    const size_t space = line.find(' ');
    c.request.method = line.substr(0, std::min(space, line.size()));
    c.request.target = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    c.request.targetTooLong = true;
    c.response = HttpResponse();
    c.handlingStarted = Clock::now();
    c.closeAfterAnswer = true;
    try {
        c.loop.server.setup.handle(c.loop.context, c.request, c.response);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        setLoopAnswer(c.response, 414, "the request target is too long", "the request target is too long");
    }
    if (c.response.work) runWork(c, nullptr);  // never waits for the pool
    sendAnswer(c);
}

// ---- Requests

// An absolute-form target (http://host/path?query) as the path and query; any other as sent.
std::string_view originForm(std::string_view target, std::string& made) {
    const size_t scheme = target.find("://");
    if (scheme == std::string_view::npos || target.empty() || target.front() == '/') return target;
    const std::string_view name = target.substr(0, scheme);
    if (!equalIgnoringAsciiCase(name, "http") && !equalIgnoringAsciiCase(name, "https")) return target;
    const std::string_view rest = target.substr(scheme + 3);
    const size_t path = rest.find_first_of("/?");
    if (path == std::string_view::npos) return "/";
    if (rest[path] == '/') return rest.substr(path);
    made = "/" + std::string(rest.substr(path));
    return made;
}

void handleRequest(Connection& c) {
    Loop& loop = c.loop;
    const HttpLimits& limits = limitsOf(loop);
    const auto& message = c.parser->get();
    c.handlingStarted = Clock::now();
    c.request.method = std::string_view(message.method_string().data(), message.method_string().size());
    const std::string_view sentTarget(message.target().data(), message.target().size());
    c.request.target = originForm(sentTarget, c.originTarget);
    c.request.headers.clear();
    for (const auto& field : message)
        c.request.headers.emplace_back(std::string_view(field.name_string().data(), field.name_string().size()),
                                       std::string_view(field.value().data(), field.value().size()));
    c.request.threadBehind = c.handlingStarted > loop.tickDue + limits.behindAfter;
    c.request.targetTooLong = false;
    c.headOnly = message.method() == bhttp::verb::head;
    // A body is never read: the answer ends the connection instead.
    const bool hasBody = c.parser->chunked() || c.parser->content_length().value_or(0) > 0;
    c.closeAfterAnswer = !message.keep_alive() || hasBody || loop.stopping;

    c.response.status = 200;
    c.response.headers.clear();
    c.response.body.reset();
    c.response.work = nullptr;
    c.response.route = -1;
    c.response.cache = CacheUse::None;
    c.response.reason.clear();
    if (message.version() == 11 && message.count(bhttp::field::host) != 1) {
        setLoopAnswer(c.response, 400, "an HTTP/1.1 request needs one Host header",
                       "Host header count " + std::to_string(message.count(bhttp::field::host)));
        c.closeAfterAnswer = true;
    } else {
        c.request.targetTooLong = sentTarget.size() > limits.maxTargetBytes;
        try {
            loop.server.setup.handle(loop.context, c.request, c.response);
        } catch (const std::bad_alloc&) {
            throw;  // the connection's guard answers 503 and closes it
        } catch (const std::exception& problem) {  // this request fails, not the thread
            setLoopAnswer(c.response, 500, "the server could not answer", problem.what());
            c.closeAfterAnswer = true;
        }
    }
    if (c.response.work) giveToPool(c);
    else sendAnswer(c);
}

// Just past the empty line that ends the head (CRLF CRLF, or a bare LF the parser then refuses),
// searching from where the last search stopped; 0 while the head is not whole.
size_t findHeadEnd(std::string_view data, size_t from) {
    for (size_t i = data.find('\n', from); i != std::string_view::npos; i = data.find('\n', i + 1)) {
        if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
    }
    return 0;
}

// A field line that begins with a space or a tab continues the one before: obsolete, refused.
bool hasFoldedLine(std::string_view head) {
    for (size_t i = head.find('\n'); i != std::string_view::npos && i + 1 < head.size(); i = head.find('\n', i + 1))
        if (head[i + 1] == ' ' || head[i + 1] == '\t') return true;
    return false;
}

// The whole head is gathered in the buffer, counted from its first byte (the empty lines before
// the request line too) however it arrives, before the parser sees it: the limit is exact and
// what one connection holds is bounded by it.
void parseBuffered(Connection& c) {
    const size_t maxHead = limitsOf(c.loop).maxHeadBytes;
    std::string_view data(static_cast<const char*>(c.buffer.data().data()), c.buffer.size());
    size_t empty = 0;
    while (empty < data.size() && (data[empty] == '\n' || (data[empty] == '\r' && empty + 1 < data.size() && data[empty + 1] == '\n')))
        empty += data[empty] == '\r' ? 2 : 1;
    if (empty > 0) {
        c.buffer.consume(empty);
        c.headBytes += empty;
        data.remove_prefix(empty);
        c.headScanned = 0;
    }
    const size_t end = findHeadEnd(data, c.headScanned);
    if (c.headBytes + (end ? end : data.size()) > maxHead) {
        // A request line past the limit by itself: its target is what is too long.
        if (std::min(data.find('\n'), data.size()) > maxHead) answerLongLine(c, data);
        else refuseHead(c, 431, "the request head is too long");
        return;
    }
    if (end == 0) {
        c.headScanned = data.size() > 2 ? data.size() - 2 : 0;
        readMore(c);
        return;
    }
    const std::string_view head = data.substr(0, end);
    if (hasFoldedLine(head)) {
        refuseHead(c, 400, "a header line is folded");
        return;
    }
    beast::error_code error;
    const size_t used = c.parser->put(asio::buffer(head.data(), head.size()), error);
    if (error || used != end || !c.parser->is_header_done()) {
        refuseHead(c, 400, "the request could not be read");
        return;
    }
    c.buffer.consume(end);
    c.headBytes = 0;
    c.headScanned = 0;
    handleRequest(c);
}

void onRead(Connection& c, const boost::system::error_code& error, size_t got) {
    if (error || c.closing) {
        destroy(c);
        return;
    }
    if (c.phase == Phase::Lingering) {
        c.lingered += got;
        if (c.lingered > LingerBytes) destroy(c);
        else readMore(c);
        return;
    }
    c.buffer.commit(got);
    if (c.phase == Phase::Idle) {
        c.phase = Phase::ReadingHead;
        c.phaseStarted = Clock::now();
    }
    guarded(c, [&c] { parseBuffered(c); });
}

void readMore(Connection& c) {
    if (c.phase == Phase::Lingering) {
        c.buffer.clear();
        c.socket.async_read_some(c.buffer.prepare(ReadChunk), [&c](const boost::system::error_code& error, size_t got) {
            onRead(c, error, got);
        });
        return;
    }
    // prepare throws when asked for more than the buffer's maximum, so the room is checked first
    // and the read is cut to fit it.
    const size_t room = c.buffer.max_size() - c.buffer.size();
    if (room == 0) {
        refuseHead(c, 431, "the request head is too long");
        return;
    }
    c.socket.async_read_some(c.buffer.prepare(std::min(room, ReadChunk)),
                             [&c](const boost::system::error_code& error, size_t got) { onRead(c, error, got); });
}

void startRequest(Connection& c) {
    c.parser.emplace();
    c.parser->header_limit(std::uint32_t(limitsOf(c.loop).maxHeadBytes + 1));  // counted before it reads
    c.headBytes = 0;
    c.headScanned = 0;
    c.phaseStarted = Clock::now();
    if (c.buffer.size() > 0) {  // the next request came with the last one
        c.phase = Phase::ReadingHead;
        parseBuffered(c);
        return;
    }
    c.phase = Phase::Idle;
    // The loop's list stays in the order its connections became idle: the longest idle first.
    c.loop.connections.splice(c.loop.connections.end(), c.loop.connections, c.place);
    if (c.buffer.capacity() > 2 * ReadChunk) c.buffer.shrink_to_fit();
    readMore(c);
}

void linger(Connection& c) {
    boost::system::error_code ignored;
    // Only the sending side is shut: the client sees the end of the answer while its remaining
    // bytes can still be read.
    c.socket.shutdown(tcp::socket::shutdown_send, ignored);
    c.phase = Phase::Lingering;
    c.phaseStarted = Clock::now();
    c.lingered = 0;
    readMore(c);
}

// ---- Connections

void closeSocket(Connection& c) {
    // Reached from onTick and beginStop while they walk the connection list. It must not erase the
    // connection, which is left to the handler of the pending operation.
    if (c.closing) return;
    c.closing = true;
    boost::system::error_code ignored;
    c.socket.close(ignored);  // the pending operation ends with an error and destroys the connection
}

void destroy(Connection& c) {
    // Erasing the list entry ends the lifetime of c, so the loop is taken out first and the caller
    // must return without touching the connection again.
    Loop& loop = c.loop;
    boost::system::error_code ignored;
    c.socket.close(ignored);
    loop.server.openConnections.fetch_sub(1, std::memory_order_relaxed);
    loop.connections.erase(c.place);
    // The timer is the last work a stopping loop has. Cancelling it lets io.run() return at once
    // rather than at the next tick.
    if (loop.stopping && loop.connections.empty()) loop.ticker.cancel();
}

// The connection of the loop idle the longest (waiting for a request's first byte); nullptr when
// every one is in the middle of a request or already closing.
Connection* longestIdle(Loop& loop) {
    for (Connection& c : loop.connections)
        if (c.phase == Phase::Idle && !c.closing) return &c;
    return nullptr;
}

// Past the connection cap: a 503 written at once, without waiting for the request.
void refuseConnection(Loop& loop, Socket& socket) {
    static const std::string body = "too many connections now\n";
    static const std::string answer =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Retry-After: 1\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    boost::system::error_code ignored;
    // The send happens on the loop's thread, so it must not block. If the socket cannot take the
    // whole answer, the rest is dropped and the record shows 0 body bytes.
    socket.non_blocking(true, ignored);
    const size_t sent = socket.send(asio::buffer(answer), 0, ignored);
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    if (loop.server.setup.record) {
        HttpResponse response;
        response.status = 503;
        response.reason = "past --max-connections";
        loop.server.setup.record(loop.context, HttpRequest(), response, sent == answer.size() ? body.size() : 0, 0);
    }
}

void acceptNext(Loop& loop, Acceptor& acceptor);

// At the cap: the thread's longest-idle connection is closed for the new one (counted out once
// its read ends, a moment later). A thread without one asks another thread to close its own and
// takes the new connection meanwhile, past the cap by at most one connection a thread (within
// the descriptors kept in reserve); false when not even that is left.
bool makeRoom(Loop& loop, int open) {
    if (Connection* idle = longestIdle(loop)) {
        closeSocket(*idle);
        return true;
    }
    HttpServer& server = loop.server;
    const size_t threads = server.loops.size();
    if (threads < 2 || open >= limitsOf(loop).maxConnections + int(threads) - 1) return false;
    Loop* other = server.loops[server.roomTurn.fetch_add(1, std::memory_order_relaxed) % threads].get();
    if (other == &loop) other = server.loops[server.roomTurn.fetch_add(1, std::memory_order_relaxed) % threads].get();
    if (other == &loop) return false;
    asio::post(other->io, [other] {
        if (Connection* idle = longestIdle(*other)) closeSocket(*idle);
    });
    return true;
}

void onAccepted(Loop& loop, Acceptor& acceptor, const boost::system::error_code& error, Socket socket) {
    if (error == asio::error::operation_aborted || loop.stopping) return;
    if (error) {
        // Out of descriptors, say: try again on the next tick rather than at once.
        loop.pausedAcceptors.push_back(&acceptor);
        return;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const int open = loop.server.openConnections.fetch_add(1, std::memory_order_relaxed);
    if (open >= limitsOf(loop).maxConnections && !makeRoom(loop, open)) {
        loop.server.openConnections.fetch_sub(1, std::memory_order_relaxed);
        refuseConnection(loop, socket);
    } else {
        Connection* c = nullptr;
        try {
            c = &loop.connections.emplace_back(loop, std::move(socket));
            c->place = std::prev(loop.connections.end());
            c->buffer.max_size(limitsOf(loop).maxHeadBytes + ReadChunk);
        } catch (const std::bad_alloc&) {
            loop.server.openConnections.fetch_sub(1, std::memory_order_relaxed);
            refuseConnection(loop, socket);
        }
        if (c) guarded(*c, [c] { startRequest(*c); });
    }
    acceptNext(loop, acceptor);
}

void acceptNext(Loop& loop, Acceptor& acceptor) {
    acceptor.async_accept([&loop, &acceptor](const boost::system::error_code& error, Socket socket) {
        onAccepted(loop, acceptor, error, std::move(socket));
    });
}

// ---- The timer: deadlines, the thread's lateness, the stop

bool pastDeadline(const Connection& c, Clock::time_point now, const HttpLimits& limits, bool stopping) {
    const auto age = now - c.phaseStarted;
    switch (c.phase) {
    case Phase::Idle: return stopping || age > (c.answeredAny ? limits.idleTimeout : limits.firstByteTimeout);
    case Phase::ReadingHead: return age > limits.headTimeout;
    case Phase::Working: return false;  // the pool's work is bounded by the handler
    case Phase::Writing: return age > limits.writeTimeout;
    case Phase::Lingering: return age > std::min<Clock::duration>(LingerTime, limits.headTimeout);
    }
    return true;
}

void armTicker(Loop& loop);

void onTick(Loop& loop) {
    const Clock::time_point now = Clock::now();
    const HttpLimits& limits = limitsOf(loop);
    const bool everything = loop.stopping && now >= loop.stopDeadline;
    for (Connection& c : loop.connections)
        if (everything || pastDeadline(c, now, limits, loop.stopping)) closeSocket(c);
    // The list is emptied before the accepts start again, so a listener that fails once more is
    // parked anew for the next tick and not listed twice.
    if (!loop.stopping)
        for (Acceptor* acceptor : std::exchange(loop.pausedAcceptors, {})) acceptNext(loop, *acceptor);
    if (loop.server.setup.tick) loop.server.setup.tick(loop.context);
    // A tick already queued when the timer was cancelled still arrives here without an error.
    // Arming the timer again would then keep a finished loop running.
    if (loop.stopping && loop.connections.empty()) return;
    armTicker(loop);
}

void armTicker(Loop& loop) {
    // Counted from the end of this tick's work, so a slow tick delays the next one and ticks do
    // not pile up.
    loop.tickDue = Clock::now() + tickPeriod(limitsOf(loop));
    loop.ticker.expires_at(loop.tickDue);
    loop.ticker.async_wait([&loop](const boost::system::error_code& error) {
        if (error != asio::error::operation_aborted) onTick(loop);
    });
}

// Runs on the loop's own thread, posted there by runHttpServer, because it changes state the
// handlers use without a lock. Idle connections are closed now, and the others may finish their
// request within stopGrace.
void beginStop(Loop& loop) {
    if (loop.stopping) return;
    loop.stopping = true;
    loop.stopDeadline = Clock::now() + limitsOf(loop).stopGrace;
    boost::system::error_code ignored;
    for (Acceptor& acceptor : loop.acceptors) acceptor.close(ignored);
    for (Connection& c : loop.connections) {
        if (c.phase == Phase::Idle) closeSocket(c);
        else c.closeAfterAnswer = true;
    }
    if (loop.connections.empty()) loop.ticker.cancel();
}

// ---- Listeners

struct ListenAddress {
    std::string host;
    std::string port;
};

// Empty when text is HOST:PORT or [V6ADDRESS]:PORT with a port from 0 to 65535; else what is wrong.
std::string splitListenAddress(const std::string& text, ListenAddress& address) {
    const std::string form = "--listen needs HOST:PORT or [V6ADDRESS]:PORT, not \"" + text + "\"";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return form;
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return form;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return form + " (a v6 address goes in brackets)";
    }
    const std::string port = text.substr(colon + 1);
    if (port.find_first_not_of("0123456789") != std::string::npos) return form;
    if (port.size() > 5 || std::stoi(port) > 65535)
        return "--listen needs a port from 0 to 65535, not " + port + " in \"" + text + "\"";
    address = {host, port};
    return std::string();
}

bool resolveListenAddress(const std::string& text, std::vector<tcp::endpoint>& endpoints, std::string& problem) {
    ListenAddress address;
    problem = splitListenAddress(text, address);
    if (!problem.empty()) return false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int failed = ::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found);
    if (failed != 0) {
        problem = "cannot listen on " + text + ": " + ::gai_strerror(failed);
        return false;
    }
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        tcp::endpoint endpoint;
        std::memcpy(endpoint.data(), entry->ai_addr, entry->ai_addrlen);
        endpoint.resize(entry->ai_addrlen);
        if (std::find(endpoints.begin(), endpoints.end(), endpoint) == endpoints.end()) endpoints.push_back(endpoint);
    }
    ::freeaddrinfo(found);
    return true;
}

std::string endpointText(const tcp::endpoint& endpoint) {
    const std::string host = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

bool openAcceptor(Acceptor& acceptor, const tcp::endpoint& endpoint, bool reusePort, boost::system::error_code& error) {
    acceptor.open(endpoint.protocol(), error);
    if (error) return false;
    // Lets a restarted server bind while old connections on the port are still in the TIME_WAIT
    // state.
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    // Every loop binds its own listener to the same endpoint, which needs this option on each
    // socket before bind. The kernel then spreads new connections over the threads.
    if (!error && reusePort) acceptor.set_option(ReusePort(true), error);
    if (!error && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), error);
    if (!error) acceptor.bind(endpoint, error);
    // The probe only binds and never listens, so no client can connect to it and be lost when it
    // closes.
    if (!error && reusePort) acceptor.listen(asio::socket_base::max_listen_connections, error);
    return !error;
}

// Every thread's listener on the endpoint. A port held by another program, even one that shares
// ports the same way, is refused first by a listener that does not share.
bool listenOnEndpoint(HttpServer& server, tcp::endpoint endpoint, std::string& problem) {
    boost::system::error_code error;
    if (endpoint.port() != 0) {
        // The probe closes at the end of this block, which frees the port before the shared
        // listeners bind it. Port 0 needs no probe, since the system picks a free one.
        asio::io_context probeContext;
        Acceptor probe(probeContext.get_executor());
        if (!openAcceptor(probe, endpoint, false, error)) {
            problem = "cannot listen on " + endpointText(endpoint) + ": " + error.message();
            return false;
        }
    }
    for (auto& loop : server.loops) {
        Acceptor& acceptor = loop->acceptors.emplace_back(loop->io.get_executor());
        if (!openAcceptor(acceptor, endpoint, true, error)) {
            problem = "cannot listen on " + endpointText(endpoint) + ": " + error.message();
            return false;
        }
        // The endpoint is a copy, so it can be changed here. With port 0 the first loop may be
        // given 40123, and the second then binds 40123 instead of asking for a port of its own.
        endpoint = acceptor.local_endpoint(error);  // port 0: the others take the one chosen
    }
    server.addresses.push_back(endpointText(endpoint));
    return true;
}
}  // namespace

std::string listenAddressProblem(const std::string& text) {
    ListenAddress address;
    return splitListenAddress(text, address);
}

void setPlainAnswer(HttpResponse& response, int status, std::string_view words) {
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    std::string body;
    body.reserve(words.size() + 1);
    body.append(words);
    body += '\n';
    response.body = std::make_shared<const std::string>(std::move(body));
}

std::string_view requestHeader(const HttpRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers)
        if (equalIgnoringAsciiCase(key, name)) return value;
    return std::string_view();
}

HttpServer* openHttpServer(const HttpServerSetup& setup, std::string& problem) {
    if (setup.threadContexts.empty() || setup.listen.empty() || !setup.handle) {
        problem = "nothing to serve";
        return nullptr;
    }
    auto server = std::make_unique<HttpServer>();
    server->setup = setup;
    for (ServerThread* context : setup.threadContexts) server->loops.push_back(std::make_unique<Loop>(*server, *context));
    for (const std::string& text : setup.listen) {
        std::vector<tcp::endpoint> endpoints;
        if (!resolveListenAddress(text, endpoints, problem)) return nullptr;
        for (const tcp::endpoint& endpoint : endpoints)
            if (!listenOnEndpoint(*server, endpoint, problem)) return nullptr;
    }
    return server.release();
}

std::vector<std::string> httpListenAddresses(const HttpServer& server) { return server.addresses; }

int httpOpenConnections(const HttpServer& server) { return server.openConnections.load(std::memory_order_relaxed); }

namespace {
sigset_t stopSignalSet() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    return stopSignals;
}
}  // namespace

void holdStopSignals() {
    const sigset_t stopSignals = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // threads started later inherit it
    ::signal(SIGPIPE, SIG_IGN);
}

void runHttpServer(HttpServer& server) {
    holdStopSignals();
    sigset_t stopSignals = stopSignalSet();

    for (ServerThread* context : server.setup.workerContexts)
        server.pool.threads.emplace_back(serveWork, std::ref(server), context);
    std::atomic<int> running{int(server.loops.size())};
    std::vector<std::thread> threads;
    for (auto& loop : server.loops) {
        for (Acceptor& acceptor : loop->acceptors) acceptNext(*loop, acceptor);
        armTicker(*loop);
        threads.emplace_back([&loop = *loop, &running] {
            loop.io.run();
            if (loop.server.setup.tick) loop.server.setup.tick(loop.context);
            running.fetch_sub(1);
        });
    }
    int signal = 0;
    do sigwait(&stopSignals, &signal);
    while (signal == SIGHUP);
    for (auto& loop : server.loops) asio::post(loop->io, [&loop = *loop] { beginStop(loop); });
    // The loops end by themselves once what was in flight is done; a second signal ends them now.
    const timespec wait = {0, 100 * 1000 * 1000};
    while (running.load() > 0) {
        const int again = sigtimedwait(&stopSignals, nullptr, &wait);
        if (again == SIGTERM || again == SIGINT)
            for (auto& loop : server.loops) loop->io.stop();
    }
    for (std::thread& thread : threads) thread.join();
    {
        std::lock_guard<std::mutex> guard(server.pool.lock);
        server.pool.stopping = true;
    }
    server.pool.ready.notify_all();
    for (std::thread& thread : server.pool.threads) thread.join();
}

// To be called after runHttpServer has returned, since its threads use the loops freed here.
// Connections left by a second signal are closed as their sockets are destroyed.
void closeHttpServer(HttpServer* server) { delete server; }

}  // namespace sigbar
