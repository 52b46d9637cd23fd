// f_ex_bind_func: one function-call parse item becomes a bound node. The
// steps run in a fixed order: named arguments are rewritten, aggregate and
// set-returning calls go to their binder, row(), the star and DISTINCT
// refusals and the serial default's nextval come next, then the arguments
// are bound and the built-in branches are tried, and a call no branch claims
// is resolved among the user routines.
//
// The built-in branches are a table keyed by name; each name holds its
// branches in chain order, so a name shared by several families (lower of a
// multirange, of a range, of a string) is tried in that order and the first
// branch that claims the call decides. A branch that does not claim passes
// the call on, ending with the user routines. Range and multirange type
// names (constructors) are tested before the table.
//
// Every "func" node's key is a shared immortal text (f_ex_func_key), so the
// evaluator finds its entry by the text's address once the call is bound.
#include <mutex>
#include <unordered_map>

#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"
#include "sql/catalog/catalog.h"
#include "sql/parser/generated/trees.h"

namespace pg_library {

using namespace binder;

namespace {

struct Call {
  const Value& ctx;
  const Value& scope;
  std::string name;
  std::vector<Value> args;
  int64_t position;
};

// A branch returns false to pass the call on; true when it claimed it (out
// holds the node, or null once the statement has failed).
using Branch = bool (*)(Call& c, Value& out);

size_t n(const Call& c) { return c.args.size(); }
int64_t arg_type(const Call& c, size_t i) { return type_of(c.args[i]); }

// An argument whose type does not convert to the parameter's implicitly
// leaves the function unmatched: the call fails as PostgreSQL's function
// resolution reports it, not as an assignment would.
Value coerce(Call& c, const Value& node, int64_t type) {
  const bool failed_before = f_ex_failed(c.ctx);
  Value made = f_ex_coerce(c.ctx, node, type, -1, false, c.position);
  if (failed_before || !f_ex_failed(c.ctx)) return made;
  const Value& error = get(c.ctx, ctx::kError);
  const Value& state = get(error, sql_error::kSqlstate);
  const Value& message = get(error, sql_error::kMessage);
  if (state.is_text() && state.text_view() == "42804" && message.is_text() &&
      message.text_view().starts_with("expression is of type ")) {
    put(c.ctx, ctx::kError, Value());
    f_ex_func_missing(c.ctx, T(c.name), c.args, c.position);
  }
  return Value();
}
Value cast_to(Call& c, const Value& node, int64_t type) { return f_ex_coerce(c.ctx, node, type, -1, true, c.position); }

Value func(int64_t type, std::string_view key, std::vector<Value> args) {
  return bound::func::make(I(type), f_ex_func_key(key), Value::list(std::move(args)));
}

// Claims the call with node, or with null once coercion has failed.
bool claim(Call& c, Value& out, Value node) {
  out = f_ex_failed(c.ctx) ? Value() : std::move(node);
  return true;
}

bool missing(Call& c, Value& out) {
  f_ex_func_missing(c.ctx, T(c.name), c.args, c.position);
  out = Value();
  return true;
}

// The arguments coerced to the listed types, in order.
std::vector<Value> coerced(Call& c, std::initializer_list<int64_t> types) {
  std::vector<Value> out;
  size_t i = 0;
  for (int64_t t : types) {
    if (i >= c.args.size()) break;
    out.push_back(coerce(c, c.args[i++], t));
  }
  return out;
}

bool is_string(int64_t t) { return f_ty_is_string(I(t)); }
bool has_extension(const Call& c, std::string_view name) { return !f_mv_extension(c.ctx, T(name)).is_null(); }

// ---- Session and system information (row 1), sequences (10), settings (14) -------------------

bool b_session_user(Call& c, Value& out) { return claim(c, out, func(oid::kName, "session_user", {})); }
bool b_current_user(Call& c, Value& out) { return claim(c, out, func(oid::kName, "current_user", {})); }

bool b_no_args(Call& c, Value& out, int64_t type, std::string_view key, std::string_view keyword = {}) {
  if (n(c) != 0) return false;
  Value node = func(type, key, {});
  if (!keyword.empty()) node.items().push_back(T(keyword));
  return claim(c, out, node);
}
bool b_current_catalog(Call& c, Value& out) { return b_no_args(c, out, oid::kName, "current_database", "CURRENT_CATALOG"); }
bool b_current_database(Call& c, Value& out) { return b_no_args(c, out, oid::kName, "current_database"); }
bool b_current_schema(Call& c, Value& out) { return b_no_args(c, out, oid::kName, "current_schema", "CURRENT_SCHEMA"); }
bool b_version(Call& c, Value& out) { return b_no_args(c, out, oid::kText, "version"); }
bool b_backend_pid(Call& c, Value& out) { return b_no_args(c, out, oid::kInt4, "pg_backend_pid"); }
bool b_txid(Call& c, Value& out) { return b_no_args(c, out, oid::kInt8, "txid_current"); }
bool b_snapshot(Call& c, Value& out) { return b_no_args(c, out, oid::kText, "pg_current_snapshot"); }
bool b_rewrite_oid(Call& c, Value& out) { return b_no_args(c, out, oid::kOid, "pg_event_trigger_table_rewrite_oid"); }
bool b_rewrite_reason(Call& c, Value& out) {
  return b_no_args(c, out, oid::kInt4, "pg_event_trigger_table_rewrite_reason");
}
bool b_notify(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kVoid, "pg_notify", coerced(c, {oid::kText, oid::kText})));
}

bool b_lastval(Call& c, Value& out) { return b_no_args(c, out, oid::kInt8, "lastval"); }

// A relation named by a string literal becomes its regclass OID now, at
// bind time: a sequence, or a table (which the call then refuses as no
// sequence); any other argument is coerced to regclass.
// The sequence argument: a text names the relation as regclass input reads
// it, once, when the call is bound.
Value relation_argument(Call& c, const Value& arg) { return coerce(c, arg, oid::kRegclass); }

bool b_nextval(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kInt8, c.name, {relation_argument(c, c.args[0])}));
}
bool b_setval(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  std::vector<Value> a{relation_argument(c, c.args[0]), coerce(c, c.args[1], oid::kInt8)};
  a.push_back(n(c) == 3 ? coerce(c, c.args[2], oid::kBool) : f_ex_const(oid::kBool, B(true)));
  return claim(c, out, func(oid::kInt8, "setval", a));
}

bool b_format_type(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kText, "format_type", coerced(c, {oid::kOid, oid::kInt4})));
}

bool b_typeof(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t type = f_ex_domain_of(c.ctx, c.scope, c.args[0]);
  if (type == 0) type = f_ex_routine_row_type(c.ctx, c.scope, c.args[0]);
  return claim(c, out, f_ex_const(oid::kRegtype, I(type != 0 ? type : arg_type(c, 0))));
}

// current_setting(name [, missing_ok]) and set_config(name, value, is_local)
// keep their flags: a missing setting is NULL under missing_ok, and a local
// setting lasts until the end of the transaction.
bool b_current_setting(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  return claim(c, out, func(oid::kText, "current_setting", coerced(c, {oid::kText, oid::kBool})));
}
bool b_set_config(Call& c, Value& out) {
  if (n(c) != 3) return false;
  return claim(c, out, func(oid::kText, "set_config", coerced(c, {oid::kText, oid::kText, oid::kBool})));
}

