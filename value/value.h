// The runtime values that every pure library works on, and their failures.
//
// A Value is a 16-byte handle: null, a boolean, a native integer (always
// within +-(2^53 - 1) once normalised), an "other" double, or a
// reference-counted heap object: a big integer, a text, a byte string, a
// list, or a host object (a native structure a library keeps behind one
// handle, such as an index).
// Texts, byte strings and big integers are immutable and shared; lists are
// mutable and have identity. Reference counts are not atomic: a value belongs
// to one thread, except immortal values (process-wide constants), whose
// counts are never touched.
//
// Texts are held as UTF-8. An unpaired surrogate is held as its three-byte
// generalised UTF-8 form (ED A0..BF xx), never next to its partner, so every
// UTF-16 sequence has exactly one form and equal texts have equal bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace rt {

// The native integer range of the value model.
inline constexpr int64_t kSafeMax = 9007199254740991;  // 2^53 - 1
inline constexpr int64_t kSafeMin = -kSafeMax;

// Heap kinds run from Big to Host.
enum class Kind : uint8_t { Null, Bool, Int, Big, Text, Bytes, List, Host, Other };

class ValueList;

struct Object {
  static constexpr uint32_t kImmortal = 0xFFFFFFFFu;
  uint32_t refs = 1;
  Kind kind;
  explicit constexpr Object(Kind k) : kind(k) {}
};

struct TextObject;
struct BytesObject;
struct ListObject;
struct BigObject;
struct HostObject;

void destroy_object(Object* o) noexcept;

class Value {
 public:
  Value() noexcept : kind_(Kind::Null) { u_.i = 0; }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(const Value& other) noexcept : kind_(other.kind_), u_(other.u_) { retain(); }
  Value(Value&& other) noexcept : kind_(other.kind_), u_(other.u_) {
    other.kind_ = Kind::Null;
    other.u_.i = 0;
  }
  ~Value() { release(); }
  Value& operator=(const Value& other) noexcept {
    Value copy(other);
    swap(copy);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    Value moved(std::move(other));
    swap(moved);
    return *this;
  }
  void swap(Value& other) noexcept {
    std::swap(kind_, other.kind_);
    std::swap(u_, other.u_);
  }

  // Constructors. Integers are normalised: outside the native range an
  // int64 becomes a big integer.
  static Value boolean(bool b) noexcept {
    Value v;
    v.kind_ = Kind::Bool;
    v.u_.b = b;
    return v;
  }
  static Value integer(int64_t n) {
    if (n >= kSafeMin && n <= kSafeMax) return native(n);
    return big_from_int64(n);
  }
  // A native integer that the caller knows to lie within the native range.
  static Value native(int64_t n) noexcept {
    Value v;
    v.kind_ = Kind::Int;
    v.u_.i = n;
    return v;
  }
  static Value big_from_int64(int64_t n);  // always a big integer (unnormalised)
  // A text from UTF-8 (generalised UTF-8 for unpaired surrogates). The bytes
  // must be well formed in that sense; use text_checked for outside input.
  static Value text(std::string_view utf8);
  static Value text(std::string&& utf8);
  static Value text(const char* utf8) { return text(std::string_view(utf8)); }
  // A text from strict UTF-8 (no surrogates) whose code points the caller
  // has counted already, as a validating reader does; nothing is rescanned.
  static Value text_valid(std::string_view utf8, size_t points);
  // The same over a block that std::malloc or std::realloc made: kTextHeader
  // bytes of room, then the text's `length` bytes. The block is given over in
  // every case: a large text stays where it is and the value frees the block
  // with std::free; a short one is copied into a pool block.
  static Value text_adopt(void* block, size_t length, size_t points);
  static Value text_utf16(std::u16string_view units);
  static Value text_points(const uint32_t* points, size_t count);  // scalars or surrogates
  static Value bytes(std::string_view data);
  static Value bytes(std::string&& data);
  static Value bytes(const char* data) { return bytes(std::string_view(data)); }
  static Value list();
  static Value list(ValueList&& items);
  static Value list(std::initializer_list<Value> items);
  static Value other(double d) noexcept {
    Value v;
    v.kind_ = Kind::Other;
    v.u_.d = d;
    return v;
  }
  static Value adopt(Object* o) noexcept;  // takes over one reference
  // The handle of an immortal object made at compile time.
  struct Constant {};
  constexpr Value(Constant, Kind k, Object* o) noexcept : kind_(k) { u_.o = o; }
  static Value host(HostObject* o) noexcept;  // takes over one reference

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_native() const noexcept { return kind_ == Kind::Int; }
  bool is_big() const noexcept { return kind_ == Kind::Big; }
  bool is_int() const noexcept { return kind_ == Kind::Int || kind_ == Kind::Big; }
  bool is_text() const noexcept { return kind_ == Kind::Text; }
  bool is_bytes() const noexcept { return kind_ == Kind::Bytes; }
  bool is_list() const noexcept { return kind_ == Kind::List; }
  bool is_other() const noexcept { return kind_ == Kind::Other; }
  bool is_host() const noexcept { return kind_ == Kind::Host; }

