#include "value/pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VELMAR_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define VELMAR_POOL_OFF 1
#endif
#endif

namespace rt::pool {

#ifdef VELMAR_POOL_OFF

void* allocate(size_t bytes) {
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}
void release(void* block, size_t) noexcept { std::free(block); }

#else

namespace {

constexpr size_t kGranule = 16;
constexpr size_t kClasses = kLargest / kGranule;  // blocks of 16 to 256 bytes
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kBatch = 256;   // blocks moved between a thread and the depot
constexpr size_t kHeld = 4 * kBatch;  // free blocks a thread keeps per class

size_t class_of(size_t bytes) noexcept { return (bytes + kGranule - 1) / kGranule - 1; }

// Blocks of whole cache lines (list objects above all) start on a line, so
// that one object never straddles two lines more than it must.
constexpr size_t kLine = 64;

char* line_start(char* p) noexcept {
  auto at = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<char*>((at + kLine - 1) & ~uintptr_t{kLine - 1});
}

// Free blocks are kept as stacks of pointers, never linked through the
// blocks themselves: taking or giving a block touches no cold memory.
struct Batch {
  void* blocks[kBatch];
  size_t used;
  Batch* next;
};

// Full batches of free blocks shared by all threads, per size class.
struct Depot {
  std::mutex lock;
  Batch* full[kClasses] = {};
  Batch* spare = nullptr;  // empty batch records for reuse

  Batch* fresh_batch() {
    Batch* b = spare;
    if (b) {
      spare = b->next;
    } else {
      b = new Batch();
    }
    b->used = 0;
    return b;
  }
};

Depot& depot() {
  static Depot* d = new Depot();  // never destroyed: threads may end after static destruction starts
  return *d;
}

// Plain thread-local data (no destructor), so it stays usable while other
// thread-local objects are destroyed; Flusher hands the blocks back.
struct Cache {
  void* held[kClasses][kHeld];
  size_t count[kClasses];
  char* bump;  // untouched rest of the last chunk: fresh blocks of every class
  char* end;   // come from it, so that objects made together lie together
  bool flushed;
};
thread_local Cache cache{};

// The room skipped to start a block on a line is a free block of its own
// size, kept when its stack has room.
void keep_gap(char* from, char* to) noexcept {
  if (from == to) return;
  size_t c = class_of(static_cast<size_t>(to - from));
  if (cache.count[c] < kHeld) cache.held[c][cache.count[c]++] = from;
}

// Moves `n` (at most kBatch) blocks from the top of the thread's stack to the depot.
void give_back(size_t c, size_t n) {
  Depot& d = depot();
  std::lock_guard<std::mutex> guard(d.lock);
  Batch* b = d.fresh_batch();
  cache.count[c] -= n;
  std::memcpy(b->blocks, &cache.held[c][cache.count[c]], n * sizeof(void*));
  b->used = n;
  b->next = d.full[c];
  d.full[c] = b;
}

struct Flusher {
  bool armed = false;
  ~Flusher() {
    for (size_t c = 0; c < kClasses; ++c) {
      while (cache.count[c] > 0) give_back(c, std::min(cache.count[c], kBatch));
    }
    cache.flushed = true;
  }
};
thread_local Flusher flusher;

// Takes a batch of free blocks from the depot, or else starts a fresh chunk
// to carve from its start.
void refill(size_t c) {
  {
    Depot& d = depot();
    std::lock_guard<std::mutex> guard(d.lock);
    if (Batch* b = d.full[c]) {
      d.full[c] = b->next;
      size_t n = b->used;
      std::memcpy(&cache.held[c][cache.count[c]], b->blocks, n * sizeof(void*));
      cache.count[c] += n;
      b->next = d.spare;
      d.spare = b;
      if (n) return;
    }
  }
  auto* chunk = static_cast<char*>(::operator new(kChunk, std::align_val_t{kLine}));
  cache.bump = chunk;
  cache.end = chunk + kChunk;
}

}  // namespace

void* allocate(size_t bytes) {
  if (bytes > kLargest) {
    void* p = std::malloc(bytes);
    if (!p) throw std::bad_alloc();
    return p;
  }
  size_t c = class_of(bytes);
  size_t size = (c + 1) * kGranule;
  if (cache.count[c]) return cache.held[c][--cache.count[c]];
  if (cache.bump) {
    char* fresh = cache.bump;
    if (size % kLine == 0) fresh = line_start(fresh);
    if (fresh + size <= cache.end) {
      keep_gap(cache.bump, fresh);
      cache.bump = fresh + size;
      return fresh;
    }
  }
  // A thread that has handed its blocks back takes fresh ones of the full
  // class size, which may later join any stack of that class.
  if (cache.flushed) return ::operator new(size, std::align_val_t{size % kLine == 0 ? kLine : kGranule});
  flusher.armed = true;  // first use registers the flusher of this thread
  refill(c);
  return allocate(bytes);
}

void release(void* block, size_t bytes) noexcept {
  if (bytes > kLargest) {
    std::free(block);
    return;
  }
  size_t c = class_of(bytes);
  if (cache.flushed) {
    // The thread is ending: the block goes straight to the depot.
    Depot& d = depot();
    std::lock_guard<std::mutex> guard(d.lock);
    Batch* b = d.full[c];
    if (!b || b->used == kBatch) {
      b = d.fresh_batch();
      b->next = d.full[c];
      d.full[c] = b;
    }
    b->blocks[b->used++] = block;
    return;
  }
  if (cache.count[c] == kHeld) give_back(c, kBatch);
  cache.held[c][cache.count[c]++] = block;
}

#endif

}  // namespace rt::pool
