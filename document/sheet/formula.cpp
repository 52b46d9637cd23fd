// Compiling and evaluating formulas. Compilation follows the expression
// tree once (at most kFormulaDepthLimit levels) and resolves every
// reference against the workbook's (sheet, name) index; evaluation walks the
// compiled tree, whose depth is bounded the same way. Operands are evaluated
// in the order of the rules, and the first error value met is the result.
#include "document/sheet/formula.h"

#include <algorithm>
#include <cstring>

#include "document/kernel/kernel.h"
#include "document/sheet/dates.h"
#include "value/bigint.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

// Turns an expression map into a flat list of Expr entries and computes its value for one row or
// one cell. Compiler appends children before their parent and links them by index; Evaluator::run
// then starts at the root and switches on Op, calling itself for operands. Both lean on the
// Workbook: index_workbook has to fill its index before compile_formula runs, and the nodes must
// keep their order afterwards, because compiled references are positions in it. Error values
// travel back as ordinary results, while rt::fail leaves the evaluation altogether.
enum class Op : uint8_t {
  Missing, TooDeep, Unknown, Literal, Row, Field, Cell, Prior,
  Sum, Product, Min, Max, Mean, Count, Rows, Lookup, If, IsError, OnError,
  Add, Multiply, And, Or, Concat, Not, Length, Contains, Slice, Negate, Absolute,
  Round, TextOf, Subtract, Divide, Modulo, Power, Equal, Less, DaysBetween, DaysAfter,
  Year, Month, Day,
};

namespace {

// The order of `operands` is a contract with Evaluator, which addresses children by position: for
// "if", operands[0] is the test, [1] the "then" and [2] the "else". Reordering a row in the table
// changes what run computes.
struct OpInfo {
  const char* word;
  Op op;
  std::initializer_list<const char*> operands;
  const char* ref;   // "of", "over" or "in"
  const char* ref2;  // "where" or "take"
};

const OpInfo kOps[] = {
    {"literal", Op::Literal, {}, nullptr, nullptr},
    {"row", Op::Row, {}, nullptr, nullptr},
    {"field", Op::Field, {}, "of", nullptr},
    {"cell", Op::Cell, {}, "of", nullptr},
    {"prior", Op::Prior, {"initial"}, "of", nullptr},
    {"sum", Op::Sum, {}, "over", "where"},
    {"product", Op::Product, {}, "over", "where"},
    {"min", Op::Min, {}, "over", "where"},
    {"max", Op::Max, {}, "over", "where"},
    {"mean", Op::Mean, {}, "over", "where"},
    {"count", Op::Count, {}, "over", "where"},
    {"rows", Op::Rows, {}, "over", "where"},
    {"lookup", Op::Lookup, {"key"}, "in", "take"},
    {"if", Op::If, {"test", "then", "else"}, nullptr, nullptr},
    {"is-error", Op::IsError, {"a"}, nullptr, nullptr},
    {"on-error", Op::OnError, {"a", "else"}, nullptr, nullptr},
    {"add", Op::Add, {}, nullptr, nullptr},
    {"multiply", Op::Multiply, {}, nullptr, nullptr},
    {"and", Op::And, {}, nullptr, nullptr},
    {"or", Op::Or, {}, nullptr, nullptr},
    {"concat", Op::Concat, {}, nullptr, nullptr},
    {"not", Op::Not, {"a"}, nullptr, nullptr},
    {"length", Op::Length, {"a"}, nullptr, nullptr},
    {"contains", Op::Contains, {"a", "find"}, nullptr, nullptr},
    {"slice", Op::Slice, {"a", "start", "count"}, nullptr, nullptr},
    {"negate", Op::Negate, {"a"}, nullptr, nullptr},
    {"absolute", Op::Absolute, {"a"}, nullptr, nullptr},
    {"round", Op::Round, {"a"}, nullptr, nullptr},
    {"text-of", Op::TextOf, {"a"}, nullptr, nullptr},
    {"subtract", Op::Subtract, {"a", "b"}, nullptr, nullptr},
    {"divide", Op::Divide, {"a", "b"}, nullptr, nullptr},
    {"modulo", Op::Modulo, {"a", "b"}, nullptr, nullptr},
    {"power", Op::Power, {"a", "b"}, nullptr, nullptr},
    {"equal", Op::Equal, {"a", "b"}, nullptr, nullptr},
    {"less", Op::Less, {"a", "b"}, nullptr, nullptr},
    {"days-between", Op::DaysBetween, {"a", "b"}, nullptr, nullptr},
    {"days-after", Op::DaysAfter, {"a", "days"}, nullptr, nullptr},
    {"year", Op::Year, {"a"}, nullptr, nullptr},
    {"month", Op::Month, {"a"}, nullptr, nullptr},
    {"day", Op::Day, {"a"}, nullptr, nullptr},
};

// Stands in for a word the table lacks. Its two operands go through the checks of binary
// arithmetic first, so an unknown operation raises only if both are numbers; with text in "a" it
// gives "value" instead.
const OpInfo kUnknown = {"", Op::Unknown, {"a", "b"}, nullptr, nullptr};

const OpInfo& op_info(std::string_view word) {
  static const std::unordered_map<std::string_view, const OpInfo*> table = [] {
    std::unordered_map<std::string_view, const OpInfo*> t;
    for (const OpInfo& info : kOps) t.emplace(info.word, &info);
    return t;
  }();
  auto found = table.find(word);
  return found == table.end() ? kUnknown : *found->second;
}

// Both tests are range checks on the enum, so Add to Concat and Sum to Rows must stay contiguous.
// A new operation placed inside a range is treated as one of that family.
bool is_terms(Op op) { return op >= Op::Add && op <= Op::Concat; }
bool is_aggregate(Op op) { return op >= Op::Sum && op <= Op::Rows; }

// ---- Compilation ------------------------------------------------------------------

struct Compiler {
  const Workbook& book;
  int32_t current;
  Program& program;

