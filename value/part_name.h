// Office package part names: a relationship's target resolved against the
// folder of the part that owns the relationship, shared by the importers'
// package reading and the host's unpacking, so that both name a part alike.
// A target that begins with "/" names the part from the package root, as
// written after that "/"; any other is joined to the folder, and then empty
// and "." segments drop and ".." removes the segment before it (none at
// the root). Percent escapes, queries and fragments stay as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

inline std::string part_name_joined(std::string_view folder, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::string whole = std::string(folder) + std::string(target);
  std::vector<std::string_view> segments;
  std::string_view rest = whole;
  for (;;) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

}  // namespace rt
