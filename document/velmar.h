// The document library: one dispatcher, f_velmar, takes a request
// [command, state, arguments] and returns either [new state, effects] for
// an open document or a plain value. It is pure: it keeps nothing between
// calls and never changes a list it is given.
#pragma once

#include "value/value.h"

namespace velmar {

rt::Value f_velmar(const rt::Value& request);

// The entry for host values: imports the request, dispatches, exports the
// result (every integer as a big integer).
rt::Value run(const rt::Value& arguments);

}  // namespace velmar
