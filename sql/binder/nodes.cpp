// The bound records every binder step shares: constants, the empty query,
// the table of which slots of each node kind hold operands, and the walks
// over bound trees built on it (set-returning references, AND-conjuncts).
//
// Walks read only operand slots as the table names them, so the values of
// constants (a stored text[] whose first element is "srfref" is a constant's
// value, not a node), name and type lists, and the queries held by sublinks,
// subquery sources and range-table entries are never taken for nodes. Every
// walk uses an explicit stack.
#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "value/budget.h"
#include "value/value.h"

namespace pg_library {

using binder::B;
using binder::I;
using binder::tag_of;
using binder::tag_is;
using binder::Value;

namespace {

// How a slot holds operands: one node (or null), a list of nodes, a list of
// [condition, result] pairs, or a list of subscript entries [lower, upper, slice].
enum class Holds { Node, Nodes, Pairs, Entries };

struct OperandSlot {
  size_t slot;
  Holds holds;
};

using OperandTable = std::unordered_map<std::string_view, std::vector<OperandSlot>>;

const OperandTable& operand_table() {
  namespace b = bound;
  static const OperandTable table = [] {
    OperandTable t;
    auto two = [&](std::string_view tag, size_t l, size_t r) { t[tag] = {{l, Holds::Node}, {r, Holds::Node}}; };
    auto one = [&](std::string_view tag, size_t s) { t[tag] = {{s, Holds::Node}}; };
    auto list = [&](std::string_view tag, size_t s) { t[tag] = {{s, Holds::Nodes}}; };
    for (std::string_view tag : {"const", "var", "param", "agg", "srfref", "wholerow", "#current"}) t[tag] = {};
    two(b::cmp::kTag, b::cmp::kLeft, b::cmp::kRight);
    two(b::arith::kTag, b::arith::kLeft, b::arith::kRight);
    two(b::farith::kTag, b::farith::kLeft, b::farith::kRight);
    two(b::tarith::kTag, b::tarith::kLeft, b::tarith::kRight);
    two(b::concat::kTag, b::concat::kLeft, b::concat::kRight);
    two(b::bconcat::kTag, b::bconcat::kLeft, b::bconcat::kRight);
    two(b::regexop::kTag, b::regexop::kSubject, b::regexop::kPattern);
    two(b::and_node::kTag, b::and_node::kLeft, b::and_node::kRight);
    two(b::or_node::kTag, b::or_node::kLeft, b::or_node::kRight);
    two(b::distinct::kTag, b::distinct::kLeft, b::distinct::kRight);
    two(b::nullif::kTag, b::nullif::kValue, b::nullif::kComparison);
    two(b::atzone::kTag, b::atzone::kOperand, b::atzone::kZone);
    two(b::geosub::kTag, b::geosub::kOperand, b::geosub::kIndex);
    two(b::arrcat::kTag, b::arrcat::kLeft, b::arrcat::kRight);
    two(b::arrset::kTag, b::arrset::kLeft, b::arrset::kRight);
    two(b::jsonop::kTag, b::jsonop::kOperand, b::jsonop::kKey);
    two(b::jbop::kTag, b::jbop::kLeft, b::jbop::kRight);
    two(b::jpop::kTag, b::jpop::kOperand, b::jpop::kPath);
    two(b::rangeop::kTag, b::rangeop::kLeft, b::rangeop::kRight);
    two(b::mrop::kTag, b::mrop::kLeft, b::mrop::kRight);
    two(b::geoop::kTag, b::geoop::kLeft, b::geoop::kRight);
    for (std::string_view tag : {b::neg::kTag, b::not_node::kTag, b::isnull::kTag, b::istruth::kTag, b::cast::kTag,
                                 b::retype::kTag, b::usercast::kTag, b::regin::kTag, b::regout::kTag,
                                 b::domcheck::kTag, b::fieldsel::kTag, b::mrwrap::kTag, b::isjson::kTag}) {
      one(tag, b::neg::kOperand);
    }
    static_assert(b::not_node::kOperand == b::neg::kOperand && b::isnull::kOperand == b::neg::kOperand &&
                  b::istruth::kOperand == b::neg::kOperand && b::cast::kOperand == b::neg::kOperand &&
                  b::retype::kOperand == b::neg::kOperand && b::usercast::kOperand == b::neg::kOperand &&
                  b::regin::kOperand == b::neg::kOperand && b::regout::kOperand == b::neg::kOperand &&
                  b::domcheck::kOperand == b::neg::kOperand && b::fieldsel::kOperand == b::neg::kOperand &&
                  b::mrwrap::kOperand == b::neg::kOperand && b::isjson::kOperand == b::neg::kOperand);
    t[b::in_list::kTag] = {{b::in_list::kOperand, Holds::Node}, {b::in_list::kItems, Holds::Nodes}};
    t[b::like::kTag] = {{b::like::kSubject, Holds::Node}, {b::like::kPattern, Holds::Node},
                        {b::like::kEscape, Holds::Node}};
    t[b::similar::kTag] = {{b::similar::kSubject, Holds::Node}, {b::similar::kPattern, Holds::Node},
                           {b::similar::kEscape, Holds::Node}};
    t[b::case_node::kTag] = {{b::case_node::kPairs, Holds::Pairs}, {b::case_node::kOtherwise, Holds::Node}};
    list(b::coalesce::kTag, b::coalesce::kArguments);
    list(b::func::kTag, b::func::kArguments);
    list(b::ufunc::kTag, b::ufunc::kArguments);
    list(b::rowmake::kTag, b::rowmake::kItems);
    list(b::arrmake::kTag, b::arrmake::kElements);
    list(b::geofn::kTag, b::geofn::kArguments);
    t[b::rowcmp::kTag] = {{b::rowcmp::kEqualities, Holds::Nodes}, {b::rowcmp::kOrderings, Holds::Nodes}};
    t[b::subscript::kTag] = {{b::subscript::kBase, Holds::Node}, {b::subscript::kEntries, Holds::Entries}};
    t[b::subassign::kTag] = {{b::subassign::kBase, Holds::Node}, {b::subassign::kValue, Holds::Node}};
    // "quant" and "sublink" depend on their kind: see f_ex_operands.
    return t;
  }();
  return table;
}

void push_node(const Value& v, std::vector<Value>& out) {
  if (f_ex_is_node(v)) out.push_back(v);
}

void push_nodes(const Value& v, std::vector<Value>& out) {
  if (!v.is_list()) return;
  for (const Value& item : v.items()) push_node(item, out);
}

const Value& slot_or_null(const Value& node, size_t slot) {
  static const Value none;
  return node.is_list() && slot < node.items().size() ? node.items()[slot] : none;
}

// The nodes in two slots of every record of a list (CASE pairs, subscript entries).
void push_each(const Value& list, size_t first, size_t second, std::vector<Value>& out) {
  if (!list.is_list()) return;
  for (const Value& record : list.items()) {
    push_node(slot_or_null(record, first), out);
    push_node(slot_or_null(record, second), out);
  }
}

}  // namespace

Value f_ex_const(int64_t type, Value value) { return bound::const_node::make(I(type), std::move(value)); }

void f_ex_note_value_read(const Value& ctx) {
  if (ctx.is_list() && ctx.items().size() == ctx::kSize) put(ctx, ctx::kValueReads, Value::boolean(true));
}

bool f_ex_chose_by_value(const Value& ctx) {
  const Value& reads = get(ctx, ctx::kValueReads);
  return reads.is_bool() && reads.as_bool();
}

bool f_ex_is_node(const Value& value) {
  return value.is_list() && value.items().size() >= 2 && value.items().front().is_text();
}

void f_ex_operands(const Value& node, std::vector<Value>& out) {
  std::string_view tag = tag_of(node);
  if (tag == bound::quant::kTag) {
    push_node(slot_or_null(node, bound::quant::kLeft), out);
    const Value& kind = slot_or_null(node, bound::quant::kSourceKind);
    const Value& source = slot_or_null(node, bound::quant::kSource);
    if (kind.is_text() && kind.text_view() == "list") push_nodes(source, out);
    if (kind.is_text() && kind.text_view() == "array") push_node(source, out);
    return;  // a "sub" source is a query of its own level
  }
  if (tag == bound::sublink::kTag) {
    const Value& operand = slot_or_null(node, bound::sublink::kOperand);
    const Value& kind = slot_or_null(node, bound::sublink::kKind);
    if (kind.is_text() && kind.text_view() == "row") push_nodes(operand, out);
    else push_node(operand, out);
    return;  // the query is not walked
  }
  auto found = operand_table().find(tag);
  if (found == operand_table().end()) return;
  for (const OperandSlot& s : found->second) {
    const Value& v = slot_or_null(node, s.slot);
    switch (s.holds) {
      case Holds::Node: push_node(v, out); break;
      case Holds::Nodes: push_nodes(v, out); break;
      case Holds::Pairs: push_each(v, bound::case_pair::kCondition, bound::case_pair::kResult, out); break;
      case Holds::Entries: push_each(v, bound::subscript_entry::kLower, bound::subscript_entry::kUpper, out); break;
    }
  }
}

bool f_ex_has_srf(const Value& node) {
  std::vector<Value> stack;
  push_node(node, stack);
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::srfref::kTag)) return true;
    f_ex_operands(top, stack);
  }
  return false;
}

