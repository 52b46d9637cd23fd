#include "sql/storage/list_index.h"

#include <cstdint>

#include "sql/base/base.h"
#include "value/budget.h"
#include "value/buried.h"
#include "value/statement_cancel.h"

namespace pg_library {
namespace {

constexpr size_t kList = 0;
constexpr size_t kLength = 1;
constexpr size_t kBuckets = 2;

rt::ValueList& bucket_at(const rt::ValueList& buckets, size_t hash) {
  return record_items(buckets[hash & (buckets.size() - 1)]);
}

// A fresh index with a power-of-two bucket count of at least the length.
// With `aside`, the old index's lists are let go through rt::bury, and with
// `pausable` the fill serves pauses.
void reindex(const rt::Value& holder, size_t list_slot, size_t index_slot, ItemHash hash_of, bool aside = false,
             bool pausable = false) {
  const rt::Value list = get(holder, list_slot);  // held: a pause may come while it is read
  const rt::ValueList& items = record_items(list);
  size_t count = 8;
  while (count < items.size()) count *= 2;
  rt::Value buckets = rt::Value::list();
  buckets.items().reserve(count);
  // The old index stays in its slot until the new one is whole.
  constexpr size_t kStretch = 4096;
  for (size_t i = 0; i < count; ++i) {
    if (pausable && i % kStretch == 0) rt::pause_point();
    buckets.items().push_back(rt::Value::list());
  }
  rt::Budget budget(limits::kCatalogueSteps, "index walk too long");
  for (size_t i = 0; i < items.size(); ++i) {
    budget.spend();
    if (pausable && i % kStretch == 0) rt::pause_point();
    bucket_at(buckets.items(), hash_of(items[i])).push_back(items[i]);
  }
  const rt::Value& old = get(holder, index_slot);
  if (aside && old.is_list()) {
    rt::bury(get(old, kList));
    rt::bury(get(old, kBuckets));
  }
  put(holder, index_slot, rt::Value::list({list, num(static_cast<int64_t>(items.size())), buckets}));
}

bool current(const rt::Value& holder, size_t list_slot, size_t index_slot) {
  const rt::Value& index = get(holder, index_slot);
  if (!index.is_list()) return false;
  const rt::Value& list = get(holder, list_slot);
  const rt::Value& length = get(index, kLength);
  return get(index, kList).same(list) && length.is_native() &&
         length.as_native() == static_cast<int64_t>(record_items(list).size());
}

}  // namespace

size_t hash_pair(const rt::Value& a, const rt::Value& b) {
  uint64_t x = a.is_native() ? static_cast<uint64_t>(a.as_native()) : 0;
  uint64_t y = b.is_native() ? static_cast<uint64_t>(b.as_native()) : 0;
  uint64_t h = x * 0x9E3779B97F4A7C15ull ^ y;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<size_t>(h);
}

const rt::ValueList& index_bucket(const rt::Value& holder, size_t list_slot, size_t index_slot, ItemHash hash_of,
                                  size_t hash, bool aside) {
  if (!current(holder, list_slot, index_slot)) reindex(holder, list_slot, index_slot, hash_of, aside);
  return bucket_at(list_items(get(holder, index_slot), kBuckets), hash);
}

// A list grown to twice the bucket count is indexed again at its new size.
void index_append(const rt::Value& holder, size_t list_slot, size_t index_slot, ItemHash hash_of, rt::Value item,
                  bool pausable) {
  bool indexed = current(holder, list_slot, index_slot);
  rt::ValueList& items = list_items(holder, list_slot);
  items.push_back(item);
  if (!indexed) return;
  const rt::Value& index = get(holder, index_slot);
  const rt::ValueList& buckets = list_items(index, kBuckets);
  if (items.size() > 2 * buckets.size()) {
    reindex(holder, list_slot, index_slot, hash_of, pausable, pausable);
    return;
  }
  bucket_at(buckets, hash_of(item)).push_back(item);
  put(index, kLength, num(static_cast<int64_t>(items.size())));
}

}  // namespace pg_library
