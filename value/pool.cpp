#include "value/pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace rt::pool {

void advise_huge(void* block, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

namespace {

// Releases the blocks of a run's bitmap `blocks` one by one.
void release_each(char* base, uint64_t blocks, size_t bytes) noexcept {
  for (; blocks != 0; blocks &= blocks - 1) release(base + static_cast<size_t>(std::countr_zero(blocks)) * bytes, bytes);
}

}  // namespace

#ifdef VELMAR_POOL_OFF

void* allocate(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}
void release(void* block, size_t) noexcept { std::free(block); }

bool trim(size_t) noexcept { return false; }
void hold_trims(bool) noexcept {}
bool trim_due() noexcept { return false; }
bool trim_held() noexcept { return false; }

void* reallocate(void* block, size_t, size_t bytes, size_t) {
  void* p = std::realloc(block, bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

// One block at a time, so that the sanitizers see each.
void Run::refill() {
  base_ = static_cast<char*>(allocate(bytes_));
  free_ = 1;
}

void Run::give_back(char* base, uint64_t blocks, size_t bytes) noexcept {
  release_each(base, blocks, bytes);
}

#else

namespace {

// Classes 8 bytes apart: a text's 16-byte header and its bytes rarely end
// on a 16-byte step, and a table of a million 40-byte texts would give a
// seventh of their blocks to rounding. No block is smaller than 16 bytes.
constexpr size_t kGranule = 8;
constexpr size_t kSmallest = 16;
constexpr size_t kClasses = kLargest / kGranule;  // blocks of 16 to 2048 bytes (class 0 unused)
constexpr size_t kPage = 64 * 1024;
constexpr size_t kSegment = 32 * kPage;  // pages are carved from segments of this size
static_assert(kSegment == kHugeBlock, "a segment is one huge page");
constexpr size_t kWords = kPage / kSmallest / 64;  // bitmap words for the smallest class

size_t class_of(size_t bytes) noexcept { return (std::max(bytes, kSmallest) + kGranule - 1) / kGranule - 1; }

struct Heap;

// A page's header sits at its start, before its first block. Only the
// owning heap's thread reads or writes it, but for `heap`, which any thread
// that frees into the page reads; it changes only while the page is empty.
enum class Listed : uint8_t { None, Partial, Empty };  // None: in use as a class's current page, or full

struct Page {
  Heap* heap;
  Page* prev;  // in its class's list of pages with free blocks
  Page* next;  // in that list, or in the heap's list of empty pages
  uint32_t cls, size;
  uint32_t magic;  // ceil(2^32 / size): offset * magic >> 32 is offset / size below 2^16
  uint32_t words;  // bitmap words in use
  uint32_t capacity, free;
  Listed listed;
  uint64_t bits[kWords];  // set: the block of that index is free
};
// A page's header is its fields and the bitmap words its class uses: a
// class of larger blocks needs fewer words, and its first block begins at
// the first whole block past them. kHeader is the header of the smallest.
constexpr size_t header_bytes(uint32_t words) { return offsetof(Page, bits) + words * sizeof(uint64_t); }
constexpr size_t kHeader = sizeof(Page);

Page* page_of(const void* block) noexcept {
  return reinterpret_cast<Page*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{kPage - 1});
}

struct ClassState {
  Page* current = nullptr;
  uint32_t word = 0;  // where the search for a free block in `current` resumes
  Page* partial = nullptr;
};

// A class's recently freed blocks wait in its entry (see pool.h) and are
// the first handed out again; their page counts them as in use until they
// leave the entry for its bitmap, so a page holding one is not empty.
static_assert(kPage == detail::kPageBytes);

struct CachedEntries {
  detail::Cached entries[kClasses + 1];
  CachedEntries() noexcept { entries[0].count = detail::kCached; }
};

// The pages of one thread (or of the ended threads' shared heap, under its
// lock). Heaps are never destroyed: an ended thread's heap waits for the
// next new thread, and its empty pages serve other threads meanwhile.
struct Heap {
  CachedEntries cached;  // first: a page's heap pointer is also its entries' address
  ClassState classes[kClasses];
  Page* empty = nullptr;
  size_t empties = 0;     // pages in `empty`
  Page* given = nullptr;  // empty pages whose blocks trim gave back to the system
  char* carve = nullptr;  // the untouched rest of the last segment
  char* carve_end = nullptr;
  std::atomic<void*> remote{nullptr};  // blocks other threads freed, linked through their first word
  Heap* next_orphan = nullptr;
};
static_assert(offsetof(Heap, cached) == 0, "a page's heap pointer is its entries' address");

// glibc raises its mmap threshold to the size of each mapped block freed,
// up to 32 MiB; past that, a large list or journal block that grows by
// realloc moves between heap chunks whose freed pages stay resident, and a
// bulk load keeps tens of megabytes it no longer uses. A fixed threshold
// keeps every large block mapped: it grows by remapping its pages and gives
// them back to the system when it is freed.
constexpr size_t kMappedFrom = 128 * 1024;

struct Shared {
  Shared() noexcept {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedFrom));
#endif
  }
  std::mutex lock;
  Heap* orphans = nullptr;  // heaps of ended threads
  std::atomic<bool> any_orphans{false};
  Heap* heap = nullptr;     // serves threads whose own heap has passed on
};

Shared& shared() {
  static Shared* s = new Shared();  // never destroyed: threads may end after static destruction starts
  return *s;
}

// Plain thread-local data (no destructor), so it stays usable while other
// thread-local objects are destroyed; Flusher hands the heap on.
thread_local Heap* tls_heap = nullptr;
thread_local bool tls_ended = false;
// The bytes of blocks above kLargest this thread gave back to malloc since
// its last trim of malloc's memory.
thread_local size_t tls_freed_large = 0;

void set_heap(Heap* h) noexcept {
  tls_heap = h;
  detail::tls_cached = h ? h->cached.entries : nullptr;
}

void unlink_partial(Heap& h, Page* p) noexcept {
  ClassState& cs = h.classes[p->cls];
  if (p->prev) {
    p->prev->next = p->next;
  } else {
    cs.partial = p->next;
  }
  if (p->next) p->next->prev = p->prev;
}

void push_partial(Heap& h, Page* p) noexcept {
  ClassState& cs = h.classes[p->cls];
  p->prev = nullptr;
  p->next = cs.partial;
  if (cs.partial) cs.partial->prev = p;
  cs.partial = p;
  p->listed = Listed::Partial;
}

void push_empty(Heap& h, Page* p) noexcept {
  p->next = h.empty;
  h.empty = p;
  ++h.empties;
  p->listed = Listed::Empty;
}

// An empty page of h, resident ones first; null when there is none.
Page* pop_empty(Heap& h) noexcept {
  Page* p = h.empty;
  if (p) {
    h.empty = p->next;
    --h.empties;
    return p;
  }
  p = h.given;
  if (p) h.given = p->next;
  return p;
}

// The index of a block in its page.
uint32_t index_in(const Page* p, const void* block) noexcept {
  const auto offset = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(p));
  return static_cast<uint32_t>((offset * p->magic) >> 32);
}