  // Returns a position and not a pointer, since the vector moves its entries as it grows.
  uint32_t add(Expr e) {
    program.exprs.push_back(std::move(e));
    return static_cast<uint32_t>(program.exprs.size() - 1);
  }

  uint32_t compile(const Value& e, int depth) {
    if (node::is(e, node::NodeKind::Absent)) return add(Expr{Op::Missing, e, {}, -1, -1, false, false, false, {}});
    if (depth > kFormulaDepthLimit) return add(Expr{Op::TooDeep, e, {}, -1, -1, false, false, false, {}});
    const OpInfo& info = op_info(word_of(vk_get(e, "op")));
    Expr x{info.op, e, {}, -1, -1, false, false, false, {}};
    // The entry keeps the literal's value node in place of the whole expression map, and run reads
    // the value from there.
    if (info.op == Op::Literal) x.node = vk_get(e, "value");
    if (info.ref) x.ref = resolve_reference(book, current, vk_get(e, info.ref));
    if (info.ref2) {
      Value second = vk_get(e, info.ref2);
      // Tells a filter that was left out from one that names no node. Both may leave ref2 at -1,
      // but only the second makes an aggregate give "value".
      x.has_where = !node::is(second, node::NodeKind::Absent);
      x.ref2 = resolve_reference(book, current, second);
    }
    if (info.op == Op::Prior) {
      Value of = vk_get(e, "of");
      // A "prior" without a name, or one that resolves to the node being calculated, must read the
      // rows computed so far in Frame::earlier and not the workbook's values.
      x.own = word_of(vk_get(of, "name")).empty() || x.ref == current;
    }
    std::vector<uint32_t> operands;
    for (const char* key : info.operands) operands.push_back(compile(vk_get(e, key), depth + 1));
    if (is_terms(info.op)) {
      Value terms = vk_get(e, "terms");
      x.terms_ok = node::is(terms, node::NodeKind::Seq);
      if (x.terms_ok) {
        for (const Value& term : node::seq_items(terms)) operands.push_back(compile(strip_annotations(term), depth + 1));
      }
    }
    // The operands are attached last because compiling them adds entries of their own; the parent
    // therefore always sits behind its children in the list.
    x.operands = std::move(operands);
    return add(std::move(x));
  }
};

// ---- Evaluation ---------------------------------------------------------------------

SValue value_error() { return SValue::error(kValueError); }
SValue na() { return SValue::error(kNa); }
SValue num_error() { return SValue::error(kNum); }
SValue div_zero() { return SValue::error(kDivZero); }

const std::vector<SValue> kNoValues;

// Callers read `c` only after a true result. A date value whose text does not parse is refused
// like a value of another kind.
bool valid_date(const SValue& v, CivilDate& c) {
  return v.kind == VKind::Date && v.data.is_text() && parse_date_text(v.data.text_view(), c);
}

Value day_of(const CivilDate& c) { return day_number(Value::native(c.year), Value::native(c.month), Value::native(c.day)); }

// Judged by the scale and not by the digits: 2 at scale 0 passes, while 20 at scale 1 does not,
// though both equal two.
bool whole(const SValue& v) { return v.kind == VKind::Number && v.scale == 0; }

int64_t text_length(const Value& t) { return static_cast<int64_t>(t.text_object().points); }

// Text of the code points [start, start + count) of t.
Value text_slice(const Value& t, int64_t start, int64_t count) {
  // In ASCII text a code point is one byte, so offsets work directly on the bytes; other text has
  // to be decoded first. The decoded path does no range check, so the caller must ensure that
  // start + count stays within the length, as slice does.
  if (t.text_object().ascii) return Value::text(t.text_view().substr(static_cast<size_t>(start), static_cast<size_t>(count)));
  std::u32string points = rt::text_code_points(t);
  return Value::text_points(reinterpret_cast<const uint32_t*>(points.data()) + start, static_cast<size_t>(count));
}

struct Evaluator {
  Program& program;
  const Workbook& book;
  const Frame& frame;
  rt::Budget& work;

