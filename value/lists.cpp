// Kind tests, assertions, the host bridge, list operations, booleans,
// equality and integer ordering.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "value/bigint.h"
#include "value/budget.h"
#include "value/runtime.h"

namespace rt {

std::string_view kind_name(const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int:
    case Kind::Big: return "int";
    case Kind::Text: return "text";
    case Kind::Bytes: return "bytes";
    case Kind::List: return "list";
    case Kind::Host:
    case Kind::Other: return "other";
  }
  return "other";
}

Value r_kind(const Value& v) { return Value::text(kind_name(v)); }

Value r_assert(const Value& condition, const Value& message) {
  if (!message.is_text()) fail("expected text");
  if (!condition.is_bool()) fail("expected boolean");
  if (!condition.as_bool()) throw ArgumentError(std::string(message.text_view()));
  return Value();
}

Value r_require(const Value& condition, const Value& message, const Value& offset) {
  if (!offset.is_int()) fail("expected integer");
  if (is_negative(offset)) fail("negative diagnostic offset");
  if (!condition.is_bool()) fail("expected boolean");
  if (!condition.as_bool()) {
    // A message that is no text cannot be shown; generated code always passes texts.
    std::string text = message.is_text() ? std::string(message.text_view()) : std::string();
    throw ProgramError(std::move(text), offset);
  }
  return Value();
}

// ---- The bridge ------------------------------------------------------------------

namespace {

struct IdentityHash {
  size_t operator()(const Object* o) const noexcept { return std::hash<const void*>()(o); }
};
using Memo = std::unordered_map<const Object*, Value, IdentityHash>;

// A list that only its one parent holds is reached once in any walk, so
// only lists held more than once go into the memo; this keeps the hash
// table small for the tree-shaped values that make up most graphs. (Values
// on the walk's own stack add a hold, but only after the list was met.)
inline bool held_once(const Value& list) noexcept { return list.object()->refs == 1; }

// Deep copy of the lists of a graph, each list exactly once, by an explicit
// stack. `met_again` is set when a list is reached a second time: only then
// can the graph hold a cycle.
template <typename Leaf>
Value convert(const Value& value, Memo& memo, Leaf leaf, bool& met_again) {
  if (!value.is_list()) return leaf(value);
  if (auto found = memo.find(value.object()); found != memo.end()) {
    met_again = true;
    return found->second;
  }
  Value root = Value::list();
  memo.emplace(value.object(), root);
  std::vector<std::pair<Value, Value>> stack{{value, root}};
  Budget work = Budget::unbounded();
  while (!stack.empty()) {
    auto [source, copy] = std::move(stack.back());
    stack.pop_back();
    ValueList& out = copy.items();
    out.reserve(source.items().size());
    for (const Value& item : source.items()) {
      work.spend();
      if (!item.is_list()) {
        out.push_back(leaf(item));
        continue;
      }
      Value fresh;
      if (held_once(item)) {
        fresh = Value::list();
      } else if (auto found = memo.find(item.object()); found != memo.end()) {
        met_again = true;
        out.push_back(found->second);
        continue;
      } else {
        fresh = Value::list();
        memo.emplace(item.object(), fresh);
      }
      stack.emplace_back(item, fresh);
      out.push_back(fresh);
    }
  }
  return root;
}

// Every integer is normalised, a native one outside the native range too.
Value import_leaf(const Value& v) {
  if (v.is_big()) return r_norm(v);
  if (v.is_native() && !r_safe(v.as_native())) return Value::big_from_int64(v.as_native());
  return v;
}

Value export_leaf(const Value& v) { return v.is_native() ? Value::big_from_int64(v.as_native()) : v; }

// Frees the lists reachable from `roots` that only the graph's own holds
// keep alive, once the caller lets go of the roots: a list held more often
// than by the graph's edges and the roots is held from outside and stays,
// with all it reaches; every other list is emptied, which breaks its cycles.
void release_cycles(std::initializer_list<const Value*> roots) {
  struct Node {
    uint32_t inner = 0;          // holds from the roots and the graph's edges
    const Value* hold = nullptr;  // one of them, to keep the list while the others are emptied
    bool kept = false;
  };
  std::unordered_map<Object*, Node, IdentityHash> nodes;
  std::vector<Object*> stack;
  auto meet = [&](const Value& v) {
    if (!v.is_list() || is_immortal(v)) return;
    Node& node = nodes[v.object()];
    if (node.inner++ == 0) {
      node.hold = &v;
      stack.push_back(v.object());
    }
  };
  for (const Value* root : roots) meet(*root);
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    for (const Value& item : static_cast<ListObject*>(o)->items) meet(item);
  }
  // Every list met is in `nodes`, so the walk below finds each it reaches.
  auto keep = [&](Object* o) {
    Node& node = nodes.find(o)->second;
    if (node.kept) return;
    node.kept = true;
    stack.push_back(o);
  };
  for (auto& [o, node] : nodes) {
    if (o->refs > node.inner) keep(o);
    while (!stack.empty()) {
      Object* held = stack.back();
      stack.pop_back();
      for (const Value& item : static_cast<ListObject*>(held)->items) {
        if (item.is_list() && !is_immortal(item)) keep(item.object());
      }
    }
  }
  std::vector<Value> doomed;
  for (auto& [o, node] : nodes) {
    if (!node.kept) doomed.push_back(*node.hold);
  }
  for (Value& list : doomed) list.items().clear();
}

}  // namespace

