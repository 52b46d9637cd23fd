// Heap objects of runtime values: construction, destruction, immortality,
// and the failure classes.
#include "value/value.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "value/bigint.h"
#include "value/buried.h"
#include "value/list_moving.h"
#include "value/pool.h"
#include "value/runtime.h"
#include "value/speed.h"
#include "value/utf8.h"

namespace rt {

void append_utf8(std::string& out, uint32_t p) {
  char bytes[4];
  out.append(bytes, put_utf8(bytes, p));
}

namespace {

TextObject* allocate_text(size_t length) {
  if (length > kTextMax) fail("text too long");
  auto* t = new (pool::allocate(sizeof(TextObject) + length)) TextObject();
  t->length = static_cast<uint32_t>(length);
  return t;
}

// Frees a text or byte string: its header and its bytes are one block.
template <typename Sized>
void free_sized(Sized* o) noexcept {
  size_t size = sizeof(Sized) + o->length;
  o->~Sized();
  pool::release(o, size);
}

// Frees an object other than a list whose count has reached zero.
void free_leaf(Object* o) noexcept {
  switch (o->kind) {
    case Kind::Big: {
      auto* b = static_cast<BigObject*>(o);
      const size_t bytes = b->block_bytes();
      b->~BigObject();
      pool::release(b, bytes);
      break;
    }
    case Kind::Text: free_sized(static_cast<TextObject*>(o)); break;
    case Kind::Bytes: free_sized(static_cast<BytesObject*>(o)); break;
    case Kind::Host: delete static_cast<HostObject*>(o); break;
    default: break;
  }
}

// Releases a list and everything that only it holds, iteratively, so that a
// deep chain of single-owner lists cannot overflow the call stack.
//
// Releasing a large tree is bound by memory traffic, so the walk writes
// nothing into the objects it frees: an object that only this list holds is
// freed with its count left at one (a write would make its line dirty and
// send it back to memory), and a freed list's items are dropped here, its
// destructor never run, leaving only the item storage kept apart to free.
// Shared objects lose one reference, as ~Value would take it.
//
// Every reference a freed list held waits on a stack (small and inline,
// spilling to the heap only for wide, deep trees); from there it passes
// through a window of kWindow entries, its object prefetched as it enters,
// and its count is read as it leaves: the misses of a large tree overlap
// instead of following one another. Each entry stands for one reference,
// so an object shared within the tree is freed by the last of its entries.
//
// The pool hands freed blocks out again in address order within a page, so
// the order of freeing does not decide where the next tree's objects lie.
//
// Parsed trees hold the same immortal objects (kind tags, interned keys)
// over and over: the walks of a thread remember the immortal objects they
// met by address, and an item naming one is not even taken. An immortal
// object is never freed, so its address names it for as long as the
// process runs.
constexpr size_t kKnownImmortal = 64;
constinit thread_local const Object* known_immortal[kKnownImmortal] = {};

size_t known_slot(const Object* o) noexcept { return (reinterpret_cast<uintptr_t>(o) >> 4) % kKnownImmortal; }

void free_walk(ListObject* root) noexcept;

// The object of a heap value, else null: a heap kind always has its object,
// so the kind alone decides.
[[gnu::always_inline]] inline Object* heap_object(const Value& v) noexcept {
  if (v.kind() < Kind::Big || v.kind() > Kind::Host) return nullptr;
  Object* o = v.object();
  if (o == nullptr) __builtin_unreachable();
  return o;
}

// A short list is freed in one pass over its items, without the walk's
// stack and window: most lists freed are records of scalars, texts and
// objects held elsewhere too. A list only it holds is freed the same way
// a few levels down, and by the walk below them or when it is long, so the
// depth of the calls stays bounded. A list held in two of its items reaches
// its last hold at the second.
constexpr size_t kFlatMost = 32, kFlatDepth = 8;

// An object other than a list: texts and byte strings in line.
[[gnu::always_inline]] inline void free_object(Object* o) noexcept {
  if (o->kind == Kind::Text) {
    pool::release(o, sizeof(TextObject) + static_cast<TextObject*>(o)->length);
  } else if (o->kind == Kind::Bytes) {
    pool::release(o, sizeof(BytesObject) + static_cast<BytesObject*>(o)->length);
  } else {
    free_leaf(o);
  }
}

// The block of a list whose items are gone, and its items kept apart.
[[gnu::always_inline]] inline void release_list_block(ListObject* list) noexcept {
  ValueList& items = list->items;
  if (!items.is_inline()) release_items(items.data(), items.capacity());
  // A list's block is within the pool's classes.
  if (list->room > static_cast<int16_t>(ListObject::kMostPlaced)) __builtin_unreachable();
  pool::release(list, list->block_bytes());
}

void free_list(ListObject* list, size_t depth) noexcept;

// free_list from `item` on, the items before it dropped already.
void free_list_from(ListObject* list, const Value* item, size_t depth) noexcept {
  ValueList& items = list->items;
  for (const Value* end = items.data() + items.size(); item != end; ++item) {
    Object* child = heap_object(*item);
    if (child == nullptr) continue;
    const uint32_t refs = child->refs;
    if (refs == Object::kImmortal) continue;
    if (refs != 1) {
      child->refs = refs - 1;
    } else if (child->kind != Kind::List) {
      free_object(child);
    } else if (depth + 1 < kFlatDepth) {
      free_list(static_cast<ListObject*>(child), depth + 1);
    } else {
      free_walk(static_cast<ListObject*>(child));
    }
  }
  release_list_block(list);
}

// The same out of line, so that its caller saves no register for it.
[[gnu::noinline]] void release_list_block_apart(ListObject* list) noexcept { release_list_block(list); }

void free_list(ListObject* list, size_t depth) noexcept {
  if (list->items.size() > kFlatMost) {
    free_walk(list);
    return;
  }
  free_list_from(list, list->items.data(), depth);
}

// The walk, for any list.
void free_walk(ListObject* root) noexcept {
  static constexpr size_t kStack = 256, kWindow = 16;
  const Object** known = known_immortal;
  Object* stack[kStack];
  Object* window[kWindow];
  std::vector<Object*> spill;
  size_t top = 0, head = 0, waiting = 0;
  for (ListObject* list = root;;) {
    ValueList& items = list->items;
    const Value* item = items.data();
    const size_t count = items.size();
    if (count >= kBuriedFrom && detail::bury_list(list)) [[unlikely]] {
      list = nullptr;
    } else if (top + count <= kStack) [[likely]] {
      // Without a branch on each item's kind: lists mix scalars and objects.
      for (size_t i = count; i-- > 0;) {
        Object* child = item[i].object();
        stack[top] = child;
        top += child != nullptr && known[known_slot(child)] != child;
      }
    } else {
      for (size_t i = count; i-- > 0;) {
        Object* child = item[i].object();
        if (!child) continue;
        if (top < kStack) {
          stack[top++] = child;
        } else {
          spill.push_back(child);
        }
      }
    }
    if (list != nullptr) {
      // Every item is dropped: only the storage remains, inline or apart.
      if (!items.is_inline()) release_items(items.data(), items.capacity());
      pool::release(list, list->block_bytes());
      list = nullptr;
    }
    while (list == nullptr) {
      while (waiting < kWindow && (top > 0 || !spill.empty())) {
        Object* next;
        if (top > 0) {
          next = stack[--top];
        } else {
          next = spill.back();
          spill.pop_back();
        }
        // A short list's items may lie in the line after its header.
        speed::prefetch(next);
        speed::prefetch(reinterpret_cast<const char*>(next) + 2 * sizeof(Value));
        window[(head + waiting++) % kWindow] = next;
      }
      if (waiting == 0) return;
      Object* next = window[head];
      head = (head + 1) % kWindow;
      --waiting;
      uint32_t refs = next->refs;
      if (refs == Object::kImmortal) {
        known[known_slot(next)] = next;
        continue;
      }
      if (refs != 1) {
        next->refs = refs - 1;
      } else if (next->kind != Kind::List) {
        free_leaf(next);
      } else {
        list = static_cast<ListObject*>(next);
      }
    }
  }
}

}  // namespace

namespace {
constinit ListObject empty_list_object{ListObject::Immortal{}};
}  // namespace

namespace detail {
constinit const Value empty_list{Value::Constant{}, Kind::List, &empty_list_object};
}  // namespace detail

BigObject* make_big(mpz_srcptr z) {
  const size_t limbs = mpz_size(z);
  if (limbs > BigObject::kPlacedLimbs) {
    auto* b = new (pool::allocate(sizeof(BigObject))) BigObject();
    mpz_set(b->z, z);
    return b;
  }
  if (limbs == 0) {
    auto* b = new (pool::allocate(sizeof(BigObject))) BigObject();
    // Zero has no limbs, but GMP may still read the first one (and mask it).
    static const mp_limb_t no_limb = 0;
    mpz_roinit_n(b->z, &no_limb, 0);
    return b;
  }
  void* block = pool::allocate(sizeof(BigObject) + limbs * sizeof(mp_limb_t));
  std::memcpy(static_cast<char*>(block) + sizeof(BigObject), mpz_limbs_read(z), limbs * sizeof(mp_limb_t));
  return new (block) BigObject(BigObject::Placed{}, z->_mp_size);
}

// Most lists freed hold scalars, objects held elsewhere too and texts that
// only they hold: such a list is freed here without a call, so without the
// registers a call would make this function save. At the first item that
// needs more (a list of its own, a block the thread cannot take back in
// line) the general road goes on from that item.
void destroy_object(Object* o) noexcept {
  if (o->kind != Kind::List) {
    free_object(o);
    return;
  }
  auto* list = static_cast<ListObject*>(o);
  const ValueList& items = list->items;
  if (items.size() > kFlatMost) {
    free_walk(list);
    return;
  }
  const Value* item = items.data();
  for (const Value* end = item + items.size(); item != end; ++item) {
    Object* child = heap_object(*item);
    if (child == nullptr) continue;
    const uint32_t refs = child->refs;
    if (refs == Object::kImmortal) continue;
    if (refs != 1) {
      child->refs = refs - 1;
      continue;
    }
    if (child->kind != Kind::Text || !pool::release_cached(child, sizeof(TextObject) + static_cast<TextObject*>(child)->length)) {
      free_list_from(list, item, 0);
      return;
    }
  }
  if (!items.is_inline() || !pool::release_cached(list, list->block_bytes())) {
    release_list_block_apart(list);
  }
}

Value Value::adopt(Object* o) noexcept {
  Value v;
  v.kind_ = o->kind;
  v.u_.o = o;
  return v;
}

Value Value::big_from_int64(int64_t n) {
  mp_limb_t magnitude = n < 0 ? 0 - static_cast<mp_limb_t>(n) : static_cast<mp_limb_t>(n);
  mpz_t z;
  mpz_roinit_n(z, &magnitude, n < 0 ? -1 : (n > 0 ? 1 : 0));
  return adopt(make_big(z));
}

namespace {

void scan_text(TextObject* t) {
  if constexpr (speed::kWordScan) {
    // Most texts are ASCII: one pass of word loads settles them.
    uint64_t bytes = 0;
    speed::short_words(t->utf8(), [&](uint64_t w) { bytes |= w; });
    if ((bytes & speed::kHighs) == 0) {
      t->points = t->length;
      return;
    }
  }
  size_t points = 0;
  bool ascii = true, lone = false;
  const auto* s = reinterpret_cast<const unsigned char*>(t->chars());
  size_t n = t->length;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if ((c & 0xC0) != 0x80) ++points;
    if (c >= 0x80) {
      ascii = false;
      if (c == 0xED && i + 1 < n && s[i + 1] >= 0xA0) lone = true;
    }
  }
  t->points = static_cast<uint32_t>(points);
  t->ascii = ascii;
  t->lone_surrogate = lone;
}


}  // namespace