bool b_constant(Call& c, Value& out, size_t low, size_t high, int64_t type, Value value) {
  if (n(c) < low || n(c) > high) return false;
  return claim(c, out, f_ex_const(type, std::move(value)));
}
bool b_visible(Call& c, Value& out) { return b_constant(c, out, 1, 1, oid::kBool, B(true)); }
// The visibility of objects whose catalogues hold no rows: no OID names one.
bool b_no_object(Call& c, Value& out) { return b_constant(c, out, 1, 1, oid::kBool, Value()); }
// Whether the search path finds the relation by its bare name.
bool b_table_visible(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kBool, "pg_table_is_visible", coerced(c, {oid::kOid})));
}
bool b_description(Call& c, Value& out) { return b_constant(c, out, 1, 2, oid::kText, Value()); }
bool b_encoding(Call& c, Value& out) { return b_constant(c, out, 1, 1, oid::kName, T("UTF8")); }
bool b_recovery(Call& c, Value& out) { return b_constant(c, out, 0, 0, oid::kBool, B(false)); }
bool b_size(Call& c, Value& out) { return b_constant(c, out, 1, 2, oid::kInt8, I(0)); }
// pg_size_pretty(bigint | numeric); a smaller integer or a literal fits both.
bool b_size_pretty(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t t = arg_type(c, 0);
  if (t == oid::kInt2 || t == oid::kInt4 || t == oid::kUnknown) {
    std::string name = t == oid::kInt2 ? "smallint" : t == oid::kInt4 ? "integer" : "unknown";
    fail_hint(c.ctx, "42725", "function pg_size_pretty(" + name + ") is not unique", c.position,
              "Could not choose a best candidate function. You might need to add explicit type casts.");
    return claim(c, out, Value());
  }
  if (t != oid::kInt8 && t != oid::kNumeric) return false;
  return claim(c, out, func(oid::kText, "pg_size_pretty", {c.args[0]}));
}
// Every tablespace is built in and has no location.
bool b_tablespace_location(Call& c, Value& out) { return b_constant(c, out, 1, 1, oid::kText, T("")); }
bool b_database_encoding(Call& c, Value& out) { return b_constant(c, out, 0, 0, oid::kName, T("UTF8")); }
// The engine's one encoding and SQL_ASCII by their numbers; -1 for any other name.
bool b_char_to_encoding(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kInt4, "pg_char_to_encoding", coerced(c, {oid::kName})));
}

bool b_serial_sequence(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kText, "pg_get_serial_sequence", coerced(c, {oid::kText, oid::kText})));
}
// acldefault(object type, owner): the privileges an object of that type
// starts with, as ACL item texts.
bool b_acldefault(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(int64_t{1009}, "acldefault", coerced(c, {oid::kChar, oid::kOid})));
}
bool b_userbyid(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kName, "pg_get_userbyid", coerced(c, {oid::kOid})));
}

// The definition functions keep their first argument only; the others
// (pretty, a column number, the relation of pg_get_expr) are bound and
// dropped.
bool b_definition(Call& c, Value& out, size_t low, size_t high, int64_t type) {
  if (n(c) < low || n(c) > high) return false;
  return claim(c, out, func(oid::kText, c.name, {coerce(c, c.args[0], type)}));
}
// pg_get_expr(text, relation [, pretty]) and pg_get_constraintdef(oid
// [, pretty]) keep their pretty flag.
bool b_get_expr(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  return claim(c, out, func(oid::kText, c.name, coerced(c, {oid::kText, oid::kOid, oid::kBool})));
}
bool b_constraintdef(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  return claim(c, out, func(oid::kText, c.name, coerced(c, {oid::kOid, oid::kBool})));
}
// pg_get_indexdef(oid [, column, pretty]): a column above 0 names one key.
bool b_indexdef(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 3) return false;
  return claim(c, out, func(oid::kText, c.name, coerced(c, {oid::kOid, oid::kInt4, oid::kBool})));
}
bool b_functiondef(Call& c, Value& out) { return b_definition(c, out, 1, 1, oid::kOid); }
// pg_get_triggerdef(oid [, pretty]) keeps its pretty flag.
bool b_triggerdef(Call& c, Value& out) {
  if (c.name == "pg_get_statisticsobjdef_columns") return b_definition(c, out, 1, 2, oid::kOid);
  if (n(c) != 1 && n(c) != 2) return false;
  return claim(c, out, func(oid::kText, c.name, coerced(c, {oid::kOid, oid::kBool})));
}
bool b_publishable(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kBool, c.name, {coerce(c, c.args[0], oid::kRegclass)}));
}
// pg_get_viewdef(view [, pretty]): a view named as text or by OID; the
// second argument is the pretty flag or, as an integer, the wrap column of
// the pretty form.
bool b_viewdef(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  int64_t t = arg_type(c, 0);
  std::vector<Value> args{coerce(c, c.args[0], t == oid::kText || t == oid::kUnknown ? oid::kText : oid::kOid)};
  if (n(c) == 2) {
    int64_t flag = arg_type(c, 1);
    args.push_back(coerce(c, c.args[1], flag == oid::kBool || flag == oid::kUnknown ? oid::kBool : oid::kInt4));
  }
  return claim(c, out, func(oid::kText, c.name, args));
}

bool privilege_call(Call& c, Value& out) {
  std::vector<Value> a;
  for (const Value& arg : c.args) {
    int64_t t = type_of(arg);
    bool as_oid = f_ty_is_int(I(t)) || t == oid::kOid || f_ty_is_reg(I(t));
    a.push_back(coerce(c, arg, as_oid ? oid::kOid : oid::kText));
  }
  return claim(c, out, func(oid::kBool, c.name, a));
}
bool b_privilege(Call& c, Value& out) { return (n(c) == 2 || n(c) == 3) && privilege_call(c, out); }
bool b_column_privilege(Call& c, Value& out) { return (n(c) == 3 || n(c) == 4) && privilege_call(c, out); }

bool b_advisory(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  std::vector<Value> a{f_ex_const(oid::kText, T(c.name))};
  for (const Value& arg : c.args) a.push_back(coerce(c, arg, n(c) == 1 ? oid::kInt8 : oid::kInt4));
  bool answers = c.name.rfind("pg_try", 0) == 0 || c.name.rfind("pg_advisory_unlock", 0) == 0;
  return claim(c, out, func(answers ? oid::kBool : oid::kVoid, "advisory", a));
}
bool b_unlock_all(Call& c, Value& out) { return b_no_args(c, out, oid::kVoid, "advisory_unlock_all"); }
bool b_current_schemas(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(int64_t{1003}, "current_schemas", coerced(c, {oid::kBool})));
}

// ---- UUIDs (row 18) ------------------------------------------------------------------------------

bool b_gen_random_uuid(Call& c, Value& out) { return b_no_args(c, out, oid::kUuid, "gen_random_uuid"); }
bool b_uuid_v4(Call& c, Value& out) { return has_extension(c, "uuid-ossp") && b_gen_random_uuid(c, out); }
bool b_uuid_constant(Call& c, Value& out) {
  if (n(c) != 0 || !has_extension(c, "uuid-ossp")) return false;
  std::string bytes(16, '\0');
  if (c.name != "uuid_nil") {
    const unsigned char dns[16] = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                   0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    bytes.assign(reinterpret_cast<const char*>(dns), 16);
    if (c.name == "uuid_ns_url") bytes[3] = 0x11;
    if (c.name == "uuid_ns_oid") bytes[3] = 0x12;
    if (c.name == "uuid_ns_x500") bytes[3] = 0x14;
  }
  return claim(c, out, f_ex_const(oid::kUuid, Value::bytes(bytes)));
}
bool b_uuid_named(Call& c, Value& out) {
  if (n(c) != 2 || !has_extension(c, "uuid-ossp")) return false;
  return claim(c, out, func(oid::kUuid, c.name, coerced(c, {oid::kUuid, oid::kText})));
}

// ---- Strings and bytes (rows 5, 7, 15, 17, 18, 21) -----------------------------------------------

bool b_bytea_length(Call& c, Value& out) {
  if (n(c) != 1 || arg_type(c, 0) != oid::kBytea) return false;
  return claim(c, out, func(oid::kInt4, "bytea_length", {c.args[0]}));
}

