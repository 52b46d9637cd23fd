// Finds a number by a tuple of key values, nulls equal to each other: a
// hash of the key's byte encoding when every key type's equality is that of
// the stored value, else an ordered index over the key types. Grouping
// numbers its groups with it, set operations and DISTINCT their distinct
// rows. Every key added is charged to the
// statement's memory budget. Keys holding records are also kept, so that report() can tell what
// sorting them would meet: records whose columns differ in type or number,
// or values nested too deep to compare.
//
// An index whose keys outlive it unchanged (DISTINCT keeps the rows it
// keys) holds a long key by reference under the hash of its encoding, and
// encodes it again to tell it from another key of the same hash, so that
// keys of hundreds of bytes are not held twice.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sql/executor/internal/flat_keys.h"
#include "sql/storage/storage.h"
#include "value/runtime.h"

namespace pg_library {

class KeyIndex {
 public:
  // `keys_kept`: every key added stays alive and unchanged while the index does.
  KeyIndex(const rt::Value& ctx, const rt::Value& types, bool keys_kept = false);
  // The number stored under the key, or -1; `encoded` keeps the hash form
  // for a following add() of the same key.
  int64_t find(const rt::Value& key, std::string& encoded);
  // False (nothing added) once the statement is out of memory.
  bool add(const rt::Value& key, const std::string& encoded, int64_t number);
  // Records the first fault among the keys looked up so far as the
  // statement's error; false when there is one.
  bool report(const rt::Value& ctx) const;

 private:
  rt::Value fault() const;
  void encode(const rt::Value& key, std::string& out) const;

  // Encodings longer than this are held as their key when keys are kept.
  static constexpr size_t kLongKey = 64;
  struct Held {
    int64_t number;
    rt::Value key;
  };

  MemoryMeter memory_;
  rt::Value types_;
  bool hashed_ = true;
  bool records_ = false;
  rt::Value tree_;
  bool keys_kept_ = false;
  FlatKeys<int64_t> hash_;
  std::unordered_multimap<uint64_t, Held> long_;
  std::string again_;  // a held key's encoding, made again to compare
  std::vector<rt::Value> seen_;  // every key looked up, when a key type holds records
};

}  // namespace pg_library
