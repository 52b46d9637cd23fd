// Joining workers' threads. Every worker's thread is joined: by joinWorker,
// which an owner calls when it lets go of its worker, by the next
// Worker::start once the thread has ended, or by joinAllWorkers before the
// program ends, so that no thread outlives the static tables it reads.
#pragma once

#include "platform/port.h"

namespace platform {

// How long letting go of a worker waits for its killed thread to end. The
// pure libraries probe the cancellation flag in every loop that input
// decides, so a killed worker ends within milliseconds; one still running
// after this is blocked outside them (a disk that does not answer) and is
// joined later.
inline constexpr int kWorkerJoinMs = 2000;

// Kills the worker and waits at most `limitMs` for its thread to end, then
// joins it; false when the thread still runs. Not on the worker's thread.
bool joinWorker(Worker& worker, int limitMs = kWorkerJoinMs);

// Kills every worker and waits at most `limitMs` in all for their threads
// to end, joining them; false when one still runs. For the program's end.
bool joinAllWorkers(int limitMs = kWorkerJoinMs);

}  // namespace platform
