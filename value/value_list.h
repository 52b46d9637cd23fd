// ValueList: the item storage of a runtime list, a vector of values that
// keeps up to three items inline. Almost every list of the value model is a
// value node (["int", "12"], ["tagged", t, c]) or a map pair [key, value],
// so most lists need no second allocation and keep their items beside their
// header. The interface is the subset of std::vector that the code uses;
// iterators are plain pointers. Moving an inline list moves its items, so
// pointers into a list do not survive moving the list itself.
//
// The list is 56 bytes, so that a list object (an 8-byte header and its
// items) fills one 64-byte cache line: the count and the capacity, then
// either the inline items or the pointer to items stored apart. A list is
// inline exactly while its capacity is kInline; storage apart always holds
// more. A list object made at its final size of two items is cut short
// after them (48 bytes): its list is marked short for as long as it lives,
// holds two items inline, and never touches the bytes past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace rt {

class Value;

// Raises the ArgumentError "index out of bounds" (defined with the failures).
[[noreturn]] void fail_index_out_of_bounds();
// Frees the storage apart of a list whose items are gone.
void release_items(Value* items, size_t capacity) noexcept;

class ValueList {
 public:
  using value_type = Value;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Value&;
  using const_reference = const Value&;
  using pointer = Value*;
  using const_pointer = const Value*;
  using iterator = Value*;
  using const_iterator = const Value*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  static constexpr size_t kInline = 3;
  // Lists are bounded below 2^30 items: the top bit of the capacity marks
  // items that lie in the list itself (inline or in its object's room), the
  // next one a short list, which holds kShortInline items inline.
  static constexpr uint32_t kPlaced = 0x80000000u;
  static constexpr uint32_t kShort = 0x40000000u;
  static constexpr size_t kShortInline = kInline - 1;
  static constexpr size_t kMaxSize = kShort - 1;

  ValueList() noexcept : size_(0), capacity_(kInline | kPlaced) {}
  // An empty list made at compile time (the immortal empty list).
  struct Constant {};
  explicit constexpr ValueList(Constant) noexcept : size_(0), capacity_(kInline | kPlaced), heap_(nullptr) {}
  explicit ValueList(size_t count);
  ValueList(size_t count, const Value& value);
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  ValueList(It first, It last) : ValueList() {
    append_range(first, last);
  }
  ValueList(std::initializer_list<Value> items);
  ValueList(const ValueList& other);
  // Handles carry no pointer to themselves and an inline list is known by its
  // capacity alone, so a list moves by its bytes.
  ValueList(ValueList&& other) noexcept : size_(0), capacity_(kInline | kPlaced) { take_bytes(other); }
  ValueList(std::vector<Value>&& other);
  explicit ValueList(const std::vector<Value>& other);
  ~ValueList();

  ValueList& operator=(const ValueList& other);
  ValueList& operator=(ValueList&& other) noexcept;
  ValueList& operator=(std::initializer_list<Value> items);

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_t capacity() const noexcept { return capacity_ & ~(kPlaced | kShort); }
  void reserve(size_t n) {
    if (n > capacity()) grow_to(n);
  }
  void shrink_to_fit() noexcept {}
  void clear() noexcept;
  void resize(size_t n);
  void resize(size_t n, const Value& value);