  // A node without a value list reads as an empty column: a field or cell on it gives "value", a
  // lookup "na" and an unfiltered sum 0.
  const std::vector<SValue>& values_of(int32_t n) const {
    const std::vector<SValue>* v = book.values[static_cast<size_t>(n)];
    return v ? *v : kNoValues;
  }

  SValue run(uint32_t index) {
    // The reference stays valid through the recursive calls, because evaluation fills caches but
    // never adds entries to the program.
    Expr& x = program.exprs[index];
    switch (x.op) {
      case Op::Missing: rt::fail("missing expression");
      case Op::TooDeep: rt::fail("formula depth limit");
      case Op::Literal:
        if (!x.cached) x.cached = read_value(x.node);
        return *x.cached;
      case Op::Row:
        return frame.row < 0 ? value_error() : SValue::integer(frame.row);
      case Op::Field: {
        if (x.ref < 0 || frame.row < 0) return value_error();
        const std::vector<SValue>& v = values_of(x.ref);
        return frame.row < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(frame.row)] : value_error();
      }
      case Op::Cell: {
        if (x.ref < 0) return value_error();
        const std::vector<SValue>& v = values_of(x.ref);
        // A cell reference needs a node with exactly one value; pointing it at a column of three
        // rows gives "value".
        return v.size() == 1 ? v[0] : value_error();
      }
      case Op::Prior: return prior(x);
      case Op::Lookup: return lookup(x);
      case Op::If: {
        SValue test = run(x.operands[0]);
        if (test.is_error()) return test;
        if (test.kind != VKind::Boolean) return value_error();
        // Only the chosen branch runs, so an error or a malformed formula in the other one has no
        // effect on the result.
        return run(x.operands[test.truth ? 1 : 2]);
      }
      // Sees error values only. A failure raised by rt::fail inside the operand is not turned into
      // true.
      case Op::IsError: return SValue::boolean(run(x.operands[0]).is_error());
      case Op::OnError: {
        SValue a = run(x.operands[0]);
        return a.is_error() ? run(x.operands[1]) : a;
      }
      case Op::Slice: return slice(x);
      case Op::Equal:
      case Op::Less:
      case Op::DaysBetween: return pair(x);
      case Op::DaysAfter: return days_after(x);
      default: break;
    }
    if (is_aggregate(x.op)) {
      // The result stays in the Program across rows, which turns a column total used in every row
      // into one scan. It also means that a Program must not be reused once the source values, the
      // scale or the rounding change, or it would keep giving the old result.
      if (!x.cached) x.cached = aggregate(x);
      return *x.cached;
    }
    if (is_terms(x.op)) return terms(x);
    // From here on the first operand is checked before the second is run. With text in "a" and a
    // division by zero in "b", subtract gives "value" and "b" is never evaluated.
    SValue a = run(x.operands[0]);
    if (a.is_error()) return a;
    switch (x.op) {
      case Op::Not: return a.kind == VKind::Boolean ? SValue::boolean(!a.truth) : value_error();
      case Op::Length: return a.kind == VKind::Text ? SValue::integer(text_length(a.data)) : value_error();
      case Op::Contains: {
        if (a.kind != VKind::Text) return value_error();
        SValue find = run(x.operands[1]);
        if (find.is_error()) return find;
        if (find.kind != VKind::Text) return value_error();
        return SValue::boolean(a.data.text_view().find(find.data.text_view()) != std::string_view::npos);
      }
      case Op::Year:
      case Op::Month:
      case Op::Day: {
        CivilDate c;
        if (!valid_date(a, c)) return value_error();
        return SValue::integer(x.op == Op::Year ? c.year : x.op == Op::Month ? c.month : c.day);
      }
      default: break;
    }
    if (a.kind != VKind::Number) return value_error();
    switch (x.op) {
      case Op::Negate: return SValue::of(Decimal{rt::negate(a.data), a.scale});
      case Op::Absolute: return SValue::of(Decimal{sign_of(a.data) < 0 ? rt::negate(a.data) : a.data, a.scale});
      case Op::Round:
      case Op::TextOf: return round(x, a);
      default: break;
    }
    SValue b = run(x.operands[1]);
    if (b.is_error()) return b;
    if (b.kind != VKind::Number) return value_error();
    switch (x.op) {
      case Op::Subtract: return SValue::of(subtract(a.number(), b.number()));
      case Op::Divide:
        if (is_zero(b.data)) return div_zero();
        return SValue::of(divide(a.number(), b.number(), frame.scale, frame.rounding));
      case Op::Modulo:
        if (is_zero(b.data)) return div_zero();
        return SValue::of(modulo(a.number(), b.number()));
      case Op::Power: return power(a, b);
      default: rt::fail("unknown spreadsheet operation");
    }
  }