namespace {

// An ANY/ALL over a subquery (x op ANY (SELECT ...)): its source is a query
// one level below, as a sublink's is.
bool quant_subquery(std::string_view tag, const rt::ValueList& items) {
  if (tag != bound::quant::kTag || items.size() != bound::quant::kSize) return false;
  const Value& kind = items[bound::quant::kSourceKind];
  return kind.is_text() && kind.text_view() == "sub";
}

}  // namespace

namespace {

// The walk of f_ex_walk_levels; with `every`, visit also sees each other
// tagged node before its operands are walked.
bool walk_levels(const Value& root, bool root_is_query, bool every,
                 const std::function<bool(const Value& node, int64_t depth)>& visit) {
  namespace qr = bound::query_record;
  namespace rte = bound::range_table_entry;
  namespace path = bound::access_path;
  // Queries are walked by their shape, so that the relation and index
  // records their entries' and joins' access paths carry (every row and
  // entry of a table) are never walked; anything else is walked whole, which can only
  // find more columns, never fewer.
  struct Item {
    const Value* value;
    bool query;
    int64_t depth;  // query levels below the root's
  };
  std::vector<Item> stack{{&root, root_is_query, 0}};
  // A query met again (a WITH query read by several references, a
  // subquery a rewrite keeps in two forms) is one shared value: walked once
  // at each level, so that a chain of them costs its length, not two to the
  // power of it.
  std::set<std::pair<const rt::ValueList*, int64_t>> walked;
  int64_t depth = 0;
  auto push_all = [&](const rt::ValueList& items, size_t skip_a, size_t skip_b) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i != skip_a && i != skip_b) stack.push_back({&items[i], false, depth});
    }
  };
  constexpr size_t kNone = size_t(-1);
  rt::Budget budget(limits::kCatalogueSteps, "subquery walk budget exceeded");
  while (!stack.empty()) {
    budget.spend();
    Item top = stack.back();
    stack.pop_back();
    depth = top.depth;
    if (!top.value->is_list()) continue;
    const rt::ValueList& items = top.value->items();
    if (top.query && items.size() == qr::kSize) {
      if (!walked.emplace(&items, depth).second) continue;
      push_all(items, qr::kRangeTable, qr::kSetOperation);
      for (const Value& entry : items[qr::kRangeTable].items()) {
        if (every && visit(entry, depth)) return true;
        if (!entry.is_list() || (entry.items().size() != rte::kSize && entry.items().size() != rte::kLongSize)) {
          stack.push_back({&entry, false, depth});
          continue;
        }
        const rt::ValueList& slots = entry.items();
        const Value& kind = slots[rte::kKind];
        bool sub = kind.is_text() && (kind.text_view() == "sub" || kind.text_view() == "latsub");
        // A WITH query's reference (the long entry) has its query walked
        // at this entry's level, as its every node was before, but by its
        // shape: the tables it reads are not walked row by row.
        const int64_t payload_depth = slots.size() == rte::kLongSize ? depth : depth + 1;
        for (size_t i = 0; i < slots.size(); ++i) {
          if (i == rte::kSource || i == rte::kAccessPath) continue;
          bool payload = sub && i == rte::kPayload;
          stack.push_back({&slots[i], payload, payload ? payload_depth : depth});
        }
        const Value& access = slots[rte::kAccessPath];
        if (access.is_list() && access.items().size() >= path::kSize) {
          push_all(access.items(), path::kIndex, path::kRelation);
        }
      }
      const Value& setop = items[qr::kSetOperation];
      if (setop.is_list() && setop.items().size() > bound::set_operation::kRight) {
        const rt::ValueList& arms = setop.items();
        push_all(arms, bound::set_operation::kLeft, bound::set_operation::kRight);
        stack.push_back({&arms[bound::set_operation::kLeft], true, depth});
        stack.push_back({&arms[bound::set_operation::kRight], true, depth});
      }
      continue;
    }
    if (!items.empty() && items.front().is_text()) {
      std::string_view tag = items.front().text_view();
      bool leveled = (tag == bound::var::kTag && items.size() > bound::var::kLevelsUp) ||
                     (tag == bound::wholerow::kTag && items.size() > bound::wholerow::kLevelsUp) ||
                     (tag == bound::agg::kTag && items.size() > bound::agg::kLevelsUp);
      if (leveled) {
        if (visit(*top.value, depth)) return true;
        continue;
      }
      if (every && visit(*top.value, depth)) return true;
      if (tag == bound::sublink::kTag && items.size() > bound::sublink::kQuery) {
        push_all(items, bound::sublink::kQuery, kNone);
        stack.push_back({&items[bound::sublink::kQuery], true, depth + 1});
        continue;
      }
      if (quant_subquery(tag, items)) {
        push_all(items, bound::quant::kSource, kNone);
        stack.push_back({&items[bound::quant::kSource], true, depth + 1});
        continue;
      }
      if (tag == bound::from_join::kTag && items.size() == bound::from_join::kSize) {
        push_all(items, bound::from_join::kAccessPath, kNone);
        const Value& access = items[bound::from_join::kAccessPath];
        if (access.is_list() && access.items().size() >= path::kSize) {
          push_all(access.items(), path::kIndex, path::kRelation);
        }
        continue;
      }
    }
    push_all(items, kNone, kNone);
  }
  return false;
}

}  // namespace