// One string argument coerced to text; the coercion's failure comes before
// the type test.
bool string_one(Call& c, Value& out, int64_t result, std::string_view key) {
  if (n(c) != 1) return false;
  int64_t type = arg_type(c, 0);
  Value a = coerce(c, c.args[0], oid::kText);
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  if (!is_string(type)) return missing(c, out);
  if (key == "octet_length" && type == oid::kBpchar) a = bound::retype::make(I(oid::kText), c.args[0]);
  return claim(c, out, func(result, key, {a}));
}
bool b_case(Call& c, Value& out) { return string_one(c, out, oid::kText, c.name); }
bool b_length(Call& c, Value& out) { return string_one(c, out, oid::kInt4, "length"); }
bool b_octet_length(Call& c, Value& out) { return string_one(c, out, oid::kInt4, "octet_length"); }
bool b_md5_text(Call& c, Value& out) {
  if (n(c) == 1 && arg_type(c, 0) == oid::kBytea) return false;
  return string_one(c, out, oid::kText, "md5");
}

bool b_chr(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kText, "chr", coerced(c, {oid::kInt4})));
}
bool b_ascii(Call& c, Value& out) {
  if (n(c) != 1) return false;
  if (!is_string(arg_type(c, 0))) return missing(c, out);
  return claim(c, out, func(oid::kInt4, "ascii", coerced(c, {oid::kText})));
}
bool b_digest_bytes(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t t = arg_type(c, 0);
  if (t != oid::kBytea && t != oid::kUnknown) return missing(c, out);
  return claim(c, out, func(c.name == "md5" ? oid::kText : oid::kBytea, c.name, coerced(c, {oid::kBytea})));
}
bool b_overlay(Call& c, Value& out) {
  if (n(c) != 3 && n(c) != 4) return false;
  return claim(c, out, func(oid::kText, "overlay", coerced(c, {oid::kText, oid::kText, oid::kInt4, oid::kInt4})));
}
bool b_substr(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  return claim(c, out, func(oid::kText, "substr", coerced(c, {oid::kText, oid::kInt4, oid::kInt4})));
}
bool b_replace(Call& c, Value& out) {
  if (n(c) != 3) return false;
  return claim(c, out, func(oid::kText, "replace", coerced(c, {oid::kText, oid::kText, oid::kText})));
}
bool b_trim(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  std::vector<Value> a = coerced(c, {oid::kText, oid::kText});
  if (a.size() == 1) a.push_back(f_ex_const(oid::kText, T(" ")));
  return claim(c, out, func(oid::kText, c.name, a));
}
bool b_strpos(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kInt4, "strpos", coerced(c, {oid::kText, oid::kText})));
}
bool b_text_count(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kText, c.name, coerced(c, {oid::kText, oid::kInt4})));
}
bool b_reverse(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kText, "reverse", coerced(c, {oid::kText})));
}
bool b_split_part(Call& c, Value& out) {
  if (n(c) != 3) return false;
  return claim(c, out, func(oid::kText, "split_part", coerced(c, {oid::kText, oid::kText, oid::kInt4})));
}
// The arguments as their output texts, a boolean as t or f.
std::vector<Value> output_texts(Call& c) {
  std::vector<Value> a;
  for (const Value& arg : c.args) {
    if (type_of(arg) != oid::kBool) {
      a.push_back(cast_to(c, arg, oid::kText));
      continue;
    }
    Value pairs = Value::list({bound::case_pair::make(arg, f_ex_const(oid::kText, T("t"))),
                               bound::case_pair::make(bound::not_node::make(I(oid::kBool), arg),
                                                      f_ex_const(oid::kText, T("f")))});
    a.push_back(bound::case_node::make(I(oid::kText), pairs, Value()));
  }
  return a;
}
bool b_concat(Call& c, Value& out) {
  if (n(c) < 1) return false;
  return claim(c, out, func(oid::kText, c.name, output_texts(c)));
}
bool b_quote_ident(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kText, "quote_ident", coerced(c, {oid::kText})));
}
bool b_quote_literal(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(oid::kText, "quote_literal", {cast_to(c, c.args[0], oid::kText)}));
}
// to_hex of an int4 keeps its 32-bit width, so that a negative
// value prints its 32-bit two's complement as PostgreSQL's to_hex(int4) does.
bool b_to_hex(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t t = type_of(c.args[0]);
  if (t == oid::kInt2) {
    // Both widths take a smallint equally well.
    fail_hint(c.ctx, "42725", "function to_hex(smallint) is not unique", c.position,
              "Could not choose a best candidate function. You might need to add explicit type casts.");
    return claim(c, out, Value());
  }
  int64_t width = t == oid::kInt4 ? oid::kInt4 : oid::kInt8;
  return claim(c, out, func(oid::kText, "to_hex", coerced(c, {width})));
}
int64_t bytes_or_text(int64_t type) { return type == oid::kBytea ? oid::kBytea : oid::kText; }
bool b_digest(Call& c, Value& out) {
  if (n(c) != 2 || !has_extension(c, "pgcrypto")) return false;
  return claim(c, out, func(oid::kBytea, "pgcrypto_digest",
                            coerced(c, {bytes_or_text(arg_type(c, 0)), oid::kText})));
}
bool b_hmac(Call& c, Value& out) {
  if (n(c) != 3 || !has_extension(c, "pgcrypto")) return false;
  return claim(c, out, func(oid::kBytea, "pgcrypto_hmac",
                            coerced(c, {bytes_or_text(arg_type(c, 0)), bytes_or_text(arg_type(c, 1)), oid::kText})));
}
bool b_random_bytes(Call& c, Value& out) {
  if (n(c) != 1 || !has_extension(c, "pgcrypto")) return false;
  return claim(c, out, func(oid::kBytea, "gen_random_bytes", coerced(c, {oid::kInt4})));
}
bool b_crypt(Call& c, Value& out) {
  if (n(c) != 2 || !has_extension(c, "pgcrypto")) return false;
  return claim(c, out, func(oid::kText, "crypt", coerced(c, {oid::kText, oid::kText})));
}
bool b_gen_salt(Call& c, Value& out) {
  if ((n(c) != 1 && n(c) != 2) || !has_extension(c, "pgcrypto")) return false;
  if (n(c) == 1) return claim(c, out, func(oid::kText, "gen_salt", coerced(c, {oid::kText})));
  return claim(c, out, func(oid::kText, "gen_salt", coerced(c, {oid::kText, oid::kInt4})));
}
bool b_encode(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kText, "encode", coerced(c, {oid::kBytea, oid::kText})));
}
bool b_decode(Call& c, Value& out) {
  if (n(c) != 2) return false;
  return claim(c, out, func(oid::kBytea, "decode", coerced(c, {oid::kText, oid::kText})));
}

// ---- Numbers and conditional functions (rows 8, 9) ---------------------------------------------

bool is_number(int64_t t) { return f_ty_is_int(I(t)) || t == oid::kNumeric || f_ty_is_float(I(t)); }

bool b_abs(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t t = arg_type(c, 0) == oid::kUnknown ? oid::kNumeric : arg_type(c, 0);
  if (!is_number(t)) return missing(c, out);
  return claim(c, out, func(t, "abs", {coerce(c, c.args[0], t)}));
}
bool b_float_rounding(Call& c, Value& out) {
  if (n(c) != 1 || !f_ty_is_float(I(arg_type(c, 0)))) return false;
  return claim(c, out, func(oid::kFloat8, "f" + c.name, coerced(c, {oid::kFloat8})));
}
bool b_sqrt(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t t = arg_type(c, 0);
  if (t == oid::kNumeric) {
    out = fail(c.ctx, "0A000", "sqrt(numeric) is not supported by this engine; cast to double precision", c.position);
    return true;
  }
  if (!is_number(t) && t != oid::kUnknown) return missing(c, out);
  return claim(c, out, func(oid::kFloat8, "fsqrt", coerced(c, {oid::kFloat8})));
}
bool b_operator(Call& c, Value& out, std::string_view op) {
  if (n(c) != 2) return false;
  return claim(c, out, f_ex_bind_op(c.ctx, op, c.args[0], c.args[1], c.position));
}
bool b_power(Call& c, Value& out) { return b_operator(c, out, "^"); }
bool b_mod(Call& c, Value& out) { return b_operator(c, out, "%"); }
bool b_pi(Call& c, Value& out) {
  return b_constant(c, out, 0, 0, oid::kFloat8, rt::unsigned_integer(0x400921FB54442D18ull));
}
bool b_random(Call& c, Value& out) { return b_no_args(c, out, oid::kFloat8, "random"); }
bool b_round(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  std::vector<Value> a = coerced(c, {oid::kNumeric, oid::kInt4});
  if (a.size() == 1) a.push_back(f_ex_const(oid::kInt4, I(0)));
  return claim(c, out, func(oid::kNumeric, c.name, a));
}
bool b_numeric_one(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, func(c.name == "scale" ? oid::kInt4 : oid::kNumeric, c.name, coerced(c, {oid::kNumeric})));
}