  SValue prior(const Expr& x) {
    if (frame.row < 0) return value_error();
    // Row 0 has no predecessor and takes "initial"; row 3 reads index 2. "initial" is not
    // evaluated for later rows.
    if (frame.row == 0) return run(x.operands[0]);
    size_t previous = static_cast<size_t>(frame.row - 1);
    if (x.own) {
      if (!frame.earlier || previous >= frame.earlier->size()) return value_error();
      return (*frame.earlier)[previous];
    }
    if (x.ref < 0) return value_error();
    const std::vector<SValue>& v = values_of(x.ref);
    return previous < v.size() ? v[previous] : value_error();
  }

  // Scans from the top and stops at the first match, so duplicates further down are ignored. An
  // error above the match becomes the result, while one below it is never reached: key 2 in [1, 2,
  // error] finds row 1. The comparison ignores scale, so 2.0 matches 2.
  SValue lookup(const Expr& x) {
    SValue key = run(x.operands[0]);
    if (key.is_error()) return key;
    if (x.ref < 0 || x.ref2 < 0) return value_error();
    const std::vector<SValue>& in = values_of(x.ref);
    for (size_t r = 0; r < in.size(); ++r) {
      work.spend();
      if (in[r].is_error()) return in[r];
      if (values_equal(in[r], key, false)) {
        const std::vector<SValue>& take = values_of(x.ref2);
        // The column to take from may be shorter than the one searched; a match beyond its end
        // counts as not found.
        return r < take.size() ? take[r] : na();
      }
    }
    return na();
  }

  SValue slice(const Expr& x) {
    SValue a = run(x.operands[0]);
    if (a.is_error()) return a;
    // Both positions are evaluated before either is checked, yet an error in "start" takes
    // precedence over one in "count".
    SValue start = run(x.operands[1]);
    SValue count = run(x.operands[2]);
    if (start.is_error()) return start;
    if (count.is_error()) return count;
    if (start.kind != VKind::Number || count.kind != VKind::Number || a.kind != VKind::Text) return value_error();
    if (!whole(start) || !whole(count) || sign_of(start.data) < 0 || sign_of(count.data) < 0) return num_error();
    int64_t length = text_length(a.data);
    Value end = rt::r_add(start.data, count.data);
    // The sum is taken on runtime integers before narrowing. Once it is within the length, both
    // non-negative parts fit int64_t too. For "hello", start 3 with count 3 ends at 6, past 5, and
    // gives "value"; start 5 with count 0 gives empty text.
    if (rt::compare_integers(end, Value::native(length)) > 0) return value_error();
    return SValue::text(text_slice(a.data, start.data.as_native(), count.data.as_native()));
  }

