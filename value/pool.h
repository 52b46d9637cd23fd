// The small-object pool of runtime values. Heap objects of values (list
// headers, texts, byte strings, big integers) are small and made and dropped
// by the million. The pool serves them in 8-byte size classes (16 bytes
// the least) from 64 KiB pages, each page holding blocks of one class and a bitmap of its free
// ones. A thread takes blocks from its own pages in address order, so the
// objects it makes together lie together however they were freed, and a
// page whose blocks are all free serves any class again. The last few
// blocks a thread freed of each class wait in a short list and are made
// again first, so that the objects of a loop that makes and drops the same
// shapes cost a few instructions each. Blocks of whole cache lines start on
// a line.
//
// A block may be freed on another thread than the one that made it (values
// cross threads as messages): it goes back to its own page through that
// page's thread. A thread's pages pass to the next new thread when it ends,
// and its empty ones to any thread that needs a page.
// Sanitizer builds use the global allocator, so that its checks see every
// object.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VELMAR_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VELMAR_POOL_OFF 1
#endif
#endif

namespace rt::pool {

// Blocks above kLargest bytes come from std::malloc and go back to
// std::free, so a block of that size made with malloc or realloc may be
// handed to a value as its own (see Value::text_adopt). 2 KiB takes in
// the nodes of B-trees over a few columns, so a large index lies in the
// pool's huge pages and its memory is reused, not returned to the system.
inline constexpr size_t kLargest = 2048;

// Segments are 2 MiB blocks aligned on their size, filled as values are
// made. advise_huge asks the system to back a block with huge pages (one
// page fault per 2 MiB instead of 512); an advised fault may wait for the
// system to compact memory, so the pool's segments are not advised.
inline constexpr size_t kHugeBlock = size_t{2} << 20;
void advise_huge(void* block, size_t bytes) noexcept;

#ifdef VELMAR_POOL_OFF
void* allocate(size_t bytes);
void release(void* block, size_t bytes) noexcept;
inline bool release_cached(void*, size_t) noexcept { return false; }
#else
namespace detail {

// The blocks a thread freed last of one size class, linked through their
// first word, and their count, at most kCached. A thread's heap begins with
// one per class, indexed by (bytes + 7) / 8, so that making and freeing a
// block of a known size takes a few instructions in line. Entry 0 serves no
// size: it counts as full and holds nothing.
inline constexpr uint32_t kCached = 32;
struct Cached {
  void* head = nullptr;
  uint32_t count = 0;
};
static_assert(sizeof(Cached) == 16, "an entry's offset is twice its size class in bytes");
inline constexpr size_t kPageBytes = 64 * 1024;
// The thread's own entries (the start of its heap), null while it has none.
extern thread_local constinit Cached* tls_cached;

void* allocate_block(size_t bytes);
void release_block(void* block, size_t bytes) noexcept;

[[gnu::always_inline]] inline Cached& cached_of(Cached* cached, size_t bytes) noexcept {
  return *reinterpret_cast<Cached*>(reinterpret_cast<char*>(cached) + ((bytes + 7) & ~size_t{7}) * 2);
}

}  // namespace detail

inline void* allocate(size_t bytes) {
  if (bytes <= kLargest) [[likely]] {
    if (detail::Cached* cached = detail::tls_cached) [[likely]] {
      detail::Cached& c = detail::cached_of(cached, bytes);
      if (void* block = c.head) [[likely]] {
        __builtin_memcpy(&c.head, block, sizeof(void*));
        --c.count;
        return block;
      }
    }
  }
  return detail::allocate_block(bytes);
}

// A block of this thread's pages (each page begins with its heap, whose
// entries begin the heap) waits in its class's entry while there is room:
// then release_cached takes it and answers true, else it does nothing.
inline bool release_cached(void* block, size_t bytes) noexcept {
  if (bytes > kLargest) [[unlikely]] return false;
  detail::Cached* cached = detail::tls_cached;
  void* owner;
  __builtin_memcpy(&owner, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{detail::kPageBytes - 1}),
                   sizeof owner);
  detail::Cached& c = detail::cached_of(cached, bytes);
  if (owner != cached || c.count >= detail::kCached) [[unlikely]] return false;
  __builtin_memcpy(block, &c.head, sizeof(void*));
  c.head = block;
  ++c.count;
  return true;
}
inline void release(void* block, size_t bytes) noexcept {
  if (release_cached(block, bytes)) [[likely]] return;
  detail::release_block(block, bytes);
}
#endif
// Gives the memory of this thread's empty pages back to the system (each
// keeps the first system page, its header) once those not given back yet
// hold at least `least` bytes, and malloc's free memory once this thread
// has freed that much in blocks above kLargest since the last time: what a
// large sort, hash or load freed goes back to the system, not only to the
// pool. Touching a page given back makes it resident again; nothing else
// changes. True when it gave memory back.
bool trim(size_t least) noexcept;
// While a thread holds its trims (a host that trims once it is idle, so
// that statements run back to back do not fault their pages in again),
// trim only notes the least it was asked for; trim_held gives back what
// the first such call would have and answers whether it gave anything.
void hold_trims(bool held) noexcept;
bool trim_due() noexcept;
bool trim_held() noexcept;

// A block of `bytes` holding the first `kept` bytes of `block` (of
// `old_bytes`), which it replaces. Between malloc blocks this is realloc, so
// a large block grows in place or by remapping its pages, without copying
// them or touching fresh ones.
void* reallocate(void* block, size_t old_bytes, size_t bytes, size_t kept);

// Blocks of one size taken a bitmap word at a time from the thread's
// current page of their class, for a builder that makes many objects of one
// size in a row (a reader's nodes and pairs): a block costs a few
// instructions and comes in the address order allocate gives. The blocks
// left when the run ends go back to their page. A run stays on its thread;
// each block it gives is released as any block of its size is.
class Run {
 public:
  explicit Run(size_t bytes) noexcept : bytes_(bytes) {}
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (free_ != 0) give_back(base_, free_, bytes_);
  }
  void* take() {
    if (free_ == 0) [[unlikely]] refill();
    const auto i = static_cast<size_t>(std::countr_zero(free_));
    free_ &= free_ - 1;
    return base_ + i * bytes_;
  }

 private:
  void refill();
  static void give_back(char* base, uint64_t blocks, size_t bytes) noexcept;
  char* base_ = nullptr;
  uint64_t free_ = 0;  // bit i: the block at base_ + i * bytes_ is the run's to give
  size_t bytes_;
};

}  // namespace rt::pool