  // A branch rather than a select: most lists are inline, and a predicted
  // branch lets the items' address be known before the count is loaded.
  Value* data() noexcept {
    if (__builtin_expect(is_inline(), 1)) return inline_data();
    return heap_;
  }
  const Value* data() const noexcept {
    if (__builtin_expect(is_inline(), 1)) return inline_data();
    return heap_;
  }
  // Whether the items lie inside the list itself (inline, or in the room
  // its object was made with).
  bool is_inline() const noexcept { return (capacity_ & kPlaced) != 0; }
  // Only for the list of an object made with room for `n` items beside it,
  // while it is empty.
  void take_room(size_t n) noexcept { capacity_ = static_cast<uint32_t>(n) | kPlaced; }
  // Only for the empty list of an object cut short after kShortInline items.
  void make_short() noexcept { capacity_ = kShortInline | kPlaced | kShort; }
  // Only for an empty list with room for `n` items: takes over the `n`
  // values at `first` by their bytes and leaves them null.
  void take_moved(Value* first, size_t n) noexcept;
  // The same, copying the `n` values at `first` instead.
  void take_copies(const Value* first, size_t n) noexcept;
  // Only for an empty list with room for `n` items: `n` nulls.
  void take_nulls(size_t n) noexcept;
  Value& operator[](size_t i) noexcept { return data()[i]; }
  const Value& operator[](size_t i) const noexcept { return data()[i]; }
  // Checked access: fails "index out of bounds" (an ArgumentError).
  Value& at(size_t i) {
    if (i >= size_) fail_index_out_of_bounds();
    return data()[i];
  }
  const Value& at(size_t i) const {
    if (i >= size_) fail_index_out_of_bounds();
    return data()[i];
  }
  Value& front() noexcept { return data()[0]; }
  const Value& front() const noexcept { return data()[0]; }
  Value& back() noexcept { return data()[size_ - 1]; }
  const Value& back() const noexcept { return data()[size_ - 1]; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const_reverse_iterator crbegin() const noexcept { return rbegin(); }
  const_reverse_iterator crend() const noexcept { return rend(); }

  void push_back(const Value& v);
  void push_back(Value&& v);
  template <typename... Args>
  Value& emplace_back(Args&&... args);
  void pop_back() noexcept;

  iterator insert(const_iterator pos, const Value& v);
  iterator insert(const_iterator pos, Value&& v);
  iterator insert(const_iterator pos, size_t count, const Value& v);
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  iterator insert(const_iterator pos, It first, It last) {
    size_t at = static_cast<size_t>(pos - data());
    size_t old = size_;
    append_range(first, last);
    rotate_tail(at, old);
    return data() + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<Value> items) {
    return insert(pos, items.begin(), items.end());
  }
  iterator erase(const_iterator pos);
  iterator erase(const_iterator first, const_iterator last);
  template <typename It, typename = typename std::iterator_traits<It>::iterator_category>
  void assign(It first, It last) {
    clear();
    append_range(first, last);
  }
  void assign(std::initializer_list<Value> items) { assign(items.begin(), items.end()); }
  void assign(size_t count, const Value& value);
  void swap(ValueList& other) noexcept;

 private:
  // Whether both lists are whole (56 bytes, not short) and the other's
  // items are inline or apart, not in its object's room: then the items
  // move by the list's bytes.
  bool plain_with(const ValueList& other) const noexcept {
    return ((capacity_ | other.capacity_) & kShort) == 0 && other.capacity_ <= (kInline | kPlaced);
  }
  // The capacity of a list that holds nothing apart.
  uint32_t home() const noexcept {
    return (capacity_ & kShort) ? (kShortInline | kPlaced | kShort) : (kInline | kPlaced);
  }
  // Takes over the items of `other`; this list owns nothing yet (its short
  // mark, if any, stays). `other` ends empty, owning nothing.
  void take_bytes(ValueList& other) noexcept {
    if (!plain_with(other)) {
      take_fitted(other);
      return;
    }
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(ValueList));
    other.size_ = 0;
    other.capacity_ = kInline | kPlaced;
  }
  // take_bytes where a list is short or the other's items lie in its
  // object's room: items placed in the other are copied into this list's
  // own storage (inline when they fit), and the other keeps its room.
  void take_fitted(ValueList& other) noexcept;
  // Drops the items and any storage apart; the list holds nothing apart.
  void release_all() noexcept;
  Value* inline_data() noexcept { return reinterpret_cast<Value*>(inline_); }
  const Value* inline_data() const noexcept { return reinterpret_cast<const Value*>(inline_); }
  void grow_to(size_t n);
  // push_back once the list is full.
  void push_back_growing(const Value& v);
  void push_back_growing(Value&& v);
  void grow_for_one() {
    if (size_ == capacity()) grow_to(capacity() * 2);
  }
  // Moves the items appended after `old` to position `at`.
  void rotate_tail(size_t at, size_t old) noexcept;
  template <typename It>
  void append_range(It first, It last) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>) {
      reserve(size_ + static_cast<size_t>(std::distance(first, last)));
    }
    for (; first != last; ++first) emplace_back(*first);
  }

  uint32_t size_;
  uint32_t capacity_;
  union {
    Value* heap_;  // the items stored apart
    alignas(8) unsigned char inline_[kInline * 16];
  };
};

}  // namespace rt