  // Unchecked accessors: the kind must have been tested.
  bool as_bool() const noexcept { return u_.b; }
  int64_t as_native() const noexcept { return u_.i; }
  double as_other() const noexcept { return u_.d; }
  Object* object() const& noexcept { return is_heap() ? u_.o : nullptr; }
  const BigObject& big() const& noexcept;
  const TextObject& text_object() const& noexcept;
  std::string_view text_view() const noexcept;    // the UTF-8 bytes of a text
  std::string_view bytes_view() const noexcept;   // the octets of a byte string
  ValueList& items() const& noexcept;             // the items of a list (mutable)
  HostObject& host_object() const& noexcept;      // the object of a host value
  // What these return lives in the value's object, which a temporary may
  // hold alone and free at the end of the full expression, before a loop or
  // a later statement reads it: name the value first. The two views stay
  // open to temporaries for comparisons and copies within one expression;
  // a view kept past it must be taken from a named value.
  Object* object() const&& = delete;
  const BigObject& big() const&& = delete;
  const TextObject& text_object() const&& = delete;
  ValueList& items() const&& = delete;
  HostObject& host_object() const&& = delete;

  // Identity of heap objects (lists in particular).
  bool same(const Value& other) const noexcept {
    return kind_ == other.kind_ && u_.i == other.u_.i;
  }

 private:
  bool is_heap() const noexcept { return kind_ >= Kind::Big && kind_ <= Kind::Host; }
  void retain() const noexcept {
    if (is_heap() && u_.o->refs != Object::kImmortal) ++u_.o->refs;
  }
  // The last reference frees the object without writing its count first.
  void release() noexcept {
    if (!is_heap()) return;
    uint32_t refs = u_.o->refs;
    if (refs == 1) {
      destroy_object(u_.o);
    } else if (refs != Object::kImmortal) {
      u_.o->refs = refs - 1;
    }
  }

  Kind kind_;
  union {
    bool b;
    int64_t i;
    double d;
    Object* o;
  } u_;
};

static_assert(sizeof(Value) == 16, "a runtime value is a 16-byte handle");
static_assert(alignof(Value) <= 8, "list items are stored in 8-aligned raw storage");

}  // namespace rt

// ValueList needs the complete Value for its inline members.
#include "value/value_list.h"