  // Unlike arithmetic, both operands are evaluated before their kinds matter, so an error in "b"
  // wins over an unsuitable "a". Equal accepts different kinds and answers false; Less takes two
  // numbers or two dates, and a mix or two texts give "value".
  SValue pair(const Expr& x) {
    SValue a = run(x.operands[0]);
    if (a.is_error()) return a;
    SValue b = run(x.operands[1]);
    if (b.is_error()) return b;
    if (x.op == Op::Equal) return SValue::boolean(values_equal(a, b, false));
    if (x.op == Op::Less && a.kind == VKind::Number && b.kind == VKind::Number) {
      return SValue::boolean(compare(a.number(), b.number()) < 0);
    }
    CivilDate ca, cb;
    if (!valid_date(a, ca) || !valid_date(b, cb)) return value_error();
    Value from = day_of(ca), to = day_of(cb);
    if (x.op == Op::Less) return SValue::boolean(rt::compare_integers(from, to) < 0);
    // Counts from "a" to "b", so the result is negative when "b" is the earlier date.
    return SValue::of(Decimal{rt::r_sub(to, from), 0});
  }

  SValue days_after(const Expr& x) {
    SValue a = run(x.operands[0]);
    if (a.is_error()) return a;
    SValue days = run(x.operands[1]);
    if (days.is_error()) return days;
    CivilDate c;
    if (days.kind != VKind::Number || !valid_date(a, c)) return value_error();
    if (days.scale != 0) return num_error();
    return SValue::date(Value::text(date_text(rt::r_add(day_of(c), days.data))));
  }

  SValue round(const Expr& x, const SValue& a) {
    Value scale_node = vk_get(x.node, "scale");
    int64_t scale = frame.scale;
    if (!node::is(scale_node, node::NodeKind::Absent)) {
      Value s = node_integer(scale_node);
      if (rt::is_negative(s)) rt::fail("negative decimal scale");
      // A negative scale raises, but one above the limit is an error value that on-error can
      // replace. The check also has to precede as_native.
      if (rt::compare_integers(s, Value::native(kDigitLimit)) > 0) return num_error();
      scale = s.as_native();
    }
    Rounding mode = frame.rounding;
    // Only "round" reads a "rounding" of its own; "text-of" always uses the frame's mode.
    if (x.op == Op::Round) {
      Value rounding = vk_get(x.node, "rounding");
      if (!node::is(rounding, node::NodeKind::Absent)) mode = rounding_of(word_of(rounding));
    }
    if (scale < 0) rt::fail("negative decimal scale");
    // Going to an equal or larger scale only appends zeros, 15 at scale 1 becoming 1500 at scale
    // 3, so no digit is lost and the mode is not needed.
    Decimal r = rescale(a.number(), scale, scale >= a.scale ? Rounding::Down : mode);
    if (!within_digit_limit(r)) return num_error();
    if (x.op == Op::TextOf) return SValue::text(Value::text(decimal_text(r)));
    return SValue::of(r);
  }

