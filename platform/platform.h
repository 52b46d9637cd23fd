// The Qt side's base, below the interface runtime: the one task type for
// asynchronous results and coroutines (task.h), its QFuture bridges and the
// awaiting of a QFuture inside a coroutine (future.h), the one failure type
// with the kinds its callers tell apart (failure.h), worker ports and
// cancellation (port.h), the keyed lists that carry maps between threads
// (keyed.h), and the JSON of the Qt side with its bounded reader and the
// interface side's failure type (json_value.h; json.h for the full JSON
// header; its bound in limits.h).
#pragma once

#include "platform/failure.h"
#include "platform/json_value.h"
#include "platform/keyed.h"
#include "platform/port.h"
#include "platform/task.h"
