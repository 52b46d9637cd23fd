// ORDER BY: a stable bottom-up merge sort of whole entry lists, and a
// bounded max-heap that keeps only the first n entries of the same order
// when n is under half the entries.
// Both compare the sort key values an entry carries in its slot 1, which
// the projection computed once per row; ties fall back to the input
// position, so the heap's answer is exactly the sort's first n entries.
// The sort moves small records, never entries: a pass merges runs of
// positions, beside the first key's order where its type allows (see
// Inline), and the result list is built once at the end. Rows whose key
// values lie flat, row after row (f_ex_sort_flat), sort the same way with
// no entry list per row.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/executor/executor.h"
#include "sql/binder/binder.h"
#include "sql/executor/internal/eval.h"
#include "sql/executor/internal/top_n.h"
#include "sql/executor/limits.h"
#include "sql/storage/storage.h"
#include "sql/types/types.h"
#include "value/bigint.h"
#include "value/budget.h"
#include "value/runtime.h"
#include "value/speed.h"

namespace pg_library {
namespace {

using rt::Value;

// How compare_values orders a key's type, where that is one of its plain
// cases, so that a comparison goes straight to it.
enum class KeyCompare : uint8_t { kAny, kInteger, kText, kNumeric };

KeyCompare key_compare(const Value& type) {
  if (!type.is_native()) return KeyCompare::kAny;
  const int64_t t = type.as_native();
  if (f_ty_compares_as_integer(t)) return KeyCompare::kInteger;
  if (t == oid::kText || t == oid::kVarchar) return KeyCompare::kText;
  if (t == oid::kNumeric) return KeyCompare::kNumeric;
  return KeyCompare::kAny;
}

// One sort key's reading, taken once per sort rather than per comparison.
struct KeyRule {
  Value type;
  bool descending;
  bool nulls_first;
  bool records;  // a comparison of this key may fault (records of other shapes)
  KeyCompare compare;
};

std::vector<KeyRule> key_rules(const Value& sort_keys) {
  std::vector<KeyRule> rules;
  for (const Value& key : record_items(sort_keys)) {
    Value type = get(key, bound::sort_key::kType);
    if (type.is_native() && type.as_native() == oid::kUnknown) type = Value::integer(oid::kText);
    rules.push_back({type, bool_at(key, bound::sort_key::kDescending), bool_at(key, bound::sort_key::kNullsFirst),
                     f_ty_has_records(type), key_compare(type)});
  }
  return rules;
}

// compare_values for a rule's type. Numerics of one scale (a column's)
// compare by their unscaled integers; NaN's scale is negative.
int compare_by(const KeyRule& rule, const Value& x, const Value& y, Value& fault) {
  switch (rule.compare) {
    case KeyCompare::kInteger: return rt::compare_integers(x, y);
    case KeyCompare::kText: return rt::text_compare(x, y);
    case KeyCompare::kNumeric: {
      const Value& sx = rec::numeric::scale(x);
      const Value& sy = rec::numeric::scale(y);
      if (sx.is_native() && sy.is_native() && sx.as_native() == sy.as_native() && sx.as_native() >= 0) {
        return rt::compare_integers(rec::numeric::unscaled(x), rec::numeric::unscaled(y));
      }
      return compare_values(rule.type, x, y);
    }
    case KeyCompare::kAny: break;
  }
  return rule.records ? compare_checked(rule.type, x, y, fault) : compare_values(rule.type, x, y);
}

// The first fault of a comparison (records whose columns differ, values
// nested too deep) goes into `fault`; the order stays total all the same.
// Keys before `first` are known equal.
// `a` and `b` hold a value for every rule (check_keys).
int compare_with(const std::vector<KeyRule>& rules, const Value* a, const Value* b, Value& fault, size_t first = 0) {
  for (size_t i = first; i < rules.size(); ++i) {
    const Value& x = a[i];
    const Value& y = b[i];
    if (x.is_null() || y.is_null()) {
      if (x.is_null() && y.is_null()) continue;
      bool a_first = x.is_null() == rules[i].nulls_first;
      return a_first ? -1 : 1;
    }
    int c = compare_by(rules[i], x, y, fault);
    if (c != 0) return rules[i].descending ? -c : c;
  }
  return 0;
}

const rt::ValueList& keys_of(const Value& entry) { return list_items(entry, bound::result_entry::kSortValues); }

void check_keys(const std::vector<KeyRule>& rules, const rt::ValueList& keys) {
  if (keys.size() < rules.size()) rt::fail_index_out_of_bounds();
}

void report(const Value& ctx, const Value& fault) {
  if (!fault.is_null() && !ctx.is_null()) f_ex_fail_pair(ctx, fault, Value::native(0));
}

}  // namespace

int f_ex_compare_keys(const Value& sort_keys, const Value& a, const Value& b) {
  std::vector<KeyRule> rules = key_rules(sort_keys);
  const rt::ValueList& x = record_items(a);
  const rt::ValueList& y = record_items(b);
  check_keys(rules, x);
  check_keys(rules, y);
  Value fault;
  return compare_with(rules, x.data(), y.data(), fault);
}

namespace {

// A sort entry that holds the first key's order inline, so that most
// comparisons read no entry: `rank` places nulls, `word` is a
// non-decreasing image of the key's order (a native integer itself, a
// big one clamped to the end of its sign, a float's rank, a text's first
// eight bytes;
// inverted under DESC), and `exact` says that equal words mean equal keys.
// Equal words of inexact keys fall back to the full comparison.
struct Inline {
  uint64_t word;
  uint32_t position;
  uint8_t rank;  // 0 a null sorted first, 1 a value, 2 a null sorted last
  bool exact;
};

// An allocator whose sized vectors leave plain items unset: an array that
// is filled in full right after is faulted in page by page as it fills,
// between the filler's probes, not at once as it is made.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Inlines = std::vector<Inline, UnsetAllocator<Inline>>;

enum class InlineKind { kNone, kInteger, kFloat4, kFloat8, kText, kNumeric };

// Texts qualify where the type's comparison is rt::text_compare, whose
// order is byte order for texts without an unpaired surrogate.
InlineKind abbreviation_of(const KeyRule& rule) {
  if (!rule.type.is_native()) return InlineKind::kNone;
  int64_t t = rule.type.as_native();
  if (f_ty_compares_as_integer(t)) return InlineKind::kInteger;
  if (t == oid::kFloat4) return InlineKind::kFloat4;
  if (t == oid::kFloat8) return InlineKind::kFloat8;
  if (t == oid::kText || t == oid::kVarchar || t == oid::kName || t == oid::kJson) return InlineKind::kText;
  if (t == oid::kNumeric) return InlineKind::kNumeric;
  return InlineKind::kNone;
}

// A numeric's word at the sort's scale s0 (the first number's scale):
// floor(value * 10^s0) when that fits in 64 bits, exact when it is the
// value itself; a value past that range takes the first or last word,
// inexact. NaN, above every number, takes the last word. An unscaled value
// past 64 bits at a larger scale is not held (false).
bool abbreviate_numeric(const Value& v, int64_t s0, uint64_t& word, bool& exact) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  constexpr int64_t kPowers = 18;  // 10^18 is the largest power of ten in 63 bits
  if (!v.is_list() || record_items(v).size() != rec::numeric::kSize) return false;
  const Value& u = rec::numeric::unscaled(v);
  const Value& sv = rec::numeric::scale(v);
  if (!sv.is_native() || !u.is_int()) return false;
  const int64_t s = sv.as_native();
  if (s < 0) {  // NaN
    word = ~uint64_t{0};
    exact = true;
    return true;
  }
  auto clamp = [&](bool positive) {
    word = positive ? ~uint64_t{0} : 0;
    exact = false;
  };
  int64_t n = 0;
  if (!rt::to_int64(u, n)) {
    // Past 64 bits: past every word that is a value itself, unless a
    // larger scale brings it back.
    if (s > s0) return false;
    clamp(rt::compare_integers(u, Value::native(0)) > 0);
    return true;
  }
  exact = true;
  if (s < s0) {
    for (int64_t k = s; k < s0 && n != 0; ++k) {
      if (k - s >= kPowers || n > INT64_MAX / 10 || n < INT64_MIN / 10) {
        clamp(n > 0);
        return true;
      }
      n *= 10;
    }
  } else if (s > s0) {
    if (s - s0 > kPowers) {
      exact = n == 0;
      n = n < 0 ? -1 : 0;
    } else {
      int64_t p = 1;
      for (int64_t k = s0; k < s; ++k) p *= 10;
      int64_t q = n / p, r = n % p;
      if (r != 0) {
        exact = false;
        if (n < 0) --q;  // floor
      }
      n = q;
    }
  }
  word = uint64_t(n) ^ kSign;
  return true;
}

// False for a value whose order the word cannot follow (a value of another
// kind, a text with an unpaired surrogate): the entries then take the
// general sort, which compares them as before.
bool abbreviate(InlineKind kind, const Value& v, uint64_t& word, bool& exact) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  if (kind == InlineKind::kInteger) {
    if (v.is_native()) {
      word = uint64_t(v.as_native()) ^ kSign;
      exact = true;
      return true;
    }
    if (!v.is_big()) return false;
    word = rt::compare_integers(v, Value::native(0)) > 0 ? ~uint64_t{0} : 0;
    exact = false;
    return true;
  }
  if (kind == InlineKind::kFloat4 || kind == InlineKind::kFloat8) {
    uint64_t bits = 0;
    if (!v.is_int() || !rt::to_uint64(v, bits)) return false;
    word = uint64_t(f_ty_float_rank(kind == InlineKind::kFloat8, bits)) ^ kSign;
    exact = true;
    return true;
  }
  if (!v.is_text() || v.text_object().lone_surrogate) return false;
  std::string_view s = v.text_view();
  word = rt::speed::byte_order_prefix(s);
  // Up to eight bytes without a zero byte are the whole text in the word.
  exact = s.size() <= 8 && s.find('\0') == std::string_view::npos;
  return true;
}