  SValue power(const SValue& a, const SValue& b) {
    // The exponent must be whole: its unscaled integer a multiple of 10^scale.
    Value unit = pow10(b.scale);
    Value whole = rt::integer_abs(b.data);
    // Accepts a whole exponent written with decimals: 2.0 is 20 at scale 1, 20 mod 10 is 0, and
    // the exponent is 2. For 2.5 the remainder is 5 and the result "num".
    if (!is_zero(rt::r_mod(whole, unit))) return num_error();
    Value exponent = rt::r_div(whole, unit);
    bool negative = sign_of(b.data) < 0 && !is_zero(exponent);
    Value base = rt::integer_abs(a.data);
    // An exponent of zero enters neither branch below and leaves 1, for base 0 as well.
    Decimal p{Value::native(1), 0};
    if (!is_zero(exponent) && rt::compare_integers(base, Value::native(1)) <= 0 && a.scale == 0) {
      bool flip = sign_of(a.data) < 0 && rt::is_odd(exponent);
      p = Decimal{flip ? Value::native(-1) : a.data, 0};
    } else if (!is_zero(exponent)) {
      // Refuse what would exceed kDigitLimit digits or places before computing it.
      int64_t n = 0;
      if (!rt::to_int64(exponent, n)) return num_error();
      // The result's scale is a.scale * n. Dividing the limit tests this without forming a product
      // that could overflow.
      if (a.scale > 0 && n > kDigitLimit / a.scale) return num_error();
      // One less than the bit length is a lower bound for log2 of the base, and a decimal digit
      // takes about 3.32 bits. The estimate thus refuses only clear excesses; borderline powers
      // are computed and then measured exactly.
      double bits = static_cast<double>(rt::bit_length(base)) - 1;
      if (bits * static_cast<double>(n) > 3.33 * kDigitLimit + 64) return num_error();
      p = Decimal{rt::integer_pow(a.data, static_cast<uint64_t>(n)), a.scale * n};
      if (!within_digit_limit(p)) return num_error();
    }
    if (!negative) return SValue::of(p);
    if (is_zero(p.unscaled)) return div_zero();
    // A negative exponent is the reciprocal of the full positive power: 2 to the -2 is 1 / 4, or
    // 0.25 at scale 2. A positive power over the limit gives "num" even if its reciprocal would
    // round to zero.
    return SValue::of(divide(Decimal{Value::native(1), 0}, p, frame.scale, frame.rounding));
  }

  SValue terms(const Expr& x) {
    if (!x.terms_ok) rt::fail("expected terms");
    VKind need = x.op == Op::Add || x.op == Op::Multiply ? VKind::Number
                 : x.op == Op::Concat                     ? VKind::Text
                                                           : VKind::Boolean;
    // The starting values are also the results for an empty list: 0 for add, 1 for multiply, true
    // for "and", false for "or", and empty text for concat.
    Decimal acc{Value::native(x.op == Op::Multiply ? 1 : 0), 0};
    bool truth = x.op == Op::And;
    bool too_large = false;
    std::string text;
    for (uint32_t operand : x.operands) {
      SValue t = run(operand);
      if (t.is_error()) return t;
      if (t.kind != need) return value_error();
      switch (x.op) {
        case Op::Add: acc = add(acc, t.number()); break;
        case Op::Multiply:
          // After the product passes the limit, multiplying stops but the loop goes on, so an
          // error or a wrong kind in a later term still takes precedence over "num". A later zero
          // does not bring the product back.
          if (!too_large) {
            acc = multiply(acc, t.number());
            too_large = !within_digit_limit(acc);
          }
          break;
        // There is no short cut once the answer is settled: every term is run, and an error after
        // a false one is still the result.
        case Op::And: truth = truth && t.truth; break;
        case Op::Or: truth = truth || t.truth; break;
        default: text += t.data.text_view(); break;
      }
    }
    if (too_large) return num_error();
    if (need == VKind::Number) return SValue::of(acc);
    if (need == VKind::Boolean) return SValue::boolean(truth);
    return SValue::text(Value::text(std::move(text)));
  }