bool f_ex_walk_levels(const Value& root, bool root_is_query,
                      const std::function<bool(const Value& node, int64_t depth)>& visit) {
  return walk_levels(root, root_is_query, false, visit);
}

bool f_ex_walk_nodes(const Value& root, bool root_is_query,
                     const std::function<bool(const Value& node, int64_t depth)>& visit) {
  return walk_levels(root, root_is_query, true, visit);
}

namespace {

// The walk of f_ex_outer_reads; with `first`, it ends at the first read
// from outside, whatever it is.
OuterReads outer_reads(const Value& query, bool first) {
  namespace qr = bound::query_record;
  namespace rte = bound::range_table_entry;
  namespace path = bound::access_path;
  // Queries are walked by their shape, so that the relation and index
  // records their entries' and joins' access paths carry (every row and
  // entry of a table) are never walked; anything else is walked whole, which can only
  // find more columns, never fewer.
  struct Item {
    const Value* value;
    bool query;
  };
  auto outer = [](const Value& levels_up) { return !(levels_up.is_native() && levels_up.as_native() == 0); };
  std::vector<Item> stack{{&query, true}};
  // The work tables of the recursive queries met inside: read there, they
  // are the query's own.
  std::vector<const Value*> own_work;
  std::set<const rt::ValueList*> walked;  // as in walk_levels
  bool rows = false;
  auto push_all = [&](const rt::ValueList& items, size_t skip_a, size_t skip_b) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (i != skip_a && i != skip_b) stack.push_back({&items[i], false});
    }
  };
  constexpr size_t kNone = size_t(-1);
  rt::Budget budget(limits::kCatalogueSteps, "subquery walk budget exceeded");
  while (!stack.empty()) {
    budget.spend();
    Item top = stack.back();
    stack.pop_back();
    if (!top.value->is_list()) continue;
    const rt::ValueList& items = top.value->items();
    if (top.query && items.size() == qr::kSize) {
      if (!walked.insert(&items).second) continue;
      push_all(items, qr::kRangeTable, qr::kSetOperation);
      for (const Value& entry : items[qr::kRangeTable].items()) {
        if (!entry.is_list() || (entry.items().size() != rte::kSize && entry.items().size() != rte::kLongSize)) {
          stack.push_back({&entry, false});
          continue;
        }
        const rt::ValueList& slots = entry.items();
        const Value& kind = slots[rte::kKind];
        // The work table of a recursive query around this one holds other
        // rows at each iteration, as an enclosing row would.
        if (kind.is_text() && kind.text_view() == "work" &&
            std::find_if(own_work.begin(), own_work.end(), [&](const Value* w) {
              return w->same(slots[rte::kPayload]);
            }) == own_work.end()) {
          return OuterReads::kWorkTable;
        }
        bool sub = kind.is_text() && (kind.text_view() == "sub" || kind.text_view() == "latsub");
        for (size_t i = 0; i < slots.size(); ++i) {
          if (i != rte::kSource && i != rte::kAccessPath) stack.push_back({&slots[i], sub && i == rte::kPayload});
        }
        const Value& access = slots[rte::kAccessPath];
        if (access.is_list() && access.items().size() >= path::kSize) {
          push_all(access.items(), path::kIndex, path::kRelation);
        }
      }
      const Value& setop = items[qr::kSetOperation];
      if (setop.is_list() && setop.items().size() > bound::set_operation::kRight) {
        const rt::ValueList& arms = setop.items();
        if (arms.size() > bound::set_operation::kWorkTable) own_work.push_back(&arms[bound::set_operation::kWorkTable]);
        push_all(arms, bound::set_operation::kLeft, bound::set_operation::kRight);
        stack.push_back({&arms[bound::set_operation::kLeft], true});
        stack.push_back({&arms[bound::set_operation::kRight], true});
      }
      continue;
    }
    if (!items.empty() && items.front().is_text()) {
      std::string_view tag = items.front().text_view();
      bool enclosing =
          (tag == bound::var::kTag && items.size() > bound::var::kLevelsUp && outer(items[bound::var::kLevelsUp])) ||
          (tag == bound::wholerow::kTag && items.size() > bound::wholerow::kLevelsUp &&
           outer(items[bound::wholerow::kLevelsUp])) ||
          (tag == bound::agg::kTag && items.size() > bound::agg::kLevelsUp && outer(items[bound::agg::kLevelsUp]));
      if (enclosing) {
        if (first) return OuterReads::kEnclosingRows;
        rows = true;
        continue;
      }
      if (tag == bound::sublink::kTag && items.size() > bound::sublink::kQuery) {
        push_all(items, bound::sublink::kQuery, kNone);
        stack.push_back({&items[bound::sublink::kQuery], true});
        continue;
      }
      if (quant_subquery(tag, items)) {
        push_all(items, bound::quant::kSource, kNone);
        stack.push_back({&items[bound::quant::kSource], true});
        continue;
      }
      if (tag == bound::from_join::kTag && items.size() == bound::from_join::kSize) {
        push_all(items, bound::from_join::kAccessPath, kNone);
        const Value& access = items[bound::from_join::kAccessPath];
        if (access.is_list() && access.items().size() >= path::kSize) {
          push_all(access.items(), path::kIndex, path::kRelation);
        }
        continue;
      }
    }
    push_all(items, kNone, kNone);
  }
  return rows ? OuterReads::kEnclosingRows : OuterReads::kNone;
}

}  // namespace

