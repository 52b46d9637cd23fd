// Limits of the workspace side, each with its bound and why.
#pragma once

#include <chrono>
#include <cstdint>

namespace workspace {

// How long an editor worker may take to send its request port.
inline constexpr std::chrono::milliseconds kHandshakeTimeout{15000};

// Fresh row identities made for one command: a paste of a million rows is
// far beyond what a sheet holds, and the count comes from the worker.
inline constexpr int64_t kMaxRowIdentities = 1'000'000;

}  // namespace workspace
