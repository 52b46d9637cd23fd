// Heap objects of runtime values: construction, destruction, immortality,
// and the failure classes.
#include "value/value.h"

#include <unordered_set>

#include <cstring>
#include <mutex>
#include <new>

#include "value/bigint.h"
#include "value/pool.h"
#include "value/runtime.h"

namespace rt {

namespace {

void free_list_object(ListObject* list) noexcept {
  list->~ListObject();
  pool::release(list, sizeof(ListObject));
}

TextObject* allocate_text(size_t length) {
  auto* t = new (pool::allocate(sizeof(TextObject) + length)) TextObject();
  t->length = length;
  return t;
}


// Releases a list and every list that only it holds, iteratively, so that a
// deep chain of single-owner lists cannot overflow the call stack. Lists
// still to free wait on a small stack that spills to the heap only for wide,
// deep trees.
void free_lists(ListObject* root) noexcept {
  ListObject* inline_stack[64];
  std::vector<ListObject*> spill;
  size_t top = 0;
  inline_stack[top++] = root;
  auto push = [&](ListObject* l) {
    if (top < 64) {
      inline_stack[top++] = l;
    } else {
      spill.push_back(l);
    }
  };
  for (;;) {
    ListObject* list;
    if (!spill.empty()) {
      list = spill.back();
      spill.pop_back();
    } else if (top > 0) {
      list = inline_stack[--top];
    } else {
      break;
    }
    for (Value& item : list->items) {
      Object* child = item.object();
      if (child && child->kind == Kind::List && child->refs == 1) {
        child->refs = Object::kImmortal;  // detached: freed here, not by ~Value
        push(static_cast<ListObject*>(child));
      }
    }
    free_list_object(list);
  }
}

}  // namespace

BigObject* allocate_big() { return new (pool::allocate(sizeof(BigObject))) BigObject(); }

void destroy_object(Object* o) noexcept {
  switch (o->kind) {
    case Kind::Big: {
      auto* b = static_cast<BigObject*>(o);
      b->~BigObject();
      pool::release(b, sizeof(BigObject));
      break;
    }
    case Kind::Text: {
      auto* t = static_cast<TextObject*>(o);
      size_t size = sizeof(TextObject) + t->length;
      t->~TextObject();
      pool::release(t, size);
      break;
    }
    case Kind::Bytes: {
      auto* b = static_cast<BytesObject*>(o);
      size_t size = sizeof(BytesObject) + b->length;
      b->~BytesObject();
      pool::release(b, size);
      break;
    }
    case Kind::List: free_lists(static_cast<ListObject*>(o)); break;
    default: break;
  }
}

Value Value::adopt(Object* o) noexcept {
  Value v;
  v.kind_ = o->kind;
  v.u_.o = o;
  return v;
}

Value Value::big_from_int64(int64_t n) {
  auto* b = allocate_big();
  mpz_set_int64(b->z, n);
  return adopt(b);
}

namespace {

void scan_text(TextObject* t) {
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
  t->points = points;
  t->ascii = ascii;
  t->lone_surrogate = lone;
}

void append_point(std::string& out, uint32_t p) {
  if (p < 0x80) {
    out.push_back(static_cast<char>(p));
  } else if (p < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (p >> 6)));
    out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  } else if (p < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (p >> 12)));
    out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (p >> 18)));
    out.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (p & 0x3F)));
  }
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
  t->points = points;
  t->ascii = points == utf8.size();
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
    append_point(out, u);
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
    append_point(out, p);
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

namespace {

ListObject* allocate_list() { return new (pool::allocate(sizeof(ListObject))) ListObject(); }

}  // namespace

Value Value::list() { return adopt(allocate_list()); }

Value Value::list(ValueList&& items) {
  ListObject* l = allocate_list();
  l->items = std::move(items);
  return adopt(l);
}

Value Value::list(std::initializer_list<Value> items) {
  ListObject* l = allocate_list();
  l->items.assign(items.begin(), items.end());
  return adopt(l);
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
