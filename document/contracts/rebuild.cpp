// Value rebuilding along a path: each node along the path is copied with its
// child at the path's step replaced, from the changed container up to the
// subject's root, and the result is made canonical, so a new key lands at
// its canonical place and the result shares no list with its inputs.
//
// Keys match only as text nodes; pairs keyed by other kinds of node stay in
// place and never match.
#include "document/contracts/resolve.h"
#include "document/contracts/rules.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

namespace {

// The pairs or items of a map or sequence node: "expected list" unless its
// item 1 is a list.
const ValueList& contents(const Value& n) {
  const ValueList& items = rt::r_list(n).items();
  if (items.size() < 2) rt::fail("index out of bounds");
  return rt::r_list(items[1]).items();
}

bool key_is(const Value& pair, std::string_view key) {
  std::string_view k;
  return text_node(entry_key(pair), k) && k == key;
}

Value with(const Value& map, std::string_view key, const Value& value) {
  ValueList pairs;
  bool matched = false;
  for (const Value& pair : contents(map)) {
    if (key_is(pair, key)) {
      pairs.push_back(node::pair(node::pair_key(pair), value));
      matched = true;
    } else {
      pairs.push_back(node::pair(entry_key(pair), entry_value(pair)));
    }
  }
  if (!matched) pairs.push_back(node::pair(node::text(key), value));
  return node::map(std::move(pairs));
}

Value without(const Value& map, std::string_view key) {
  ValueList pairs;
  for (const Value& pair : contents(map)) {
    if (!key_is(pair, key)) pairs.push_back(node::pair(entry_key(pair), entry_value(pair)));
  }
  return node::map(std::move(pairs));
}

// Copies a sequence's items, replacing (or, without a value, dropping) the
// item at `position`.
Value copy_items(const Value& sequence, const Value& position, const Value* value) {
  const ValueList& items = contents(sequence);
  int64_t at = -1;
  if (!rt::to_int64(rt::r_int(position), at)) at = -1;
  ValueList out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (static_cast<int64_t>(i) != at) {
      out.push_back(items[i]);
    } else if (value) {
      out.push_back(*value);
    }
  }
  return node::seq(std::move(out));
}

}  // namespace

Value rebuild(const ValueList& chain, const ValueList& path, Value x) {
  if (chain.size() < path.size()) rt::fail("index out of bounds");
  for (size_t i = path.size(); i-- > 0;) {
    const Value& step = path[i];
    x = is_key_step(step) ? with(chain[i], step_name(step).text_view(), x)
                          : copy_items(chain[i], step_position(step), &x);
  }
  return canonical_copy(x);
}

Value f_vb_rebuild(const Value& chain, const Value& path, const Value& n) {
  return rebuild(rt::r_list(chain).items(), rt::r_list(path).items(), n);
}

Value f_vb_put_step(const Value& n, const Value& step, const Value& value) {
  if (is_key_step(step)) return with(n, step_name(step).text_view(), value);
  return copy_items(n, step_position(step), &value);
}

Value f_vb_with(const Value& map, const Value& key, const Value& value) {
  return with(map, rt::r_text(key).text_view(), value);
}

Value f_vb_without(const Value& map, const Value& key) { return without(map, rt::r_text(key).text_view()); }

Value f_vb_replace_at(const Value& sequence, const Value& position, const Value& value) {
  return copy_items(sequence, position, &value);
}

Value f_vb_remove_at(const Value& sequence, const Value& position) {
  return copy_items(sequence, position, nullptr);
}

}  // namespace velmar
