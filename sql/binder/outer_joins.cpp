// Outer joins that the conditions above them make plain. A WHERE conjunct
// that is null or false whenever every column of an entry is null (a
// comparison, arithmetic, LIKE, IN, IS NOT NULL, IS TRUE, AND and OR of
// such) drops each row that null-extends that entry; so does the ON
// condition of a join above it. A LEFT join whose right side holds such an
// entry is then an inner join, a FULL join a LEFT, RIGHT or inner one, with
// the same rows in the same order: only null-extended rows that the
// condition drops are no longer made. The joins are changed in place once
// the query is bound, so that the executor flattens, hashes and probes
// them as joins of those kinds, and their conditions run where the rows
// they read are joined; a query bound only to be printed (a view's text)
// keeps them as written. Nothing is reduced in a query whose WHERE, ON
// conditions or LATERAL items call anything whose value may change between
// calls: each of them still runs on the rows it did.
//
// A FULL JOIN USING's merged column is COALESCE(l, r); a WHERE conjunct
// `merged = constant` with the join's own equality l = r holds on a joined
// row only where both sides hold the constant, so each side's scan may be
// narrowed by that equality (f_ex_full_join_keys) while the conjunct stays
// in the query.
//
// The walks run on explicit stacks under the statement's step budget.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "value/budget.h"

