// Key tuples to numbers (see internal/key_index.h).
#include "sql/executor/internal/key_index.h"

#include "sql/executor/internal/hash_join.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"

namespace pg_library {

using rt::Value;

KeyIndex::KeyIndex(const Value& ctx, const Value& types) : memory_(ctx) {
  for (const Value& t : record_items(types)) hashed_ = hashed_ && hashable_type(t);
  if (!hashed_) tree_ = f_bt_new(types);
}

int64_t KeyIndex::find(const Value& key, std::string& encoded) {
  if (hashed_) {
    encoded.clear();
    for (const Value& v : record_items(key)) {
      if (v.is_null()) {
        encoded.push_back('n');
      } else if (v.is_big()) {
        encoded += 'b' + rt::integer_text(v) + ';';
      } else if (!encode_key(encoded, v)) {
        rt::fail_index_out_of_bounds();
      }
    }
    auto found = hash_.find(encoded);
    return found == hash_.end() ? -1 : found->second;
  }
  Value width = num(int64_t(record_items(key).size()));
  Value yes = Value::boolean(true);
  Value hits = f_bt_range(tree_, key, width, yes, key, width, yes, f_ty_start().compare);
  if (record_items(hits).empty()) return -1;
  return int_of(record_items(hits).front());
}

bool KeyIndex::add(const Value& key, const std::string& encoded, int64_t number) {
  // A hash node with its encoded key, or a tree entry over the key's values.
  if (hashed_) {
    if (!memory_.charge(64 + int64_t(encoded.size()))) return false;
    hash_.emplace(encoded, number);
  } else {
    if (!memory_.charge_value(key, 96)) return false;
    f_bt_insert(tree_, key, num(number), f_ty_start().compare);
  }
  return true;
}

}  // namespace pg_library