Value Value::text(std::string_view utf8) {
  TextObject* t = allocate_text(utf8.size());
  if (!utf8.empty()) std::memcpy(const_cast<char*>(t->chars()), utf8.data(), utf8.size());
  scan_text(t);
  return adopt(t);
}

Value Value::text(std::string&& utf8) { return text(std::string_view(utf8)); }

Value Value::text_valid(std::string_view utf8, size_t points) {
  TextObject* t = allocate_text(utf8.size());
  if (!utf8.empty()) std::memcpy(const_cast<char*>(t->chars()), utf8.data(), utf8.size());
  t->points = static_cast<uint32_t>(points);
  t->ascii = points == utf8.size();
  return adopt(t);
}

Value detached_leaf(const Value& v) {
  if (is_immortal(v)) return v;
  switch (v.kind()) {
    case Kind::Text: {
      const TextObject& from = v.text_object();
      Value copy = Value::text_valid(from.utf8(), from.points);
      static_cast<TextObject*>(copy.object())->lone_surrogate = from.lone_surrogate;
      return copy;
    }
    case Kind::Bytes: return Value::bytes(v.bytes_view());
    case Kind::Big: {
      return Value::adopt(make_big(v.big().z));
    }
    case Kind::Host: fail("a host value cannot be copied");
    default: return v;
  }
}