std::string upper_ascii(std::string s) {
  for (char& ch : s) ch = (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
  return s;
}
bool b_common(Call& c, Value& out) {
  if (n(c) == 0) {
    out = fail(c.ctx, "42601", "syntax error at or near \")\"", c.position);
    return true;
  }
  int64_t type = f_ex_common_type(c.ctx, c.args, upper_ascii(c.name), c.position);
  if (type < 0) return claim(c, out, Value());
  Value a = empty_list();
  for (const Value& arg : c.args) a.items().push_back(coerce(c, arg, type));
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  if (c.name != "coalesce") return claim(c, out, bound::func::make(I(type), f_ex_func_key(c.name), a));
  Value node = bound::coalesce::make(I(type), a);
  if (f_ex_has_srf(node)) {
    f_ex_srf_refuse(c.ctx, T("COALESCE"), c.position);
    return claim(c, out, Value());
  }
  return claim(c, out, node);
}
// Types whose equality with each other takes the left operand as it is
// (int24eq, float48eq, date_eq_timestamp, nameeqtext): NULLIF then keeps
// the first argument's type.
bool same_equality_family(int64_t a, int64_t b) {
  static constexpr int64_t kFamilies[][3] = {{oid::kInt2, oid::kInt4, oid::kInt8},
                                             {oid::kFloat4, oid::kFloat8, oid::kFloat8},
                                             {oid::kDate, oid::kTimestamp, oid::kTimestamptz},
                                             {oid::kName, oid::kText, oid::kText}};
  for (const auto& family : kFamilies) {
    auto has = [&](int64_t t) { return t == family[0] || t == family[1] || t == family[2]; };
    if (has(a) && has(b)) return true;
  }
  return false;
}
bool b_nullif(Call& c, Value& out) {
  if (n(c) != 2) return false;
  Value equal = f_ex_bind_op(c.ctx, "=", c.args[0], c.args[1], c.position);
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  const Value& left = rt::item_at(equal, tag_is(equal, bound::cmp::kTag) ? bound::cmp::kLeft : 3);
  int64_t given = arg_type(c, 0);
  if (given != oid::kUnknown && same_equality_family(given, arg_type(c, 1))) {
    return claim(c, out, bound::nullif::make(I(given), c.args[0], equal));
  }
  int64_t compared = tag_is(equal, bound::cmp::kTag) ? int_of(bound::cmp::comparison_type(equal)) : type_of(left);
  int64_t type = type_of(left);
  if (type == oid::kVarchar && (compared == oid::kText || compared == oid::kBpchar)) type = compared;
  return claim(c, out, bound::nullif::make(I(type), left, equal));
}

// ---- Dates and times (rows 13, 22) -----------------------------------------------------------

bool b_now(Call& c, Value& out) {
  return b_no_args(c, out, oid::kTimestamptz, "now", c.name == "current_timestamp" ? "CURRENT_TIMESTAMP" : "");
}
bool b_statement_timestamp(Call& c, Value& out) { return b_no_args(c, out, oid::kTimestamptz, "statement_timestamp"); }
bool b_localtimestamp(Call& c, Value& out) { return b_no_args(c, out, oid::kTimestamp, "localtimestamp"); }
bool b_localtime(Call& c, Value& out) { return b_no_args(c, out, oid::kTime, "localtime"); }
bool b_current_date(Call& c, Value& out) { return b_no_args(c, out, oid::kDate, "current_date"); }
bool b_clock_refused(Call& c, Value& out) {
  if (n(c) == 0) return false;
  return missing(c, out);
}

// A timestamp-like argument: an unknown literal reads as timestamptz, a date
// widens to timestamp.
Value stamp_argument(Call& c, const Value& arg) {
  int64_t t = type_of(arg);
  if (t == oid::kUnknown) return coerce(c, arg, oid::kTimestamptz);
  if (t == oid::kDate) return coerce(c, arg, oid::kTimestamp);
  return arg;
}
bool b_timezone(Call& c, Value& out) {
  if (n(c) != 2) return false;
  Value zone = coerce(c, c.args[0], oid::kText);
  Value value = stamp_argument(c, c.args[1]);
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  int64_t t = type_of(value);
  if (t != oid::kTimestamp && t != oid::kTimestamptz) return missing(c, out);
  int64_t result = t == oid::kTimestamptz ? oid::kTimestamp : oid::kTimestamptz;
  return claim(c, out, bound::atzone::make(I(result), value, zone, I(t)));
}
bool b_date_trunc(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  Value field = coerce(c, c.args[0], oid::kText);
  // A date, and the value of the three-argument form, truncate as timestamptz.
  Value value = c.args[1];
  int64_t given = type_of(value);
  if (given == oid::kUnknown || given == oid::kDate || (n(c) == 3 && given == oid::kTimestamp)) {
    value = coerce(c, value, oid::kTimestamptz);
  }
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  int64_t t = type_of(value);
  if (t != oid::kTimestamp && t != oid::kTimestamptz) return missing(c, out);
  std::vector<Value> a{field, value};
  if (n(c) == 3) a.push_back(coerce(c, c.args[2], oid::kText));
  return claim(c, out, func(t, "date_trunc", a));
}
bool b_extract(Call& c, Value& out) {
  if (n(c) != 2) return false;
  Value field = coerce(c, c.args[0], oid::kText);
  Value value = c.args[1];
  if (type_of(value) == oid::kUnknown) value = coerce(c, value, oid::kTimestamptz);
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  if (!f_ty_is_temporal(I(type_of(value)))) return missing(c, out);
  return claim(c, out, func(oid::kNumeric, "extract", {field, value}));
}
bool b_make_date(Call& c, Value& out) {
  if (n(c) != 3) return false;
  return claim(c, out, func(oid::kDate, "make_date", coerced(c, {oid::kInt4, oid::kInt4, oid::kInt4})));
}
bool b_make_timestamp(Call& c, Value& out) {
  if (n(c) != 6) return false;
  return claim(c, out, func(oid::kTimestamp, "make_timestamp",
                            coerced(c, {oid::kInt4, oid::kInt4, oid::kInt4, oid::kInt4, oid::kInt4, oid::kNumeric})));
}
// to_timestamp counts seconds as numeric; a float's value is read exactly
// (pg_proc lists the one-argument form over float8).
bool b_to_timestamp(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t t = type_of(c.args[0]);
  if (t == oid::kFloat4 || t == oid::kFloat8) {
    return claim(c, out, func(oid::kTimestamptz, "to_timestamp", {cast_to(c, c.args[0], oid::kNumeric)}));
  }
  return claim(c, out, func(oid::kTimestamptz, "to_timestamp", coerced(c, {oid::kNumeric})));
}
// age of two timestamps, of two timestamps with time zone when either is one.
bool b_age(Call& c, Value& out) {
  if (n(c) != 2) return false;
  Value x = stamp_argument(c, c.args[0]), y = stamp_argument(c, c.args[1]);
  if (f_ex_failed(c.ctx)) return claim(c, out, Value());
  auto stamp = [](int64_t t) { return t == oid::kTimestamp || t == oid::kTimestamptz; };
  if (!stamp(type_of(x)) || !stamp(type_of(y))) return missing(c, out);
  int64_t t = type_of(x) == oid::kTimestamp && type_of(y) == oid::kTimestamp ? oid::kTimestamp : oid::kTimestamptz;
  return claim(c, out, func(oid::kInterval, "age", {coerce(c, x, t), coerce(c, y, t)}));
}
bool b_date(Call& c, Value& out) {
  if (n(c) != 1) return false;
  return claim(c, out, cast_to(c, c.args[0], oid::kDate));
}

// ---- Arrays (row 19) ----------------------------------------------------------------------------

bool is_array(int64_t t) { return f_ty_is_array(I(t)); }

bool b_array_dim(Call& c, Value& out) {
  if (n(c) != 2) return false;
  if (!is_array(arg_type(c, 0))) return missing(c, out);
  return claim(c, out, func(oid::kInt4, c.name, {c.args[0], coerce(c, c.args[1], oid::kInt4)}));
}
bool b_array_one(Call& c, Value& out) {
  if (n(c) != 1) return false;
  if (!is_array(arg_type(c, 0))) return missing(c, out);
  return claim(c, out, func(c.name == "array_dims" ? oid::kText : oid::kInt4, c.name, {c.args[0]}));
}
bool b_array_to_string(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  if (!is_array(arg_type(c, 0))) return missing(c, out);
  std::vector<Value> a{c.args[0], coerce(c, c.args[1], oid::kText)};
  a.push_back(n(c) == 3 ? coerce(c, c.args[2], oid::kText) : f_ex_const(oid::kText, Value()));
  return claim(c, out, func(oid::kText, "array_to_string", a));
}
bool b_string_to_array(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  std::vector<Value> a = coerced(c, {oid::kText, oid::kText, oid::kText});
  if (a.size() == 2) a.push_back(f_ex_const(oid::kText, Value()));
  return claim(c, out, func(int64_t{1009}, "string_to_array", a));
}
// array_position(array, element) and array_remove(array, element): the
// element is coerced to the array's element type, whose OID rides along.
bool b_array_search(Call& c, Value& out) {
  if (n(c) != 2) return false;
  int64_t t = arg_type(c, 0);
  if (t == oid::kUnknown || !is_array(t)) return missing(c, out);
  int64_t element = int_of(f_ty_elem(I(t)));
  std::vector<Value> a{c.args[0], coerce(c, c.args[1], element), f_ex_const(oid::kOid, I(element))};
  return claim(c, out, func(c.name == "array_position" ? oid::kInt4 : t, c.name, a));
}

// array_append(array, element), array_prepend(element, array) and
// array_cat(array, array) are the || node of their mode.
bool b_array_concat(Call& c, Value& out) {
  if (n(c) != 2) return false;
  size_t array_at = c.name == "array_prepend" ? 1 : 0;
  int64_t t = arg_type(c, array_at);
  if (!is_array(t)) return missing(c, out);
  std::string_view mode = c.name == "array_cat" ? "cat" : c.name == "array_append" ? "append" : "prepend";
  return claim(c, out, f_ex_bind_arrcat(c.ctx, c.args[0], c.args[1], mode, c.position));
}

// ---- Enums (row 11) --------------------------------------------------------------------------

bool b_enum(Call& c, Value& out) {
  size_t most = c.name == "enum_range" ? 2 : 1;
  if (n(c) < 1 || n(c) > most) return false;
  int64_t t = arg_type(c, 0);
  // enum_range(NULL, 'x'::mood) takes its type from the second argument.
  if (n(c) == 2 && t == oid::kUnknown) t = arg_type(c, 1);
  if (n(c) == 2 && arg_type(c, 1) != t && arg_type(c, 1) != oid::kUnknown) return missing(c, out);
  if (!f_ty_is_enum(I(t))) return missing(c, out);
  std::vector<Value> a;
  for (const Value& arg : c.args) a.push_back(coerce(c, arg, t));
  int64_t result = c.name == "enum_range" ? int_of(f_ty_array_of(I(t))) : t;
  return claim(c, out, func(result, c.name, a));
}

// ---- Regular expressions (row 6) ----------------------------------------------------------------

// substring(s, pattern [, escape]) with string patterns: the regular
// expression (two arguments) or SIMILAR (three) form.
bool b_substring_re(Call& c, Value& out) {
  if (n(c) != 2 && n(c) != 3) return false;
  for (size_t i = 1; i < n(c); ++i) {
    if (!is_string(arg_type(c, i))) return false;
  }
  std::vector<Value> a;
  for (const Value& arg : c.args) a.push_back(coerce(c, arg, oid::kText));
  return claim(c, out, func(oid::kText, "substring_re", a));
}

struct RegexpShape {
  std::string_view name;
  std::string_view letters;  // after source and pattern: "i" int4, "t" text
  int64_t result;
};
constexpr RegexpShape kRegexpShapes[] = {
    {"regexp_like", "t", oid::kBool},         {"regexp_match", "t", 1009}, {"regexp_split_to_array", "t", 1009},
    {"regexp_count", "it", oid::kInt4},       {"regexp_instr", "iiiti", oid::kInt4},
    {"regexp_substr", "iiti", oid::kText},
};

bool b_regexp(Call& c, Value& out) {
  if (n(c) < 2 || n(c) > 7) return false;
  if (!is_string(arg_type(c, 0)) || !is_string(arg_type(c, 1))) return missing(c, out);
  std::vector<Value> a{coerce(c, c.args[0], oid::kText), coerce(c, c.args[1], oid::kText)};
  if (c.name == "regexp_replace") {
    if (n(c) == 2 || n(c) == 7) return missing(c, out);
    a.push_back(coerce(c, c.args[2], oid::kText));
    if (n(c) == 4 && is_string(arg_type(c, 3))) {
      a.push_back(f_ex_const(oid::kInt4, Value()));
      a.push_back(f_ex_const(oid::kInt4, Value()));
      a.push_back(coerce(c, c.args[3], oid::kText));
    } else {
      const int64_t types[] = {oid::kInt4, oid::kInt4, oid::kText};
      for (size_t i = 0; i < 3; ++i) {
        a.push_back(3 + i < n(c) ? coerce(c, c.args[3 + i], types[i]) : f_ex_const(types[i], Value()));
      }
    }
    return claim(c, out, func(oid::kText, "regexp_replace", a));
  }
  const RegexpShape* shape = nullptr;
  for (const RegexpShape& s : kRegexpShapes) {
    if (s.name == c.name) shape = &s;
  }
  if (shape == nullptr || n(c) > 2 + shape->letters.size()) return missing(c, out);
  for (size_t i = 0; i < shape->letters.size(); ++i) {
    bool integer = shape->letters[i] == 'i';
    int64_t type = integer ? oid::kInt4 : oid::kText;
    if (2 + i >= n(c)) {
      a.push_back(f_ex_const(type, Value()));
      continue;
    }
    int64_t t = arg_type(c, 2 + i);
    if (integer && t != oid::kInt2 && t != oid::kInt4 && t != oid::kInt8 && t != oid::kUnknown) return missing(c, out);
    a.push_back(coerce(c, c.args[2 + i], type));
  }
  return claim(c, out, func(shape->result, c.name, a));
}

// ---- JSON (row 20) -------------------------------------------------------------------------------

constexpr int64_t kTextArray = 1009;

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// An unknown argument is text; any other keeps its type, which the
// evaluator turns into JSON by itself.
Value json_argument(Call& c, const Value& node) {
  return type_of(node) == oid::kUnknown ? coerce(c, node, oid::kText) : node;
}

// jsonb_typeof and its kin over one json or jsonb value.
bool b_json_inspect(Call& c, Value& out) {
  if (n(c) != 1) return false;
  int64_t want = starts_with(c.name, "jsonb") ? oid::kJsonb : oid::kJson;
  int64_t t = arg_type(c, 0);
  if (t != want && t != oid::kUnknown) return missing(c, out);
  int64_t result = c.name.find("array_length") != std::string::npos ? oid::kInt4
                   : c.name == "jsonb_strip_nulls"                  ? oid::kJsonb
                                                                    : oid::kText;
  return claim(c, out, func(result, c.name, {coerce(c, c.args[0], want)}));
}

bool b_json_build(Call& c, Value& out) {
  if (n(c) > 100) return false;
  if (c.name.find("_object") != std::string::npos && n(c) % 2 != 0) {
    out = fail_hint(c.ctx, "22023", "argument list must have even number of elements", c.position,
                    "The arguments of " + c.name + "() must consist of alternating keys and values.");
    return true;
  }
  std::vector<Value> a;
  for (const Value& arg : c.args) a.push_back(json_argument(c, arg));
  return claim(c, out, func(starts_with(c.name, "jsonb") ? oid::kJsonb : oid::kJson, c.name, a));
}

// to_json(anyelement): an untyped literal has no type to convert by.
bool b_to_json(Call& c, Value& out) {
  if (n(c) != 1) return false;
  if (arg_type(c, 0) == oid::kUnknown) {
    out = fail(c.ctx, "42804", "could not determine polymorphic type because input has type unknown", c.position);
    return true;
  }
  return claim(c, out, func(c.name == "to_jsonb" ? oid::kJsonb : oid::kJson, c.name, {json_argument(c, c.args[0])}));
}

bool b_row_to_json(Call& c, Value& out) {
  if (n(c) != 1 && n(c) != 2) return false;
  if (!f_ty_is_record(I(arg_type(c, 0)))) return missing(c, out);
  Value pretty = n(c) == 2 ? coerce(c, c.args[1], oid::kBool) : f_ex_const(oid::kBool, B(false));
  return claim(c, out, func(oid::kJson, "row_to_json", {c.args[0], pretty}));
}

bool b_path(Call& c, Value& out) {
  if (n(c) < 2 || n(c) > 4) return false;
  std::vector<Value> a = c.args;
  if (!f_ex_path_args(c.ctx, c.name, a, c.position)) return claim(c, out, Value());
  bool boolean = starts_with(c.name, "jsonb_path_exists") || starts_with(c.name, "jsonb_path_match");
  return claim(c, out, func(boolean ? oid::kBool : oid::kJsonb, c.name, a));
}

bool b_jsonb_edit(Call& c, Value& out) {
  if (n(c) != 3 && n(c) != 4) return false;
  const int64_t types[] = {oid::kJsonb, kTextArray, oid::kJsonb, oid::kBool};
  std::vector<Value> a;
  for (size_t i = 0; i < n(c); ++i) {
    int64_t t = arg_type(c, i);
    if (t != types[i] && t != oid::kUnknown) return missing(c, out);
  }
  for (size_t i = 0; i < n(c); ++i) a.push_back(coerce(c, c.args[i], types[i]));
  if (n(c) == 3) a.push_back(f_ex_const(oid::kBool, B(c.name == "jsonb_set")));
  return claim(c, out, func(oid::kJsonb, c.name, a));
}

// ---- The table --------------------------------------------------------------------------------

using Table = std::unordered_map<std::string, std::vector<Branch>>;

Table build_table() {
  Table t;
  auto add = [&](std::initializer_list<const char*> names, Branch b) {
    for (const char* name : names) t[name].push_back(b);
  };
  // Row 1.
  add({"session_user"}, b_session_user);
  add({"current_user", "user", "current_role"}, b_current_user);
  add({"current_catalog"}, b_current_catalog);
  add({"current_database"}, b_current_database);
  add({"current_schema"}, b_current_schema);
  add({"version"}, b_version);
  add({"pg_backend_pid"}, b_backend_pid);
  add({"pg_notify"}, b_notify);
  add({"pg_event_trigger_table_rewrite_oid"}, b_rewrite_oid);
  add({"pg_event_trigger_table_rewrite_reason"}, b_rewrite_reason);
  add({"pg_current_xact_id", "txid_current"}, b_txid);
  add({"pg_current_snapshot"}, b_snapshot);
  // Row 5.
  add({"length", "octet_length"}, b_bytea_length);
  add({"lower", "upper"}, b_case);
  add({"length", "char_length", "character_length"}, b_length);
  add({"octet_length"}, b_octet_length);
  add({"md5"}, b_md5_text);
  // Row 6.
  add({"substring"}, b_substring_re);
  add({"regexp_like", "regexp_match", "regexp_split_to_array", "regexp_count", "regexp_instr", "regexp_substr",
       "regexp_replace"},
      b_regexp);
  // Row 7.
  add({"chr"}, b_chr);
  add({"ascii"}, b_ascii);
  add({"md5", "sha224", "sha256", "sha384", "sha512"}, b_digest_bytes);
  add({"overlay"}, b_overlay);
  add({"substr", "substring"}, b_substr);
  add({"replace"}, b_replace);
  add({"btrim", "ltrim", "rtrim"}, b_trim);
  add({"strpos", "position"}, b_strpos);
  add({"left", "right", "repeat"}, b_text_count);
  add({"reverse"}, b_reverse);
  add({"split_part"}, b_split_part);
  add({"concat", "concat_ws", "format"}, b_concat);
  // Row 8.
  add({"abs"}, b_abs);
  add({"round", "trunc", "ceil", "ceiling", "floor", "sign"}, b_float_rounding);
  add({"sqrt"}, b_sqrt);
  add({"power", "pow"}, b_power);
  add({"pi"}, b_pi);
  add({"random"}, b_random);
  add({"mod"}, b_mod);
  add({"round", "trunc"}, b_round);
  add({"ceil", "ceiling", "floor", "sign", "scale"}, b_numeric_one);
  // Row 9.
  add({"coalesce", "greatest", "least"}, b_common);
  add({"nullif"}, b_nullif);
  // Row 10.
  add({"lastval"}, b_lastval);
  add({"nextval", "currval"}, b_nextval);
  add({"setval"}, b_setval);
  // Row 11.
  add({"enum_first", "enum_last", "enum_range"}, b_enum);
  // Row 12.
  add({"format_type"}, b_format_type);
  // Row 13.
  add({"current_timestamp", "now", "transaction_timestamp"}, b_now);
  add({"statement_timestamp", "clock_timestamp"}, b_statement_timestamp);
  add({"localtimestamp"}, b_localtimestamp);
  add({"localtime"}, b_localtime);
  add({"current_date"}, b_current_date);
  add({"timezone"}, b_timezone);
  add({"date_trunc"}, b_date_trunc);
  add({"extract", "date_part"}, b_extract);
  add({"make_date"}, b_make_date);
  add({"make_timestamp"}, b_make_timestamp);
  add({"to_timestamp"}, b_to_timestamp);
  add({"age"}, b_age);
  add({"date"}, b_date);
  // Row 14.
  add({"pg_typeof"}, b_typeof);
  add({"pg_table_is_visible"}, b_table_visible);
  add({"pg_type_is_visible", "pg_function_is_visible", "pg_opclass_is_visible", "pg_collation_is_visible"},
      b_visible);
  add({"pg_operator_is_visible", "pg_opfamily_is_visible", "pg_conversion_is_visible", "pg_statistics_obj_is_visible",
       "pg_ts_config_is_visible", "pg_ts_dict_is_visible", "pg_ts_parser_is_visible", "pg_ts_template_is_visible"},
      b_no_object);
  add({"obj_description", "col_description", "shobj_description"}, b_description);
  add({"pg_get_userbyid"}, b_userbyid);
  add({"acldefault"}, b_acldefault);
  add({"pg_get_expr"}, b_get_expr);
  add({"pg_get_constraintdef"}, b_constraintdef);
  add({"pg_get_triggerdef", "pg_get_statisticsobjdef_columns"}, b_triggerdef);
  add({"pg_relation_is_publishable"}, b_publishable);
  add({"pg_get_indexdef"}, b_indexdef);
  add({"pg_get_viewdef"}, b_viewdef);
  add({"pg_get_functiondef", "pg_get_function_arguments", "pg_get_function_identity_arguments",
       "pg_get_function_result", "pg_get_function_sqlbody", "pg_get_partkeydef", "pg_get_partition_constraintdef"},
      b_functiondef);
  add({"has_table_privilege", "has_sequence_privilege", "has_schema_privilege", "has_database_privilege",
       "has_function_privilege", "has_any_column_privilege", "pg_has_role"},
      b_privilege);
  add({"has_column_privilege"}, b_column_privilege);
  add({"pg_encoding_to_char"}, b_encoding);
  add({"pg_char_to_encoding"}, b_char_to_encoding);
  add({"getdatabaseencoding"}, b_database_encoding);
  add({"pg_size_pretty"}, b_size_pretty);
  add({"pg_tablespace_location"}, b_tablespace_location);
  add({"pg_is_in_recovery"}, b_recovery);
  add({"pg_relation_size", "pg_total_relation_size", "pg_table_size", "pg_indexes_size"}, b_size);
  add({"pg_get_serial_sequence"}, b_serial_sequence);
  add({"current_setting"}, b_current_setting);
  add({"set_config"}, b_set_config);
  // Row 15.
  add({"quote_ident"}, b_quote_ident);
  add({"quote_literal"}, b_quote_literal);
  // Row 16.
  add({"pg_advisory_lock", "pg_advisory_xact_lock", "pg_try_advisory_lock", "pg_try_advisory_xact_lock",
       "pg_advisory_unlock", "pg_advisory_lock_shared", "pg_advisory_xact_lock_shared",
       "pg_try_advisory_lock_shared", "pg_advisory_unlock_shared"},
      b_advisory);
  add({"pg_advisory_unlock_all"}, b_unlock_all);
  add({"current_schemas"}, b_current_schemas);
  // Row 17.
  add({"to_hex"}, b_to_hex);
  // Row 18.
  add({"gen_random_uuid"}, b_gen_random_uuid);
  add({"digest"}, b_digest);
  add({"hmac"}, b_hmac);
  add({"gen_random_bytes"}, b_random_bytes);
  add({"crypt"}, b_crypt);
  add({"gen_salt"}, b_gen_salt);
  add({"uuid_generate_v4"}, b_uuid_v4);
  add({"uuid_nil", "uuid_ns_dns", "uuid_ns_url", "uuid_ns_oid", "uuid_ns_x500"}, b_uuid_constant);
  add({"uuid_generate_v3", "uuid_generate_v5"}, b_uuid_named);
  // Row 19.
  add({"array_length", "array_upper", "array_lower"}, b_array_dim);
  add({"array_ndims", "cardinality", "array_dims"}, b_array_one);
  add({"array_append", "array_prepend", "array_cat"}, b_array_concat);
  add({"array_position", "array_remove"}, b_array_search);
  add({"array_to_string"}, b_array_to_string);
  add({"string_to_array"}, b_string_to_array);
  // Row 20.
  add({"json_typeof", "json_array_length", "jsonb_typeof", "jsonb_array_length", "jsonb_strip_nulls", "jsonb_pretty"},
      b_json_inspect);
  add({"json_build_object", "json_build_array", "jsonb_build_object", "jsonb_build_array"}, b_json_build);
  add({"to_json", "to_jsonb"}, b_to_json);
  add({"row_to_json"}, b_row_to_json);
  add({"jsonb_path_exists", "jsonb_path_match", "jsonb_path_query_array", "jsonb_path_query_first",
       "jsonb_path_exists_tz", "jsonb_path_match_tz", "jsonb_path_query_array_tz", "jsonb_path_query_first_tz"},
      b_path);
  add({"jsonb_set", "jsonb_insert"}, b_jsonb_edit);
  // Row 21.
  add({"encode"}, b_encode);
  add({"decode"}, b_decode);
  // Row 22.
  add({"now", "clock_timestamp"}, b_clock_refused);
  return t;
}

const Table& table() {
  static const Table t = build_table();
  return t;
}

// ---- Ranges and multiranges (rows 2, 3) -----------------------------------------------------------

// The user range type that a constructor call names, by the range's name
// (range) or by its multirange's (multirange); 0 for none.
int64_t user_range_named(const Call& c, bool multirange) {
  if (!multirange) {
    Value t = f_mv_find_type(c.ctx, T(c.name));
    return t.is_list() && text_of(get(t, type::kKind)) == "r" ? int_of(get(t, type::kOid)) : 0;
  }
  Value types = f_ca_user_types(c.ctx);
  for (const Value& t : record_items(types)) {
    if (text_of(get(t, type::kKind)) != "r") continue;
    if (text_of(get(get(t, type::kFields), range_field::kMultirangeName)) == c.name) return int_of(get(t, type::kOid));
  }
  return 0;
}

bool range_branches(Call& c, Value& out) {
  // A user multirange's name wins over the built-in ones; a built-in range
  // name over a user range's.
  int64_t user_mr = user_range_named(c, true);
  Value mr = user_mr > 0 ? f_ty_mr_of(I(user_mr)) : f_ty_mr_by_name(T(c.name));
  if (!mr.is_null() && int_of(mr) > 0) {
    int64_t range = int_of(f_ty_mr_range(mr));
    Value a = empty_list();
    for (const Value& arg : c.args) a.items().push_back(coerce(c, arg, range));
    return claim(c, out, bound::func::make(mr, f_ex_func_key("#multirange"), a));
  }
  // multirange(r): the multirange of r's range type holding r; null for a
  // null r.
  if (c.name == "multirange" && n(c) == 1 && f_ty_is_range(I(arg_type(c, 0)))) {
    Value of = f_ty_mr_of(I(arg_type(c, 0)));
    if (int_of(of) > 0) return claim(c, out, bound::func::make(of, f_ex_func_key("multirange"), Value::list({c.args[0]})));
  }
  Value range = f_ty_range_by_name(T(c.name));
  if ((range.is_null() || int_of(range) <= 0) && (n(c) == 2 || n(c) == 3)) range = I(user_range_named(c, false));
  if (!range.is_null() && int_of(range) > 0 && (n(c) == 2 || n(c) == 3)) {
    int64_t element = int_of(f_ty_range_elem(range));
    std::vector<Value> a{coerce(c, c.args[0], element), coerce(c, c.args[1], element)};
    a.push_back(n(c) == 3 ? coerce(c, c.args[2], oid::kText) : f_ex_const(oid::kText, T("[)")));
    return claim(c, out, bound::func::make(range, f_ex_func_key("#range"), Value::list(std::move(a))));
  }
  static const std::unordered_map<std::string, bool> kInquiries = {
      {"lower", false},    {"upper", false},    {"isempty", true},  {"lower_inc", true},
      {"upper_inc", true}, {"lower_inf", true}, {"upper_inf", true}};
  auto inquiry = kInquiries.find(c.name);
  if (inquiry != kInquiries.end() && n(c) == 1) {
    int64_t t = arg_type(c, 0);
    if (f_ty_is_multirange(I(t))) {
      int64_t result = inquiry->second ? oid::kBool : int_of(f_ty_range_elem(f_ty_mr_range(I(t))));
      return claim(c, out, func(result, "mr_" + c.name, {c.args[0]}));
    }
    if (f_ty_is_range(I(t))) {
      int64_t result = inquiry->second ? oid::kBool : int_of(f_ty_range_elem(I(t)));
      return claim(c, out, func(result, "range_" + c.name, {c.args[0]}));
    }
  }
  if (c.name == "range_merge" && n(c) == 1 && f_ty_is_multirange(I(arg_type(c, 0)))) {
    return claim(c, out, func(int_of(f_ty_mr_range(I(arg_type(c, 0)))), "mr_range_merge", {c.args[0]}));
  }
  // range_merge of two ranges of one range type: the smallest range that
  // covers both, gap included.
  if (c.name == "range_merge" && n(c) == 2 && f_ty_is_range(I(arg_type(c, 0)))) {
    int64_t t = arg_type(c, 0);
    if (arg_type(c, 1) != t) return missing(c, out);
    return claim(c, out, bound::rangeop::make(I(t), T("merge"), c.args[0], c.args[1], I(t)));
  }
  return false;
}

// A number argument is mapped to float8 and coerced to it: the geometric
// routines read float8 values.
bool geometric_branch(Call& c, Value& out) {
  Value types = empty_list();
  for (const Value& a : c.args) {
    int64_t t = type_of(a);
    bool number = f_ty_is_numeric(I(t)) || t == oid::kFloat4;
    types.items().push_back(I(number ? oid::kFloat8 : t));
  }
  Value result = f_ty_geo_fn_type(T(c.name), types);
  if (result.is_null() || int_of(result) == 0) return false;
  Value args = empty_list();
  for (size_t i = 0; i < c.args.size(); ++i) args.items().push_back(coerce(c, c.args[i], int_of(types.items()[i])));
  return claim(c, out, bound::geofn::make(result, T(c.name), args, types));
}

// Step 7: the nextval of a serial default names its sequence at bind time.
Value serial_nextval(const Value& ctx, const Value& literal_item) {
  Value sequence = f_mv_find_sequence(ctx, tree::lit::value(literal_item));
  if (sequence.is_null()) {
    return fail(ctx, "42P01", "relation \"" + text_of(tree::lit::value(literal_item)) + "\" does not exist", 0);
  }
  return func(oid::kInt8, "nextval", {f_ex_const(oid::kRegclass, get(sequence, seq::kOid))});
}

bool is_string_literal(const Value& item) {
  return tag_is(item, tree::lit::kTag) && text_of(tree::lit::kind(item)) == "str";
}

}  // namespace

