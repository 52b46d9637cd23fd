// Both directions walk on explicit stacks: a parse tree kept in a record,
// or a hostile image, may nest as deep as the codec allows.
#include "sql/storage/image_nodes.h"

#include <string>
#include <vector>

#include "sql/base/base.h"
#include "value/budget.h"
#include "value/node.h"

namespace pg_library {
namespace {

// A value node: [kind, payload].
constexpr size_t kPayload = 1;

namespace node = rt::node;

// Both callers test for a list first, so the default branch is reached by kinds that have no node
// form, such as floats. Small and big integers share one node kind.
rt::Value scalar_node(const rt::Value& v) {
  switch (v.kind()) {
    case rt::Kind::Null: return node::null();
    case rt::Kind::Bool: return node::boolean(v.as_bool());
    case rt::Kind::Int:
    case rt::Kind::Big: return node::integer(v);
    case rt::Kind::Text: return node::text(v);
    case rt::Kind::Bytes: return node::bytes(v.bytes_view());
    default: rt::fail("expected list");
  }
}

// Used for error messages only. A value that is not shaped like a node is named by its runtime
// kind, so reporting a malformed node does not itself fail.
std::string node_kind_name(const rt::Value& n) {
  if (n.is_list() && !n.items().empty() && n.items().front().is_text()) return std::string(n.items().front().text_view());
  return std::string(rt::kind_name(n));
}

}  // namespace

rt::Value f_im_node(const rt::Value& value) {
  if (!value.is_list()) return scalar_node(value);
  // Each frame: the source list, the next item, and the items built so far.
  struct Frame {
    // Holding the list by value keeps it available for as long as its frame is on the stack.
    rt::Value source;
    size_t next;
    rt::ValueList built;
  };
  std::vector<Frame> stack;
  stack.push_back({value, 0, {}});
  rt::Budget budget(limits::kCatalogueSteps, "database image too large");
  while (true) {
    // One step is spent per item and one per list closed: [1, [2]] costs five.
    budget.spend();
    // Fetched anew on each turn, because a push or pop on the stack can invalidate the reference.
    Frame& top = stack.back();
    const rt::ValueList& items = top.source.items();
    if (top.next < items.size()) {
      // next moves on before the nested list is pushed, so the parent resumes at the following
      // item once the child is done.
      const rt::Value& item = items[top.next++];
      if (item.is_list()) {
        stack.push_back({item, 0, {}});
      } else {
        top.built.push_back(scalar_node(item));
      }
      continue;
    }
    rt::Value made = node::seq(std::move(top.built));
    stack.pop_back();
    if (stack.empty()) return made;
    // The parent has added nothing since it pushed this child, so appending here keeps the order
    // of the source.
    stack.back().built.push_back(std::move(made));
  }
}

// Only the keys are turned into nodes; each pair's second element must already be one.
rt::Value f_im_map(const rt::Value& pairs) {
  rt::ValueList out;
  for (const rt::Value& p : rt::r_list(pairs).items()) {
    out.push_back(node::pair(node::text(rt::r_text(get(p, assoc_pair::kKey))), get(p, assoc_pair::kValue)));
  }
  return node::map(std::move(out));
}

// Wraps nodes that are already made, whereas f_im_node converts plain values.
rt::Value f_im_seq(const rt::Value& nodes) { return node::seq(rt::ValueList(rt::r_list(nodes).items())); }

rt::Value f_im_label() { return rt::Value::text(kImageFormat); }

// A missing key and a stored null read alike here; f_im_get tells them apart by failing on the
// missing one.
rt::Value f_im_get_opt(const rt::Value& map_node, const rt::Value& key) {
  if (!node::is(map_node, node::NodeKind::Map)) rt::fail("expected map");
  const rt::Value* found = node::map_find(map_node, rt::r_text(key).text_view());
  return found ? *found : node::null();
}

rt::Value f_im_get(const rt::Value& map_node, const rt::Value& key) {
  if (!node::is(map_node, node::NodeKind::Map)) rt::fail("expected map");
  const rt::Value* found = node::map_find(map_node, rt::r_text(key).text_view());
  if (!found) rt::fail("database image lacks " + std::string(rt::r_text(key).text_view()));
  return *found;
}

rt::Value f_im_value(const rt::Value& top_node) {
  struct Frame {
    // Points into top_node's own lists, so that node must stay alive and unchanged until the walk
    // ends.
    const rt::ValueList* items;
    size_t next;
    rt::ValueList built;
  };
  // For a sequence the returned value is only a placeholder equal to a real null, so callers must
  // look at is_seq before using it.
  auto scalar = [](const rt::Value& n, bool& is_seq) -> rt::Value {
    is_seq = false;
    switch (node::kind_of(n)) {
      case node::NodeKind::Null: return rt::Value();
      case node::NodeKind::Bool: return rt::r_bool(rt::item_at(n, kPayload));
      // Integers are kept as decimal text in the node, which lets one form carry any size.
      case node::NodeKind::Int: return rt::decimal_value(rt::r_text(rt::item_at(n, kPayload)).text_view());
      case node::NodeKind::Text: return rt::r_text(rt::item_at(n, kPayload));
      case node::NodeKind::Bytes: {
        std::string raw;
        if (!rt::unhex(rt::r_text(rt::item_at(n, kPayload)).text_view(), raw)) rt::fail("unexpected node in database image: bytes");
        return rt::Value::bytes(std::move(raw));
      }
      case node::NodeKind::Seq:
        // Called for its check alone: the payload must be a list before the walk asks for the
        // sequence's items.
        rt::r_list(rt::item_at(n, kPayload));
        is_seq = true;
        return rt::Value();
      // Maps end up here too, since no engine value corresponds to one.
      default: rt::fail("unexpected node in database image: " + node_kind_name(n));
    }
  };
  bool is_seq = false;
  rt::Value first = scalar(top_node, is_seq);
  // A scalar at the top needs no stack; from here on top_node is known to be a sequence.
  if (!is_seq) return first;
  std::vector<Frame> stack;
  stack.push_back({&node::seq_items(top_node), 0, {}});
  rt::Budget budget(limits::kCatalogueSteps, "database image too large");
  while (true) {
    budget.spend();
    Frame& top = stack.back();
    if (top.next < top.items->size()) {
      const rt::Value& n = (*top.items)[top.next++];
      rt::Value v = scalar(n, is_seq);
      if (is_seq) {
        stack.push_back({&node::seq_items(n), 0, {}});
      } else {
        top.built.push_back(std::move(v));
      }
      continue;
    }
    // An exhausted frame becomes a list, and an empty sequence gives an empty list rather than
    // null.
    rt::Value made = rt::Value::list(std::move(top.built));
    stack.pop_back();
    if (stack.empty()) return made;
    stack.back().built.push_back(std::move(made));
  }
}

}  // namespace pg_library
