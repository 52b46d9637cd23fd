// Type names as written after "::", in CAST, typed literals and column
// definitions: [name, modifiers, is array, position]. Multi-word names become
// one text; a pg_catalog prefix is dropped (read in a loop, not by
// recursion). Whether a name resolves is decided later.
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// Reads WITH or WITHOUT TIME ZONE after time or timestamp.
void zone_words(ParserState& s, std::string& name) {
  bool with = f_ps_is_kw(s, "with");
  f_ps_advance(s);
  f_ps_expect_kw(s, "time");
  f_ps_expect_kw(s, "zone");
  if (with) name += " with time zone";
}

}  // namespace

bool f_ps_refuse_interval_fields(ParserState& s) {
  for (std::string_view field : {"year", "month", "day", "hour", "minute", "second"}) {
    if (!f_ps_is_kw(s, field)) continue;
    f_ps_error(s, "0A000", "interval field qualifiers are not supported by this engine", f_ps_tok(s).position);
    return true;
  }
  return false;
}

Value f_ps_typename(ParserState& s) {
  for (;;) {
    const Token& t = f_ps_tok(s);
    if (t.kind != TokenKind::Word && t.kind != TokenKind::Ident) return f_ps_fail_here(s);
    f_ps_advance(s);
    int64_t position = t.position;
    std::string name(t.value.text_view());
    if (t.kind == TokenKind::Ident && name == "char") {
      name = "\"char\"";
    } else if (name == "double" && f_ps_is_kw(s, "precision")) {
      f_ps_advance(s);
      name = "double precision";
    } else if ((name == "character" || name == "char") && f_ps_is_kw(s, "varying")) {
      f_ps_advance(s);
      name = "character varying";
    } else if ((name == "timestamp" || name == "time") &&
               (f_ps_is_kw(s, "with") || f_ps_is_kw(s, "without"))) {
      zone_words(s, name);
    } else if (name == "pg_catalog" && f_ps_is_op(s, ".")) {
      f_ps_advance(s);
      continue;
    }
    Value modifiers = none();
    if (f_ps_accept_op(s, "(")) {
      do {
        if (f_ps_tok(s).kind != TokenKind::Int) return f_ps_fail_here(s);
        append(modifiers, f_ps_advance(s).value);
      } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
      f_ps_expect_op(s, ")");
    }
    if ((name == "timestamp" || name == "time") && (f_ps_is_kw(s, "with") || f_ps_is_kw(s, "without"))) {
      zone_words(s, name);
    }
    if (name == "interval" && f_ps_refuse_interval_fields(s)) return Value();
    bool is_array = false;
    while (!f_ps_has_error(s) && f_ps_accept_op(s, "[")) {
      if (f_ps_tok(s).kind == TokenKind::Int) f_ps_advance(s);
      f_ps_expect_op(s, "]");
      is_array = true;
    }
    Value name_text = name == t.value.text_view() ? t.value : text(name);  // a one-word name is the token's text
    return rec::type_name::make(std::move(name_text), modifiers, boolean(is_array), integer(position));
  }
}

}  // namespace pg_library