namespace pg_library {
namespace {

using rt::Value;
using binder::tag_is;
using binder::tag_of;
using binder::text_of;
using binder::type_of;
using Set = std::vector<int64_t>;

void add(Set& set, int64_t e) {
  if (std::find(set.begin(), set.end(), e) == set.end()) set.push_back(e);
}

bool meets(const Set& set, const Value& entries) {
  for (const Value& e : record_items(entries)) {
    if (std::find(set.begin(), set.end(), int_of(e)) != set.end()) return true;
  }
  return false;
}

// Built-in functions whose value is null whenever an argument is.
bool strict_function(const Value& name) {
  if (!name.is_text()) return false;
  static constexpr std::string_view kNames[] = {"lower",  "upper", "abs",   "length", "char_length", "substr",
                                                "substring", "btrim", "ltrim", "rtrim",  "round",       "trunc",
                                                "floor",  "ceil",  "ceiling", "sqrt", "mod",          "sign"};
  for (std::string_view n : kNames) {
    if (name.text_view() == n) return true;
  }
  return false;
}

// How a node's set of null-rejected entries is made from its operands'.
enum class Rule { kNone, kUnion, kIntersection };

struct Frame {
  Value node;
  bool top;  // at a WHERE's top: false counts as null
  Rule rule = Rule::kNone;
  std::vector<std::pair<Value, bool>> operands;  // each with its own `top`
  size_t next = 0;
  Set found;
};

// The rule of a node and its operands; a column read of this level is
// answered at once.
void open(Frame& f) {
  const Value& n = f.node;
  std::string_view tag = tag_of(n);
  auto strict = [&](std::initializer_list<size_t> slots) {
    f.rule = Rule::kUnion;
    for (size_t s : slots) f.operands.emplace_back(get(n, s), false);
  };
  if (tag == bound::var::kTag) {
    if (int_of(bound::var::levels_up(n)) == 0) f.found.push_back(int_of(bound::var::rte(n)));
  } else if (tag == bound::cmp::kTag) {
    strict({bound::cmp::kLeft, bound::cmp::kRight});
  } else if (tag == bound::arith::kTag) {
    strict({bound::arith::kLeft, bound::arith::kRight});
  } else if (tag == bound::farith::kTag) {
    strict({bound::farith::kLeft, bound::farith::kRight});
  } else if (tag == bound::tarith::kTag) {
    strict({bound::tarith::kLeft, bound::tarith::kRight});
  } else if (tag == bound::neg::kTag) {
    strict({bound::neg::kOperand});
  } else if (tag == bound::concat::kTag) {
    strict({bound::concat::kLeft, bound::concat::kRight});
  } else if (tag == bound::regexop::kTag) {
    strict({bound::regexop::kSubject, bound::regexop::kPattern});
  } else if (tag == bound::like::kTag) {
    strict({bound::like::kSubject, bound::like::kPattern});
  } else if (tag == bound::similar::kTag) {
    strict({bound::similar::kSubject, bound::similar::kPattern});
  } else if (tag == bound::in_list::kTag) {
    strict({bound::in_list::kOperand});
  } else if (tag == bound::cast::kTag) {
    strict({bound::cast::kOperand});
  } else if (tag == bound::retype::kTag) {
    strict({bound::retype::kOperand});
  } else if (tag == bound::not_node::kTag) {
    strict({bound::not_node::kOperand});
  } else if (tag == bound::isnull::kTag) {
    if (f.top && rt::truth(bound::isnull::negated(n))) strict({bound::isnull::kOperand});
  } else if (tag == bound::istruth::kTag) {
    if (f.top && !rt::truth(bound::istruth::negated(n))) strict({bound::istruth::kOperand});
  } else if (tag == bound::func::kTag) {
    if (strict_function(bound::func::name(n)) && bound::func::arguments(n).is_list()) {
      f.rule = Rule::kUnion;
      for (const Value& a : bound::func::arguments(n).items()) f.operands.emplace_back(a, false);
    }
  } else if (tag == bound::and_node::kTag || tag == bound::or_node::kTag) {
    // Below the top, AND is null only where both operands are.
    bool both = tag == bound::or_node::kTag || !f.top;
    f.rule = both ? Rule::kIntersection : Rule::kUnion;
    bool conjunction = tag == bound::and_node::kTag;
    f.operands.emplace_back(get(n, conjunction ? bound::and_node::kLeft : bound::or_node::kLeft), f.top);
    f.operands.emplace_back(get(n, conjunction ? bound::and_node::kRight : bound::or_node::kRight), f.top);
  }
}

void combine(Frame& f, const Set& child, bool first) {
  if (f.rule == Rule::kUnion || first) {
    for (int64_t e : child) add(f.found, e);
    return;
  }
  Set kept;
  for (int64_t e : f.found) {
    if (std::find(child.begin(), child.end(), e) != child.end()) kept.push_back(e);
  }
  f.found.swap(kept);
}

// The entries of this level that the condition rejects null-extended.
Set null_rejected(const Value& condition, rt::Budget& budget) {
  if (condition.is_null()) return {};
  std::vector<Frame> stack;
  stack.push_back(Frame{condition, true, Rule::kNone, {}, 0, {}});
  open(stack.back());
  Set result;
  while (!stack.empty()) {
    budget.spend();
    Frame& f = stack.back();
    if (f.next < f.operands.size()) {
      auto [node, top] = f.operands[f.next];
      ++f.next;
      stack.push_back(Frame{node, top, Rule::kNone, {}, 0, {}});
      open(stack.back());
      continue;
    }
    Set done = std::move(f.found);
    stack.pop_back();
    if (stack.empty()) {
      result = std::move(done);
      break;
    }
    Frame& parent = stack.back();
    combine(parent, done, parent.next == 1);
  }
  return result;
}

// Whether a node calls a user routine or a built-in whose value may change
// between calls.
bool volatile_node(const Value& n, int64_t) {
  if (tag_is(n, bound::ufunc::kTag)) return true;
  return tag_is(n, bound::func::kTag) && bound::func::name(n).is_text() &&
         f_ex_volatile_key(bound::func::name(n).text_view());
}

// Whether a condition holds such a call, in any subquery too.
bool calls_volatile(const Value& condition) {
  return !condition.is_null() && f_ex_walk_nodes(condition, false, volatile_node);
}

// Whether a LATERAL entry, run once per row of the items before it, calls
// anything whose value may change between calls.
bool volatile_lateral(const Value& query) {
  namespace rte = bound::range_table_entry;
  for (const Value& entry : bound::query_record::range_table(query).items()) {
    std::string_view kind = rte::kind(entry).is_text() ? rte::kind(entry).text_view() : std::string_view();
    bool lateral = kind == "latsub" || (kind == "func" && rte::payload(entry).is_list() &&
                                        rt::truth(bound::function_payload::lateral(rte::payload(entry))));
    if (!lateral) continue;
    if (f_ex_walk_nodes(rte::payload(entry), kind == "latsub", volatile_node)) return true;
  }
  return false;
}

bool any_volatile_join(const Value& item, rt::Budget& budget) {
  std::vector<Value> stack{item};
  while (!stack.empty()) {
    budget.spend();
    Value top = std::move(stack.back());
    stack.pop_back();
    if (!tag_is(top, bound::from_join::kTag)) continue;
    if (calls_volatile(bound::from_join::condition(top))) return true;
    stack.push_back(bound::from_join::left(top));
    stack.push_back(bound::from_join::right(top));
  }
  return false;
}

}  // namespace

void f_ex_reduce_outer_joins(const Value& ctx, const Value& query) {
  namespace qr = bound::query_record;
  namespace j = bound::from_join;
  // A query bound to be printed keeps the joins as written.
  if (binder::displayed(ctx)) {
    return;
  }
  rt::Budget budget(limits::kCatalogueSteps, "join walk budget exceeded");
  const Value& where = qr::where(query);
  if (calls_volatile(where) || volatile_lateral(query)) return;
  for (const Value& item : qr::from(query).items()) {
    if (any_volatile_join(item, budget)) return;
  }
  Set rejected = null_rejected(where, budget);
  // Each join with the entries that the conditions above it reject null.
  std::vector<std::pair<Value, Set>> stack;
  for (const Value& item : qr::from(query).items()) stack.emplace_back(item, rejected);
  while (!stack.empty()) {
    budget.spend();
    auto [item, above] = std::move(stack.back());
    stack.pop_back();
    if (!tag_is(item, j::kTag)) continue;
    Value left = j::left(item), right = j::right(item);
    // A copy: the join's type text is replaced below.
    const std::string type(j::join_type(item).text_view());
    bool left_kept = meets(above, f_ex_rte_set(left)), right_kept = meets(above, f_ex_rte_set(right));
    std::string_view reduced = type;
    if (type == "left" && right_kept) reduced = "inner";
    if (type == "right" && left_kept) reduced = "inner";
    if (type == "full") reduced = left_kept ? (right_kept ? "inner" : "left") : (right_kept ? "right" : "full");
    if (reduced != type) {
      item.items()[j::kJoinType] = Value::text(reduced);
      // An inner or LEFT join onto a leaf may probe its index, as one
      // written so would.
      if ((type == "full" || type == "right") && (reduced == "inner" || reduced == "left") &&
          tag_is(right, bound::from_rte::kTag) && j::access_path(item).is_null()) {
        binder::note_access(ctx, item, j::kAccessPath, qr::range_table(query),
                            size_t(int_of(bound::from_rte::index(right))), f_ex_conjuncts(j::condition(item)),
                            f_ex_rte_set(left));
      }
    }
    if (reduced == "full") {
      stack.emplace_back(left, Set());
      stack.emplace_back(right, Set());
      continue;
    }
    Set own = null_rejected(j::condition(item), budget);
    if (reduced == "inner") {
      for (int64_t e : above) add(own, e);
      stack.emplace_back(left, own);
      stack.emplace_back(right, own);
    } else if (reduced == "left") {
      stack.emplace_back(left, above);
      stack.emplace_back(right, own);
    } else {
      stack.emplace_back(left, own);
      stack.emplace_back(right, above);
    }
  }
}

namespace {

bool same_column(const Value& a, const Value& b) {
  return tag_is(a, bound::var::kTag) && tag_is(b, bound::var::kTag) && int_of(bound::var::levels_up(a)) == 0 &&
         int_of(bound::var::levels_up(b)) == 0 && int_of(bound::var::rte(a)) == int_of(bound::var::rte(b)) &&
         int_of(bound::var::column(a)) == int_of(bound::var::column(b));
}

// Whether the FULL join's condition has the conjunct `l = r` of those columns.
bool equates(const Value& join, const Value& l, const Value& r) {
  Value conjuncts = f_ex_conjuncts(bound::from_join::condition(join));
  for (const Value& c : record_items(conjuncts)) {
    if (!tag_is(c, bound::cmp::kTag) || text_of(bound::cmp::op(c)) != "=") continue;
    const Value &a = bound::cmp::left(c), &b = bound::cmp::right(c);
    if ((same_column(a, l) && same_column(b, r)) || (same_column(a, r) && same_column(b, l))) return true;
  }
  return false;
}

// The FULL joins of two leaves among the FROM trees.
std::vector<Value> full_joins_of_leaves(const Value& query, rt::Budget& budget) {
  std::vector<Value> found, stack;
  for (const Value& item : bound::query_record::from(query).items()) stack.push_back(item);
  while (!stack.empty()) {
    budget.spend();
    Value top = std::move(stack.back());
    stack.pop_back();
    if (!tag_is(top, bound::from_join::kTag)) continue;
    const Value &left = bound::from_join::left(top), &right = bound::from_join::right(top);
    if (text_of(bound::from_join::join_type(top)) == "full" && tag_is(left, bound::from_rte::kTag) &&
        tag_is(right, bound::from_rte::kTag)) {
      found.push_back(top);
    }
    stack.push_back(left);
    stack.push_back(right);
  }
  return found;
}

}  // namespace

Value f_ex_full_join_keys(const Value& query, const Value& conjuncts) {
  Value out = Value::list();
  rt::Budget budget(limits::kCatalogueSteps, "join walk budget exceeded");
  std::vector<Value> joins;
  bool looked = false;
  for (const Value& c : record_items(conjuncts)) {
    if (!tag_is(c, bound::cmp::kTag) || text_of(bound::cmp::op(c)) != "=") continue;
    Value merged = bound::cmp::left(c), key = bound::cmp::right(c);
    if (!tag_is(merged, bound::coalesce::kTag)) std::swap(merged, key);
    if (!tag_is(merged, bound::coalesce::kTag) ||
        !(tag_is(key, bound::const_node::kTag) || tag_is(key, bound::param::kTag))) {
      continue;
    }
    const Value& arguments = bound::coalesce::arguments(merged);
    if (!arguments.is_list() || arguments.items().size() != 2) continue;
    const Value &l = arguments.items().front(), &r = arguments.items().back();
    if (!tag_is(l, bound::var::kTag) || !tag_is(r, bound::var::kTag) || type_of(l) != type_of(r) ||
        type_of(l) != type_of(merged)) {
      continue;
    }
    if (!looked) {
      joins = full_joins_of_leaves(query, budget);
      looked = true;
    }
    for (const Value& join : joins) {
      int64_t left_entry = int_of(bound::from_rte::index(bound::from_join::left(join)));
      int64_t right_entry = int_of(bound::from_rte::index(bound::from_join::right(join)));
      if (int_of(bound::var::rte(l)) != left_entry || int_of(bound::var::rte(r)) != right_entry ||
          !equates(join, l, r)) {
        continue;
      }
      for (const Value* side : {&l, &r}) {
        out.items().push_back(bound::cmp::make(bound::cmp::type(c), bound::cmp::op(c), bound::cmp::comparison_type(c),
                                               rt::message_copy(*side), rt::message_copy(key)));
      }
      break;
    }
  }
  return out;
}

}  // namespace pg_library
