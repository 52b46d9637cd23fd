// The Qt side's base, below the interface runtime: the one task type for
// asynchronous results (task.h) and its QFuture bridges (future.h), the one
// failure type (failure.h), worker ports and cancellation (port.h), and the
// keyed lists that carry maps between threads (keyed.h).
#pragma once

#include "platform/failure.h"
#include "platform/keyed.h"
#include "platform/port.h"
#include "platform/task.h"
