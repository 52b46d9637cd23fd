// Node reads that the database commands share: whether a lookup found
// nothing, and a key's display text as a C++ string.
#pragma once

#include <string>
#include <string_view>

#include "document/kernel/kernel.h"
#include "value/node.h"

namespace velmar::db_nodes {

inline bool absent(const rt::Value& n) { return rt::node::is(n, rt::node::NodeKind::Absent); }

inline std::string display(const rt::Value& subject, std::string_view key) {
  return std::string(display_key(subject, key).text_view());
}

}  // namespace velmar::db_nodes
