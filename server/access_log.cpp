#include "access_log.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sigbar {

struct AccessLog {
    int descriptor = -1;
    size_t queueBytes = 0;
    std::mutex lock;
    std::condition_variable queued;
    std::string queue;  // whole lines, waiting for the writer
    bool closing = false;
    std::chrono::steady_clock::time_point closeDeadline;
    std::atomic<uint64_t> dropped{0};
    std::thread writer;
};

namespace {
using Clock = std::chrono::steady_clock;
// Asked whether the descriptor takes more this often, so that a stop is seen while it does not.
constexpr int PollMilliseconds = 100;

uint64_t lineCount(std::string_view text) { return uint64_t(std::count(text.begin(), text.end(), '\n')); }

// Writes text in pieces no larger than a pipe takes whole once poll says it has room, so that no
// write blocks; false when closing and the grace is over with text left.
bool writeWithoutBlocking(AccessLog& log, std::string_view text) {
    while (!text.empty()) {
        pollfd ready = {log.descriptor, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, PollMilliseconds);
        if (polled < 0 && errno != EINTR) return false;
        if (ready.revents & (POLLERR | POLLNVAL)) return false;
        if (polled > 0 && (ready.revents & (POLLOUT | POLLHUP))) {
            const ssize_t count = ::write(log.descriptor, text.data(), std::min<size_t>(text.size(), PIPE_BUF));
            if (count < 0 && errno != EINTR && errno != EAGAIN) return false;  // nowhere to write
            if (count > 0) text.remove_prefix(size_t(count));
            continue;
        }
        std::lock_guard<std::mutex> guard(log.lock);
        if (log.closing && Clock::now() >= log.closeDeadline) return false;
    }
    return true;
}

void writeLog(AccessLog& log) {
    std::string writing;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(log.lock);
            log.queued.wait(guard, [&] { return !log.queue.empty() || log.closing; });
            if (log.queue.empty()) return;  // closing, and everything written
            writing.swap(log.queue);
        }
        if (!writeWithoutBlocking(log, writing)) {
            log.dropped.fetch_add(lineCount(writing), std::memory_order_relaxed);
            std::lock_guard<std::mutex> guard(log.lock);
            if (log.closing) {
                log.dropped.fetch_add(lineCount(log.queue), std::memory_order_relaxed);
                return;
            }
        }
        writing.clear();
        if (writing.capacity() > 2 * log.queueBytes) writing.shrink_to_fit();
    }
}
}  // namespace

AccessLog* openAccessLog(int descriptor, size_t queueBytes) {
    auto* log = new AccessLog();
    log->descriptor = descriptor;
    log->queueBytes = queueBytes;
    log->writer = std::thread(writeLog, std::ref(*log));
    return log;
}

void queueLogLines(AccessLog& log, std::string& lines) {
    if (lines.empty()) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(log.lock);
        if (log.queue.size() + lines.size() <= log.queueBytes) {
            wake = log.queue.empty();
            log.queue += lines;
        } else {
            log.dropped.fetch_add(lineCount(lines), std::memory_order_relaxed);
        }
    }
    if (wake) log.queued.notify_one();
    lines.clear();
}

uint64_t droppedLogLines(const AccessLog& log) { return log.dropped.load(std::memory_order_relaxed); }

void closeAccessLog(AccessLog* log, std::chrono::milliseconds grace) {
    if (!log) return;
    {
        std::lock_guard<std::mutex> guard(log->lock);
        log->closing = true;
        log->closeDeadline = Clock::now() + grace;
    }
    log->queued.notify_one();
    log->writer.join();
    delete log;
}

}  // namespace sigbar
