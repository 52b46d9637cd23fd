// Fresh identities from the secure random source: a prefix ("item-",
// "folder-", "row-") and two lower-case hexadecimal digits for each byte.
#pragma once

#include <string>
#include <string_view>

namespace workspace {

// Fails with the state failure "The secure random source is unavailable".
std::string randomIdentity(std::string_view prefix, int bytes = 8);

}  // namespace workspace