Value Value::text_adopt(void* block, size_t length, size_t points) {
  if (length > kTextMax || sizeof(TextObject) + length <= pool::kLargest) {
    struct Freed {
      void* block;
      ~Freed() { std::free(block); }
    } freed{block};
    return text_valid(std::string_view(static_cast<const char*>(block) + sizeof(TextObject), length), points);
  }
  auto* t = new (block) TextObject();
  t->length = static_cast<uint32_t>(length);
  t->points = static_cast<uint32_t>(points);
  t->ascii = points == length;
  return adopt(t);
}

Value Value::text_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      u = ((u - 0xD800) << 10) + 0x10000 + (units[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, u);
  }
  return text(std::move(out));
}

Value Value::text_points(const uint32_t* points, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = points[i];
    if (p >= 0xD800 && p <= 0xDBFF && i + 1 < count && points[i + 1] >= 0xDC00 &&
        points[i + 1] <= 0xDFFF) {
      p = ((p - 0xD800) << 10) + 0x10000 + (points[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, p);
  }
  return text(std::move(out));
}

Value Value::bytes(std::string_view data) {
  auto* b = new (pool::allocate(sizeof(BytesObject) + data.size())) BytesObject();
  b->length = data.size();
  if (!data.empty()) std::memcpy(const_cast<char*>(b->octets()), data.data(), data.size());
  return adopt(b);
}

Value Value::bytes(std::string&& data) { return bytes(std::string_view(data)); }

Value bytes_adopt(void* block, size_t length) {
  if (sizeof(BytesObject) + length <= pool::kLargest) {
    struct Freed {
      void* block;
      ~Freed() { std::free(block); }
    } freed{block};
    return Value::bytes(std::string_view(static_cast<const char*>(block) + sizeof(BytesObject), length));
  }
  auto* b = new (block) BytesObject();
  b->length = length;
  return Value::adopt(b);
}

namespace {

[[gnu::always_inline]] inline ListObject* allocate_list() {
  return new (pool::allocate(sizeof(ListObject))) ListObject();
}

// A list object with room for n items: up to kMostPlaced in its own block.
static_assert(sizeof(ListObject) + (ListObject::kMostPlaced - ValueList::kInline) * sizeof(Value) <= pool::kLargest,
              "a placed list is one pool block");
[[gnu::always_inline]] inline ListObject* allocate_list(size_t n) {
  if (n <= ValueList::kInline) return allocate_list();
  if (n > ListObject::kMostPlaced) {
    ListObject* l = allocate_list();
    l->items.reserve(n);
    return l;
  }
  const size_t room = n - ValueList::kInline;
  auto* l = new (pool::allocate(sizeof(ListObject) + room * sizeof(Value))) ListObject();
  l->room = static_cast<int16_t>(room);
  l->items.take_room(n);
  return l;
}

// A list object of two items that ends after them, in `block`.
ListObject* short_list_in(void* block) noexcept {
  static_assert(kShortListBytes == 48, "a short list is its header, count, capacity, two items");
  auto* l = new (block) ListObject();
  l->room = -1;
  l->items.make_short();
  return l;
}

// The two values at `first`, moved into a short list in `block`.
Value short_list_moving(void* block, Value* first) {
  ListObject* l = short_list_in(block);
  l->items.take_moved(first, ValueList::kShortInline);
  return Value::adopt(l);
}

}  // namespace

Value Value::list() { return adopt(allocate_list()); }

// Items kept apart that fit a placed list move into one: a row of a few
// columns then lies in one block, as one made at its size does.
Value Value::list(ValueList&& items) {
  const size_t n = items.size();
  if (items.is_inline() || n <= ValueList::kInline || n > ListObject::kMostPlaced) {
    return adopt(new (pool::allocate(sizeof(ListObject))) ListObject(std::move(items)));
  }
  ListObject* l = allocate_list(n);
  Value made = adopt(l);
  for (Value& item : items) l->items.emplace_back(std::move(item));
  items = ValueList();
  return made;
}

Value Value::list(std::initializer_list<Value> items) {
  ListObject* l = allocate_list(items.size());
  Value made = adopt(l);
  l->items.take_copies(items.begin(), items.size());
  return made;
}

Value list_moving_two(Value* first) { return short_list_moving(pool::allocate(kShortListBytes), first); }

Value list_of_nulls(size_t count) {
  ListObject* l = allocate_list(count);
  Value made = Value::adopt(l);
  l->items.take_nulls(count);
  return made;
}

Value list_moving_two(Value* first, pool::Run& shorts) { return short_list_moving(shorts.take(), first); }

Value list_two(Value&& a, Value&& b, pool::Run& shorts) {
  ListObject* l = short_list_in(shorts.take());
  l->items.emplace_back(std::move(a));
  l->items.emplace_back(std::move(b));
  return Value::adopt(l);
}

Value list_moving_any(Value* first, size_t count) {
  ListObject* l = allocate_list(count);
  Value made = Value::adopt(l);
  l->items.take_moved(first, count);
  return made;
}

Value list_copying(const Value* first, size_t count) {
  ListObject* l = allocate_list(count);
  Value made = Value::adopt(l);
  l->items.take_copies(first, count);
  return made;
}

void make_immortal(const Value& root) {
  {
    // Immortal values live as long as the process: a registry that is never
    // destroyed keeps them reachable, for leak checkers too.
    static std::mutex lock;
    static auto* roots = new std::vector<Value>();
    std::lock_guard<std::mutex> guard(lock);
    roots->push_back(root);
  }
  std::vector<Object*> stack;
  if (Object* o = root.object()) stack.push_back(o);
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    if (o->refs == Object::kImmortal) continue;
    o->refs = Object::kImmortal;
    if (o->kind == Kind::List) {
      for (const Value& item : static_cast<ListObject*>(o)->items) {
        if (Object* child = item.object()) stack.push_back(child);
      }
    }
  }
}

void freeze_reachable(const Value& root) {
  // Most shared nodes are leaves (a kind text and a payload text), so the
  // stack is made only when a list lies below.
  std::vector<ListObject*> stack;
  auto freeze_items = [&stack](const ListObject* list) {
    for (const Value& item : list->items) {
      if (!item.is_list() || is_immortal(item)) continue;
      auto* l = static_cast<ListObject*>(item.object());
      if (l->frozen) continue;
      l->frozen = true;
      stack.push_back(l);
    }
  };
  auto* first = static_cast<ListObject*>(root.object());
  first->frozen = true;
  freeze_items(first);
  while (!stack.empty()) {
    ListObject* l = stack.back();
    stack.pop_back();
    freeze_items(l);
  }
}

ProgramError::ProgramError(std::string message, Value offset)
    : message_(std::move(message)), offset_(r_big(offset)) {
  text_ = message_ + " at offset " + integer_text(offset_);
}

ProgramError::ProgramError(std::string message, int64_t offset)
    : ProgramError(std::move(message), Value::big_from_int64(offset)) {}

void fail(std::string_view message) { throw ArgumentError(std::string(message)); }

void fail_at(std::string_view message, int64_t offset) {
  throw ProgramError(std::string(message), offset);
}

}  // namespace rt
