// WITH queries: the items of a WITH clause are analysed in order and pushed
// onto the statement's stack of visible WITH queries (statement_context
// slot 10, innermost last), where FROM binding finds them by name; the stack
// is cut back once the body is analysed. A RECURSIVE item that names itself
// must be a UNION [ALL] whose left term does not: its right term is analysed
// while the name stands for the work table, one list shared by the "work"
// entries and the set operation that the executor fills per iteration.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/parser/generated/trees.h"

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

Value recursive_query(const Value& ctx, const Value& item, const Value& parent) {
  const Value& name = wi::name(item);
  const Value& body = wi::query(item);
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
  // Each iteration reads the work table once; a second reference would need
  // the rows of every earlier iteration.
  std::vector<int64_t> references = reference_positions(tree::setop::right(body), name, SIZE_MAX);
  if (references.size() > 1) {
    std::sort(references.begin(), references.end());
    return fail(ctx, "42P19", "recursive reference to query " + quoted + " must not appear more than once",
                references[1]);
  }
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
  Value query = f_ex_new_query();
  for (size_t k = 0; k < width; ++k) {
    qr::names(query).items().push_back(names.items()[k]);
    qr::types(query).items().push_back(qr::types(left).items()[k]);
    qr::typmods(query).items().push_back(I(-1));
    qr::origins(query).items().push_back(bound::output_origin::make(I(0), I(0)));
  }
  put(query, qr::kSetOperation,
      bound::set_operation::make_long(T("recursive"), tree::setop::all(body), left, right, work));
  return query;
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
