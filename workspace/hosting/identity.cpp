/*
 * Draws the requested number of random bytes from the kernel and appends them to the prefix as
 * text.
 */
#include "workspace/hosting/identity.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "platform/failure.h"

namespace workspace {

std::string randomIdentity(std::string_view prefix, int bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> drawn(static_cast<size_t>(bytes > 0 ? bytes : 0));
  size_t got = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked, so the loop goes on
  // from what it has.
  while (got < drawn.size()) {
    ssize_t n = getrandom(drawn.data() + got, drawn.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw platform::Failure::state("The secure random source is unavailable");
    got += static_cast<size_t>(n);
  }
  std::string id(prefix);
  for (unsigned char b : drawn) {
    id += kDigits[b >> 4];
    id += kDigits[b & 15];
  }
  return id;
}

}  // namespace workspace
