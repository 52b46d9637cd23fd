// Finds a number by a tuple of key values, nulls equal to each other: a
// hash of the key's byte encoding when every key type's equality is that of
// the stored value, else an ordered index over the key types. Grouping
// numbers its groups with it, set operations their distinct rows.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "value/runtime.h"

namespace pg_library {

class KeyIndex {
 public:
  explicit KeyIndex(const rt::Value& types);
  // The number stored under the key, or -1; `encoded` keeps the hash form
  // for a following add() of the same key.
  int64_t find(const rt::Value& key, std::string& encoded);
  void add(const rt::Value& key, const std::string& encoded, int64_t number);

 private:
  bool hashed_ = true;
  rt::Value tree_;
  std::unordered_map<std::string, int64_t> hash_;
};

}  // namespace pg_library
