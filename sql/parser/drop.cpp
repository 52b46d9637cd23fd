// DROP of every object kind, DROP OWNED and TRUNCATE. Whether the objects
// exist is decided when the tree runs; the if-exists and cascade flags tell
// the executors how to treat missing and dependent objects.
#include "sql/parser/internal/nodes.h"
#include "sql/parser/parser.h"

namespace pg_library {
namespace {

using rt::Value;
using namespace nodes;

// The object kind after DROP, or null after a syntax error at its word;
// concurrently tells whether DROP INDEX CONCURRENTLY was written.
Value drop_kind(ParserState& s, bool& concurrently) {
  // For these kinds the keyword itself is the kind's text in the tree; materialized views and
  // tables are handled after the loop.
  for (std::string_view k : {"sequence", "type", "index", "view", "domain", "extension", "function", "procedure"}) {
    if (!f_ps_accept_kw(s, k)) continue;
    // Only INDEX takes the word. After any other kind it is left in place and the flag keeps the
    // caller's value.
    if (k == "index") concurrently = f_ps_accept_kw(s, "concurrently");
    return text(k);
  }
  if (f_ps_accept_kw(s, "materialized")) {
    if (!f_ps_expect_kw(s, "view")) return Value();
    return "matview"_tag;
  }
  // TABLE comes last and is expected, not merely accepted, so an unknown kind word fails here.
  if (!f_ps_expect_kw(s, "table")) return Value();
  return "table"_tag;
}

}  // namespace

// Forms with a shape of their own (owned, trigger, event trigger, policy, roles) are tried first.
// What remains shares one path: a kind, IF EXISTS, a list of names and a behavior word.
Value f_ps_drop(ParserState& s) {
  f_ps_advance(s);
  if (f_ps_refuse_object(s, "drop")) return Value();
  if (f_ps_accept_kw(s, "owned")) {
    f_ps_expect_kw(s, "by");
    // Read into a local before the behavior word: C++ leaves the order of evaluating call
    // arguments open, so two reads inside one make call could take tokens in the wrong order.
    Value roles = f_ps_role_specs(s);
    return tree::drop_owned::make(roles, boolean(f_ps_drop_behavior(s)));
  }
  if (f_ps_accept_kw(s, "trigger")) {
    bool exists = f_ps_if_exists(s);
    Value name = f_ps_name(s);
    f_ps_expect_kw(s, "on");
    Value table = f_ps_qualified_name(s);
    bool cascade = f_ps_drop_behavior(s);
    return tree::drop_trigger::make(name, table, boolean(exists), boolean(cascade));
  }
  // Checked as a pair; EVENT alone falls through to drop_kind and fails there.
  if (f_ps_is_kw(s, "event") && f_ps_is_kw_at(s, 1, "trigger")) {
    f_ps_advance(s);
    f_ps_advance(s);
    bool exists = f_ps_if_exists(s);
    Value name = f_ps_name(s);
    // The word is read so that it does not remain as unread input; this node has no cascade flag.
    f_ps_drop_behavior(s);
    return tree::drop_event_trigger::make(name, boolean(exists));
  }
  if (f_ps_accept_kw(s, "policy")) {
    bool exists = f_ps_if_exists(s);
    Value name = f_ps_name(s);
    f_ps_expect_kw(s, "on");
    Value table = f_ps_qualified_name(s);
    f_ps_drop_behavior(s);
    return tree::drop_policy::make(name, table, boolean(exists));
  }
  // The three words give the same node. No behavior word is read in this form.
  if (f_ps_accept_kw(s, "role") || f_ps_accept_kw(s, "user") || f_ps_accept_kw(s, "group")) {
    bool exists = f_ps_if_exists(s);
    Value names = empty();
    do {
      append(names, f_ps_name(s));
    } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
    return tree::drop_role::make(names, boolean(exists));
  }
  bool concurrently = false;
  Value kind = drop_kind(s, concurrently);
  // Must come before the kind is used, since drop_kind returns null after an error and the text
  // comparison below needs a text.
  if (f_ps_has_error(s)) return Value();
  bool exists = f_ps_if_exists(s);
  // Only functions and procedures may carry an argument list after each name.
  bool routine = kind.text_view() == "function" || kind.text_view() == "procedure";
  Value objects = f_ps_object_names(s, routine);
  bool cascade = f_ps_drop_behavior(s);
  return tree::drop::make(kind, objects, boolean(exists), boolean(cascade), boolean(concurrently));
}

Value f_ps_truncate(ParserState& s) {
  f_ps_advance(s);
  f_ps_accept_kw(s, "table");
  Value tables = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    append(tables, tree::name_item::make(f_ps_qualified_name(s), integer(p)));
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  // Sequences keep counting after a TRUNCATE (CONTINUE IDENTITY); a reset
  // would be accepted and silently not done.
  if (f_ps_is_kw(s, "restart")) {
    return f_ps_error(s, "0A000", "TRUNCATE ... RESTART IDENTITY is not supported by this engine",
                      f_ps_tok(s).position);
  }
  // CONTINUE IDENTITY asks for what happens anyway, so it is read and leaves nothing in the tree.
  if (f_ps_accept_kw(s, "continue")) f_ps_expect_kw(s, "identity");
  f_ps_drop_behavior(s);
  return tree::truncate::make(tables);
}

// True once IF is seen, even if EXISTS is then missing; that case shows only as an error in the
// state.
bool f_ps_if_exists(ParserState& s) {
  if (!f_ps_accept_kw(s, "if")) return false;
  f_ps_expect_kw(s, "exists");
  return true;
}

bool f_ps_if_not_exists(ParserState& s) {
  if (!f_ps_accept_kw(s, "if")) return false;
  f_ps_expect_kw(s, "not");
  f_ps_expect_kw(s, "exists");
  return true;
}

// Keeps a name without parentheses apart from one with them: DROP FUNCTION f, g(int) gives f the
// short node and g the long one with its arguments. For other kinds a "(" is not consumed here.
Value f_ps_object_names(ParserState& s, bool routine) {
  Value objects = empty();
  do {
    int64_t p = f_ps_tok(s).position;
    Value name = f_ps_qualified_name(s);
    if (routine && !f_ps_has_error(s) && f_ps_is_op(s, "(")) {
      append(objects, tree::object_name::make_long(name, integer(p), f_ps_func_args(s)));
    } else {
      append(objects, tree::object_name::make(name, integer(p)));
    }
  } while (!f_ps_has_error(s) && f_ps_accept_op(s, ","));
  return objects;
}

}  // namespace pg_library
