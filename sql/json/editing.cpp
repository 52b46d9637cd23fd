// jsonb_set, jsonb_insert, jsonb_strip_nulls and jsonb_pretty. The editing
// walks follow the path one frame per step and stop at the value's depth;
// the first path error is kept in the holder and the rest of the walk
// returns values unchanged. Stripping and printing run on explicit stacks.
#include <string>
#include <vector>

#include "sql/json/internal/common.h"
#include "sql/json/internal/path_steps.h"
#include "sql/json/json.h"

namespace pg_library {
namespace {

using rt::Value;
using rt::ValueList;

// The reference points into v's own payload, so v must outlive it. v has to be an object, whose
// items are key and value pairs, or an array, whose items are the elements.
const ValueList& items_of(const Value& v) { return rec::jsonb::payload(v).items(); }

size_t length_of(const Value& path) { return rt::r_list(path).items().size(); }

// Each call handles one path step: it copies the container's item list, changes one entry and
// rebuilds the container, so the target keeps its old contents. The level must be below the path
// length on entry, which f_ty_jb_set checks; otherwise `last` would not come true at the path's
// end.
Value set_at(const Value& holder, const Value& target, const Value& path, size_t level, const Value& replacement,
             bool create) {
  bool last = level + 1 == length_of(path);
  char kind = jb_kind(target);
  Value key;
  int64_t position = 0;
  if (kind == 'o') {
    if (!json_steps::read_step(holder, path, level, false, key, position)) return target;
    ValueList pairs(items_of(target));
    size_t i = json_steps::member_at(pairs, key.text_view());
    if (i != json_steps::kNoMember) {
      Value& p = pairs[i];
      Value inner = last ? replacement
                         : set_at(holder, rec::json_member::value(p), path, level + 1, replacement, create);
      // A new pair is built instead of changing p in place, because the copied list may still
      // share its pairs with the target. The key set is unchanged, so the ordered builder is
      // enough.
      p = Value::list({rec::json_member::key(p), std::move(inner)});
      return jb_object_ordered(std::move(pairs));
    }
    // A missing key in mid-path creates nothing: setting path {b,c} in {"a":1} gives {"a":1} back,
    // even with create on.
    if (!last || !create) return jb_object_ordered(std::move(pairs));
    pairs.emplace_back(Value::list({key, replacement}));
    // The new pair was put at the end whatever its key, so the list may be out of key order and
    // goes through jb_object, not the ordered builder.
    return jb_object(std::move(pairs));
  }
  if (kind == 'a') {
    if (!json_steps::read_step(holder, path, level, true, key, position)) return target;
    ValueList items(items_of(target));
    int64_t n = static_cast<int64_t>(items.size());
    // Negative positions count from the end: with three elements, -1 becomes 2, while -4 becomes
    // -1 and stays out of range. With create, that puts the value at the front, and position 7
    // appends it as the fourth element without filling the gap.
    if (position < 0) position += n;
    if (position >= 0 && position < n) {
      Value& e = items[static_cast<size_t>(position)];
      e = last ? replacement : set_at(holder, e, path, level + 1, replacement, create);
    } else if (last && create) {
      if (position < 0) {
        items.insert(items.begin(), replacement);
      } else {
        items.emplace_back(replacement);
      }
    }
    return jb_array(std::move(items));
  }
  json_steps::read_step(holder, path, level, false, key, position);  // only a null step fails here
  return target;
}

// Walks like set_at, but nothing on the path is replaced: an existing key at the last step is an
// error, and a step that leads nowhere before the last returns the target unchanged.
Value insert_at(const Value& holder, const Value& target, const Value& path, size_t level, const Value& value,
                bool after) {
  bool last = level + 1 == length_of(path);
  char kind = jb_kind(target);
  Value key;
  int64_t position = 0;
  if (kind == 'o') {
    if (!json_steps::read_step(holder, path, level, false, key, position)) return target;
    ValueList pairs(items_of(target));
    size_t i = json_steps::member_at(pairs, key.text_view());
    if (i != json_steps::kNoMember) {
      Value& p = pairs[i];
      if (last) {
        // The error goes into the holder and the walk still unwinds normally, so callers up the
        // path rebuild their containers around an unchanged value.
        json_steps::hold(holder, Value::list({Value::text("22023"), Value::text("cannot replace existing key"), Value(),
                                              Value::text("Try using the function jsonb_set to replace key value.")}));
        return target;
      }
      p = Value::list({rec::json_member::key(p), insert_at(holder, rec::json_member::value(p), path, level + 1, value, after)});
      return jb_object_ordered(std::move(pairs));
    }
    if (!last) return target;
    pairs.emplace_back(Value::list({key, value}));
    return jb_object(std::move(pairs));
  }
  if (kind == 'a') {
    if (!json_steps::read_step(holder, path, level, true, key, position)) return target;
    ValueList items(items_of(target));
    int64_t n = static_cast<int64_t>(items.size());
    if (position < 0) position += n;
    if (last) {
      if (position < 0) {
        items.insert(items.begin(), value);
      } else if (position >= n) {
        items.emplace_back(value);
      } else {
        // `after` counts only for a position inside the array: with three elements, position -1
        // becomes 2, so the value lands at index 2, or at index 3 when `after` is set. In an empty
        // array, 0 takes the append branch above.
        items.insert(items.begin() + position + (after ? 1 : 0), value);
      }
      return jb_array(std::move(items));
    }
    if (position < 0 || position >= n) return target;
    Value& e = items[static_cast<size_t>(position)];
    e = insert_at(holder, e, path, level + 1, value, after);
    return jb_array(std::move(items));
  }
  json_steps::read_step(holder, path, level, false, key, position);  // only a null step fails here
  return target;
}

}  // namespace

Value f_ty_jb_set(const Value& holder, const Value& target, const Value& path, const Value& level,
                  const Value& replacement, const Value& create) {
  size_t from = static_cast<size_t>(json_detail::small(level, 0));
  // Covers the empty path as well as a start level at or past the end, and gives both walks the
  // level they rely on.
  if (from >= length_of(path)) return target;
  return json_steps::within_depth(holder, target, set_at(holder, target, path, from, replacement, rt::truth(create)));
}

Value f_ty_jb_insert(const Value& holder, const Value& target, const Value& path, const Value& level,
                     const Value& value, const Value& after) {
  size_t from = static_cast<size_t>(json_detail::small(level, 0));
  if (from >= length_of(path)) return target;
  return json_steps::within_depth(holder, target, insert_at(holder, target, path, from, value, rt::truth(after)));
}

// Null members are dropped from objects at every depth, but nulls in arrays stay, and an object
// left empty is kept: {"a":{"b":null},"c":[null]} becomes {"a":{},"c":[null]}.
Value f_ty_jb_strip_nulls(const Value& value) {
  // Containers are rebuilt after their items: each frame collects the
  // stripped items of one container.
  struct Frame {
    // Points into the input value, not into the stack, so it stays valid when the vector grows.
    const Value* container;
    size_t next;
    ValueList items;
  };
  if (!jb_is_container(value)) return value;
  std::vector<Frame> stack;
  stack.push_back(Frame{&value, 0, ValueList()});
  Value done;
  for (;;) {
    Frame& f = stack.back();
    bool object = jb_kind(*f.container) == 'o';
    const ValueList& items = items_of(*f.container);
    if (f.next < items.size()) {
      const Value& item = items[f.next++];
      const Value& v = object ? rec::json_member::value(item) : item;
      if (object && jb_kind(v) == 'z') continue;
      if (jb_is_container(v)) {
        // The push may move the frames, so f must not be used after it. `next` has already been
        // advanced, which is why the finished child is matched to its member through next - 1.
        stack.push_back(Frame{&v, 0, ValueList()});
        continue;
      }
      f.items.emplace_back(item);
      continue;
    }
    // Dropping members leaves the others in their order, so the object needs no new sorting.
    done = object ? jb_object_ordered(std::move(f.items)) : jb_array(std::move(f.items));
    stack.pop_back();
    if (stack.empty()) return done;
    Frame& parent = stack.back();
    if (jb_kind(*parent.container) == 'o') {
      const Value& member = items_of(*parent.container)[parent.next - 1];
      parent.items.emplace_back(Value::list({rec::json_member::key(member), std::move(done)}));
    } else {
      parent.items.emplace_back(std::move(done));
    }
  }
}

// Appends to the caller's list and returns that same list. The value must be a container, since it
// is opened without a test. {"a":[1]} gives bo, k "a", ba false, e 1, ea, eo.
Value f_ty_jb_tokens(const Value& value, const Value& tokens) {
  struct Frame {
    const Value* container;
    size_t next;
  };
  ValueList& out = rt::r_list(tokens).items();
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    bool object = jb_kind(v) == 'o';
    out.emplace_back(object ? Value::list({Value::text("bo")}) : Value::list({Value::text("ba"), Value::boolean(false)}));
    stack.push_back(Frame{&v, 0});
  };
  open(value);
  while (!stack.empty()) {
    Frame& f = stack.back();
    bool object = jb_kind(*f.container) == 'o';
    const ValueList& items = items_of(*f.container);
    if (f.next == items.size()) {
      out.emplace_back(Value::list({Value::text(object ? "eo" : "ea")}));
      stack.pop_back();
      continue;
    }
    const Value& item = items[f.next++];
    const Value& v = object ? rec::json_member::value(item) : item;
    if (object) out.emplace_back(Value::list({Value::text("k"), rec::json_member::key(item)}));
    if (jb_is_container(v)) {
      open(v);
    } else {
      out.emplace_back(Value::list({Value::text(object ? "v" : "e"), v}));
    }
  }
  return tokens;
}