namespace rt {

// Texts and byte strings are one allocation each: the header, then the
// bytes (texts and byte strings never change once made). A text's header is
// 16 bytes, its flags in the room the object header leaves, so that short
// texts (keys, words, numbers) take small blocks. Its counts are 32 bits,
// and texts are bounded to 2^31 - 1 bytes (checked before anything is
// allocated), so that a count plus a small amount never wraps.
inline constexpr size_t kTextMax = 0x7FFFFFFF;
inline constexpr size_t kTextHeader = 16;

struct TextObject : Object {
  bool ascii = true;            // every byte below 0x80
  bool lone_surrogate = false;  // holds an unpaired surrogate
  uint32_t length = 0;          // in bytes
  uint32_t points = 0;          // length in code points
  TextObject() : Object(Kind::Text) {}
  const char* chars() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  std::string_view utf8() const noexcept { return {chars(), length}; }
};

static_assert(sizeof(TextObject) == kTextHeader, "a text header is 16 bytes");

struct BytesObject : Object {
  size_t length = 0;
  BytesObject() : Object(Kind::Bytes) {}
  const char* octets() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  std::string_view data() const noexcept { return {octets(), length}; }
};

// One 64-byte line: the header (the frozen flag and the room in what it
// leaves), the count and capacity, three inline items. A list made at its
// final size of up to kMostPlaced items has the room for those past the
// third right after the object, in the same pool block; one that rt::list_moving
// makes of two items ends after them, its list short (see ValueList), in a
// block of 48 bytes: such pairs and nodes are most of a parsed tree.
struct ListObject : Object {
  static constexpr size_t kMostPlaced = 63;  // the block stays within the pool's largest class
  bool frozen = false;  // shared inside a result: in-place operations refuse it
  int16_t room = 0;     // items the block holds past the object; -1 when cut short
  ValueList items;
  ListObject() : Object(Kind::List) {}
  explicit ListObject(ValueList&& from) noexcept : Object(Kind::List), items(std::move(from)) {}
  // The immortal empty list of shared_empty_list.
  struct Immortal {};
  explicit constexpr ListObject(Immortal) noexcept : Object(Kind::List), items(ValueList::Constant{}) { refs = kImmortal; }
  size_t block_bytes() const noexcept {
    return static_cast<size_t>(static_cast<ptrdiff_t>(sizeof(ListObject)) + ptrdiff_t{room} * static_cast<ptrdiff_t>(sizeof(Value)));
  }
};
static_assert(sizeof(ValueList) == 56 && sizeof(ListObject) == 64, "a list object fills one cache line");

// The empty list of the process, immortal (so frozen): a maker that hands out
// "no items" to be read shares it rather than making a list each time.
namespace detail {
extern const Value empty_list;
}
inline const Value& shared_empty_list() noexcept { return detail::empty_list; }

inline const TextObject& Value::text_object() const& noexcept {
  return *static_cast<const TextObject*>(u_.o);
}
inline std::string_view Value::text_view() const noexcept {
  return static_cast<const TextObject*>(u_.o)->utf8();
}
inline std::string_view Value::bytes_view() const noexcept {
  return static_cast<const BytesObject*>(u_.o)->data();
}

template <typename... Args>
Value& ValueList::emplace_back(Args&&... args) {
  if (size_ == capacity()) {
    Value made(std::forward<Args>(args)...);  // the arguments may live in this list
    grow_to(capacity() * 2);
    new (heap_ + size_) Value(std::move(made));
    return heap_[size_++];
  }
  Value* at = data() + size_++;
  new (at) Value(std::forward<Args>(args)...);
  return *at;
}
inline void ValueList::push_back(const Value& v) {
  if (size_ == capacity()) [[unlikely]] {
    push_back_growing(v);
    return;
  }
  new (data() + size_) Value(v);
  ++size_;
}
inline void ValueList::push_back(Value&& v) {
  if (size_ == capacity()) [[unlikely]] {
    push_back_growing(std::move(v));
    return;
  }
  new (data() + size_) Value(std::move(v));
  ++size_;
}
inline ValueList& Value::items() const& noexcept { return static_cast<ListObject*>(u_.o)->items; }
// A Value is a plain handle: its bytes move it, and a source given a null's
// bytes owns nothing.
inline void ValueList::take_moved(Value* first, size_t n) noexcept {
  Value* to = data();
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(static_cast<void*>(to + i), static_cast<const void*>(first + i), sizeof(Value));
    new (first + i) Value();
  }
  size_ = static_cast<uint32_t>(n);
}
inline void ValueList::take_nulls(size_t n) noexcept {
  Value* to = data();
  for (size_t i = 0; i < n; ++i) new (to + i) Value();
  size_ = static_cast<uint32_t>(n);
}
inline void ValueList::take_copies(const Value* first, size_t n) noexcept {
  Value* to = data();
  for (size_t i = 0; i < n; ++i) new (to + i) Value(first[i]);
  size_ = static_cast<uint32_t>(n);
}

