#include "value/buried.h"

#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace rt {
namespace {

// The lists set aside, each as its last reference. Freed at the thread's
// end at the latest.
thread_local std::vector<Value> buried;
thread_local bool host_frees = false;
// While free_buried runs: the lists it frees are freed, not set aside again.
thread_local bool freeing = false;

bool unwinding() noexcept { return std::uncaught_exceptions() > 0 && !freeing; }

void note_pending() noexcept { detail::free_at_end = !buried.empty() && !host_frees; }

}  // namespace

namespace detail {
thread_local bool free_at_end = false;
}  // namespace detail

bool buried_pending() noexcept { return !buried.empty(); }

bool free_buried(size_t items) noexcept {
  if (freeing) return !buried.empty();
  freeing = true;
  while (!buried.empty() && items > 0) {
    // Taken out first: a freed item may be a list that sets more aside.
    Value list = std::move(buried.back());
    buried.pop_back();
    ValueList& held = list.items();
    const size_t n = held.size() < items ? held.size() : items;
    held.erase(held.end() - static_cast<std::ptrdiff_t>(n), held.end());
    items -= n;
    if (held.empty()) continue;
    // The slot it was taken from is free: no allocation.
    buried.push_back(std::move(list));
  }
  freeing = false;
  note_pending();
  return !buried.empty();
}

void set_host_frees_buried(bool host) noexcept {
  host_frees = host;
  note_pending();
}

void bury_on_unwind(ValueList& items) noexcept {
  if (items.size() < kBuriedFrom || !unwinding()) return;
  try {
    buried.reserve(buried.size() + 1);
    buried.push_back(Value::list(std::move(items)));
  } catch (const std::bad_alloc&) {
    // Freed by the owner, as without this.
  }
  note_pending();
}

void bury(const Value& list) noexcept {
  if (!list.is_list() || list.items().size() < kBuriedFrom || freeing) return;
  try {
    buried.reserve(buried.size() + 1);
  } catch (const std::bad_alloc&) {
    return;
  }
  buried.push_back(list);
  note_pending();
}

namespace detail {

bool bury_list(Object* list) noexcept {
  if (!unwinding()) return false;
  try {
    buried.reserve(buried.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  buried.push_back(Value::adopt(list));
  note_pending();
  return true;
}

}  // namespace detail
}  // namespace rt
