// The formatter's output buffer: one block of bytes that grows at its end.
// It offers the few operations of std::string that the writers use, all
// inline, so that each of the many short runs of a text (punctuation,
// keys, cells) costs a capacity test and a copy without a call. The block is grown by
// realloc to at least twice its size, which for large blocks remaps pages
// rather than copying them. Bytes past size() are never read. The block
// keeps a text header's room before the bytes, so that the finished output
// becomes a text value without a copy (take_text).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "value/speed.h"
#include "value/value.h"

namespace text {

struct TextBuffer {
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  TextBuffer(TextBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  TextBuffer& operator=(TextBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~TextBuffer() {
    if (data_) std::free(data_ - kRoom);
  }

  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const char* data() const noexcept { return data_; }
  char* data() noexcept { return data_; }
  operator std::string_view() const noexcept { return {data_, size_}; }

  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  // Makes room for n more bytes and returns where they begin; the caller
  // writes all of them.
  char* extend(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    char* at = data_ + size_;
    size_ += n;
    return at;
  }
  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }
  void append(const char* s, size_t n) { rt::speed::copy_short(extend(n), s, n); }
  void append(std::string_view s) { append(s.data(), s.size()); }
  void append(size_t n, char c) {
    if (n) std::memset(extend(n), c, n);
  }
  void pop_back() noexcept { --size_; }
  // The bytes as a text value of `points` code points (valid strict UTF-8);
  // the buffer is left empty.
  rt::Value take_text(size_t points) {
    if (!data_) return rt::Value::text_valid({}, 0);
    void* block = data_ - kRoom;
    if (capacity_ - size_ > size_ / 8) {  // hand back the unused tail
      if (void* p = std::realloc(block, kRoom + size_)) block = p;
    }
    size_t n = std::exchange(size_, 0);
    data_ = nullptr;
    capacity_ = 0;
    return rt::Value::text_adopt(block, n, points);
  }
  void clear() noexcept { size_ = 0; }
  // Cuts the text back to n bytes, or pads it with c up to n.
  void resize(size_t n, char c = '\0') {
    if (n <= size_) {
      size_ = n;
    } else {
      append(n - size_, c);
    }
  }

 private:
  [[gnu::noinline]] void grow(size_t more) {
    size_t want = capacity_ * 2;
    if (want < size_ + more) want = size_ + more;
    if (want < 256) want = 256;
    grow_to(want);
  }
  void grow_to(size_t n) {
    void* p = std::realloc(data_ ? data_ - kRoom : nullptr, kRoom + n);
    if (!p) throw std::bad_alloc();
    data_ = static_cast<char*>(p) + kRoom;
    capacity_ = n;
  }

  static constexpr size_t kRoom = rt::kTextHeader;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace text