Value r_import(const Value& host) {
  Memo memo;
  bool met_again = false;
  return convert(host, memo, import_leaf, met_again);
}

Value r_export(const Value& value) {
  Memo memo;
  bool met_again = false;
  return convert(value, memo, export_leaf, met_again);
}

Value r_run(const Value& host, Value (*call)(const Value&)) {
  struct Graphs {
    Value imported, answer;
    bool cyclic = false;
    ~Graphs() {
      if (!cyclic) return;
      try {
        release_cycles({&imported, &answer});
      } catch (const std::bad_alloc&) {
        // Out of memory: the cycles stay, as they would without this pass.
      }
    }
  } graphs;
  Memo in;
  graphs.imported = convert(host, in, import_leaf, graphs.cyclic);
  graphs.answer = call(graphs.imported);
  Memo out;
  return convert(graphs.answer, out, export_leaf, graphs.cyclic);
}

Value message_copy(const Value& value) {
  Memo memo;
  bool met_again = false;
  return convert(value, memo, [](const Value& v) { return detached_leaf(v); }, met_again);
}

Value message_move(Value&& value) {
  Value taken = std::move(value);
  Memo memo;
  bool met_again = false;
  auto leaf = [](const Value& v) { return detached_leaf(v); };
  // A list held once, by its parent in the message, is no one else's: it is
  // kept and opened. Anything held more often is copied, its sharing kept
  // across the whole message through one memo. A list held once is never
  // on a cycle reached this way, since a cycle back to it adds a hold.
  auto sole_list = [](const Value& v) { return v.is_list() && v.object()->refs == 1; };
  if (!sole_list(taken)) return convert(taken, memo, leaf, met_again);
  std::vector<const Value*> stack{&taken};
  // What is replaced by its copy stays alive until the walk ends, so that no
  // count seen changes under it and no address in the memo is reused.
  std::vector<Value> replaced;
  Budget work = Budget::unbounded();
  auto replace = [&replaced](Value& item, Value copy) {
    replaced.push_back(std::move(item));
    item = std::move(copy);
  };
  while (!stack.empty()) {
    const Value& node = *stack.back();
    stack.pop_back();
    static_cast<ListObject*>(node.object())->frozen = false;
    for (Value& item : node.items()) {
      work.spend();
      if (!item.is_list()) {
        if (item.object() != nullptr && item.object()->refs != 1) replace(item, leaf(item));
      } else if (auto found = memo.find(item.object()); found != memo.end()) {
        replace(item, found->second);  // copied already: the message keeps one list
      } else if (sole_list(item)) {
        stack.push_back(&item);
      } else {
        replace(item, convert(item, memo, leaf, met_again));
      }
    }
  }
  return taken;
}

// ---- Lists ---------------------------------------------------------------------

void fail_expected_list() { fail("expected list"); }

void fail_expected_boolean() { fail("expected boolean"); }

int64_t r_index(const Value& index, int64_t length, bool inclusive) {
  if (!index.is_int()) fail("expected integer");
  if (index.is_native()) {
    int64_t i = index.as_native();
    if (i >= 0 && (i < length || (inclusive && i == length))) return i;
  }
  fail("index out of bounds");
}

namespace {

int64_t container_length(const Value& v) {
  return v.is_list() ? static_cast<int64_t>(v.items().size()) : static_cast<int64_t>(v.bytes_view().size());
}

// The list that an in-place operation may change. Immortal lists are shared
// constants (one empty list serves every parse result), frozen ones are held
// in several places of one result: changing one would change it everywhere,
// so it is refused.
ValueList& changeable_items(const Value& list) {
  r_list(list);
  if (is_immortal(list)) fail("shared constant list cannot change");
  if (is_frozen(list)) fail("shared list cannot change");
  return list.items();
}

}  // namespace