// Marks the `count` blocks `blocks` of bitmap word w free and lists the page
// as its new free count asks. `rewind` moves the current page's search point
// back to w; otherwise the search finds them when it wraps.
[[gnu::always_inline]] inline void free_bits(Heap& h, Page* p, uint32_t w, uint64_t blocks, uint32_t count,
                                             bool rewind) noexcept {
  p->bits[w] |= blocks;
  p->free += count;
  if (p->listed == Listed::None) {
    ClassState& cs = h.classes[p->cls];
    if (cs.current != p) {
      push_partial(h, p);  // it was full
    } else if (rewind && w < cs.word) {
      cs.word = w;
    }
    return;
  }
  if (p->free == p->capacity) {  // a listed page is a partial one: it had a free block before
    unlink_partial(h, p);
    push_empty(h, p);
  }
}

[[gnu::always_inline]] inline void free_local(Heap& h, Page* p, void* block) noexcept {
  const uint32_t index = index_in(p, block);
  free_bits(h, p, index / 64, uint64_t{1} << (index % 64), 1, false);
}

// Takes back the blocks other threads freed into this heap's pages.
void collect_remote(Heap& h) noexcept {
  void* block = h.remote.exchange(nullptr, std::memory_order_acquire);
  while (block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    free_local(h, page_of(block), block);
    block = next;
  }
}