// The inline entry of one entry's keys, or false when its first key
// cannot be held; `scale` is a numeric key's s0.
bool inline_entry(const KeyRule& rule, InlineKind kind, int64_t scale, const Value* keys, size_t position,
                  Inline& e) {
  const Value& k = keys[0];
  e.position = uint32_t(position);
  if (k.is_null()) {
    e.word = 0;
    e.rank = rule.nulls_first ? 0 : 2;
    e.exact = true;
    return true;
  }
  const bool held = kind == InlineKind::kNumeric ? abbreviate_numeric(k, scale, e.word, e.exact)
                                                 : abbreviate(kind, k, e.word, e.exact);
  if (!held) return false;
  if (rule.descending) e.word = ~e.word;
  e.rank = 1;
  return true;
}

int compare_inline(const std::vector<KeyRule>& rules, const std::vector<const Value*>& keys, const Inline& a,
                   const Inline& b, Value& fault) {
  if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
  if (a.word != b.word) return a.word < b.word ? -1 : 1;
  if (a.exact && b.exact && rules.size() == 1) return 0;
  return compare_with(rules, keys[a.position], keys[b.position], fault, a.exact && b.exact ? 1 : 0);
}

// A stable bottom-up merge sort of `from` by `compare(a, b)`, below 0 when
// a sorts before b; a is always the left run's entry, so that a fault names
// the sides as the comparison met them.
// Entries a sort's pass handles between two spends, so that it probes well
// under a millisecond apart at any size.
constexpr size_t kSortStretch = 4096;

