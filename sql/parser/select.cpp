// Queries: SELECT, VALUES, TABLE and WITH, combined by UNION, INTERSECT and
// EXCEPT (INTERSECT binding tighter, as in PostgreSQL), with the trailing
// ORDER BY, LIMIT, OFFSET, FETCH and FOR clauses. Also the shared readers of
// select lists, VALUES rows, name lists and schema-qualified names. Every
// query, parenthesised or not, is one nesting step.
#include <string>

#include "sql/base/base.h"
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

Value select_core(ParserState& s) {
  if (f_ps_is_op(s, "(")) {
    f_ps_advance(s);
    Value query = f_ps_select(s);
    f_ps_expect_op(s, ")");
    return query;
  }
  if (f_ps_accept_kw(s, "values")) {
    Value rows = f_ps_values_rows(s);
    return tree::values::make(rows, integer(f_ps_tok(s).position), empty(), Value(), Value(), Value(), empty(), Value(),
                              Value());
  }
  if (f_ps_accept_kw(s, "table")) {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_qualified_name(s);
    Value star = tree::star::make(Value(), integer(p));
    Value rel = tree::rel::make(name, Value(), integer(p), Value());
    return tree::select::make(boolean(false), list({star}), list({rel}), Value(), empty(), Value(), empty(), Value(),
                              Value());
  }
  f_ps_expect_kw(s, "select");
  bool distinct = false;
  if (f_ps_accept_kw(s, "distinct")) {
    if (f_ps_is_kw(s, "on")) {
      return f_ps_error(s, "0A000", "SELECT DISTINCT ON is not supported by this engine", f_ps_tok(s).position);
    }
    distinct = true;
  } else {
    f_ps_accept_kw(s, "all");
  }
  // An empty select list ends where a clause's reserved word begins.
  Value targets = empty();
  const Token& t = f_ps_tok(s);
  bool ends = t.kind == TokenKind::Eof || f_ps_is_op(s, ";") || f_ps_is_op(s, ")");
  for (const char* word : {"from", "where", "group", "having", "window", "union", "intersect", "except", "order",
                           "limit", "offset", "fetch", "for"}) {
    ends = ends || f_ps_is_kw(s, word);
  }
  if (!ends) targets = f_ps_targets(s);
  Value from = empty();
  if (f_ps_accept_kw(s, "from")) {
    do {
      append(from, f_ps_from_item(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  Value where;
  if (f_ps_accept_kw(s, "where")) where = f_ps_expr(s);
  Value group = none();
  if (f_ps_accept_kw(s, "group")) {
    f_ps_expect_kw(s, "by");
    do {
      append(group, f_ps_expr(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  Value having;
  if (f_ps_accept_kw(s, "having")) having = f_ps_expr(s);
  return tree::select::make(boolean(distinct), targets, from, where, group, having, none(), Value(), Value());
}

// Reads the ALL or DISTINCT after a set operator and the right operand.
Value setop(ParserState& s, Value left, std::string_view op, Value (*operand)(ParserState&)) {
  f_ps_advance(s);
  bool all = f_ps_accept_kw(s, "all");
  if (!all) f_ps_accept_kw(s, "distinct");
  Value right = operand(s);
  return tree::setop::make(word(op), boolean(all), std::move(left), right, none(), Value(), Value());
}

Value intersect_term(ParserState& s) {
  Value left = select_core(s);
  while (!f_ps_has_error(s) && f_ps_is_kw(s, "intersect")) left = setop(s, std::move(left), "intersect", select_core);
  return left;
}

Value setop_expr(ParserState& s) {
  Value left = intersect_term(s);
  while (!f_ps_has_error(s) && (f_ps_is_kw(s, "union") || f_ps_is_kw(s, "except"))) {
    std::string op(f_ps_tok(s).value.text_view());
    left = setop(s, std::move(left), op, intersect_term);
  }
  return left;
}

std::string_view strength_text(std::string_view strength) {
  if (strength == "u") return "FOR UPDATE";
  if (strength == "nk") return "FOR NO KEY UPDATE";
  if (strength == "s") return "FOR SHARE";
  return "FOR KEY SHARE";
}

Value locking_clause(ParserState& s) {
  int64_t p = f_ps_advance(s).position;
  std::string_view strength;
  if (f_ps_accept_kw(s, "update")) {
    strength = "u";
  } else if (f_ps_accept_kw(s, "no")) {
    f_ps_expect_kw(s, "key");
    f_ps_expect_kw(s, "update");
    strength = "nk";
  } else if (f_ps_accept_kw(s, "share")) {
    strength = "s";
  } else {
    f_ps_expect_kw(s, "key");
    f_ps_expect_kw(s, "share");
    strength = "ks";
  }
  Value of;
  if (f_ps_accept_kw(s, "of")) {
    of = empty();
    do {
      append(of, f_ps_qualified_name(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  }
  std::string_view wait = "wait";
  if (f_ps_accept_kw(s, "nowait")) {
    wait = "nowait";
  } else if (f_ps_accept_kw(s, "skip")) {
    f_ps_expect_kw(s, "locked");
    wait = "skip";
  }
  return tree::locking::make(word(strength), of, word(wait), integer(p));
}

// The trailing clauses of one query level, as given (null slots when absent).
struct Trailing {
  Value order, limit, offset, locking;
  bool has_order = false, has_limit = false, has_offset = false;
  const Token* first = nullptr;  // the first clause token
};

void read_trailing(ParserState& s, Trailing& tr) {
  if (f_ps_is_kw(s, "order")) {
    tr.first = &f_ps_tok(s);
    f_ps_advance(s);
    f_ps_expect_kw(s, "by");
    tr.order = f_ps_order_list(s);
    tr.has_order = true;
  }
  while (!f_ps_has_error(s)) {
    const Token& t = f_ps_tok(s);
    if (f_ps_is_kw(s, "limit")) {
      f_ps_advance(s);
      tr.limit = f_ps_accept_kw(s, "all") ? Value() : f_ps_expr(s);
      tr.has_limit = true;
    } else if (f_ps_is_kw(s, "offset")) {
      f_ps_advance(s);
      tr.offset = f_ps_expr(s);
      if (!f_ps_accept_kw(s, "rows")) f_ps_accept_kw(s, "row");
      tr.has_offset = true;
    } else if (f_ps_is_kw(s, "fetch")) {
      f_ps_advance(s);
      if (!f_ps_accept_kw(s, "first")) f_ps_expect_kw(s, "next");
      if (f_ps_is_kw(s, "row") || f_ps_is_kw(s, "rows")) {
        tr.limit = tree::lit::make("int"_tag, integer(1), integer(f_ps_tok(s).position));
      } else {
        tr.limit = f_ps_expr_level(s, 7);
      }
      if (!f_ps_accept_kw(s, "rows")) f_ps_expect_kw(s, "row");
      f_ps_expect_kw(s, "only");
      tr.has_limit = true;
    } else if (f_ps_is_kw(s, "for")) {
      if (tr.locking.is_null()) tr.locking = empty();
      append(tr.locking, locking_clause(s));
    } else {
      return;
    }
    if (!tr.first) tr.first = &t;
  }
}

// The query the clauses apply to: a parenthesised WITH query hands them to
// its main statement.
Value clause_target(const Value& core) {
  Value target = core;
  while (has_tag(target, tree::with::kTag)) {
    const Value& main = rt::item_at(target, tree::with::kMain);
    if (!has_tag(main, tree::select::kTag) && !has_tag(main, tree::values::kTag) &&
        !has_tag(main, tree::setop::kTag) && !has_tag(main, tree::with::kTag)) {
      break;
    }
    target = main;
  }
  return target;
}

void apply_trailing(ParserState& s, const Value& core, Trailing& tr) {
  if (!tr.first) return;
  Value target = clause_target(core);
  if (has_tag(target, tree::with::kTag)) {
    f_ps_fail(s, *tr.first);
    return;
  }
  if (!tr.locking.is_null()) {
    int64_t p = 0;
    rt::to_int64(tree::locking::position(tr.locking.items().front()), p);
    if (has_tag(target, tree::setop::kTag)) {
      f_ps_error(s, "0A000", "FOR UPDATE is not allowed with UNION/INTERSECT/EXCEPT", p);
      return;
    }
    if (has_tag(target, tree::values::kTag)) {
      std::string m(strength_text(tree::locking::strength(tr.locking.items().front()).text_view()));
      m += " cannot be applied to VALUES";
      f_ps_error(s, "0A000", m, p);
      return;
    }
    rt::ValueList& items = target.items();
    if (items.size() > tree::select::kLocking) {
      for (const Value& item : tr.locking.items()) append(items[tree::select::kLocking], item);
    } else {
      items.push_back(tr.locking);
    }
  }
  bool set = has_tag(target, tree::setop::kTag);
  rt::ValueList& items = target.items();
  if (tr.has_order) items[set ? tree::setop::kOrderBy : tree::select::kOrderBy] = tr.order;
  if (tr.has_limit) items[set ? tree::setop::kLimit : tree::select::kLimit] = tr.limit;
  if (tr.has_offset) items[set ? tree::setop::kOffset : tree::select::kOffset] = tr.offset;
}

}  // namespace

Value f_ps_select(ParserState& s) {
  Nesting nest(s);
  if (!nest.ok()) return Value();
  if (f_ps_is_kw(s, "with")) return f_ps_with(s);
  Value core = setop_expr(s);
  if (f_ps_has_error(s)) return Value();
  Trailing tr;
  read_trailing(s, tr);
  if (f_ps_has_error(s)) return Value();
  apply_trailing(s, core, tr);
  if (f_ps_has_error(s)) return Value();
  return core;
}

Value f_ps_with(ParserState& s) {
  f_ps_advance(s);
  bool recursive = f_ps_accept_kw(s, "recursive");
  Value ctes = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    Value columns;
    if (f_ps_is_op(s, "(")) columns = f_ps_name_list(s);
    f_ps_expect_kw(s, "as");
    if (f_ps_accept_kw(s, "not")) {
      f_ps_expect_kw(s, "materialized");
    } else {
      f_ps_accept_kw(s, "materialized");
    }
    f_ps_expect_op(s, "(");
    if (f_ps_has_error(s)) return Value();
    if (!(f_ps_is_kw(s, "select") || f_ps_is_kw(s, "values") || f_ps_is_kw(s, "table") || f_ps_is_kw(s, "with") ||
          f_ps_is_op(s, "("))) {
      return f_ps_error(s, "0A000", "data-modifying statements in WITH are not supported by this engine",
                        f_ps_tok(s).position);
    }
    Value query = f_ps_select(s);
    f_ps_expect_op(s, ")");
    append(ctes, tree::cte::make(name, columns, query, integer(p)));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  if (f_ps_has_error(s)) return Value();
  Value main;
  if (f_ps_is_kw(s, "insert")) {
    main = f_ps_insert(s);
  } else if (f_ps_is_kw(s, "update")) {
    main = f_ps_update(s);
  } else if (f_ps_is_kw(s, "delete")) {
    main = f_ps_delete(s);
  } else if (f_ps_is_kw(s, "select") || f_ps_is_kw(s, "values") || f_ps_is_kw(s, "with") || f_ps_is_op(s, "(")) {
    main = f_ps_select(s);
  } else {
    return f_ps_fail_here(s);
  }
  return tree::with::make(boolean(recursive), ctes, main);
}

namespace {

// Whether the token at offset k ends a select-list item: t.* standing
// alone expands to t's columns, while t.* inside an expression
// (t.* IS NULL) is t's whole row.
bool ends_target(ParserState& s, size_t k) {
  size_t at = s.index + k;
  if (at >= s.tokens.size()) return true;
  const Token& t = s.tokens[at];
  if (t.kind == TokenKind::Eof) return true;
  if (t.kind == TokenKind::Op) {
    std::string_view op = t.value.text_view();
    return op == "," || op == ")" || op == ";";
  }
  if (t.kind != TokenKind::Word) return false;
  static constexpr std::string_view kClauses[] = {"from",  "into",      "where",  "group",     "having",
                                                  "window", "order",    "limit",  "offset",    "fetch",
                                                  "for",   "union",     "intersect", "except", "returning"};
  for (std::string_view w : kClauses) {
    if (t.value.text_view() == w) return true;
  }
  return false;
}

}  // namespace

Value f_ps_targets(ParserState& s) {
  Value items = empty();
  do {
    const Token& t = f_ps_tok(s);
    int64_t p = t.position;
    if (f_ps_accept_op(s, "*")) {
      append(items, tree::star::make(Value(), integer(p)));
      continue;
    }
    if ((t.kind == TokenKind::Word || t.kind == TokenKind::Ident) && f_ps_op_at(s, 1, ".") && f_ps_op_at(s, 2, "*") &&
        ends_target(s, 3)) {
      f_ps_advance(s);
      f_ps_advance(s);
      f_ps_advance(s);
      append(items, tree::star::make(t.value, integer(p)));
      continue;
    }
    Value e = f_ps_expr(s);
    Value alias;
    const Token& a = f_ps_tok(s);
    if (f_ps_accept_kw(s, "as")) {
      alias = f_ps_any_name(s);
    } else if (a.kind == TokenKind::Ident) {
      alias = f_ps_advance(s).value;
    } else if (a.kind == TokenKind::Word && !f_ps_reserved(a) && !f_ps_join_word(a)) {
      alias = f_ps_advance(s).value;
    }
    append(items, tree::target::make(e, alias, integer(p)));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return items;
}

Value f_ps_values_rows(ParserState& s) {
  Value rows = empty();
  do {
    f_ps_expect_op(s, "(");
    Value row = empty();
    do {
      const Token& t = f_ps_tok(s);
      if (f_ps_is_kw(s, "default") && (f_ps_op_at(s, 1, ",") || f_ps_op_at(s, 1, ")"))) {
        f_ps_advance(s);
        append(row, tree::default_value::make(integer(t.position)));
      } else if (f_ps_is_kw(s, "default")) {
        f_ps_advance(s);
        f_ps_fail_here(s);
      } else {
        append(row, f_ps_expr(s));
      }
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
    append(rows, row);
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return rows;
}

Value f_ps_name_list(ParserState& s) {
  f_ps_expect_op(s, "(");
  Value names = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_name(s);
    append(names, tree::name_item::make(name, integer(p)));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return names;
}

Value f_ps_created_name(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  if (f_ps_has_error(s) || !name.text_view().starts_with(kTempPrefix)) return name;
  return f_ps_error(s, "0A000", "only tables and views can be made in schema \"pg_temp\" by this engine", p);
}

bool f_ps_schema_written(const ParserState& s, size_t at) {
  return at + 2 < s.tokens.size() && f_ps_op_is(s.tokens[at + 1], ".");
}

Value f_ps_qualified_name(ParserState& s) {
  Value first = f_ps_name(s);
  if (f_ps_has_error(s)) return Value();
  if (!f_ps_is_op(s, ".")) return first;
  f_ps_advance(s);
  Value second = f_ps_name(s);
  if (f_ps_has_error(s)) return Value();
  std::string_view schema = first.text_view();
  if (schema == "information_schema") {
    std::string joined = "information_schema.";
    joined += second.text_view();
    return text(joined);
  }
  if (schema == "public" || schema == "pg_catalog") return second;
  if (schema == "pg_temp") return text(std::string(kTempPrefix) + std::string(second.text_view()));
  std::string m = "schema \"";
  m += schema;
  m += "\" does not exist";
  return f_ps_error(s, "3F000", m, 0);
}

}  // namespace pg_library
