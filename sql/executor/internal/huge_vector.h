// An allocator for the large arrays of hash tables built per statement:
// an array of a huge page or more starts on a huge-page boundary and asks
// the system to back it with huge pages, so that filling it takes one page
// fault per 2 MiB instead of 512 and a random probe into it misses the
// address translation caches less. Smaller arrays come from the usual
// allocator.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "value/pool.h"

namespace pg_library {

template <typename T>
struct HugeAllocator {
  using value_type = T;
  HugeAllocator() = default;
  template <typename U>
  HugeAllocator(const HugeAllocator<U>&) noexcept {}

  static bool huge(size_t n) { return n * sizeof(T) >= rt::pool::kHugeBlock; }
  T* allocate(size_t n) {
    if (!huge(n)) return static_cast<T*>(::operator new(n * sizeof(T)));
    size_t bytes = (n * sizeof(T) + rt::pool::kHugeBlock - 1) / rt::pool::kHugeBlock * rt::pool::kHugeBlock;
    void* p = ::operator new(bytes, std::align_val_t{rt::pool::kHugeBlock});
    rt::pool::advise_huge(p, bytes);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (!huge(n)) {
      ::operator delete(p);
      return;
    }
    ::operator delete(p, std::align_val_t{rt::pool::kHugeBlock});
  }
  template <typename U>
  bool operator==(const HugeAllocator<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using HugeVector = std::vector<T, HugeAllocator<T>>;

}  // namespace pg_library