// Whether a built-in's failure is one of its arguments' types or values,
// which another routine of the name may take: not a budget, a cancel or a
// wait.
bool f_ex_retryable(const Value& ctx) {
  if (!f_ex_waiting(ctx).is_null()) return false;
  const Value& error = get(ctx, ctx::kError);
  const Value& state = error.is_list() ? get(error, sql_error::kSqlstate) : Value();
  if (!state.is_text()) return false;
  std::string_view code = state.text_view();
  return code.starts_with("42") || code.starts_with("22");
}

bool f_ex_user_takes_over(const Value& ctx, const Value& call, const std::vector<Value>& arguments) {
  if (!f_ex_failed(ctx) || !f_ex_retryable(ctx) || f_ex_call_schema(call) == "pg_catalog") return false;
  Value error = get(ctx, ctx::kError);
  put(ctx, ctx::kError, Value());
  if (f_ex_user_fit(ctx, tree::func::name(call), arguments) > 0) return true;
  put(ctx, ctx::kError, error);
  return false;
}

std::string_view f_ex_call_schema(const Value& call) {
  if (call.items().size() <= tree::func::kSchema) return {};
  const Value& schema = tree::func::schema(call);
  return schema.is_text() ? schema.text_view() : std::string_view();
}

bool f_ex_ordered_call(const Value& call) {
  return call.items().size() > tree::func::kSize &&
         (!tree::func::order(call).is_null() || !tree::func::filter(call).is_null());
}

