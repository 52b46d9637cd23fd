// CREATE INDEX, SEQUENCE, TYPE, DOMAIN and [MATERIALIZED] VIEW, called by
// the CREATE dispatch with the flags it has read, and f_ps_source, which cuts
// the text of a parsed clause (a view's query, a default, a check) out of the
// script for the engine to store and parse again. Source texts are sliced by
// code point; a non-ASCII script is decoded once per parser state.
#include <algorithm>

#include "sql/base/base.h"
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"
#include "value/runtime.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

bool is_name_token(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::Ident; }

// Reads one index key, telling its three shapes apart with one token of lookahead: a plain column,
// a parenthesised expression, or a function call. Exactly one of column and expression is set on
// success, and the other stays null.
Value index_element(ParserState& s) {
  const Token& t = f_ps_tok(s);
  // Clamped so that on the last token next is that same token, not one past the end.
  const Token& next = s.tokens[std::min(s.index + 1, s.tokens.size() - 1)];
  // A name is a column if a comma, a closing parenthesis or another name follows, the last being
  // an operator class or a word such as DESC. In "a desc" the name a is a column; in "lower(a)"
  // the next token is "(", so lower is read as a call.
  bool next_ends = (next.kind == TokenKind::Op && (next.value.text_view() == "," || next.value.text_view() == ")")) ||
                   is_name_token(next);
  Value column;
  Value expression;
  if (is_name_token(t) && next_ends) {
    column = f_ps_name(s);
  } else if (t.kind == TokenKind::Op && t.value.text_view() == "(") {
    f_ps_advance(s);
    expression = f_ps_expr(s);
    f_ps_expect_op(s, ")");
  } else if (t.kind == TokenKind::Word && next.kind == TokenKind::Op && next.value.text_view() == "(") {
    expression = f_ps_primary(s);
  } else {
    return f_ps_fail_here(s);
  }
  Value opclass;
  const Token& c = f_ps_tok(s);
  // Any name here is an operator class unless it is one of the three ordering words. Those are
  // excluded only as Word tokens, so an Ident spelled desc is still taken as a class.
  if (!f_ps_has_error(s) && is_name_token(c) &&
      !(c.kind == TokenKind::Word &&
        (c.value.text_view() == "asc" || c.value.text_view() == "desc" || c.value.text_view() == "nulls"))) {
    opclass = f_ps_any_name(s);
  }
  bool descending = f_ps_accept_kw(s, "desc");
  if (!descending) f_ps_accept_kw(s, "asc");
  // An index keeps nulls last in ascending and first in descending order;
  // the other order would be accepted and silently not kept.
  int64_t nulls_at = f_ps_tok(s).position;
  if (f_ps_accept_kw(s, "nulls")) {
    bool first = f_ps_accept_kw(s, "first");
    if (!first) f_ps_expect_kw(s, "last");
    // The two flags must agree: "a nulls last" and "a desc nulls first" pass because they restate
    // the default, while "a nulls first" and "a desc nulls last" are refused.
    if (!f_ps_has_error(s) && first != descending) {
      return f_ps_error(s, "0A000", first ? "NULLS FIRST in an ascending index is not supported by this engine"
                                          : "NULLS LAST in a descending index is not supported by this engine",
                        nulls_at);
    }
  }
  return tree::index_element::make(column, boolean(descending), integer(t.position), expression, opclass);
}

// option = value pairs of CREATE TYPE; for a range the subtype takes a type.
Value type_options(ParserState& s, bool range) {
  f_ps_expect_op(s, "(");
  Value items = empty();
  do {
    Value option = f_ps_any_name(s);
    f_ps_expect_op(s, "=");
    if (f_ps_has_error(s)) break;
    Value value;
    const Token& t = f_ps_tok(s);
    // A subtype may span several tokens, as double precision does, so it goes through the type
    // parser. Every other value is a single token.
    if (range && option.text_view() == "subtype") {
      value = f_ps_typename(s);
    } else if (t.kind == TokenKind::Str || t.kind == TokenKind::Word || t.kind == TokenKind::Ident) {
      value = f_ps_advance(s).value;
    } else if (t.kind == TokenKind::Eof) {
      // End of input is an error and is not stepped over.
      value = f_ps_fail_here(s);
    } else {
      // Numbers and operators are kept as written in the script, so "= 16" stores the text 16.
      value = f_ps_token_text(s, f_ps_advance(s));
    }
    append(items, tree::type_option::make(option, value));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  return items;
}

}  // namespace

