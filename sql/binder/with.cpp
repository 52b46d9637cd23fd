// WITH queries: the items of a WITH clause are analysed in order and pushed
// onto the statement's stack of visible WITH queries (statement_context
// slot 10, innermost last), where FROM binding finds them by name; the stack
// is cut back once the body is analysed. A RECURSIVE item that names itself
// must be a UNION [ALL] whose left term does not: its right term is analysed
// while the name stands for the work table, one list shared by the "work"
// entries and the set operation that the executor fills per iteration.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"
#include "value/budget.h"

namespace pg_library {

using namespace binder;
namespace qr = bound::query_record;
namespace ce = bound::cte_entry;
namespace wi = tree::cte;

namespace {

bool text_eq(const Value& a, const Value& b) { return a.is_text() && b.is_text() && a.text_view() == b.text_view(); }

void push_entry(const Value& ctx, Value entry) {
  Value stack = get(ctx, ctx::kWith);
  Value grown = empty_list();
  if (stack.is_list()) grown.items() = stack.items();
  grown.items().push_back(std::move(entry));
  put(ctx, ctx::kWith, grown);
}

void pop_entry(const Value& ctx) {
  const Value& stack = get(ctx, ctx::kWith);
  f_ex_pop_ctes(ctx, I(int64_t(stack.items().size()) - 1));
}

// The text positions of the FROM items that name `name`, up to `most` of
// them, in no particular order.
std::vector<int64_t> reference_positions(const Value& tree, const Value& name, size_t most) {
  std::vector<int64_t> found;
  std::vector<const Value*> stack{&tree};
  while (!stack.empty() && found.size() < most) {
    const Value* top = stack.back();
    stack.pop_back();
    if (!top->is_list()) continue;
    const rt::ValueList& items = top->items();
    if (items.size() > tree::rel::kPosition && items[0].is_text() && items[0].text_view() == tree::rel::kTag &&
        text_eq(items[1], name)) {
      found.push_back(int_of(tree::rel::position(*top)));
      continue;
    }
    for (const Value& item : items) stack.push_back(&item);
  }
  return found;
}

// Where a recursive reference stands inside the recursive term: only
// where one run of the term over the previous iteration's rows gives the
// rows the recursion means.
enum class Place { kFree, kOuterJoin, kSubquery, kIntersect, kExcept };

const char* place_words(Place place) {
  switch (place) {
    case Place::kOuterJoin: return "an outer join";
    case Place::kSubquery: return "a subquery";
    case Place::kIntersect: return "INTERSECT";
    case Place::kExcept: return "EXCEPT";
    case Place::kFree: break;
  }
  return "";
}

bool is_query_tree(const Value& v) {
  return tag_is(v, tree::select::kTag) || tag_is(v, tree::setop::kTag) || tag_is(v, tree::with::kTag) ||
         tag_is(v, tree::values::kTag);
}

// The recursive term reads the work table once, from a place where each
// row it reads stands for itself: not on the nullable side of an outer
// join, inside a subquery expression, under INTERSECT ALL or on the right
// of EXCEPT (both sides of EXCEPT ALL). The first offending reference in
// text order is reported.
bool well_formed_recursion(const Value& ctx, const Value& term, const Value& name) {
  struct Item {
    const Value* node;
    Place place;
  };
  std::string quoted = "\"" + text_of(name) + "\"";
  std::vector<Item> stack{{&term, Place::kFree}};
  int references = 0;
  rt::Budget budget(limits::kCatalogueSteps, "recursive query walk budget exceeded");
  auto push_reversed = [&](const rt::ValueList& items, size_t from, Place place) {
    for (size_t i = items.size(); i-- > from;) stack.push_back({&items[i], place});
  };
  while (!stack.empty()) {
    budget.spend();
    Item top = stack.back();
    stack.pop_back();
    if (!top.node->is_list()) continue;
    const Value& node = *top.node;
    const rt::ValueList& items = node.items();
    std::string_view tag = tag_of(node);
    if (tag == tree::rel::kTag && items.size() > tree::rel::kPosition && text_eq(tree::rel::name(node), name)) {
      int64_t position = int_of(tree::rel::position(node));
      if (top.place != Place::kFree) {
        return !fail(ctx, "42P19",
                     "recursive reference to query " + quoted + " must not appear within " +
                         place_words(top.place),
                     position)
                    .is_null();
      }
      if (++references > 1) {
        return !fail(ctx, "42P19", "recursive reference to query " + quoted + " must not appear more than once",
                     position)
                    .is_null();
      }
      continue;
    }
    if (tag == tree::join::kTag && items.size() == tree::join::kSize) {
      std::string_view kind = rt::r_text(tree::join::kind(node)).text_view();
      Place left = kind == "right" || kind == "full" ? Place::kOuterJoin : top.place;
      Place right = kind == "left" || kind == "full" ? Place::kOuterJoin : top.place;
      stack.push_back({&items[tree::join::kCondition], top.place});
      stack.push_back({&items[tree::join::kRight], right});
      stack.push_back({&items[tree::join::kLeft], left});
      continue;
    }
    if (tag == tree::setop::kTag && items.size() == tree::setop::kSize) {
      std::string_view op = rt::r_text(tree::setop::operator_(node)).text_view();
      bool all = rt::truth(tree::setop::all(node));
      Place left = top.place, right = top.place;
      if (op == "intersect" && all) left = right = Place::kIntersect;
      if (op == "except") {
        right = Place::kExcept;
        if (all) left = Place::kExcept;
      }
      stack.push_back({&items[tree::setop::kRight], right});
      stack.push_back({&items[tree::setop::kLeft], left});
      continue;
    }
    const Value* subquery = nullptr;
    if (tag == tree::subquery::kTag && items.size() == tree::subquery::kSize) {
      subquery = &items[tree::subquery::kQuery];
    } else if (tag == tree::exists::kTag && items.size() == tree::exists::kSize) {
      subquery = &items[tree::exists::kQuery];
    } else if (tag == tree::arraysub::kTag && items.size() == tree::arraysub::kSize) {
      subquery = &items[tree::arraysub::kQuery];
    }
    if (subquery != nullptr) {
      stack.push_back({subquery, Place::kSubquery});
      continue;
    }
    if (tag == tree::insub::kTag && items.size() == tree::insub::kSize) {
      stack.push_back({&items[tree::insub::kQuery], Place::kSubquery});
      stack.push_back({&items[tree::insub::kOperand], top.place});
      continue;
    }
    if (tag == tree::quant::kTag && items.size() == tree::quant::kSize && is_query_tree(tree::quant::right(node))) {
      stack.push_back({&items[tree::quant::kRight], Place::kSubquery});
      stack.push_back({&items[tree::quant::kLeft], top.place});
      continue;
    }
    push_reversed(items, 0, top.place);
  }
  return true;
}

std::string type_text(const Value& ctx, int64_t type, const Value& typmod) {
  if (type >= oid::kFirstUser) return text_of(f_ex_type_label(ctx, type));
  Value display = f_ty_display(I(type), typmod);
  return display.is_text() ? text_of(display) : text_of(f_ex_type_label(ctx, type));
}

// The recursive term's columns must take the non-recursive term's types:
// the rows of every iteration are read as the first ones are. Numbers are
// checked against their common type, every type against its typmod; other
// pairs (a string widening to text) convert as they always did.
bool same_column_types(const Value& ctx, const Value& left, const Value& right, const std::string& quoted,
                       int64_t position) {
  const rt::ValueList& left_types = qr::types(left).items();
  const rt::ValueList& right_types = qr::types(right).items();
  for (size_t k = 0; k < left_types.size() && k < right_types.size(); ++k) {
    int64_t lt = int_of(left_types[k]), rt_ = int_of(right_types[k]);
    const Value& left_mod = qr::typmods(left).items()[k];
    const Value& right_mod = qr::typmods(right).items()[k];
    int64_t overall = lt;
    if (lt != rt_) {
      // Other pairs keep converting the recursive term's values at run time.
      if (!f_ty_is_numberish(I(lt)) || !f_ty_is_numberish(I(rt_))) continue;
      overall = f_ex_common_type(ctx, {f_ex_const(lt, Value()), f_ex_const(rt_, Value())}, "UNION", position);
      if (overall < 0) return false;
    }
    Value overall_mod = lt == rt_ && rt::eq(left_mod, right_mod) ? left_mod : I(-1);
    if (overall == lt && rt::eq(overall_mod, left_mod)) continue;
    fail_hint(ctx, "42804",
              "recursive query " + quoted + " column " + std::to_string(k + 1) + " has type " +
                  type_text(ctx, lt, left_mod) + " in non-recursive term but type " +
                  type_text(ctx, overall, overall_mod) + " overall",
              position, "Cast the output of the non-recursive term to the correct type.");
    return false;
  }
  return true;
}

Value recursive_union(const Value& ctx, const Value& item, const Value& body, const Value& parent);

// A recursive query whose body is itself a WITH: its items are visible to
// both terms of the UNION inside.
Value recursive_query(const Value& ctx, const Value& item, const Value& parent) {
  const Value& body = wi::query(item);
  if (!tag_is(body, tree::with::kTag)) return recursive_union(ctx, item, body, parent);
  Value saved = f_ex_push_ctes(ctx, body, parent);
  if (f_ex_failed(ctx)) return Value();
  Value query = recursive_union(ctx, item, tree::with::main(body), parent);
  f_ex_pop_ctes(ctx, saved);
  return query;
}

Value recursive_union(const Value& ctx, const Value& item, const Value& body, const Value& parent) {
  const Value& name = wi::name(item);
  int64_t position = int_of(wi::position(item));
  std::string quoted = "\"" + text_of(name) + "\"";
  if (!tag_is(body, tree::setop::kTag) || text_of(tree::setop::operator_(body)) != "union") {
    return fail(ctx, "42P19",
                "recursive query " + quoted + " does not have the form non-recursive-term UNION [ALL] recursive-term",
                position);
  }
  if (f_ex_references(tree::setop::left(body), name)) {
    return fail(ctx, "42P19",
                "recursive reference to query " + quoted + " must not appear within its non-recursive term",
                position);
  }
  if (!well_formed_recursion(ctx, tree::setop::right(body), name)) return Value();
  // ORDER BY, OFFSET or LIMIT on the whole UNION would cut the recursion as
  // a whole, which it never is: refused, in PostgreSQL's order and words.
  const Value& order = tree::setop::order_by(body);
  if (order.is_list() && !order.items().empty()) {
    return fail(ctx, "0A000", "ORDER BY in a recursive query is not implemented",
                f_ex_pos(tree::order_item::expression(order.items().front())));
  }
  if (!tree::setop::offset(body).is_null()) {
    return fail(ctx, "0A000", "OFFSET in a recursive query is not implemented", f_ex_pos(tree::setop::offset(body)));
  }
  if (!tree::setop::limit(body).is_null()) {
    return fail(ctx, "0A000", "LIMIT in a recursive query is not implemented", f_ex_pos(tree::setop::limit(body)));
  }
  Value left = f_ex_analyze_query(ctx, tree::setop::left(body), parent);
  if (f_ex_failed(ctx)) return Value();
  Value names = f_ex_cte_names(ctx, item, qr::names(left));
  if (f_ex_failed(ctx)) return Value();
  Value work = bound::work_table::make(empty_list());
  push_entry(ctx, ce::make(name, T("work"), work, names, qr::types(left), parent));
  Value right = f_ex_analyze_query(ctx, tree::setop::right(body), parent);
  pop_entry(ctx);
  if (f_ex_failed(ctx)) return Value();
  size_t width = qr::types(left).items().size();
  if (qr::types(right).items().size() != width) {
    return fail(ctx, "42601", "each UNION query must have the same number of columns", position);
  }
  // An aggregate would read the previous iteration's rows as one group.
  if (!get(right, qr::kSetOperation).is_list() && list_items(right, qr::kAggregates).size() > 0) {
    return fail(ctx, "42P19", "aggregate functions are not allowed in a recursive query's recursive term", position);
  }
  if (!same_column_types(ctx, left, right, quoted, position)) return Value();
  Value query = f_ex_new_query();
  for (size_t k = 0; k < width; ++k) {
    qr::names(query).items().push_back(names.items()[k]);
    qr::types(query).items().push_back(qr::types(left).items()[k]);
    qr::typmods(query).items().push_back(qr::typmods(left).items()[k]);
    qr::origins(query).items().push_back(bound::output_origin::make(I(0), I(0)));
  }
  put(query, qr::kSetOperation,
      bound::set_operation::make_long(T("recursive"), tree::setop::all(body), left, right, work));
  return query;
}

// The names of the relations a tree reads, at any depth.
std::set<std::string> relation_names(const Value& tree) {
  std::set<std::string> found;
  std::vector<const Value*> stack{&tree};
  rt::Budget budget(limits::kCatalogueSteps, "recursive query walk budget exceeded");
  while (!stack.empty()) {
    budget.spend();
    const Value* top = stack.back();
    stack.pop_back();
    if (!top->is_list()) continue;
    const rt::ValueList& items = top->items();
    if (items.size() > tree::rel::kPosition && tag_is(*top, tree::rel::kTag) && items[tree::rel::kName].is_text()) {
      found.insert(std::string(items[tree::rel::kName].text_view()));
      continue;
    }
    for (const Value& item : items) stack.push_back(&item);
  }
  return found;
}

// Two items of one WITH RECURSIVE that name each other: neither can be
// analysed first.
bool without_mutual_recursion(const Value& ctx, const Value& with) {
  const rt::ValueList& items = tree::with::ctes(with).items();
  std::map<std::string, size_t> first_of;
  std::vector<std::set<std::string>> reads;
  for (size_t i = 0; i < items.size(); ++i) {
    first_of.emplace(text_of(wi::name(items[i])), i);
    reads.push_back(relation_names(wi::query(items[i])));
  }
  for (size_t i = 0; i < items.size(); ++i) {
    std::string own = text_of(wi::name(items[i]));
    for (const std::string& other : reads[i]) {
      auto at = first_of.find(other);
      if (other == own || at == first_of.end() || at->second <= i || !reads[at->second].count(own)) continue;
      fail(ctx, "0A000", "mutual recursion between WITH items is not implemented", int_of(wi::position(items[i])));
      return false;
    }
  }
  return true;
}

}  // namespace

bool f_ex_references(const Value& tree, const Value& name) { return !reference_positions(tree, name, 1).empty(); }

Value f_ex_cte_names(const Value& ctx, const Value& item, const Value& output_names) {
  const Value& aliases = wi::columns(item);
  if (!aliases.is_list()) return output_names;
  size_t have = output_names.items().size();
  size_t want = aliases.items().size();
  if (want > have) {
    return fail(ctx, "42P10",
                "WITH query \"" + text_of(wi::name(item)) + "\" has " + std::to_string(have) +
                    " columns available but " + std::to_string(want) + " columns specified",
                int_of(wi::position(item)));
  }
  Value names = empty_list();
  for (size_t i = 0; i < have; ++i) {
    names.items().push_back(i < want ? tree::coldef::name(aliases.items()[i]) : output_names.items()[i]);
  }
  return names;
}

Value f_ex_push_ctes(const Value& ctx, const Value& with, const Value& parent) {
  if (f_ex_failed(ctx)) return Value();
  const Value& stack = get(ctx, ctx::kWith);
  Value saved = I(stack.is_list() ? int64_t(stack.items().size()) : 0);
  bool recursive = rt::truth(tree::with::recursive(with));
  if (recursive && !without_mutual_recursion(ctx, with)) return Value();
  for (const Value& item : tree::with::ctes(with).items()) {
    const Value& name = wi::name(item);
    Value query;
    Value names;
    if (recursive && f_ex_references(wi::query(item), name)) {
      query = recursive_query(ctx, item, parent);
      if (f_ex_failed(ctx)) return Value();
      names = qr::names(query);
    } else {
      query = f_ex_analyze_query(ctx, wi::query(item), parent);
      if (f_ex_failed(ctx)) return Value();
      names = f_ex_cte_names(ctx, item, qr::names(query));
      if (f_ex_failed(ctx)) return Value();
    }
    push_entry(ctx, ce::make(name, T("sub"), query, names, qr::types(query), parent));
  }
  return saved;
}

Value f_ex_pop_ctes(const Value& ctx, const Value& saved) {
  if (saved.is_null()) return ctx;
  const Value& stack = get(ctx, ctx::kWith);
  Value kept = empty_list();
  size_t n = size_t(int_of(saved));
  if (stack.is_list()) {
    for (size_t i = 0; i < n && i < stack.items().size(); ++i) kept.items().push_back(stack.items()[i]);
  }
  put(ctx, ctx::kWith, kept);
  return ctx;
}

Value f_ex_find_cte(const Value& ctx, const Value& name) {
  const Value& ctes = get(ctx, ctx::kWith);
  if (!ctes.is_list()) return Value();
  for (size_t i = ctes.items().size(); i-- > 0;) {
    if (text_eq(ce::name(ctes.items()[i]), name)) return ctes.items()[i];
  }
  return Value();
}

}  // namespace pg_library
