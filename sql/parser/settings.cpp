// SET, SHOW and the transaction statements (BEGIN, START TRANSACTION,
// ROLLBACK, ABORT) with their transaction modes. Values are kept as the text
// the executor reads; nothing here judges settings, roles or savepoints.
#include <string>

#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

Value isolation(ParserState& s) {
  if (f_ps_accept_kw(s, "serializable")) return "serializable"_tag;
  if (f_ps_accept_kw(s, "repeatable")) {
    f_ps_expect_kw(s, "read");
    return "repeatable read"_tag;
  }
  if (f_ps_is_kw(s, "read") && f_ps_is_kw_at(s, 1, "committed")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return "read committed"_tag;
  }
  if (f_ps_is_kw(s, "read") && f_ps_is_kw_at(s, 1, "uncommitted")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return "read uncommitted"_tag;
  }
  return f_ps_fail_here(s);
}

// [isolation level or null, read-only flag or null, deferrable flag or null].
Value txn_modes(ParserState& s) {
  Value level;
  Value read_only;
  Value deferrable;
  while (!f_ps_has_error(s)) {
    if (f_ps_accept_kw(s, "isolation")) {
      f_ps_expect_kw(s, "level");
      level = isolation(s);
    } else if (f_ps_is_kw(s, "read") && f_ps_is_kw_at(s, 1, "only")) {
      f_ps_advance(s);
      f_ps_advance(s);
      read_only = boolean(true);
    } else if (f_ps_is_kw(s, "read") && f_ps_is_kw_at(s, 1, "write")) {
      f_ps_advance(s);
      f_ps_advance(s);
      read_only = boolean(false);
    } else if (f_ps_accept_kw(s, "not")) {
      f_ps_expect_kw(s, "deferrable");
      deferrable = boolean(false);
    } else if (f_ps_accept_kw(s, "deferrable")) {
      deferrable = boolean(true);
    } else {
      break;
    }
    f_ps_accept_op(s, ",");
  }
  return tree::transaction_modes::make(level, read_only, deferrable);
}

}  // namespace

Value f_ps_set_value(ParserState& s) {
  std::string out;
  bool first = true;
  do {
    if (!first) out += ", ";
    first = false;
    const Token& t = f_ps_tok(s);
    switch (t.kind) {
      case TokenKind::Str:
      case TokenKind::Word:
      case TokenKind::Ident: out += f_ps_advance(s).value.text_view(); break;
      case TokenKind::Int:
      case TokenKind::Num: out += f_ps_token_text(s, f_ps_advance(s)).text_view(); break;
      default:
        if (!f_ps_accept_op(s, "-")) return f_ps_fail_here(s);
        if (f_ps_tok(s).kind != TokenKind::Int && f_ps_tok(s).kind != TokenKind::Num) return f_ps_fail_here(s);
        out += '-';
        out += f_ps_token_text(s, f_ps_advance(s)).text_view();
    }
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return text(out);
}

Value f_ps_set(ParserState& s) {
  f_ps_advance(s);
  bool local = f_ps_accept_kw(s, "local");
  bool session = !local && f_ps_accept_kw(s, "session");
  bool characteristics = session && f_ps_is_kw(s, "characteristics");
  if (characteristics) {
    f_ps_advance(s);
    f_ps_expect_kw(s, "as");
  }
  if (f_ps_accept_kw(s, "transaction")) {
    Value modes = txn_modes(s);
    namespace tm = tree::transaction_modes;
    if (characteristics && tm::level(modes).is_null() && tm::read_only(modes).is_null() &&
        tm::deferrable(modes).is_null()) {
      return f_ps_fail_here(s);
    }
    return tree::set_txn::make(tm::level(modes), tm::read_only(modes), tm::deferrable(modes), boolean(characteristics));
  }
  if (characteristics) return f_ps_fail_here(s);
  if (f_ps_accept_kw(s, "constraints")) {
    Value names;
    if (!f_ps_accept_kw(s, "all")) {
      names = empty();
      do {
        append(names, f_ps_qualified_name(s));
      } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    }
    bool deferred = f_ps_accept_kw(s, "deferred");
    if (!deferred) f_ps_expect_kw(s, "immediate");
    return tree::set_constraints::make(names, boolean(deferred));
  }
  if (f_ps_accept_kw(s, "authorization")) {
    if (f_ps_accept_kw(s, "default")) return tree::set::make("session_authorization"_tag, Value(), boolean(local));
    Value role = f_ps_role_value(s);
    return tree::set::make("session_authorization"_tag, role, boolean(local));
  }
  if (f_ps_is_kw(s, "role") && !f_ps_op_at(s, 1, "=") && !f_ps_is_kw_at(s, 1, "to")) {
    f_ps_advance(s);
    Value role = f_ps_role_value(s);
    return tree::set::make("role"_tag, role, boolean(local));
  }
  Value name;
  if (f_ps_is_kw(s, "time") && f_ps_is_kw_at(s, 1, "zone")) {
    f_ps_advance(s);
    f_ps_advance(s);
    name = "timezone"_tag;
  } else {
    name = f_ps_guc_name(s);
    if (f_ps_has_error(s)) return Value();
    if (!f_ps_accept_kw(s, "to")) f_ps_expect_op(s, "=");
  }
  if (f_ps_accept_kw(s, "default")) return tree::set::make(name, Value(), boolean(local));
  Value value = f_ps_set_value(s);
  if (f_ps_has_error(s)) return Value();
  return tree::set::make(name, value, boolean(local));
}

Value f_ps_show(ParserState& s) {
  f_ps_advance(s);
  if (f_ps_is_kw(s, "transaction") && f_ps_is_kw_at(s, 1, "isolation")) {
    f_ps_advance(s);
    f_ps_advance(s);
    f_ps_expect_kw(s, "level");
    return tree::show::make("transaction_isolation"_tag);
  }
  if (f_ps_is_kw(s, "time") && f_ps_is_kw_at(s, 1, "zone")) {
    f_ps_advance(s);
    f_ps_advance(s);
    return tree::show::make("timezone"_tag);
  }
  if (f_ps_accept_kw(s, "all")) return tree::show::make(Value());
  return tree::show::make(f_ps_guc_name(s));
}

Value f_ps_begin(ParserState& s) {
  bool start = f_ps_accept_kw(s, "start");
  if (start) {
    f_ps_expect_kw(s, "transaction");
  } else {
    f_ps_advance(s);
    if (!f_ps_accept_kw(s, "work")) f_ps_accept_kw(s, "transaction");
  }
  Value modes = txn_modes(s);
  namespace tm = tree::transaction_modes;
  return tree::begin::make(tm::level(modes), tm::read_only(modes), tm::deferrable(modes), boolean(start));
}

Value f_ps_rollback(ParserState& s) {
  f_ps_advance(s);
  if (!f_ps_accept_kw(s, "work")) f_ps_accept_kw(s, "transaction");
  if (f_ps_accept_kw(s, "to")) {
    f_ps_accept_kw(s, "savepoint");
    return tree::rollback_to::make(f_ps_name(s));
  }
  return tree::rollback::make(f_ps_chain(s));
}

Value f_ps_chain(ParserState& s) {
  if (!f_ps_accept_kw(s, "and")) return boolean(false);
  bool no = f_ps_accept_kw(s, "no");
  f_ps_expect_kw(s, "chain");
  return boolean(!no);
}

}  // namespace pg_library