template <typename Entry, typename Compare>
void merge_sort(std::vector<Entry>& from, Compare compare) {
  size_t n = from.size();
  std::vector<Entry> to(n);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t start = 0; start < n; start += 2 * width) {
      size_t mid = std::min(start + width, n), end = std::min(start + 2 * width, n);
      size_t l = start, r = mid, out = start;
      // Spent a stretch at a time: a merge of the last pass is as long as the input.
      while (out < end) {
        const size_t stop = std::min(end, out + kSortStretch);
        budget.spend(int64_t(stop - out));
        while (out < stop) {
          // The right head wins only when strictly before the left one: ties keep input order.
          bool take_right = l == mid || (r < end && compare(from[l], from[r]) > 0);
          to[out++] = take_right ? from[r++] : from[l++];
        }
      }
    }
    from.swap(to);
  }
}

// Sorts inline entries: a stable radix sort by rank and word, a byte at a
// time (a byte that every entry shares costs no pass), then the merge sort
// over each run of equal words whose keys the words do not decide.
void sort_inline(Inlines& held, const std::vector<KeyRule>& rules, const std::vector<const Value*>& keys,
                 Value& fault) {
  size_t n = held.size();
  if (n < 2) return;
  constexpr size_t kDigits = 9;  // eight bytes of the word, then the rank
  auto digit = [](const Inline& e, size_t d) -> size_t { return d < 8 ? (e.word >> (8 * d)) & 0xFF : e.rank; };
  std::vector<std::array<size_t, 256>> counts(kDigits);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (size_t from = 0; from < n; from += kSortStretch) {
    const size_t stop = std::min(n, from + kSortStretch);
    budget.spend(int64_t(stop - from));
    for (size_t i = from; i < stop; ++i) {
      for (size_t d = 0; d < kDigits; ++d) ++counts[d][digit(held[i], d)];
    }
  }
  Inlines to(n);
  for (size_t d = 0; d < kDigits; ++d) {
    std::array<size_t, 256>& count = counts[d];
    if (count[digit(held[0], d)] == n) continue;
    size_t start = 0;
    for (size_t& c : count) start += std::exchange(c, start);
    for (size_t from = 0; from < n; from += kSortStretch) {
      const size_t stop = std::min(n, from + kSortStretch);
      budget.spend(int64_t(stop - from));
      for (size_t i = from; i < stop; ++i) to[count[digit(held[i], d)]++] = held[i];
    }
    held.swap(to);
  }
  bool decided = rules.size() == 1;
  auto compare = [&](const Inline& a, const Inline& b) { return compare_inline(rules, keys, a, b, fault); };
  for (size_t start = 0, end = 1; start < n; start = end++) {
    bool exact = held[start].exact;
    while (end < n && held[end].rank == held[start].rank && held[end].word == held[start].word) {
      exact = exact && held[end].exact;
      ++end;
    }
    if (end - start < 2 || (decided && exact)) continue;
    // Many short runs probe here: each merge's budget starts afresh.
    budget.spend(int64_t(end - start));
    std::vector<Inline> run(held.begin() + ptrdiff_t(start), held.begin() + ptrdiff_t(end));
    merge_sort(run, compare);
    std::copy(run.begin(), run.end(), held.begin() + ptrdiff_t(start));
  }
}

