// The engine worker: the only place where the SQL engine runs. One worker
// serves one open database and holds its engine state; it answers requests
// [operation, arguments] one at a time, in arrival order, each to its end
// (file writes included) before the next, with exactly one reply
// [ok, result or failure text] on the request's reply port. It supplies the
// wall clock and 32 fresh random bytes to every engine step.
//
// Two modes, chosen by "open": a memory session writes nothing anywhere
// (the host asks for the image with "checkpoint" and stores it itself);
// file mode keeps "image.tvrl" and an appended "journal.tvrl" in a locked
// directory, each journal append, the new image before its rename and the
// directory after it made durable with fsync.
#pragma once

#include <atomic>
#include <memory>

#include "platform/port.h"

namespace editors {

// The cancel of the statement a worker runs, shared by its host and the
// worker's thread. The host lowers `flag` before it sends a request and
// raises it (after storing `reason`, an rt::CancelReason) to end the
// statement the request runs: that statement fails with 57014 and the
// engine stays open.
struct EngineCancel {
  std::atomic<bool> flag{false};
  std::atomic<int> reason{0};
};

// Operations: "open" [directory or null, createNew, zone document path
// (optional)], "query" [sql],
// "checkpoint" [], "checkpoint-noting" [] (the image in base64 and whether
// it is the one the worker last handed out or restored), "restore" [image bytes],
// "close" [], "transaction" [sql texts]. The body of the worker's thread: sends its request port to
// `starter` first, then serves until the worker is killed. "query" and
// "transaction" run their statements under `cancel`; while they do, the
// worker's own flag is not probed, so the host raises `cancel` too when it
// kills the worker.
void serveEngine(const std::shared_ptr<platform::SendPort>& starter, std::shared_ptr<EngineCancel> cancel);

// The file names of file mode inside the database directory.
inline constexpr const char* kLockFile = "owner.lock";
inline constexpr const char* kImageFile = "image.tvrl";
inline constexpr const char* kPendingImageFile = "image.pending";
inline constexpr const char* kJournalFile = "journal.tvrl";

}  // namespace editors