void free_remote(Heap& owner, void* block) noexcept {
  void* head = owner.remote.load(std::memory_order_relaxed);
  do {
    std::memcpy(block, &head, sizeof head);
  } while (!owner.remote.compare_exchange_weak(head, block, std::memory_order_release, std::memory_order_relaxed));
}

// A page for class c with every block free.
void format_page(Page* p, size_t c) noexcept {
  const auto size = static_cast<uint32_t>((c + 1) * kGranule);
  const uint32_t blocks = kPage / size;
  const uint32_t words = (blocks + 63) / 64;
  const auto first = static_cast<uint32_t>((header_bytes(words) + size - 1) / size);
  p->cls = static_cast<uint32_t>(c);
  p->size = size;
  p->magic = static_cast<uint32_t>(((uint64_t{1} << 32) + size - 1) / size);
  p->words = words;
  p->capacity = blocks - first;
  p->free = p->capacity;
  p->listed = Listed::None;
  p->prev = p->next = nullptr;
  for (uint32_t w = 0; w < p->words; ++w) {
    const uint32_t lo = w * 64, hi = lo + 64;
    uint64_t word = ~uint64_t{0};
    if (first > lo) word = first >= hi ? 0 : word << (first - lo);
    if (blocks < hi) word &= blocks <= lo ? 0 : ~uint64_t{0} >> (hi - blocks);
    p->bits[w] = word;
  }
}

