// The value helpers every file of the merge library uses: reading inputs
// through the codec once, deep copies and structural sameness. Both walks
// keep their own stacks, so nesting never reaches the call stack; the copy
// is bounded by limits::kCopyElements.
#include <utility>
#include <vector>

#include "merge/library/library.h"
#include "merge/library/limits.h"
#include "value/cbor.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/runtime.h"

namespace document_merge {

bool has_kind(const rt::Value& node, std::string_view kind) noexcept {
  if (!node.is_list()) return false;
  const rt::ValueList& items = node.items();
  // The kind is the text in item 0. Size and type are tested before the text is read, so an empty
  // list or a head that is not text gives false.
  return items.size() > 0 && items[0].is_text() && items[0].text_view() == kind;
}

bool is_text_value(const rt::Value& v, std::string_view text) noexcept { return v.is_text() && v.text_view() == text; }

const rt::Value& slot(const rt::Value& list, size_t i) { return rt::item_at(list, i); }

const rt::ValueList& payload_items(const rt::Value& node) {
  return rt::r_list(slot(node, rt::rec::node::kPayload)).items();
}

rt::Value f_dm_absent() { return rt::node::absent(); }

bool f_dm_is_absent(const rt::Value& value) {
  rt::Value head = rt::r_get(value, rt::Value::native(rt::rec::node::kKind));
  return is_text_value(head, "absent");
}

// Gives a pair: the node and its encoding. Byte input is decoded and then encoded again, so the
// second item is the encoder's own output and not the bytes passed in. Other input makes the round
// trip through bytes, so the node handed back is the decoded one, not the caller's value. An
// absent input skips the codec and has null in place of the bytes.
rt::Value f_dm_input(const rt::Value& input) {
  if (input.is_bytes()) {
    rt::Value node = rt::f_decode(input);
    return rt::Value::list({node, rt::f_encode(node)});
  }
  if (f_dm_is_absent(input)) return rt::Value::list({f_dm_absent(), rt::Value()});
  rt::Value bytes = rt::f_encode(input);
  return rt::Value::list({rt::f_decode(bytes), bytes});
}

rt::Value f_value_copy(const rt::Value& value) {
  if (value.is_bytes()) return rt::Value::bytes(value.bytes_view());
  if (!value.is_list()) return value;
  rt::Budget budget(limits::kCopyElements, "value copy budget exceeded");
  rt::Value top = rt::Value::list();
  std::vector<std::pair<rt::Value, rt::Value>> stack;
  stack.emplace_back(value, top);
  while (!stack.empty()) {
    // The pair is moved into locals before the pop destroys its slot; the pushes below may also
    // reallocate the stack.
    auto [source, made] = std::move(stack.back());
    stack.pop_back();
    rt::ValueList& out = made.items();
    for (const rt::Value& element : source.items()) {
      // Nested lists count as elements too, the outermost list does not: [1, [2, 3]] spends 4. A
      // list reachable by two paths is copied and charged twice.
      budget.spend();
      if (element.is_list()) {
        rt::Value child = rt::Value::list();
        // The child goes into its parent while still empty. Parent and stack entry share one list,
        // so filling it in a later round shows in the result, and element order holds whatever
        // order the stack is worked in.
        out.push_back(child);
        stack.emplace_back(element, child);
      } else if (element.is_bytes()) {
        out.push_back(rt::Value::bytes(element.bytes_view()));
      } else {
        out.push_back(element);
      }
    }
  }
  return top;
}

namespace {

enum class Class { Null, Bool, Int, Text, Bytes, List, Other };

Class class_of(const rt::Value& v) noexcept {
  if (v.is_null()) return Class::Null;
  if (v.is_bool()) return Class::Bool;
  if (v.is_int()) return Class::Int;
  if (v.is_text()) return Class::Text;
  if (v.is_bytes()) return Class::Bytes;
  if (v.is_list()) return Class::List;
  return Class::Other;
}

}  // namespace

bool f_dp_same(const rt::Value& a, const rt::Value& b) {
  rt::Budget budget = rt::Budget::unbounded();
  // The stack borrows pointers into both inputs, so neither may change during the walk.
  std::vector<std::pair<const rt::Value*, const rt::Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    budget.spend();
    Class cx = class_of(*x);
    // Classes must match before values are compared, so a bool and an int differ whatever they
    // hold.
    if (cx != class_of(*y)) return false;
    if (cx != Class::List) {
      if (!rt::eq(*x, *y)) return false;
      continue;
    }
    // Two handles to one list need no descent.
    if (x->same(*y)) continue;
    const rt::ValueList& xs = x->items();
    const rt::ValueList& ys = y->items();
    // Equal sizes keep ys[i] in range below.
    if (xs.size() != ys.size()) return false;
    // Pushed last first, so items compare from the first on.
    for (size_t i = xs.size(); i-- > 0;) stack.emplace_back(&xs[i], &ys[i]);
  }
  return true;
}

}  // namespace document_merge