// Whether the keys already stand in order, as the rows of a table stored in
// its key's order do (a serial key's index): one pass, stopping at the first
// pair out of order, spares the sort its entries. Keys whose comparison may
// fault are left to the sort, which reports the fault as it meets it.
bool in_order(const std::vector<KeyRule>& rules, const std::vector<const Value*>& keys) {
  if (std::any_of(rules.begin(), rules.end(), [](const KeyRule& r) { return r.records; })) return false;
  Value fault;
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (size_t i = 1; i < keys.size(); ++i) {
    budget.spend();
    if (compare_with(rules, keys[i - 1], keys[i], fault) > 0) return false;
  }
  return true;
}

// The positions of rows whose key values keys[i] points at (a value for
// every rule each), sorted: as they stand when they are in order, by the
// inline entries where the first key's values allow, else by the merge sort
// of positions.
std::vector<size_t> sort_positions(const std::vector<KeyRule>& rules, const std::vector<const Value*>& keys,
                                   const Value& ctx) {
  size_t n = keys.size();
  if (in_order(rules, keys)) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    return order;
  }
  InlineKind kind = rules.empty() || n > UINT32_MAX ? InlineKind::kNone : abbreviation_of(rules[0]);
  // A numeric key's words count in units of its first number's scale.
  int64_t scale = 0;
  for (size_t i = 0; i < n && kind == InlineKind::kNumeric; ++i) {
    const Value& k = keys[i][0];
    if (!k.is_list() || record_items(k).size() != rec::numeric::kSize) continue;
    const Value& s = rec::numeric::scale(k);
    if (s.is_native() && s.as_native() >= 0) {
      scale = s.as_native();
      break;
    }
  }
  // The entries are left unset until the loop below fills them, so their
  // pages are faulted in between its probes: millions of entries are long
  // to fault in at once.
  Inlines held(kind == InlineKind::kNone ? 0 : n);
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (size_t i = 0; i < n && kind != InlineKind::kNone; ++i) {
    if (i % kSortStretch == 0) budget.spend(int64_t(std::min(kSortStretch, n - i)));
    if (!inline_entry(rules[0], kind, scale, keys[i], i, held[i])) {
      kind = InlineKind::kNone;
      held.clear();
    }
  }
  Value fault;
  std::vector<size_t> order(n);
  if (kind != InlineKind::kNone) {
    sort_inline(held, rules, keys, fault);
    for (size_t i = 0; i < n; ++i) order[i] = held[i].position;
  } else {
    for (size_t i = 0; i < n; ++i) order[i] = i;
    merge_sort(order, [&](size_t a, size_t b) { return compare_with(rules, keys[a], keys[b], fault); });
  }
  report(ctx, fault);
  return order;
}

}  // namespace

