// The access log's writer: lines go through a bounded queue to a thread of their own, which writes
// them without blocking the threads that answer. When the reader stalls (a paused terminal, a
// stuck pipe), the queue fills and further lines are dropped and counted; answers go on.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sigbar {

struct AccessLog;

// Starts the writer thread on the descriptor (not closed at the end).
AccessLog* openAccessLog(int descriptor, size_t queueBytes);
// Hands over whole lines and empties lines; drops them, counted, when the queue has no room.
void queueLogLines(AccessLog& log, std::string& lines);
uint64_t droppedLogLines(const AccessLog& log);
// Writes what is queued, waiting at most grace for a stalled reader, and ends the thread.
void closeAccessLog(AccessLog* log, std::chrono::milliseconds grace);

}  // namespace sigbar
