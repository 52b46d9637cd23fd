// The order of ORDER BY keys, read once from the sort keys, for callers
// that compare key tuples as they go (the streaming top-N selection), and
// the sorted positions of a list of entries or of rows' flat keys.
#pragma once

#include <memory>
#include <vector>

#include "value/runtime.h"

namespace pg_library {

class KeyOrder {
 public:
  explicit KeyOrder(const rt::Value& sort_keys);
  // Below 0 when a sorts before b, as ORDER BY orders them; the first
  // fault of a comparison goes into `fault` (compare_checked).
  int compare(const rt::ValueList& a, const rt::ValueList& b, rt::Value& fault) const;

 private:
  struct Rules;
  std::shared_ptr<const Rules> rules_;
};

// The positions of the entries in the order f_ex_sort_entries gives them;
// a fault of the comparison becomes the context's error as there.
std::vector<size_t> f_ex_sort_order(const rt::Value& entries, const rt::Value& sort_keys, const rt::Value& ctx);
// f_ex_sort_flat, for rows whose keys lie flat, is in executor.h.

}  // namespace pg_library