Value r_get(const Value& container, const Value& index) {
  if (!container.is_list() && !container.is_bytes()) fail("index requires list or bytes");
  int64_t i = r_index(index, container_length(container));
  if (container.is_list()) return container.items()[static_cast<size_t>(i)];
  return Value::native(static_cast<unsigned char>(container.bytes_view()[static_cast<size_t>(i)]));
}

Value r_put(const Value& list, const Value& index, const Value& value) {
  ValueList& items = changeable_items(list);
  int64_t i = r_index(index, container_length(list));
  items[static_cast<size_t>(i)] = value;
  return Value();
}

Value r_length(const Value& v) {
  if (!v.is_list() && !v.is_bytes()) fail("length requires list or bytes");
  return Value::native(container_length(v));
}

Value r_append(const Value& list, const Value& value) {
  changeable_items(list).push_back(value);
  return Value();
}

Value r_extend(const Value& list, const Value& other) {
  ValueList& items = changeable_items(list);
  r_list(other);
  ValueList copy = other.items();  // taken before any is added: x.extend(x) doubles once
  items.insert(items.end(), std::make_move_iterator(copy.begin()), std::make_move_iterator(copy.end()));
  return Value();
}

Value r_pop(const Value& list) {
  ValueList& items = changeable_items(list);
  if (items.empty()) fail("pop empty list");
  Value last = std::move(items.back());
  items.pop_back();
  return last;
}

Value r_slice(const Value& list, const Value& start, const Value& end) {
  r_list(list);
  if (lt(end, start)) fail("slice out of bounds");
  int64_t length = container_length(list);
  int64_t s = r_index(start, length, true);
  int64_t e = r_index(end, length, true);
  const ValueList& items = list.items();
  return Value::list(ValueList(items.begin() + s, items.begin() + e));
}

Value r_reverse(const Value& list) {
  const ValueList& items = r_list(list).items();
  return Value::list(ValueList(items.rbegin(), items.rend()));
}

// ---- Booleans -------------------------------------------------------------------

Value r_not(const Value& a) { return Value::boolean(!truth(a)); }

Value r_and(const Value& a, const Value& b) {
  r_bool(a);
  r_bool(b);
  return a.as_bool() ? b : Value::boolean(false);
}

Value r_or(const Value& a, const Value& b) {
  r_bool(a);
  r_bool(b);
  return a.as_bool() ? Value::boolean(true) : b;
}

// ---- Equality and ordering ---------------------------------------------------------

bool eq(const Value& a, const Value& b) {
  if (a.is_native() && b.is_native()) return a.as_native() == b.as_native();
  if (a.is_text() && b.is_text()) return a.text_view() == b.text_view();
  if (a.is_bool() && b.is_bool()) return a.as_bool() == b.as_bool();
  if (a.is_list() || a.is_other() || a.is_host() || b.is_list() || b.is_other() || b.is_host()) {
    fail("equality requires scalar operands");
  }
  if (kind_name(a) != kind_name(b)) return false;
  if (a.is_bytes()) return a.bytes_view() == b.bytes_view();
  if (a.is_null()) return true;
  // Integers, at least one big: normalised forms never mix for one value.
  return compare_integers(a, b) == 0;
}

Value r_eq(const Value& a, const Value& b) { return Value::boolean(eq(a, b)); }

bool lt(const Value& a, const Value& b) {
  if (a.is_native() && b.is_native()) return a.as_native() < b.as_native();
  if (!a.is_int()) fail("expected integer");
  if (!b.is_int()) fail("expected integer");
  return compare_integers(a, b) < 0;
}

Value r_lt(const Value& a, const Value& b) { return Value::boolean(lt(a, b)); }

}  // namespace rt

namespace rt {

bool deep_equal(const Value& a, const Value& b) {
  std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
  Budget work = Budget::unbounded();
  while (!stack.empty()) {
    work.spend();
    auto [x, y] = stack.back();
    stack.pop_back();
    if (x->is_list() != y->is_list()) return false;
    if (x->is_host() || y->is_host()) {
      if (!x->same(*y)) return false;
      continue;
    }
    if (!x->is_list()) {
      if (kind_name(*x) != kind_name(*y)) return false;
      if (!eq(*x, *y)) return false;
      continue;
    }
    if (x->same(*y)) continue;
    const ValueList& p = x->items();
    const ValueList& q = y->items();
    if (p.size() != q.size()) return false;
    for (size_t i = p.size(); i-- > 0;) stack.emplace_back(&p[i], &q[i]);
  }
  return true;
}

}  // namespace rt