namespace {

// Cuts from the start of token from up to the start of token to, which is itself left out. Blanks
// before to fall inside the cut, hence trim.
Value source_slice(ParserState& s, size_t from, size_t to, bool trim) {
  // The token at to must exist because its position marks the end. An empty or reversed range
  // gives empty text.
  if (from >= s.tokens.size() || to >= s.tokens.size() || to <= from) return ""_tag;
  // Token positions count from 1 and slice offsets from 0. In "CHECK (x > 0)", x is at 8 and the
  // closing parenthesis at 13, so the slice runs from 7 up to 12 and gives "x > 0".
  size_t begin = static_cast<size_t>(s.tokens[from].position - 1);
  size_t end = static_cast<size_t>(s.tokens[to].position - 1);
  return f_ps_source_points(s, begin, end, trim);
}

}  // namespace

// Callers save s.index before parsing a clause and pass it with the index reached afterwards,
// before consuming whatever closes the clause.
Value f_ps_source(ParserState& s, size_t from, size_t to) { return source_slice(s, from, to, true); }

Value f_ps_source_untrimmed(ParserState& s, size_t from, size_t to) { return source_slice(s, from, to, false); }

Value f_ps_create_index(ParserState& s, bool unique) {
  bool concurrently = f_ps_accept_kw(s, "concurrently");
  bool exists = f_ps_if_not_exists(s);
  Value name;
  // The name may be left out, as in CREATE INDEX ON t (a); it then stays null in the node.
  if (!f_ps_is_kw(s, "on")) name = f_ps_name(s);
  f_ps_expect_kw(s, "on");
  bool only = f_ps_accept_kw(s, "only");
  int64_t p = f_ps_tok(s).position;
  Value table = f_ps_qualified_name(s);
  Value method = "btree"_tag;
  if (!f_ps_has_error(s) && f_ps_accept_kw(s, "using")) method = f_ps_any_name(s);
  f_ps_expect_op(s, "(");
  Value elements = empty();
  do {
    append(elements, index_element(s));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  f_ps_expect_op(s, ")");
  if (f_ps_has_error(s)) return Value();
  // Checked once the element list has parsed without error, so a mistake in the list is reported
  // ahead of the unsupported clause.
  if (f_ps_is_kw(s, "include")) {
    return f_ps_error(s, "0A000", "CREATE INDEX ... INCLUDE is not supported by this engine", f_ps_tok(s).position);
  }
  Value options;
  if (f_ps_accept_kw(s, "with")) options = f_ps_rel_options(s);
  if (f_ps_has_error(s)) return Value();
  if (f_ps_is_kw(s, "where")) {
    return f_ps_error(s, "0A000", "partial indexes are not supported by this engine", f_ps_tok(s).position);
  }
  // Only an index written with WITH gets the longer node carrying options. Code reading
  // create_index nodes has to allow for both shapes.
  if (!options.is_null()) {
    return tree::create_index::make_long(name, table, boolean(unique), boolean(exists), elements, method, integer(p),
                                          boolean(only), boolean(concurrently), options);
  }
  return tree::create_index::make(name, table, boolean(unique), boolean(exists), elements, method, integer(p),
                                   boolean(only), boolean(concurrently));
}

// Reads one MINVALUE, MAXVALUE or CYCLE clause, with or without NO, into bounds. True means a
// clause was consumed, even if its number then failed, so callers check for an error as well;
// false means nothing was consumed.
bool f_ps_sequence_bound(ParserState& s, SequenceBounds& bounds) {
  // NO is taken only with a known word after it; otherwise it is left in place for the caller.
  if (f_ps_is_kw(s, "no") && (f_ps_is_kw_at(s, 1, "minvalue") || f_ps_is_kw_at(s, 1, "maxvalue") ||
                              f_ps_is_kw_at(s, 1, "cycle"))) {
    f_ps_advance(s);
    if (f_ps_accept_kw(s, "minvalue")) {
      // The text "default" records that NO MINVALUE was written, as opposed to a number or to a
      // bound never mentioned.
      bounds.minvalue = text("default");
    } else if (f_ps_accept_kw(s, "maxvalue")) {
      bounds.maxvalue = text("default");
    } else {
      // The lookahead above leaves only CYCLE possible here, so it can be stepped over unchecked.
      f_ps_advance(s);
      bounds.cycle = boolean(false);
    }
    return true;
  }
  if (f_ps_accept_kw(s, "minvalue")) {
    bounds.minvalue = f_ps_signed_int(s);
  } else if (f_ps_accept_kw(s, "maxvalue")) {
    bounds.maxvalue = f_ps_signed_int(s);
  } else if (f_ps_accept_kw(s, "cycle")) {
    bounds.cycle = boolean(true);
  } else {
    return false;
  }
  return true;
}

Value f_ps_create_sequence(ParserState& s) {
  bool exists = f_ps_if_not_exists(s);
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_created_name(s);
  // Stays null unless START is written, so a written start of 0 differs from none.
  Value start;
  Value increment = integer(1);
  SequenceBounds bounds;
  // Options come in any order and a repeated one overwrites the earlier value. The first token
  // that starts no option ends the loop and is left for the caller.
  while (!f_ps_has_error(s)) {
    if (f_ps_accept_kw(s, "increment")) {
      f_ps_accept_kw(s, "by");
      increment = f_ps_signed_int(s);
    } else if (f_ps_accept_kw(s, "start")) {
      f_ps_accept_kw(s, "with");
      start = f_ps_signed_int(s);
    } else if (!f_ps_sequence_bound(s, bounds)) {
      break;
    }
  }
  return tree::create_sequence::make(name, boolean(exists), start, increment, integer(p), bounds.minvalue,
                                     bounds.maxvalue, bounds.cycle);
}

// Must be called on the word TYPE, whose position serves the final error. What follows the name
// picks the form: nothing for a shell type, a parenthesis for a base type, and AS with RANGE, ENUM
// or a parenthesis for the rest.
Value f_ps_create_type(ParserState& s) {
  const Token& type_word = f_ps_advance(s);
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_created_name(s);
  if (f_ps_has_error(s)) return Value();
  // This local does not hide the namespace of the same name, since a name before :: is looked up
  // only among namespaces, types and templates.
  auto tree = [&](std::string_view form, Value items) {
    return tree::create_type::make(name, integer(p), text(form), std::move(items));
  };
  if (f_ps_is_op(s, ";") || f_ps_tok(s).kind == TokenKind::Eof) return tree("shell", empty());
  if (f_ps_is_op(s, "(")) return tree("base", type_options(s, false));
  if (!f_ps_expect_kw(s, "as")) return Value();
  if (f_ps_accept_kw(s, "range")) return tree("range", type_options(s, true));
  if (f_ps_accept_kw(s, "enum")) {
    f_ps_expect_op(s, "(");
    Value labels = empty();
    // An empty label list is accepted and gives an enum with no labels.
    if (!f_ps_is_op(s, ")")) {
      do {
        const Token& t = f_ps_tok(s);
        if (t.kind != TokenKind::Str) return f_ps_fail_here(s);
        // t refers to the label's own token, so its position is right whichever argument is
        // evaluated first.
        append(labels, tree::enum_label::make(f_ps_advance(s).value, integer(t.position)));
      } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    }
    f_ps_expect_op(s, ")");
    return tree("enum", labels);
  }
  if (f_ps_accept_op(s, "(")) {
    Value attributes = empty();
    if (!f_ps_is_op(s, ")")) {
      do {
        // Position and name are read in their own statements because the order of evaluating call
        // arguments is unspecified, and f_ps_typename moves the parser on.
        int64_t ap = f_ps_tok(s).position;
        Value attribute = f_ps_name(s);
        if (f_ps_has_error(s)) return Value();
        append(attributes, tree::type_attribute::make(attribute, f_ps_typename(s), integer(ap)));
      } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    }
    f_ps_expect_op(s, ")");
    return tree("composite", attributes);
  }
  return f_ps_error(s, "0A000", "CREATE TYPE is supported by this engine only for enum and composite types",
                    type_word.position);
}

// Clauses after the type may come in any order. The loop ends at the first token that starts none,
// leaving it for the caller.
Value f_ps_create_domain(ParserState& s) {
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_created_name(s);
  f_ps_accept_kw(s, "as");
  Value type = f_ps_typename(s);
  Value default_tree;
  Value default_text;
  bool not_null = false;
  Value checks = empty();
  while (!f_ps_has_error(s)) {
    if (f_ps_accept_kw(s, "default")) {
      // Saved after DEFAULT is consumed, so the stored text is the expression alone.
      size_t from = s.index;
      default_tree = f_ps_expr(s);
      default_text = f_ps_source(s, from, s.index);
      continue;
    }
    if (f_ps_accept_kw(s, "collate")) {
      Value collation = f_ps_name(s);
      // The collation is only checked for existence and does not go into the node. A failed
      // f_ps_name may give no text, hence the is_text test.
      if (collation.is_text() && !f_ps_known_collation(collation.text_view())) {
        f_ps_error(s, "42704", f_ps_collation_missing(collation.text_view()), 0);
        return Value();
      }
      continue;
    }
    Value constraint_name;
    bool named = f_ps_accept_kw(s, "constraint");
    if (named) constraint_name = f_ps_name(s);
    if (f_ps_accept_kw(s, "not")) {
      f_ps_expect_kw(s, "null");
      not_null = true;
    } else if (f_ps_accept_kw(s, "null")) {
      // The last of NULL and NOT NULL wins.
      not_null = false;
    } else if (f_ps_accept_kw(s, "check")) {
      append(checks, f_ps_domain_check(s, constraint_name));
    } else {
      // A constraint name must be followed by a constraint; without a name, the unknown token
      // merely ends the domain.
      if (named) return f_ps_fail_here(s);
      break;
    }
  }
  return tree::create_domain::make(name, type, default_tree, default_text, boolean(not_null), checks, integer(p));
}

// Reads the parenthesised condition after CHECK, and name is null for an unnamed one. The source
// is cut before the closing parenthesis is consumed, so CHECK (value > 0) stores "value > 0".
Value f_ps_domain_check(ParserState& s, const Value& name) {
  f_ps_expect_op(s, "(");
  size_t from = s.index;
  Value e = f_ps_expr(s);
  Value source = f_ps_source(s, from, s.index);
  f_ps_expect_op(s, ")");
  return tree::domain_check::make(name, e, source);
}

Value f_ps_create_view(ParserState& s, bool or_replace, std::string_view kind) {
  bool exists = f_ps_if_not_exists(s);
  int64_t p = f_ps_tok(s).position;
  Value name = f_ps_qualified_name(s);
  // A view named in pg_temp is a temporary one, as TEMP would make it.
  bool temp = name.is_text() && name.text_view().starts_with(kTempPrefix);
  if (temp) {
    if (kind == "m") return f_ps_error(s, "0A000", "materialized views must not use temporary tables or views", p);
    // From here the flag alone says the view is temporary; the name is cut down to what follows
    // the prefix.
    name = text(name.text_view().substr(kTempPrefix.size()));
  }
  // Null means no column list was written.
  Value columns;
  if (!f_ps_has_error(s) && f_ps_accept_op(s, "(")) {
    columns = empty();
    do {
      append(columns, f_ps_name(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    f_ps_expect_op(s, ")");
  }
  f_ps_expect_kw(s, "as");
  if (f_ps_has_error(s)) return Value();
  size_t from = s.index;
  Value query = f_ps_is_kw(s, "with") ? f_ps_with(s) : f_ps_select(s);
  if (f_ps_has_error(s)) return Value();
  // Cut before any trailing WITH is read, so WITH NO DATA or WITH CHECK OPTION does not end up in
  // the stored query.
  Value source = f_ps_source(s, from, s.index);
  Value check_option;
  bool with_data = true;
  if (f_ps_accept_kw(s, "with")) {
    // The same keyword means two things: WITH [NO] DATA for kind "m", and a check option for other
    // views, where plain WITH CHECK OPTION counts as cascaded.
    if (kind == "m") {
      if (f_ps_accept_kw(s, "no")) with_data = false;
      f_ps_expect_kw(s, "data");
    } else {
      if (f_ps_accept_kw(s, "local")) {
        check_option = "local"_tag;
      } else {
        f_ps_accept_kw(s, "cascaded");
        check_option = "cascaded"_tag;
      }
      f_ps_expect_kw(s, "check");
      f_ps_expect_kw(s, "option");
    }
  }
  // Only a temporary view gets the longer node with a final true; for others the flag is absent,
  // not false.
  if (temp) {
    return tree::create_view::make_long(name, columns, query, source, boolean(or_replace), word(kind), boolean(exists),
                                        check_option, boolean(with_data), integer(p), boolean(true));
  }
  return tree::create_view::make(name, columns, query, source, boolean(or_replace), word(kind), boolean(exists),
                                 check_option, boolean(with_data), integer(p));
}

}  // namespace pg_library
