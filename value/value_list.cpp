// The out-of-line members of ValueList. Items are constructed in place in
// raw storage: inline for up to three, beyond that in a block of the object
// pool (released with its capacity, which free_lists relies on too).
#include <algorithm>
#include <limits>

#include "value/pool.h"
#include "value/value.h"

namespace rt {

namespace {

Value* allocate_items(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("list too long");
  return static_cast<Value*>(pool::allocate(n * sizeof(Value)));
}

}  // namespace

ValueList::ValueList(size_t count) : ValueList() { resize(count); }

ValueList::ValueList(size_t count, const Value& value) : ValueList() { resize(count, value); }

ValueList::ValueList(std::initializer_list<Value> items) : ValueList() {
  append_range(items.begin(), items.end());
}

ValueList::ValueList(const ValueList& other) : ValueList() { append_range(other.begin(), other.end()); }

ValueList::ValueList(ValueList&& other) noexcept : ValueList() { swap(other); }

ValueList::ValueList(std::vector<Value>&& other) : ValueList() {
  reserve(other.size());
  for (Value& v : other) emplace_back(std::move(v));
  other.clear();
}

ValueList::ValueList(const std::vector<Value>& other) : ValueList() { append_range(other.begin(), other.end()); }

ValueList::~ValueList() {
  clear();
  if (!is_inline()) pool::release(data_, capacity_ * sizeof(Value));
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
    ValueList moved(std::move(other));
    swap(moved);
  }
  return *this;
}

ValueList& ValueList::operator=(std::initializer_list<Value> items) {
  assign(items.begin(), items.end());
  return *this;
}

void ValueList::clear() noexcept {
  for (size_t i = size_; i-- > 0;) data_[i].~Value();
  size_ = 0;
}

void ValueList::resize(size_t n) {
  reserve(n);
  while (size_ > n) pop_back();
  while (size_ < n) new (data_ + size_++) Value();
}

void ValueList::resize(size_t n, const Value& value) {
  if (n > size_) {
    Value copy(value);
    reserve(n);
    while (size_ < n) new (data_ + size_++) Value(copy);
  }
  while (size_ > n) pop_back();
}

void ValueList::grow_to(size_t n) {
  n = std::max<size_t>(n, kInline * 2);
  Value* fresh = allocate_items(n);
  // A Value is a plain handle: moving its bytes moves it.
  if (size_) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data_), size_ * sizeof(Value));
  if (!is_inline()) pool::release(data_, capacity_ * sizeof(Value));
  data_ = fresh;
  capacity_ = static_cast<uint32_t>(n);
}

void ValueList::push_back(const Value& v) {
  if (size_ == capacity_) {
    Value copy(v);  // v may live in this list
    grow_to(capacity_ * 2);
    new (data_ + size_) Value(std::move(copy));
  } else {
    new (data_ + size_) Value(v);
  }
  ++size_;
}

void ValueList::push_back(Value&& v) {
  if (size_ == capacity_) {
    Value moved(std::move(v));
    grow_to(capacity_ * 2);
    new (data_ + size_) Value(std::move(moved));
  } else {
    new (data_ + size_) Value(std::move(v));
  }
  ++size_;
}

void ValueList::pop_back() noexcept { data_[--size_].~Value(); }

void ValueList::rotate_tail(size_t at, size_t old) noexcept {
  std::rotate(data_ + at, data_ + old, data_ + size_);
}

ValueList::iterator ValueList::insert(const_iterator pos, const Value& v) {
  size_t at = static_cast<size_t>(pos - data_);
  push_back(v);
  rotate_tail(at, size_ - 1);
  return data_ + at;
}

ValueList::iterator ValueList::insert(const_iterator pos, Value&& v) {
  size_t at = static_cast<size_t>(pos - data_);
  push_back(std::move(v));
  rotate_tail(at, size_ - 1);
  return data_ + at;
}

ValueList::iterator ValueList::insert(const_iterator pos, size_t count, const Value& v) {
  size_t at = static_cast<size_t>(pos - data_);
  size_t old = size_;
  resize(size_ + count, v);
  rotate_tail(at, old);
  return data_ + at;
}

ValueList::iterator ValueList::erase(const_iterator pos) { return erase(pos, pos + 1); }

ValueList::iterator ValueList::erase(const_iterator first, const_iterator last) {
  auto from = static_cast<size_t>(first - data_);
  auto to = static_cast<size_t>(last - data_);
  if (from == to) return data_ + from;
  std::move(data_ + to, data_ + size_, data_ + from);
  size_t removed = to - from;
  for (size_t i = 0; i < removed; ++i) pop_back();
  return data_ + from;
}

void ValueList::assign(size_t count, const Value& value) {
  Value copy(value);
  clear();
  resize(count, copy);
}

void ValueList::swap(ValueList& other) noexcept {
  if (!is_inline() && !other.is_inline()) {
    std::swap(data_, other.data_);
  } else {
    // At least one side is inline: exchange through raw bytes. Handles carry
    // no pointer to themselves, so their bytes can move.
    unsigned char mine[kInline * sizeof(Value)];
    bool mine_inline = is_inline(), theirs_inline = other.is_inline();
    Value* my_heap = mine_inline ? nullptr : data_;
    Value* their_heap = theirs_inline ? nullptr : other.data_;
    if (mine_inline) std::memcpy(mine, inline_, size_ * sizeof(Value));
    if (theirs_inline) {
      std::memcpy(inline_, other.inline_, other.size_ * sizeof(Value));
      data_ = inline_data();
    } else {
      data_ = their_heap;
    }
    if (mine_inline) {
      std::memcpy(other.inline_, mine, size_ * sizeof(Value));
      other.data_ = other.inline_data();
    } else {
      other.data_ = my_heap;
    }
  }
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

}  // namespace rt
