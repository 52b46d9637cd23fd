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

#include <memory>

#include "platform/port.h"

namespace editors {

// Operations: "open" [directory or null, createNew, zone document path
// (optional)], "query" [sql],
// "checkpoint" [], "restore" [image bytes], "close" [], "transaction"
// [sql texts]. The body of the worker's thread: sends its request port to
// `starter` first, then serves until the worker is killed.
void serveEngine(const std::shared_ptr<platform::SendPort>& starter);

// The file names of file mode inside the database directory.
inline constexpr const char* kLockFile = "owner.lock";
inline constexpr const char* kImageFile = "image.tvrl";
inline constexpr const char* kPendingImageFile = "image.pending";
inline constexpr const char* kJournalFile = "journal.tvrl";

}  // namespace editors
