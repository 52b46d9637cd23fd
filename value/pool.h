// The small-object pool of runtime values. Heap objects of values (list
// headers, texts, byte strings, big integers) are small and made and dropped
// by the million; the pool serves them from per-thread free lists of 16-byte
// size classes carved from 64 KiB chunks, so neighbours in a value are
// neighbours in memory; blocks of whole cache lines start on a line. A block may be freed on another thread than the one
// that made it (values cross threads as messages): it joins that thread's
// lists. A thread's lists return to a shared depot when the thread ends.
// Sanitizer builds use the global allocator, so that its checks see every
// object.
#pragma once

#include <cstddef>

namespace rt::pool {

// Blocks above kLargest bytes come from std::malloc and go back to
// std::free, so a block of that size made with malloc or realloc may be
// handed to a value as its own (see Value::text_adopt).
inline constexpr size_t kLargest = 256;

void* allocate(size_t bytes);
void release(void* block, size_t bytes) noexcept;

}  // namespace rt::pool
