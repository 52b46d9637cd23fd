// The document library: one dispatcher, f_velmar, takes a request
// [command, state, arguments] and returns either [new state, effects] for
// an open document or a plain value. It is pure: it keeps nothing between
// calls and never changes a list it is given.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "document/kernel/kernel.h"
#include "value/value.h"

namespace velmar {

rt::Value f_velmar(const rt::Value& request);

// The entry for host values: imports the request, dispatches, exports the
// result (every integer as a big integer).
rt::Value run(const rt::Value& arguments);

// Every command the dispatcher knows, area by area in the order the areas
// list them (for tests and fuzzing).
std::vector<std::string_view> command_names();

// The history class that a command's route declares, or none for a command
// the dispatcher does not know: hosts read what a command may do to the
// open document from here rather than keeping their own list.
std::optional<History> command_history(std::string_view command);

}  // namespace velmar