OuterReads f_ex_outer_reads(const Value& query) { return outer_reads(query, false); }

bool f_ex_reads_enclosing(const Value& query) { return outer_reads(query, true) != OuterReads::kNone; }


int64_t f_ex_srf_depth(const Value& arguments, const Value& srf_calls) {
  int64_t deepest = 0;
  std::vector<Value> stack;
  push_nodes(arguments, stack);
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::srfref::kTag)) {
      int64_t index = int_of(bound::srfref::index(top));
      if (index >= 0 && size_t(index) < srf_calls.items().size()) {
        deepest = std::max(deepest, int_of(bound::srf_call::depth(srf_calls.items()[size_t(index)])));
      }
      continue;
    }
    f_ex_operands(top, stack);
  }
  return deepest + 1;
}

Value f_ex_new_query() {
  auto e = [] { return Value::list(); };
  return bound::query_record::make(e(), e(), Value(), e(), e(), e(), e(), e(), e(), e(), B(false), Value(), e(),
                                   Value(), Value(), B(false), Value(), Value(), e(), Value(), Value(), Value(), Value());
}

namespace {

// A row equality, (a, b) = (1, 2), is the AND of its column equalities,
// nulls alike: its conjuncts are theirs, which index paths and hash joins
// key on.
bool row_equality(const Value& node) {
  return tag_is(node, bound::rowcmp::kTag) && rt::item_at(node, bound::rowcmp::kOp).is_text() &&
         rt::item_at(node, bound::rowcmp::kOp).text_view() == "=" &&
         !record_items(rt::item_at(node, bound::rowcmp::kEqualities)).empty();
}

}  // namespace

