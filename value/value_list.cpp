// The out-of-line members of ValueList. Items are constructed in place in
// raw storage: inline for up to three, beyond in a block of the value pool
// (std::malloc past the pool's largest class), freed by release_items.
#include <algorithm>

#include "value/pool.h"
#include "value/value.h"

namespace rt {

namespace {

void check_length(size_t n) {
  if (n > ValueList::kMaxSize) fail("list too long");
}

Value* allocate_items(size_t n) {
  check_length(n);
  return static_cast<Value*>(pool::allocate(n * sizeof(Value)));
}

}  // namespace

void fail_index_out_of_bounds() { fail("index out of bounds"); }

void release_items(Value* items, size_t capacity) noexcept { pool::release(items, capacity * sizeof(Value)); }

ValueList::ValueList(size_t count) : ValueList() { resize(count); }

ValueList::ValueList(size_t count, const Value& value) : ValueList() { resize(count, value); }

ValueList::ValueList(std::initializer_list<Value> items) : ValueList() {
  append_range(items.begin(), items.end());
}

// A handle's copy never throws: the items go straight into the room made.
ValueList::ValueList(const ValueList& other) : ValueList() {
  const uint32_t n = other.size_;
  reserve(n);
  Value* out = data();
  const Value* in = other.data();
  for (uint32_t i = 0; i < n; ++i) new (out + i) Value(in[i]);
  size_ = n;
}


ValueList::ValueList(std::vector<Value>&& other) : ValueList() {
  reserve(other.size());
  for (Value& v : other) emplace_back(std::move(v));
  other.clear();
}

ValueList::ValueList(const std::vector<Value>& other) : ValueList() { append_range(other.begin(), other.end()); }

ValueList::~ValueList() {
  clear();
  if (!is_inline()) release_items(heap_, capacity());
}

// Items beyond the inline ones need storage apart; its allocation failing
// is a failure of memory, as in any move that must allocate.
void ValueList::take_fitted(ValueList& other) noexcept {
  const uint32_t mark = capacity_ & kShort;
  const uint32_t fit = mark ? kShortInline : kInline;
  const uint32_t n = other.size_;
  if (!other.is_inline()) {
    heap_ = other.heap_;
    capacity_ = static_cast<uint32_t>(other.capacity()) | mark;
    other.capacity_ = other.home();
  } else {
    if (n <= fit) {
      capacity_ = fit | kPlaced | mark;
    } else {
      heap_ = static_cast<Value*>(pool::allocate(n * sizeof(Value)));
      capacity_ = n | mark;
    }
    if (n) std::memcpy(static_cast<void*>(data()), static_cast<const void*>(other.data()), n * sizeof(Value));
  }
  size_ = n;
  other.size_ = 0;
}

void ValueList::release_all() noexcept {
  clear();
  if (!is_inline()) release_items(heap_, capacity());
  capacity_ = home();
}

ValueList& ValueList::operator=(const ValueList& other) {
  if (this != &other) {
    ValueList copy(other);
    swap(copy);
  }
  return *this;
}

ValueList& ValueList::operator=(ValueList&& other) noexcept {
  if (this != &other) {
    ValueList moved(std::move(other));  // `other` may live in one of this list's items
    release_all();
    take_bytes(moved);
  }
  return *this;
}

ValueList& ValueList::operator=(std::initializer_list<Value> items) {
  assign(items.begin(), items.end());
  return *this;
}

// Most lists cleared are empty already: they return before any frame.
void ValueList::clear() noexcept {
  if (size_ == 0) return;
  Value* items = data();
  for (size_t i = size_; i-- > 0;) items[i].~Value();
  size_ = 0;
}

void ValueList::resize(size_t n) {
  reserve(n);
  while (size_ > n) pop_back();
  while (size_ < n) new (data() + size_++) Value();
}

void ValueList::resize(size_t n, const Value& value) {
  if (n > size_) {
    Value copy(value);
    reserve(n);
    while (size_ < n) new (data() + size_++) Value(copy);
  }
  while (size_ > n) pop_back();
}

// Exactly n: a list made with its items (a tree node) takes no spare room;
// growth one item at a time doubles.
void ValueList::grow_to(size_t n) {
  Value* fresh;
  if (is_inline()) {
    fresh = allocate_items(n);
    // A Value is a plain handle: moving its bytes moves it.
    if (size_) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data()), size_ * sizeof(Value));
  } else {
    check_length(n);
    fresh = static_cast<Value*>(
        pool::reallocate(heap_, capacity() * sizeof(Value), n * sizeof(Value), size_ * sizeof(Value)));
  }
  heap_ = fresh;
  capacity_ = static_cast<uint32_t>(n) | (capacity_ & kShort);
}

void ValueList::push_back_growing(const Value& v) {
  Value copy(v);  // v may live in this list
  grow_to(capacity() * 2);
  new (heap_ + size_) Value(std::move(copy));
  ++size_;
}

void ValueList::push_back_growing(Value&& v) {
  Value moved(std::move(v));
  grow_to(capacity() * 2);
  new (heap_ + size_) Value(std::move(moved));
  ++size_;
}

void ValueList::pop_back() noexcept { data()[--size_].~Value(); }

void ValueList::rotate_tail(size_t at, size_t old) noexcept {
  Value* items = data();
  std::rotate(items + at, items + old, items + size_);
}

ValueList::iterator ValueList::insert(const_iterator pos, const Value& v) {
  size_t at = static_cast<size_t>(pos - data());
  push_back(v);
  rotate_tail(at, size_ - 1);
  return data() + at;
}

ValueList::iterator ValueList::insert(const_iterator pos, Value&& v) {
  size_t at = static_cast<size_t>(pos - data());
  push_back(std::move(v));
  rotate_tail(at, size_ - 1);
  return data() + at;
}

ValueList::iterator ValueList::insert(const_iterator pos, size_t count, const Value& v) {
  size_t at = static_cast<size_t>(pos - data());
  size_t old = size_;
  resize(size_ + count, v);
  rotate_tail(at, old);
  return data() + at;
}

ValueList::iterator ValueList::erase(const_iterator pos) { return erase(pos, pos + 1); }

ValueList::iterator ValueList::erase(const_iterator first, const_iterator last) {
  Value* items = data();
  auto from = static_cast<size_t>(first - items);
  auto to = static_cast<size_t>(last - items);
  if (from == to) return items + from;
  std::move(items + to, items + size_, items + from);
  size_t removed = to - from;
  for (size_t i = 0; i < removed; ++i) pop_back();
  return items + from;
}

void ValueList::assign(size_t count, const Value& value) {
  Value copy(value);
  clear();
  resize(count, copy);
}

void ValueList::swap(ValueList& other) noexcept {
  if (!plain_with(other) || !other.plain_with(*this)) {
    // The middle list ends empty, owning nothing: it needs no destructor.
    alignas(ValueList) unsigned char middle[sizeof(ValueList)];
    auto* theirs = new (middle) ValueList(std::move(other));
    other.take_bytes(*this);
    take_bytes(*theirs);
    return;
  }
  unsigned char mine[sizeof(ValueList)];
  std::memcpy(mine, static_cast<void*>(this), sizeof(ValueList));
  std::memcpy(static_cast<void*>(this), static_cast<void*>(&other), sizeof(ValueList));
  std::memcpy(static_cast<void*>(&other), mine, sizeof(ValueList));
}

}  // namespace rt