// A native structure behind a value: it has identity as a list has, and
// the last reference deletes it. Host values stay on their thread (the
// bridge refuses to copy them); deep_equal compares them by identity and
// eq refuses them, as it refuses lists.
struct HostObject : Object {
  HostObject() : Object(Kind::Host) {}
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;
  virtual ~HostObject() = default;
};
inline HostObject& Value::host_object() const& noexcept { return *static_cast<HostObject*>(u_.o); }
inline Value Value::host(HostObject* o) noexcept { return adopt(o); }

// The object of a host value of the final class T, else null: comparing
// the exact type is the whole test, cheaper than a cast through the
// hierarchy on a hot path.
template <class T>
T* host_as(const Value& v) noexcept {
  static_assert(std::is_final_v<T>, "host_as compares the exact type");
  if (!v.is_host()) return nullptr;
  HostObject& host = v.host_object();
  // The same type_info object answers at once; type_info's equality may
  // compare the names, which a type of an unnamed namespace has to.
  const std::type_info& type = typeid(host);
  return &type == &typeid(T) || type == typeid(T) ? static_cast<T*>(&host) : nullptr;
}

// ---- Sharing ----------------------------------------------------------------

// Whether a heap value has another holder besides the handle asked about
// (immortal values always do). Other folders ask this rather than reading
// reference counts.
inline bool is_shared(const Value& v) noexcept {
  const Object* o = v.object();
  return o != nullptr && o->refs != 1;
}
inline bool is_immortal(const Value& v) noexcept {
  const Object* o = v.object();
  return o != nullptr && o->refs == Object::kImmortal;
}

// A list that a result holds in more than one place (parse and decode results
// share equal nodes) is frozen: the in-place operations (r_put, r_append,
// r_extend, r_pop) refuse it as they refuse immortal lists, since a change
// through one holder would show through every other. Freezing reaches every
// list below, so a frozen list's lists are frozen too; copies (r_import) are
// not. Values are still built through items() by their makers, never
// through a frozen handle.
inline bool is_frozen(const Value& list) noexcept {
  return list.is_list() && (static_cast<const ListObject*>(list.object())->frozen || is_immortal(list));
}
// Whether a list may be changed in place without anyone else seeing it: a
// list that no one else holds and that is not frozen.
inline bool is_sole_open_list(const Value& list) noexcept {
  return list.is_list() && !is_shared(list) && !is_frozen(list);
}
void freeze_reachable(const Value& list);  // an open list: use freeze
// Freezes a list handed out again by a table of shared nodes (cheap when it
// is frozen already); freeze_leaf does it for a scalar node (no list below),
// not immortal, with one store.
inline void freeze(const Value& v) {
  if (v.is_list() && !static_cast<const ListObject*>(v.object())->frozen && !is_immortal(v)) freeze_reachable(v);
}
inline void freeze_leaf(const Value& node) noexcept { static_cast<ListObject*>(node.object())->frozen = true; }

// Marks a value and everything reachable from it immortal, so that it can be
// shared read-only between threads (process-wide constants such as the
// vocabulary catalog). The value must never be changed afterwards.
void make_immortal(const Value& v);

// ---- Failures ---------------------------------------------------------------

// The plain failure of generated code: a message and nothing else.
class ArgumentError : public std::exception {
 public:
  explicit ArgumentError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string message_;
};

// The positioned failure: a message and a non-negative offset of any size.
class ProgramError : public std::exception {
 public:
  ProgramError(std::string message, Value offset);
  ProgramError(std::string message, int64_t offset);
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  const Value& offset() const noexcept { return offset_; }  // a big integer
  const std::string& toString() const noexcept { return text_; }

 private:
  std::string message_;
  Value offset_;
  std::string text_;
};

// Raised when the thread's cancellation probe fires (see value/cancel.h).
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

[[noreturn]] void fail(std::string_view message);  // throws ArgumentError
[[noreturn]] void fail_at(std::string_view message, int64_t offset);  // throws ProgramError

}  // namespace rt