Value f_ex_conjuncts(const Value& condition) {
  // Most conditions are one conjunct: no walk, and no stack to allocate.
  if (condition.is_null()) return Value::list();
  if (!tag_is(condition, bound::and_node::kTag) && !row_equality(condition)) return Value::list({condition});
  Value out = Value::list();
  std::vector<Value> stack{condition};
  while (!stack.empty()) {
    Value top = std::move(stack.back());
    stack.pop_back();
    if (tag_is(top, bound::and_node::kTag)) {
      stack.push_back(rt::item_at(top, bound::and_node::kRight));
      stack.push_back(rt::item_at(top, bound::and_node::kLeft));
      continue;
    }
    if (row_equality(top)) {
      const rt::ValueList& equalities = record_items(rt::item_at(top, bound::rowcmp::kEqualities));
      for (size_t i = equalities.size(); i-- > 0;) stack.push_back(equalities[i]);
      continue;
    }
    out.items().push_back(top);
  }
  return out;
}

namespace binder {

void note_access(const Value& ctx, const Value& target, size_t slot, const Value& range_table, size_t index,
                 const Value& conjuncts, const Value& outer) {
  if (get(ctx, ctx::kAccessRequests).is_null()) put(ctx, ctx::kAccessRequests, Value::list());
  list_items(ctx, ctx::kAccessRequests)
      .push_back(bound::access_request::make(target, I(int64_t(slot)), range_table, I(int64_t(index)), conjuncts,
                                             outer));
}

DepthGuard::DepthGuard(const Value& ctx) : ctx_(ctx), ok_(f_ex_nest_enter(ctx)) {}
DepthGuard::~DepthGuard() {
  if (ok_) f_ex_nest_leave(ctx_);
}

}  // namespace binder

}  // namespace pg_library