std::vector<size_t> f_ex_sort_order(const Value& entries, const Value& sort_keys, const Value& ctx) {
  const rt::ValueList& items = record_items(entries);
  std::vector<KeyRule> rules = key_rules(sort_keys);
  size_t n = items.size();
  // Each entry's keys, read ahead: the entries are scattered over memory.
  using Ahead = rt::speed::ReadAhead<rt::speed::ReadAheadShape{8, 3, 3, false, true}>;
  Ahead ahead;
  std::vector<const Value*> keys(n);
  rt::Budget probes = rt::Budget::unbounded();
  for (size_t i = 0; i < n; ++i) {
    if (i % kSortStretch == 0) probes.spend(kSortStretch);
    ahead.step(i, n, [&](size_t j) -> const Value& { return items[j]; });
    const rt::ValueList& k = keys_of(items[i]);
    check_keys(rules, k);
    keys[i] = k.data();
  }
  return sort_positions(rules, keys, ctx);
}

std::vector<size_t> f_ex_sort_flat(const rt::ValueList& keys, const Value& sort_keys, const Value& ctx) {
  std::vector<KeyRule> rules = key_rules(sort_keys);
  size_t width = rules.size();
  if (width == 0 || keys.size() % width != 0) rt::fail_index_out_of_bounds();
  std::vector<const Value*> rows(keys.size() / width);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = keys.data() + i * width;
  return sort_positions(rules, rows, ctx);
}

Value f_ex_sort_entries(Value entries, const Value& sort_keys, const Value& ctx) {
  std::vector<size_t> order = f_ex_sort_order(entries, sort_keys, ctx);
  rt::ValueList sorted;
  sorted.reserve(order.size());
  rt::Budget probes = rt::Budget::unbounded();
  // A list no one else holds gives its entries over; else they are shared.
  if (rt::is_sole_open_list(entries)) {
    rt::ValueList& taken = entries.items();
    for (size_t r = 0; r < order.size(); ++r) {
      if (r % kSortStretch == 0) probes.spend(kSortStretch);
      sorted.push_back(std::move(taken[order[r]]));
    }
  } else {
    const rt::ValueList& items = record_items(entries);
    for (size_t r = 0; r < order.size(); ++r) {
      if (r % kSortStretch == 0) probes.spend(kSortStretch);
      sorted.push_back(items[order[r]]);
    }
  }
  return Value::list(std::move(sorted));
}