  SValue aggregate(const Expr& x) {
    if (x.ref < 0 || (x.has_where && x.ref2 < 0)) return value_error();
    const std::vector<SValue>& over = values_of(x.ref);
    const std::vector<SValue>* where = x.has_where ? &values_of(x.ref2) : nullptr;
    std::vector<const SValue*> kept;
    kept.reserve(over.size());
    for (size_t i = 0; i < over.size(); ++i) {
      work.spend();
      if (where) {
        // The filter must cover every row of "over"; extra filter rows are ignored. A blank filter
        // value is not a boolean and gives "value".
        if (i >= where->size()) return value_error();
        const SValue& w = (*where)[i];
        if (w.is_error()) return w;
        if (w.kind != VKind::Boolean) return value_error();
        if (!w.truth) continue;
      }
      // Tested after the filter, so an error in an excluded row does no harm: [1, error, 3] with
      // [true, false, true] sums to 4.
      if (over[i].is_error()) return over[i];
      kept.push_back(&over[i]);
    }
    if (x.op == Op::Rows) return SValue::integer(static_cast<int64_t>(kept.size()));
    int64_t count = 0;
    // Kinds are checked in a pass of their own, so a text further down wins over a product that
    // grows too large. For [1, blank, "x"], rows gives 3, count gives 2 and sum gives "value".
    for (const SValue* v : kept) {
      if (v->kind == VKind::Blank) continue;
      if (x.op != Op::Count && v->kind != VKind::Number) return value_error();
      ++count;
    }
    if (x.op == Op::Count) return SValue::integer(count);
    Decimal acc{Value::native(x.op == Op::Product ? 1 : 0), 0};
    const SValue* chosen = nullptr;
    for (const SValue* v : kept) {
      if (v->kind == VKind::Blank) continue;
      switch (x.op) {
        case Op::Sum:
        case Op::Mean: acc = add(acc, v->number()); break;
        case Op::Product:
          acc = multiply(acc, v->number());
          if (!within_digit_limit(acc)) return num_error();
          break;
        case Op::Min:
          // The strict comparison keeps the first of equal values, and with it that value's scale.
          if (!chosen || compare(v->number(), chosen->number()) < 0) chosen = v;
          break;
        default:
          if (!chosen || compare(v->number(), chosen->number()) > 0) chosen = v;
          break;
      }
    }
    // With nothing but blanks, or no rows kept, min and max give "na", mean gives "div-zero", sum
    // 0 and product 1.
    if (x.op == Op::Min || x.op == Op::Max) return chosen ? *chosen : na();
    if (x.op == Op::Mean) {
      if (count == 0) return div_zero();
      return SValue::of(divide(acc, Decimal{Value::native(count), 0}, frame.scale, frame.rounding));
    }
    return SValue::of(acc);
  }
};

}  // namespace

// ---- C++ layer ------------------------------------------------------------------------

std::string node_key(std::string_view sheet, std::string_view name) {
  // The length prefix keeps pairs apart that join to the same text: "ab" with "c" is 2:abc, "a"
  // with "bc" is 1:abc.
  std::string key = std::to_string(sheet.size());
  key += ':';
  key += sheet;
  key += name;
  return key;
}

void index_workbook(Workbook& book) {
  book.first.clear();
  for (size_t i = 0; i < book.sheets.size(); ++i) {
    // emplace leaves an existing key alone, so the first of several nodes with the same sheet and
    // name is the one references reach.
    book.first.emplace(node_key(book.sheets[i].text_view(), book.names[i].text_view()), static_cast<int32_t>(i));
  }
}

int32_t resolve_reference(const Workbook& book, int32_t current, const Value& reference) {
  std::string_view sheet = word_of(vk_get(reference, "sheet"));
  // A reference without a sheet means the sheet of the current node, so `current` must be a valid
  // position in the workbook.
  if (sheet.empty()) sheet = book.sheets[static_cast<size_t>(current)].text_view();
  auto found = book.first.find(node_key(sheet, word_of(vk_get(reference, "name"))));
  return found == book.first.end() ? -1 : found->second;
}

int64_t arithmetic_scale(const Value& integer) {
  if (rt::compare_integers(integer, Value::native(kDigitLimit)) > 0) rt::fail("Use an arithmetic scale of at most 4096");
  return integer.as_native();
}

bool values_equal(const SValue& a, const SValue& b, bool strict) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case VKind::Blank: return true;
    case VKind::Number:
      // Strict equality also compares the scale: 1.0 and 1 are equal in formulas but differ here.
      if (strict) return a.scale == b.scale && rt::compare_integers(a.data, b.data) == 0;
      return compare(a.number(), b.number()) == 0;
    case VKind::Boolean: return a.truth == b.truth;
    default: return a.data.text_view() == b.data.text_view();
  }
}

// Looks at this one entry only. Operands are separate entries, so finding such reads in a formula
// takes a pass over Program::exprs.
bool reads_own_row(const Expr& x) { return x.op == Op::Field; }
bool reads_earlier_rows(const Expr& x) { return x.op == Op::Prior; }

Program compile_formula(const Workbook& book, int32_t current, const Value& expression) {
  Program program;
  Compiler compiler{book, current, program};
  program.root = compiler.compile(expression, 0);
  return program;
}

SValue evaluate(Program& program, const Workbook& book, const Frame& frame) {
  // The fallback budget lives on this call's stack, which suffices because the evaluator using it
  // ends here too.
  rt::Budget own = rt::Budget::unbounded();
  Evaluator evaluator{program, book, frame, frame.work ? *frame.work : own};
  return evaluator.run(program.root);
}

}  // namespace velmar
