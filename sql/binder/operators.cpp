// Binary operators: the operation is chosen from the operand types, operands
// of unknown type are settled to their neighbour's type, coercions are
// inserted, and one node of the operator's result type is built. Integer
// and numeric operands promote along int2 < int4 < int8 < numeric, floats
// win over them; comparisons carry the type whose order they use.
//
// The JSON access operators (-> ->> #> #>>), the jsonb operators (@> <@ ||
// ? ?| ?& - #-) and the path operators (@? @@) build their own nodes; the
// operators of ranges, multiranges, geometric types and array containment
// and concatenation have their own binders (family_operators.cpp).
#include "sql/binder/generated/node_builders.h"
#include "sql/binder/internal/common.h"

namespace pg_library {

using namespace binder;

namespace {

// Inequality matches only as "<>"; two int4 operands joined by "!=" would pass every branch of
// f_ex_bind_op and end in the missing-operator error.
bool is_comparison(std::string_view op) {
  return op == "=" || op == "<>" || op == "<" || op == "<=" || op == ">" || op == ">=";
}
bool is_arithmetic(std::string_view op) { return op == "+" || op == "-" || op == "*" || op == "/" || op == "%"; }

bool is_string(int64_t t) { return f_ty_is_string(I(t)); }
bool is_int(int64_t t) { return f_ty_is_int(I(t)); }
bool is_numeric(int64_t t) { return f_ty_is_numeric(I(t)); }
// Wider than is_numeric in how it is used: is_numeric guards the types that rank orders, while
// is_number guards the branches where a float may take part.
bool is_number(int64_t t) { return f_ty_is_numberish(I(t)); }
bool is_float(int64_t t) { return f_ty_is_float(I(t)); }
bool is_datetime(int64_t t) { return f_ty_is_datetime(I(t)); }
bool is_temporal(int64_t t) { return f_ty_is_temporal(I(t)); }
// A regproc value is its function's name, a text: it compares as no number.
bool is_int_like(int64_t t) {
  return is_int(t) || t == oid::kOid || t == oid::kXid || t == oid::kCid ||
         (f_ty_is_reg(I(t)) && t != oid::kRegproc);
}
// Orders the types of the integer and numeric ladder so that std::max picks the wider one. Callers
// test both operands with is_numeric first.
int64_t rank(int64_t t) { return int_of(f_ty_int_rank(I(t))); }

// The inverse of rank: int2 with int8 gives max(1, 3) = 3 and so int8. Any rank outside 1 to 3
// means numeric.
int64_t numeric_type(int64_t r) {
  if (r == 1) return oid::kInt2;
  if (r == 2) return oid::kInt4;
  if (r == 3) return oid::kInt8;
  return oid::kNumeric;
}

int64_t float_type(int64_t l, int64_t r) {
  if (l == oid::kFloat8 || r == oid::kFloat8) return oid::kFloat8;
  if (l == oid::kFloat4 && r == oid::kFloat4) return oid::kFloat4;
  if ((l == oid::kFloat4 && is_int(r)) || (r == oid::kFloat4 && is_int(l))) return oid::kFloat4;
  return oid::kFloat8;
}

// The operand pair while it is being bound. l() and r() read the types from the current nodes, so
// they change after a coercion, while a local copy taken earlier goes stale.
struct Operands {
  Value left, right;
  int64_t l() const { return type_of(left); }
  int64_t r() const { return type_of(right); }
  // Converts both sides in place. A null left result skips the right side, and the outcome is read
  // from the error state in ctx, so on false the caller must return without building a node.
  bool coerce(const Value& ctx, int64_t lt, int64_t rt_, int64_t position, bool is_explicit = false) {
    left = f_ex_coerce(ctx, left, lt, -1, is_explicit, position);
    if (!left.is_null()) right = f_ex_coerce(ctx, right, rt_, -1, is_explicit, position);
    return !f_ex_failed(ctx);
  }
};

// The node has two types: its result is boolean, while `type` names the order in which the
// operands are compared. For int2 < int8 that is int8.
Value cmp_node(std::string_view op, int64_t type, const Operands& o) {
  return bound::cmp::make(I(oid::kBool), T(op), I(type), o.left, o.right);
}

// Runs once f_ex_bind_op has settled unknown operands and taken out floats and unequal date/time
// pairs. The specific string cases must stay ahead of the general ones, since the first match
// decides the comparison type.
Value bind_comparison(const Value& ctx, std::string_view op, Operands& o, int64_t position) {
  int64_t l = o.l(), r = o.r();
  if (l == oid::kJson || r == oid::kJson) return f_ex_op_missing(ctx, op, l, r, position);
  // Tested before the general string case, which would turn both sides into text and compare them
  // in text order.
  if (l == oid::kBpchar && r == oid::kBpchar) return cmp_node(op, oid::kBpchar, o);
  // A varchar meets a bpchar as PostgreSQL's bpchar operators take both:
  // trailing spaces do not count.
  if ((l == oid::kBpchar && r == oid::kVarchar) || (l == oid::kVarchar && r == oid::kBpchar)) {
    if (!o.coerce(ctx, oid::kBpchar, oid::kBpchar, position)) return Value();
    return cmp_node(op, oid::kBpchar, o);
  }
  if (is_string(l) && is_string(r)) {
    // Only a bpchar side is converted here; a varchar or text side keeps its own type, and the
    // comparison still uses text order.
    int64_t lt = l == oid::kBpchar ? oid::kText : l, rt_ = r == oid::kBpchar ? oid::kText : r;
    if (!o.coerce(ctx, lt, rt_, position)) return Value();
    return cmp_node(op, oid::kText, o);
  }
  if (is_numeric(l) && is_numeric(r)) {
    int64_t type = numeric_type(std::max(rank(l), rank(r)));
    if (!o.coerce(ctx, type, type, position)) return Value();
    return cmp_node(op, type, o);
  }
  if (l == r) return cmp_node(op, l, o);
  // Equal types and plain number pairs are already handled, so at least one side here is an
  // identifier type, such as oid against int4. The operands stay unconverted and int8 order is
  // used.
  if (is_int_like(l) && is_int_like(r)) return cmp_node(op, oid::kInt8, o);
  return f_ex_op_missing(ctx, op, l, r, position);
}

struct TarithRow {
  std::string_view ops;
  bool (*left)(int64_t);
  bool (*right)(int64_t);
  int64_t result;  // 0: the left type
};

bool is_date(int64_t t) { return t == oid::kDate; }
bool is_interval(int64_t t) { return t == oid::kInterval; }
bool is_time(int64_t t) { return t == oid::kTime; }
// is_moment and is_stamp differ on purpose: is_moment has time but not date, for values that keep
// their type when an interval is added; is_stamp has date but not time, for values that can be
// subtracted as timestamps.
bool is_moment(int64_t t) { return t == oid::kTimestamp || t == oid::kTimestamptz || t == oid::kTime; }
bool is_stamp(int64_t t) { return t == oid::kDate || t == oid::kTimestamp || t == oid::kTimestamptz; }

// The operand types are recorded as they are at this call, so any coercion or swap must be done
// before it.
Value tarith_node(int64_t result, std::string_view op, const Operands& o) {
  return bound::tarith::make(I(result), T(op), o.left, o.right, I(o.l()), I(o.r()));
}

// Settles unknown operands, puts commutable forms into one order, then picks the result by the
// first matching pair of types. Operands are taken by value, so the swap does not reach the
// caller.
Value bind_tarith(const Value& ctx, std::string_view op, Operands o, int64_t position) {
  bool scaling = op == "*" || op == "/";
  if (o.l() == oid::kUnknown) {
    // A literal beside * or / is a factor. Left of a minus it takes the date/time type on the
    // right, so '2024-01-02' - date reads the literal as a date; otherwise it is an interval.
    int64_t to = scaling ? oid::kNumeric : (op == "-" && is_datetime(o.r())) ? o.r() : oid::kInterval;
    o.left = f_ex_coerce(ctx, o.left, to, -1, false, position);
  }
  if (!f_ex_failed(ctx) && o.r() == oid::kUnknown) {
    int64_t to = scaling                                            ? oid::kNumeric
                 : (op == "-" && is_datetime(o.l()) && o.l() != oid::kDate) ? o.l()
                                                                    : oid::kInterval;
    o.right = f_ex_coerce(ctx, o.right, to, -1, false, position);
  }
  if (f_ex_failed(ctx)) return Value();
  int64_t l = o.l(), r = o.r();
  // Puts the date, moment or interval on the left so that the table of cases below needs one order
  // only: 3 + date becomes date + 3, and 2 * interval becomes interval * 2. Minus and division are
  // not commutative and are left alone.
  bool commute = (op == "+" && l != r && r == oid::kDate) || (op == "+" && is_interval(l) && is_moment(r)) ||
                 (op == "*" && is_numeric(l) && is_interval(r));
  if (commute) {
    std::swap(o.left, o.right);
    // The local types must follow their operands, because the cases below test l and r.
    std::swap(l, r);
  }
  bool plus_minus = op == "+" || op == "-";
  if (is_date(l) && plus_minus && is_int(r)) {
    o.right = f_ex_coerce(ctx, o.right, oid::kInt4, -1, false, position);
    return f_ex_failed(ctx) ? Value() : tarith_node(oid::kDate, op, o);
  }
  // Must come before the is_stamp case, which accepts dates too and would yield an interval: date
  // - date is an int4, while timestamp - date is an interval.
  if (is_date(l) && op == "-" && is_date(r)) return tarith_node(oid::kInt4, op, o);
  if (is_date(l) && plus_minus && is_interval(r)) return tarith_node(oid::kTimestamp, op, o);
  if (is_date(l) && op == "+" && is_time(r)) return tarith_node(oid::kTimestamp, op, o);
  // The result keeps the left type, so time + interval stays a time, whereas the date case above
  // moves up to timestamp.
  if (is_moment(l) && plus_minus && is_interval(r)) return tarith_node(l, op, o);
  if (is_stamp(l) && op == "-" && is_stamp(r)) {
    // Both sides are brought to one type before subtracting, and timestamptz wins: date -
    // timestamptz converts the date, date - timestamp gives two timestamps.
    int64_t to = (l == oid::kTimestamptz || r == oid::kTimestamptz) ? oid::kTimestamptz : oid::kTimestamp;
    if (!o.coerce(ctx, to, to, position)) return Value();
    return tarith_node(oid::kInterval, op, o);
  }
  if (is_time(l) && op == "-" && is_time(r)) return tarith_node(oid::kInterval, op, o);
  if (is_interval(l) && plus_minus && is_interval(r)) return tarith_node(oid::kInterval, op, o);
  if (is_interval(l) && scaling && is_numeric(r)) return tarith_node(oid::kInterval, op, o);
  return f_ex_op_missing(ctx, op, l, r, position);
}

constexpr int64_t kTextArray = 1009;

bool is_json_access(std::string_view op) { return op == "->" || op == "->>" || op == "#>" || op == "#>>"; }
bool is_jsonb_operator(std::string_view op) {
  return op == "||" || op == "-" || op == "@>" || op == "<@" || op == "?" || op == "?|" || op == "?&" || op == "#-";
}

// The right operand's type selects the mode stored in the node: a path for #> and #>>, otherwise
// an array index or an object key. The left operand is never converted.
Value bind_json_access(const Value& ctx, std::string_view op, Operands& o, int64_t position) {
  int64_t l = o.l(), r = o.r();
  // A bare literal on the left could be json or jsonb, so it is reported as ambiguous and not
  // settled to either.
  if (l == oid::kUnknown) {
    return fail_hint(ctx, "42725", "operator is not unique: unknown " + std::string(op) + " " + type_name(r), position,
                     "Could not choose a best candidate operator. You might need to add explicit type casts.");
  }
  if (l != oid::kJson && l != oid::kJsonb) return f_ex_op_missing(ctx, op, l, r, position);
  bool as_text = op == "->>" || op == "#>>";
  // The -> and #> forms keep the left type, so json stays json and jsonb stays jsonb and accesses
  // can be chained; ->> and #>> end in text.
  int64_t result = as_text ? oid::kText : l;
  Value key;
  std::string mode;
  if (op == "#>" || op == "#>>") {
    // A literal such as '{a,b}' arrives as unknown and is read as a text array; any other
    // non-array type is refused.
    if (r != oid::kUnknown && r != kTextArray) return f_ex_op_missing(ctx, op, l, r, position);
    key = f_ex_coerce(ctx, o.right, kTextArray, -1, false, position);
    mode = "path";
  } else if (r == oid::kInt2 || r == oid::kInt4) {
    key = f_ex_coerce(ctx, o.right, oid::kInt4, -1, false, position);
    mode = "index";
  } else if (is_string(r)) {
    key = f_ex_coerce(ctx, o.right, oid::kText, -1, false, position);
    mode = "key";
  } else {
    return f_ex_op_missing(ctx, op, l, r, position);
  }
  if (f_ex_failed(ctx)) return Value();
  return bound::jsonop::make(I(result), o.left, key, T(mode), B(as_text));
}

// Reached only when at least one operand is jsonb. The symmetric operators || @> <@ settle an
// unknown side on either hand; the others require jsonb on the left.
Value bind_jsonb_op(const Value& ctx, std::string_view op, Operands& o, int64_t position) {
  int64_t l = o.l(), r = o.r();
  if (op == "||" || op == "@>" || op == "<@") {
    // A typed string beside jsonb makes || a text concatenation: jsonb || 'x'::text gives text. A
    // bare literal is excluded by the unknown tests, so jsonb || '{"a":1}' goes on to merge as
    // jsonb.
    if (op == "||" && !(l == oid::kJsonb && r == oid::kJsonb) &&
        ((is_string(l) && l != oid::kUnknown) || (is_string(r) && r != oid::kUnknown))) {
      if (!o.coerce(ctx, oid::kText, oid::kText, position, true)) return Value();
      return bound::concat::make(I(oid::kText), o.left, o.right);
    }
    if (l == oid::kUnknown && !o.coerce(ctx, oid::kJsonb, r, position)) return Value();
    // The left type is read again because the line above may just have changed it.
    if (r == oid::kUnknown && !o.coerce(ctx, o.l(), oid::kJsonb, position)) return Value();
    if (o.l() != oid::kJsonb || o.r() != oid::kJsonb) return f_ex_op_missing(ctx, op, o.l(), o.r(), position);
    return bound::jbop::make(I(op == "||" ? oid::kJsonb : oid::kBool), T(op), o.left, o.right, T(""));
  }
  if (l != oid::kJsonb) return f_ex_op_missing(ctx, op, l, r, position);
  // Coerces both operands and builds the node in one step. The mode tells the three forms of "-"
  // apart: one key, several keys, or an index.
  auto node = [&](int64_t result, int64_t right_type, std::string_view mode) -> Value {
    if (!o.coerce(ctx, oid::kJsonb, right_type, position)) return Value();
    return bound::jbop::make(I(result), T(op), o.left, o.right, T(mode));
  };
  bool array = r == oid::kUnknown || r == kTextArray;
  if (op == "?" && is_string(r)) return node(oid::kBool, oid::kText, "");
  if ((op == "?|" || op == "?&") && array) return node(oid::kBool, kTextArray, "");
  if (op == "#-" && array) return node(oid::kJsonb, kTextArray, "");
  // The `array` flag is not consulted for "-", so a bare literal is one key: jsonb - 'a' has mode
  // "key". Several keys need a typed text array.
  if (op == "-" && is_string(r)) return node(oid::kJsonb, oid::kText, "key");
  if (op == "-" && r == kTextArray) return node(oid::kJsonb, kTextArray, "keys");
  if (op == "-" && (r == oid::kInt4 || r == oid::kInt2)) return node(oid::kJsonb, oid::kInt4, "index");
  return f_ex_op_missing(ctx, op, l, r, position);
}

// Each unknown side takes its fixed role, jsonb on the left and jsonpath on the right, whatever
// the other side is. The final check then rejects typed operands that do not fit.
Value bind_path_op(const Value& ctx, std::string_view op, Operands& o, int64_t position) {
  if (o.l() == oid::kUnknown && !o.coerce(ctx, oid::kJsonb, o.r(), position)) return Value();
  if (o.r() == oid::kUnknown && !o.coerce(ctx, o.l(), oid::kJsonpath, position)) return Value();
  if (o.l() != oid::kJsonb || o.r() != oid::kJsonpath) return f_ex_op_missing(ctx, op, o.l(), o.r(), position);
  return bound::jpop::make(I(oid::kBool), T(op), o.left, o.right);
}

}  // namespace

// The order of the tests is the dispatch rule: JSON forms first, then the type families, then
// concatenation and dates, and only then are unknown operands settled for plain scalars. A null
// operand or an earlier error gives null without a new error.
Value f_ex_bind_op(const Value& ctx, std::string_view op, const Value& left, const Value& right, int64_t position) {
  if (f_ex_failed(ctx) || left.is_null() || right.is_null()) return Value();
  Operands o{left, right};
  int64_t l = o.l(), r = o.r();
  if (op == "~" || op == "~*" || op == "!~" || op == "!~*") {
    if (!is_string(l) || !is_string(r)) return f_ex_op_missing(ctx, op, l, r, position);
    if (!o.coerce(ctx, oid::kText, oid::kText, position)) return Value();
    return bound::regexop::make(I(oid::kBool), T(op), o.left, o.right);
  }
  if (is_json_access(op)) return bind_json_access(ctx, op, o, position);
  if (op == "@?" || op == "@@") return bind_path_op(ctx, op, o, position);
  // Must precede the general "||" and "-" handling below, which knows nothing of jsonb.
  if ((l == oid::kJsonb || r == oid::kJsonb) && is_jsonb_operator(op)) return bind_jsonb_op(ctx, op, o, position);
  if (l == oid::kJsonb && (r == oid::kJsonb || r == oid::kUnknown) && is_comparison(op)) {
    if (!o.coerce(ctx, oid::kJsonb, oid::kJsonb, position)) return Value();
    return cmp_node(op, oid::kJsonb, o);
  }
  if (r == oid::kJsonb && l == oid::kUnknown && is_comparison(op)) {
    if (!o.coerce(ctx, oid::kJsonb, oid::kJsonb, position)) return Value();
    return cmp_node(op, oid::kJsonb, o);
  }
  // The family binders receive the original operands, since no coercion has been applied to `o` on
  // this path, and they settle unknown sides themselves.
  if (f_ty_is_multirange(I(l)) || f_ty_is_multirange(I(r))) return f_ex_bind_mr_op(ctx, op, left, right, position);
  if (f_ty_is_range(I(l)) || f_ty_is_range(I(r))) return f_ex_bind_range_op(ctx, op, left, right, position);
  if (f_ty_is_geo(I(l)) || f_ty_is_geo(I(r))) return f_ex_bind_geo_op(ctx, op, left, right, position);
  // Catches what the jsonb branches above did not take, such as jsonb = int4, and the jsonb-only
  // operators when neither side is jsonb.
  if (l == oid::kJsonb || r == oid::kJsonb || op == "?" || op == "?|" || op == "?&" || op == "#-") {
    return f_ex_op_missing(ctx, op, l, r, position);
  }
  if (op == "@>" || op == "<@" || op == "&&") return f_ex_bind_contains(ctx, op, left, right, position);
  if (op == "||" && (f_ty_is_array(I(l)) || f_ty_is_array(I(r)))) {
    return f_ex_bind_arrcat(ctx, left, right, "||", position);
  }
  if (op == "||") {
    if (l == oid::kBytea && (r == oid::kBytea || r == oid::kUnknown)) {
      if (!o.coerce(ctx, oid::kBytea, oid::kBytea, position)) return Value();
      return bound::bconcat::make(I(oid::kBytea), o.left, o.right);
    }
    // One string side is enough: text || int4 coerces both to text. The explicit flag is set here,
    // unlike in the comparisons.
    if (is_string(l) || is_string(r) || l == oid::kBytea) {
      if (!o.coerce(ctx, oid::kText, oid::kText, position, true)) return Value();
      return bound::concat::make(I(oid::kText), o.left, o.right);
    }
    return f_ex_op_missing(ctx, op, l, r, position);
  }
  // Must run before unknown operands take their neighbour's type: in timestamp + '1 day' the
  // literal has to become an interval, not a timestamp.
  if (is_arithmetic(op) && (is_temporal(l) || is_temporal(r))) return bind_tarith(ctx, op, o, position);
  if (is_comparison(op) && l != r && is_datetime(l) && is_datetime(r)) {
    // A time has no day, so it is not compared with a date or timestamp; time against time has
    // equal types and does not enter this branch.
    if (l == oid::kTime || r == oid::kTime) return f_ex_op_missing(ctx, op, l, r, position);
    int64_t to = (l == oid::kTimestamptz || r == oid::kTimestamptz) ? oid::kTimestamptz : oid::kTimestamp;
    if (!o.coerce(ctx, to, to, position)) return Value();
    return cmp_node(op, to, o);
  }
  // Two literals give no type to lean on. Arithmetic is ambiguous and fails, while 'a' < 'b' is
  // compared as text.
  if (l == oid::kUnknown && r == oid::kUnknown) {
    if (is_arithmetic(op)) {
      return fail_hint(ctx, "42725", "operator is not unique: unknown " + std::string(op) + " unknown", position,
                       "Could not choose a best candidate operator. You might need to add explicit type casts.");
    }
    if (!o.coerce(ctx, oid::kText, oid::kText, position)) return Value();
  } else if (l == oid::kUnknown) {
    // The literal takes the typed side's type, so in '5' < int4 it becomes an int4 and a malformed
    // one fails in the coercion.
    if (!o.coerce(ctx, r, r, position)) return Value();
  } else if (r == oid::kUnknown) {
    if (!o.coerce(ctx, l, l, position)) return Value();
  }
  // The coercions above may have replaced the operands; the remaining tests need the settled
  // types.
  l = o.l(), r = o.r();
  if (op == "^") {
    if (!is_number(l) || !is_number(r)) return f_ex_op_missing(ctx, op, l, r, position);
    // One numeric side without a float is enough to be refused, so numeric ^ int4 fails too.
    // Integers alone pass and are computed as float8: 2 ^ 3 has a float8 result.
    if ((l == oid::kNumeric || r == oid::kNumeric) && !is_float(l) && !is_float(r)) {
      return fail(ctx, "0A000", "numeric ^ numeric is not supported by this engine; cast to double precision",
                  position);
    }
    if (!o.coerce(ctx, oid::kFloat8, oid::kFloat8, position)) return Value();
    return bound::farith::make(I(oid::kFloat8), T(op), o.left, o.right);
  }
  if (is_float(l) || is_float(r)) {
    // One float side brings the pair here, so the other must be a number as well. There is no
    // float form of %.
    if (!is_number(l) || !is_number(r) || op == "%") return f_ex_op_missing(ctx, op, l, r, position);
    int64_t type = float_type(l, r);
    if (!is_arithmetic(op) && !is_comparison(op)) return f_ex_op_missing(ctx, op, l, r, position);
    if (!o.coerce(ctx, type, type, position)) return Value();
    if (is_comparison(op)) return cmp_node(op, type, o);
    return bound::farith::make(I(type), T(op), o.left, o.right);
  }
  if (is_comparison(op)) return bind_comparison(ctx, op, o, position);
  if (is_arithmetic(op) && is_numeric(l) && is_numeric(r)) {
    // Operands and result share one type: int2 + int4 is int4, and int8 * numeric is numeric. The
    // result is not widened beyond the larger operand.
    int64_t type = numeric_type(std::max(rank(l), rank(r)));
    if (!o.coerce(ctx, type, type, position)) return Value();
    return bound::arith::make(I(type), T(op), o.left, o.right);
  }
  return f_ex_op_missing(ctx, op, l, r, position);
}

}  // namespace pg_library