Value f_ex_top_entries(Value entries, const Value& sort_keys, int64_t n, const Value& ctx) {
  const rt::ValueList& items = record_items(entries);
  if (n <= 0) return Value::list();
  // A bound that is not small against the input gains nothing from the
  // heap, whose steps cost more than the merge sort's: sort and cut.
  if (size_t(n) >= items.size() / 2) {
    Value sorted = f_ex_sort_entries(std::move(entries), sort_keys, ctx);
    if (size_t(n) < record_items(sorted).size()) truncate_probing(sorted.items(), size_t(n));
    return sorted;
  }
  std::vector<KeyRule> rules = key_rules(sort_keys);
  Value fault;
  // Heap items are input positions; position breaks ties, so the order is total.
  auto above = [&](size_t a, size_t b) {
    int c = compare_with(rules, keys_of(items[a]).data(), keys_of(items[b]).data(), fault);
    return c != 0 ? c > 0 : a > b;
  };
  std::vector<size_t> heap;
  heap.reserve(size_t(n));
  auto sift_down = [&](size_t size) {
    size_t i = 0;
    for (;;) {
      size_t largest = i, left = 2 * i + 1, right = left + 1;
      if (left < size && above(heap[left], heap[largest])) largest = left;
      if (right < size && above(heap[right], heap[largest])) largest = right;
      if (largest == i) return;
      std::swap(heap[i], heap[largest]);
      i = largest;
    }
  };
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (size_t p = 0; p < items.size(); ++p) {
    budget.spend();
    check_keys(rules, keys_of(items[p]));
    if (heap.size() < size_t(n)) {
      heap.push_back(p);
      for (size_t i = heap.size() - 1; i > 0 && above(heap[i], heap[(i - 1) / 2]); i = (i - 1) / 2) {
        std::swap(heap[i], heap[(i - 1) / 2]);
      }
    } else if (above(heap[0], p)) {
      heap[0] = p;
      sift_down(heap.size());
    }
  }
  for (size_t s = heap.size() - 1; s >= 1; --s) {
    std::swap(heap[0], heap[s]);
    sift_down(s);
  }
  report(ctx, fault);
  rt::ValueList kept;
  kept.reserve(heap.size());
  for (size_t p : heap) kept.push_back(items[p]);
  // The entries left out go between pause points: at millions of rows each
  // is a cache miss of its own.
  release_probing(entries);
  return Value::list(std::move(kept));
}

bool f_ex_fixed_value(const Value& expression) {
  Value e = expression;
  rt::Budget budget(executor_limits::kSteps, executor_limits::kStepsMessage);
  for (;;) {
    budget.spend();
    if (!node_is(e)) return false;
    std::string_view tag = node_tag(e);
    if (tag == bound::const_node::kTag || tag == bound::param::kTag) return true;
    if (tag != bound::retype::kTag && tag != bound::cast::kTag) return false;
    e = get(e, bound::retype::kOperand);
  }
}

int64_t f_ex_top_count(const Value& ctx, const Value& query, const Value& parent) {
  const Value& limit = get(query, bound::query_record::kLimit);
  const Value& offset = get(query, bound::query_record::kOffset);
  if (limit.is_null() || !f_ex_fixed_value(limit)) return -1;
  if (!offset.is_null() && !f_ex_fixed_value(offset)) return -1;
  Value environment = empty_environment(parent);
  Value l = ex_eval(ctx, limit, environment);
  Value o = offset.is_null() ? Value::integer(0) : ex_eval(ctx, offset, environment);
  if (f_ex_failed(ctx) || !l.is_native() || !o.is_native()) return -1;
  int64_t sum = 0;
  if (l.as_native() < 0 || o.as_native() < 0 || __builtin_add_overflow(l.as_native(), o.as_native(), &sum)) return -1;
  return sum;
}

}  // namespace pg_library

namespace pg_library {

struct KeyOrder::Rules {
  std::vector<KeyRule> rules;
};

KeyOrder::KeyOrder(const rt::Value& sort_keys) : rules_(std::make_shared<Rules>(Rules{key_rules(sort_keys)})) {}

int KeyOrder::compare(const rt::ValueList& a, const rt::ValueList& b, rt::Value& fault) const {
  check_keys(rules_->rules, a);
  check_keys(rules_->rules, b);
  return compare_with(rules_->rules, a.data(), b.data(), fault);
}

}  // namespace pg_library
