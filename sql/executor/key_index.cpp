// Key tuples to numbers (see internal/key_index.h).
#include "sql/executor/internal/key_index.h"

#include <algorithm>
#include <functional>

#include "sql/executor/internal/hash_join.h"
#include "sql/executor/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/budget.h"

namespace pg_library {

using rt::Value;

namespace {

// Key tuples in the index's order (nulls last); a fault of a column's
// comparison goes into `fault`.
int compare_keys(const Value& types, const Value& a, const Value& b, Value* fault) {
  const rt::ValueList& x = record_items(a);
  const rt::ValueList& y = record_items(b);
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    if (x[i].is_null() || y[i].is_null()) {
      if (x[i].is_null() != y[i].is_null()) return x[i].is_null() ? 1 : -1;
      continue;
    }
    const Value& type = rt::item_at(types, i);
    int c = fault ? compare_checked(type, x[i], y[i], *fault) : compare_values(type, x[i], y[i]);
    if (c != 0) return c;
  }
  return 0;
}

uint64_t encoding_hash(const std::string& encoded) { return std::hash<std::string>()(encoded); }

}  // namespace

KeyIndex::KeyIndex(const Value& ctx, const Value& types, bool keys_kept)
    : memory_(ctx), types_(types), keys_kept_(keys_kept) {
  for (const Value& t : record_items(types)) {
    hashed_ = hashed_ && hashable_type(t);
    records_ = records_ || f_ty_has_records(t);
  }
  if (!hashed_) tree_ = f_bt_new(types);
}

void KeyIndex::encode(const Value& key, std::string& encoded) const {
  encoded.clear();
  const rt::ValueList& values = record_items(key);
  const rt::ValueList& types = record_items(types_);
  for (size_t n = 0; n < values.size(); ++n) {
    const Value& v = values[n];
    const Value& type = n < types.size() ? types[n] : Value();
    if (v.is_null()) {
      encoded.push_back('n');
    } else if (type.is_native() && f_ty_is_float(type)) {
      if (!encode_key(encoded, v, type)) rt::fail_index_out_of_bounds();
    } else if (v.is_big()) {
      encoded += 'b' + rt::integer_text(v) + ';';
    } else if (!encode_key(encoded, v, type)) {
      rt::fail_index_out_of_bounds();
    }
  }
}

int64_t KeyIndex::find(const Value& key, std::string& encoded) {
  if (records_) seen_.push_back(key);
  if (hashed_) {
    encode(key, encoded);
    if (keys_kept_ && encoded.size() > kLongKey) {
      auto [at, end] = long_.equal_range(encoding_hash(encoded));
      for (; at != end; ++at) {
        encode(at->second.key, again_);
        if (again_ == encoded) return at->second.number;
      }
      return -1;
    }
    const auto* found = hash_.find(encoded, FlatKeys<int64_t>::hash(encoded));
    return found ? found->payload : -1;
  }
  Value width = num(int64_t(record_items(key).size()));
  Value yes = Value::boolean(true);
  Value hits = f_bt_range(tree_, key, width, yes, key, width, yes, compare_values);
  if (record_items(hits).empty()) return -1;
  return int_of(record_items(hits).front());
}

// A comparison sort meets every pair of keys whose order a fault decides
// among their neighbours in sorted order, and comparing a key with itself
// walks all of it: so the keys sorted by the plain order, each compared with
// itself and with the next, give the fault sorting would meet.
Value KeyIndex::fault() const {
  if (!records_) return Value();
  std::vector<Value> keys = seen_;
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const Value& a, const Value& b) { return compare_keys(types_, a, b, nullptr) < 0; });
  Value fault;
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (size_t i = 0; i < keys.size() && fault.is_null(); ++i) {
    budget.spend();
    compare_keys(types_, keys[i], keys[i], &fault);
    if (i + 1 < keys.size()) compare_keys(types_, keys[i], keys[i + 1], &fault);
  }
  return fault;
}

bool KeyIndex::report(const Value& ctx) const {
  Value f = fault();
  if (f.is_null()) return true;
  f_ex_fail_pair(ctx, f, Value::native(0));
  return false;
}

bool KeyIndex::add(const Value& key, const std::string& encoded, int64_t number) {
  // A hash node with its encoded key, or a tree entry over the key's values.
  // A held key is charged as a copied one: the charge stands for the rows
  // the caller keeps by the index as well.
  if (hashed_) {
    if (!memory_.charge(64 + int64_t(encoded.size()))) return false;
    if (keys_kept_ && encoded.size() > kLongKey) {
      long_.emplace(encoding_hash(encoded), Held{number, key});
    } else {
      bool added = false;
      auto* entry = hash_.find_or_add(encoded, FlatKeys<int64_t>::hash(encoded), added);
      // Long keys past 32-bit offsets: more than any budget lets through.
      if (!entry) return memory_.charge(int64_t(UINT32_MAX));
      if (added) entry->payload = number;
    }
  } else {
    if (!memory_.charge_value(key, 96)) return false;
    f_bt_insert(tree_, key, num(number), compare_values);
  }
  return true;
}

}  // namespace pg_library