Value f_ty_jb_pretty(const Value& value) {
  Value tokens = Value::list();
  if (jb_is_container(value)) {
    f_ty_jb_tokens(value, tokens);
  } else {
    // A lone scalar is wrapped in an array whose flag is true, so the printing loop takes one form
    // of input and leaves the brackets out.
    tokens.items().emplace_back(Value::list({Value::text("ba"), Value::boolean(true)}));
    tokens.items().emplace_back(Value::list({Value::text("e"), value}));
    tokens.items().emplace_back(Value::list({Value::text("ea")}));
  }
  const ValueList& list = tokens.items();
  std::string out;
  size_t level = 0;
  // `first` means no comma is due before the next item, `indent` is off just for the opening token
  // so the text does not start with a line break, and `after_key` keeps a container's opening
  // bracket on its key's line.
  bool first = true, indent = false, raw = false, after_key = false;
  auto indentation = [&] {
    out += '\n';
    out.append(level * 4, ' ');
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& token = list[i];
    std::string_view kind = rec::jb_token::kind(token).text_view();
    // Tokens without an argument get the token itself as a filler; the branches for bo, eo and ea
    // do not read it.
    const Value& arg = token.items().size() > rec::jb_token::kArgument ? rec::jb_token::argument(token) : token;
    if (kind == "ba" || kind == "bo") {
      if (!first) out += ',';
      bool flagged = kind == "ba" && rt::truth(arg);
      if (!flagged) {
        if (indent && !after_key) indentation();
        out += kind == "bo" ? '{' : '[';
      } else {
        raw = true;
      }
      ++level;
      after_key = false;
      first = true;
    } else if (kind == "k") {
      if (!first) out += ',';
      if (indent) indentation();
      json_quote_to(arg.text_view(), out);
      out += ": ";
      // A scalar member is written together with its key, and the extra step of i skips its token.
      // For a container, `first` is set so that its opening bracket gets no comma after the colon.
      if (i + 1 < list.size() && rec::jb_token::kind(list[i + 1]).text_view() == "v") {
        out += f_ty_jb_text(rec::jb_token::argument(list[i + 1])).text_view();
        ++i;
        first = false;
        after_key = false;
      } else {
        first = true;
        after_key = true;
      }
    } else if (kind == "e") {
      if (!first) out += ',';
      if (!raw && indent) indentation();
      out += f_ty_jb_text(arg).text_view();
      first = false;
      after_key = false;
    } else {
      // The level drops before the line break, so the closing bracket lines up with the line that
      // opened it. An empty object still gets that break and prints as two lines.
      --level;
      if (kind == "eo" || !raw) {
        if (indent) indentation();
        out += kind == "eo" ? '}' : ']';
      }
      first = false;
      after_key = false;
    }
    indent = true;
  }
  return Value::text(std::move(out));
}

}  // namespace pg_library