namespace {

// Whether each typed argument stands in the bound call as it came, not
// under a conversion: a built-in that fits them exactly, which a user
// routine of the same types does not displace. Untyped literals are not
// looked for.
bool takes_as_they_are(const Value& node, const std::vector<Value>& args) {
  if (!node.is_list()) return false;
  for (const Value& a : args) {
    if (type_of(a) == oid::kUnknown) continue;
    // The call's own arguments lie within three levels of its node.
    bool found = false;
    std::vector<const Value*> level{&node}, next;
    for (int depth = 0; depth < 4 && !found && !level.empty(); ++depth) {
      next.clear();
      for (const Value* v : level) {
        if (v->same(a)) {
          found = true;
          break;
        }
        // What a conversion holds was cast to the built-in's type.
        if (tag_is(*v, bound::cast::kTag) || tag_is(*v, bound::retype::kTag) ||
            tag_is(*v, bound::usercast::kTag) || tag_is(*v, bound::domcheck::kTag)) {
          continue;
        }
        for (const Value& item : v->items()) {
          if (item.is_list()) next.push_back(&item);
        }
      }
      level.swap(next);
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

namespace binder {

bool f_ex_path_args(const Value& ctx, const std::string& name, std::vector<Value>& args, int64_t position) {
  const int64_t types[] = {oid::kJsonb, oid::kJsonpath, oid::kJsonb, oid::kBool};
  std::vector<Value> bound_args = args;
  for (size_t i = 0; i < args.size() && i < 4; ++i) {
    int64_t t = type_of(args[i]);
    if (t != types[i] && t != oid::kUnknown) {
      function_missing(ctx, name, bound_args, position);
      return false;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) args[i] = f_ex_coerce(ctx, args[i], types[i], -1, false, position);
  if (args.size() < 3) args.push_back(f_ex_const(oid::kJsonb, Value::list({T("o"), empty_list()})));
  if (args.size() < 4) args.push_back(f_ex_const(oid::kBool, B(false)));
  return !f_ex_failed(ctx);
}

}  // namespace binder

const Value& f_ex_func_key(std::string_view key) {
  static std::mutex guard;
  static std::unordered_map<std::string, Value> keys;
  std::lock_guard<std::mutex> lock(guard);
  auto found = keys.find(std::string(key));
  if (found != keys.end()) return found->second;
  Value text = T(key);
  rt::make_immortal(text);
  return keys.emplace(std::string(key), text).first->second;
}

Value f_ex_bind_func(const Value& ctx, const Value& scope, const Value& item) {
  namespace f = tree::func;
  Value call = f_ex_named_call(ctx, item);
  if (f_ex_failed(ctx)) return Value();
  std::string name = text_of(f::name(call));
  int64_t position = int_of(f::position(call));
  const std::string_view schema = f_ex_call_schema(call);
  // No user routine here is an aggregate: public.count(*) is count().
  if (schema == "public" && rt::truth(f::star(call))) return f_ex_func_missing(ctx, T(name), {}, position);
  if (f_ex_ordered_call(call)) {
    bool filter_only = f::order(call).is_null();
    return fail(ctx, "42809",
                std::string(filter_only ? "FILTER" : "ORDER BY") + " specified, but " + name +
                    " is not an aggregate function",
                position);
  }
  const rt::ValueList& arguments = f::arguments(call).items();
  if (rt::truth(f::star(call)) || rt::truth(f::distinct(call))) {
    return fail(ctx, "42809", "function " + name + " is not an aggregate function", position);
  }
  if (name == "nextval" && position == 0 && arguments.size() == 1 && is_string_literal(arguments.front())) {
    return serial_nextval(ctx, arguments.front());
  }
  Call c{ctx, scope, name, {}, position};
  for (const Value& a : arguments) {
    c.args.push_back(f_ex_bind(ctx, scope, a));
    if (f_ex_failed(ctx)) return Value();
  }
  Value out;
  // public.f names only user routines.
  if (schema != "public" && (range_branches(c, out) || geometric_branch(c, out))) return out;
  auto branches = schema == "public" ? table().end() : table().find(name);
  if (branches == table().end() && schema == "pg_catalog") return f_ex_func_missing(ctx, T(name), c.args, position);
  if (branches != table().end()) {
    // A user routine of a built-in's name is chosen as PostgreSQL's
    // resolution would: where the built-in does not take the arguments, and
    // where it fits them exactly while the built-in casts a typed one.
    // pg_catalog.f names only the built-in.
    const int user = schema == "pg_catalog" ? 0 : f_ex_user_fit(ctx, T(name), c.args);
    if (f_ex_failed(ctx)) return Value();
    const std::vector<Value> args = user != 0 ? c.args : std::vector<Value>();
    for (Branch b : branches->second) {
      if (!b(c, out)) continue;
      if (user == 0) return out;
      if (f_ex_failed(ctx)) {
        if (!f_ex_retryable(ctx)) return out;
        f_ex_clear(ctx);
      } else if (user == 1 || takes_as_they_are(out, args)) {
        return out;
      }
      c.args = args;
      break;
    }
  }
  Value node = f_ex_bind_user_call(ctx, T(name), c.args, position);
  // In a select list a routine that returns a set or several columns
  // yields its rows, as a built-in set function does.
  // A routine of a domain result is its call inside the domain's checks;
  // its rows meet them as they are read (f_ex_proc_rows).
  Value call_node = routine_call_of(node);
  if (call_node.is_null() || !bound::bind_scope::srf_context(scope).is_list()) return node;
  Value signature = user_signature(ctx, T(name), call_node);
  return signature.is_null() ? node : bind_user_srf(scope, T(name), signature);
}

}  // namespace pg_library