// An empty page of an ended thread's heap, moved to h; null when there is
// none. No block lives in an empty page, so no thread reads its owner while
// it changes hands; heaps waiting for a thread change only under the lock.
// Only a thread's own heap takes them (the shared one is used under the
// lock already).
Page* orphan_page(Heap& h) {
  Shared& s = shared();
  if (&h != tls_heap || !s.any_orphans.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard<std::mutex> guard(s.lock);
  for (Heap* o = s.orphans; o; o = o->next_orphan) {
    collect_remote(*o);
    if (Page* p = pop_empty(*o)) {
      p->heap = &h;
      return p;
    }
  }
  return nullptr;
}

// A segment aligned on its size, never freed. On Linux it is mapped
// straight from the system and cut to its alignment: through malloc the
// aligned block's own header would keep one more system page resident
// beside every segment.
char* new_segment() {
#if defined(__linux__)
  void* got = mmap(nullptr, 2 * kSegment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(got);
  const uintptr_t aligned = (at + kSegment - 1) & ~uintptr_t{kSegment - 1};
  if (aligned > at) munmap(got, aligned - at);
  const uintptr_t end = at + 2 * kSegment;
  if (end > aligned + kSegment) munmap(reinterpret_cast<void*>(aligned + kSegment), end - aligned - kSegment);
  return reinterpret_cast<char*>(aligned);
#else
  return static_cast<char*>(::operator new(kSegment, std::align_val_t{kSegment}));
#endif
}

Page* fresh_page(Heap& h) {
  if (Page* p = orphan_page(h)) return p;
  if (h.carve == h.carve_end) {
    // Not advised for huge pages: where the system gives them unasked it
    // does so when one is free, while an advised fault waits for memory to
    // be compacted, which on a busy machine costs far more than the 512
    // small faults it saves.
    h.carve = new_segment();
    h.carve_end = h.carve + kSegment;
  }
  auto* p = reinterpret_cast<Page*>(h.carve);
  h.carve += kPage;
  p->heap = &h;
  return p;
}

// The first free block of the class's current page from the search point on.
void* take(ClassState& cs) noexcept {
  Page* p = cs.current;
  if (!p) return nullptr;
  for (uint32_t w = cs.word; w < p->words; ++w) {
    const uint64_t bits = p->bits[w];
    if (bits != 0) {
      p->bits[w] = bits & (bits - 1);
      cs.word = w;
      --p->free;
      return reinterpret_cast<char*>(p) + (w * 64 + static_cast<uint32_t>(std::countr_zero(bits))) * p->size;
    }
  }
  return nullptr;
}

// A new current page for class c once the last one has no block left past
// its search point: a page of the class with free blocks, else an empty
// page, else a fresh one.
void* allocate_slow(Heap& h, size_t c) {
  ClassState& cs = h.classes[c];
  collect_remote(h);
  if (void* block = take(cs)) return block;
  if (Page* last = cs.current) {
    cs.current = nullptr;
    if (last->free == last->capacity) {
      push_empty(h, last);
    } else if (last->free > 0) {
      push_partial(h, last);
    }
  }
  Page* p = cs.partial;
  if (p) {
    unlink_partial(h, p);
    p->listed = Listed::None;
  } else {
    p = pop_empty(h);
    if (!p) p = fresh_page(h);
    format_page(p, c);
  }
  cs.current = p;
  cs.word = 0;
  return take(cs);
}

struct Flusher {
  bool armed = false;
  ~Flusher() {
    Heap* h = tls_heap;
    if (!h) return;
    collect_remote(*h);
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    h->next_orphan = s.orphans;
    s.orphans = h;
    s.any_orphans.store(true, std::memory_order_relaxed);
    set_heap(nullptr);
    tls_ended = true;
  }
};
thread_local Flusher flusher;

// The heap of a thread's first block: an ended thread's, else a new one.
Heap& adopt_heap() {
  flusher.armed = true;  // first use registers the flusher of this thread
  Shared& s = shared();
  Heap* h;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    h = s.orphans;
    if (h) s.orphans = h->next_orphan;
    s.any_orphans.store(s.orphans != nullptr, std::memory_order_relaxed);
  }
  if (!h) h = new Heap();
  set_heap(h);
  return *h;
}

[[gnu::noinline]] void* allocate_from(Heap& h, size_t c) {
  if (void* block = take(h.classes[c])) return block;
  return allocate_slow(h, c);
}

// The blocks of a thread without a heap yet, of an ending thread, and
// blocks above kLargest.
[[gnu::noinline]] void* allocate_rare(size_t bytes) {
  if (bytes > kLargest) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  const size_t c = class_of(bytes);
  if (Heap* h = tls_heap) return allocate_from(*h, c);
  if (!tls_ended) return allocate_from(adopt_heap(), c);
  // The thread is ending and its heap has passed on.
  Shared& s = shared();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.heap) s.heap = new Heap();
  return allocate_from(*s.heap, c);
}

[[gnu::noinline]] void release_rare(void* block, size_t bytes) noexcept {
  if (bytes > kLargest) {
    std::free(block);
    tls_freed_large += bytes;
    return;
  }
  Page* p = page_of(block);
  if (tls_ended) {
    Shared& s = shared();
    std::lock_guard<std::mutex> guard(s.lock);
    if (p->heap == s.heap) {
      free_local(*s.heap, p, block);
      return;
    }
  }
  free_remote(*p->heap, block);
}

}  // namespace

namespace detail {

thread_local constinit Cached* tls_cached = nullptr;

// Past the entries, the common cases need no frame: a block at the current
// page's search point, a block freed into a page of this thread.
void* allocate_block(size_t bytes) {
  Heap* h = tls_heap;
  if (bytes <= kLargest && h != nullptr) [[likely]] {
    const size_t c = class_of(bytes);
    ClassState& cs = h->classes[c];
    if (Page* p = cs.current) [[likely]] {
      const uint32_t w = cs.word;
      const uint64_t bits = p->bits[w];
      if (bits != 0) [[likely]] {
        p->bits[w] = bits & (bits - 1);
        --p->free;
        return reinterpret_cast<char*>(p) + (w * 64 + static_cast<uint32_t>(std::countr_zero(bits))) * p->size;
      }
    }
    return allocate_from(*h, c);
  }
  return allocate_rare(bytes);
}

void release_block(void* block, size_t bytes) noexcept {
  Page* p = page_of(block);
  if (bytes <= kLargest && p->heap == tls_heap) [[likely]] {
    free_local(*tls_heap, p, block);
    return;
  }
  release_rare(block, bytes);
}

}  // namespace detail

// The first block comes from the class's current page; the rest of its
// bitmap word is claimed with it when the block lies in this thread's
// current page of its class (only such a page may run out of free blocks
// unlisted).
void Run::refill() {
  Heap* h = tls_heap;
  if (bytes_ > kLargest || h == nullptr) {
    base_ = static_cast<char*>(allocate(bytes_));
    free_ = 1;
    return;
  }
  // From the bitmap, not the freed blocks waiting in the class's list.
  auto* first = static_cast<char*>(allocate_from(*h, class_of(bytes_)));
  base_ = first;
  free_ = 1;
  Page* p = page_of(first);
  if (p->heap != h || h->classes[p->cls].current != p) return;
  const uint32_t index = index_in(p, first);
  const uint32_t w = index / 64;
  const uint64_t rest = p->bits[w];
  p->bits[w] = 0;
  p->free -= static_cast<uint32_t>(std::popcount(rest));
  base_ = reinterpret_cast<char*>(p) + size_t{w} * 64 * p->size;
  free_ = rest | (uint64_t{1} << (index % 64));
}

// Blocks of one word of a page of this thread go back at once, as
// free_local returns one, and the search goes back to them, so the next
// objects of the class fill them in before any later word: a builder's
// objects stay side by side from one run to the next. Any others go back
// one by one.
void Run::give_back(char* base, uint64_t blocks, size_t bytes) noexcept {
  Heap* h = tls_heap;
  Page* p = page_of(base);
  if (bytes <= kLargest && h != nullptr && p->heap == h) {
    const uint32_t index = index_in(p, base);
    if (index % 64 == 0) {
      free_bits(*h, p, index / 64, blocks, static_cast<uint32_t>(std::popcount(blocks)), true);
      return;
    }
  }
  release_each(base, blocks, bytes);
}

// An empty page keeps its first system page, where its header and its link
// in the list lie; the rest is given back.
constexpr size_t kKeptBytes = 4096;
static_assert(kHeader <= kKeptBytes && kKeptBytes < kPage);

// malloc keeps what large blocks leave free inside its heaps, where later
// ones of other sizes may not fit; its trim returns those pages.
thread_local bool tls_trims_held = false;
thread_local bool tls_trim_due = false;
thread_local size_t tls_trim_least = 0;

bool trim(size_t least) noexcept {
  if (tls_trims_held) {
    tls_trim_least = tls_trim_due ? std::min(tls_trim_least, least) : least;
    tls_trim_due = true;
    return false;
  }
  bool gave = false;
  if (tls_freed_large > 0 && tls_freed_large >= least) {
    tls_freed_large = 0;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    gave = true;
  }
  Heap* h = tls_heap;
  if (!h) return gave;
  collect_remote(*h);
  if (h->empties == 0 || h->empties * kPage < least) return gave;
  while (Page* p = h->empty) {
    h->empty = p->next;
#if defined(__linux__)
    madvise(reinterpret_cast<char*>(p) + kKeptBytes, kPage - kKeptBytes, MADV_DONTNEED);
#endif
    p->next = h->given;
    h->given = p;
  }
  h->empties = 0;
  return true;
}

void hold_trims(bool held) noexcept { tls_trims_held = held; }

bool trim_due() noexcept { return tls_trim_due; }

bool trim_held() noexcept {
  if (!tls_trim_due) return false;
  tls_trim_due = false;
  const bool held = tls_trims_held;
  tls_trims_held = false;
  const bool gave = trim(tls_trim_least);
  tls_trims_held = held;
  return gave;
}

void* reallocate(void* block, size_t old_bytes, size_t bytes, size_t kept) {
  if (old_bytes > kLargest && bytes > kLargest) {
    void* p = std::realloc(block, bytes);
    if (!p) throw std::bad_alloc();
    tls_freed_large += old_bytes;  // a block that moved left its old place free
    return p;
  }
  void* fresh = allocate(bytes);
  std::memcpy(fresh, block, kept);
  release(block, old_bytes);
  return fresh;
}

#endif

}  // namespace rt::pool
