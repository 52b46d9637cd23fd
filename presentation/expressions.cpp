// The expression language: [operator symbol, operand, ...] evaluated at
// render time. Operands that are not expressions pass through
// substitution; every nested call spends one level of the shared depth
// budget and one step of the render's work budget.
//
// Two operators keep sound results where a plain reading would not: "eq"
// compares booleans by value and containers structurally (a text view alone
// would make every two of them equal), and integer sums are exact, since
// decimal fractions already hold integers of any size.
#include "presentation/render.h"

#include <algorithm>

#include "presentation/generated/records.h"
#include "value/bigint.h"

namespace presentation {

namespace {

namespace ex = records::expression;

// Runs one operand of a call one level deeper, under the caller's name and scope. The index is not
// checked here, so each operator tests its arity before it asks for an operand.
Value evaluate(Render& r, const ValueList& items, size_t i, std::string_view name, const Value& scope,
               int64_t depth) {
  return f_pr_eval(r, items[i], name, scope, depth + 1);
}

// Containers and bytes are judged by their size. A decimal counts as present on its tag alone,
// before its text view is looked at, and whatever is left is present when its text is not empty.
bool present(const Value& value) {
  const Value& v = f_pr_strip(value);
  switch (kind(v)) {
    case NodeKind::Seq:
    case NodeKind::Map: return !node_items(v).empty();
    case NodeKind::Bytes: return !rt::r_text(rec::node::payload(v)).text_view().empty();
    default: break;
  }
  if (has_tag(v, kDecimalTag)) return true;
  return !f_pr_text(v).empty();
}

// Whether a value is compared by its structure rather than its text.
bool structural(const Value& v) {
  switch (kind(v)) {
    case NodeKind::Seq:
    case NodeKind::Map:
    case NodeKind::Float:
    case NodeKind::Bytes: return true;
    // A tagged value is structural only when it has no text view. One that has text is compared by
    // that text, so it can equal a plain text node.
    case NodeKind::Tagged: return f_pr_text(v).empty();
    default: return false;
  }
}

bool equal_values(const Value& a, const Value& b) {
  const Value& x = f_pr_strip(a);
  const Value& y = f_pr_strip(b);
  bool xb = kind(x) == NodeKind::Bool, yb = kind(y) == NodeKind::Bool;
  // A boolean equals only another boolean, so true and the text "true" differ. The test comes
  // first because the later steps would fall back on text.
  if (xb || yb) return xb && yb && rt::truth(rec::node::payload(x)) == rt::truth(rec::node::payload(y));
  if (structural(x) || structural(y)) return rt::deep_equal(x, y);
  return f_pr_text(x) == f_pr_text(y);
}

// The body of a collection operator for each item, with "it" bound.
std::vector<Value> bodies(Render& r, const ValueList& items, const Value& collection, std::string_view name,
                          const Value& scope, int64_t depth) {
  // The results keep the order of the collection, and "filter" relies on result i belonging to
  // member i. Each body is evaluated, so "any", "all" and "none" spend work on the whole
  // collection even when the first result settles the answer.
  std::vector<Value> out;
  for (const Value& item : f_pr_list(collection)) {
    r.work.spend();
    Value it = view_scope(item, name, scope, item);
    out.push_back(f_pr_eval(r, items[2], "it", it, depth + 1));
  }
  return out;
}

Value exact_int(const Value& integer) { return int_node(integer); }

// Handles the operators that need no evaluated second operand. The empty Value at the end tells
// f_pr_eval that op belongs to a later stage, and f_pr_eval then evaluates the second operand and
// calls eval_binary.
Value eval_extra(Render& r, std::string_view op, const ValueList& items, const Value& a, std::string_view name,
                 const Value& scope, int64_t depth) {
  if (op == "de-slug") return is_null(a) ? a : text_node(f_pr_deslug(f_pr_text(a)));
  if (op == "instant") {
    if (is_null(a)) return a;
    std::optional<int64_t> seconds = f_pr_number(f_pr_text(a));
    if (!seconds) return null_node();
    return tagged_node(kTemporal, text_node(f_pr_instant(*seconds)));
  }
  if (op == "filter" || op == "map" || op == "any" || op == "all" || op == "none") {
    // The arity is tested before bodies runs, because bodies reads items[2] directly.
    if (items.size() != 3) rt::fail("collection expression arity");
    std::vector<Value> results = bodies(r, items, a, name, scope, depth);
    const ValueList& members = f_pr_list(a);
    if (op == "map") return seq_node(ValueList(std::move(results)));
    if (op == "filter") {
      ValueList kept;
      for (size_t i = 0; i < results.size(); ++i) {
        // The original member is kept, not the result of its body, which serves only as the test.
        if (f_pr_truth(results[i])) kept.push_back(members[i]);
      }
      return seq_node(std::move(kept));
    }
    // The three tests differ only in how they read the count. With two true results out of three,
    // "any" is true while "all" and "none" are false. An empty collection gives false for "any"
    // and true for "all" and "none".
    size_t true_count = 0;
    for (const Value& v : results) true_count += f_pr_truth(v);
    if (op == "any") return bool_node(true_count > 0);
    if (op == "all") return bool_node(true_count == results.size());
    return bool_node(true_count == 0);
  }
  if (op == "trim") return is_null(a) ? a : text_node(f_pr_trim(f_pr_text(a)));
  if (op == "format") {
    // Nothing is formatted here. The result is the call itself with its operands evaluated, the
    // operator symbol still in front, so the formatting is left to whoever reads the node.
    ValueList out{items[0], a};
    for (size_t i = 2; i < items.size(); ++i) out.push_back(evaluate(r, items, i, name, scope, depth));
    return seq_node(std::move(out));
  }
  if (op == "length") return int_node(static_cast<int64_t>(f_pr_text(a).size()));
  if (op == "sum") {
    Value total = Value::integer(0);
    for (const Value& item : f_pr_list(a)) {
      r.work.spend();
      // An item that does not parse as a number adds 0 and does not fail the sum, so "4", "x" and
      // "6" give 10. The total is a runtime integer because a sum of 64-bit items can outgrow 64
      // bits.
      total = rt::r_add(total, Value::integer(f_pr_number(f_pr_text(item)).value_or(0)));
    }
    return exact_int(total);
  }
  return Value();  // not an operator of this stage
}

Value integer_sum(std::string_view op, const Value& a, const Value& b) {
  Value x = Value::integer(f_pr_int(a)), y = Value::integer(f_pr_int(b));
  return exact_int(op == "sub" ? rt::r_sub(x, y) : rt::r_add(x, y));
}

// Counts in code points, so a multi-byte character is not cut in half. The start is clamped before
// the count is added: over five points, start -2 with count 3 gives the first three points, and
// start 3 with count 10 gives the last two.
Value slice(std::string_view text, int64_t start, int64_t count) {
  std::u32string p = points_of(text);
  int64_t n = static_cast<int64_t>(p.size());
  start = std::clamp<int64_t>(start, 0, n);
  int64_t end = static_cast<int64_t>(static_cast<uint64_t>(start) + static_cast<uint64_t>(count));
  if (end > n) end = n;
  // A negative count puts the end before the start, and this turns it into an empty slice.
  if (end < start) end = start;
  return text_node(text_of(p, static_cast<size_t>(start), static_cast<size_t>(end)));
}

// The last stage, reached with both operands evaluated. An operator that no stage knows ends in
// the failure at the bottom.
Value eval_binary(Render& r, std::string_view op, const ValueList& items, const Value& a, const Value& b,
                  std::string_view name, const Value& scope, int64_t depth) {
  if (op == "split") {
    if (is_null(a) || f_pr_text(b).empty()) return null_node();
    return f_pr_split_text(f_pr_text(a), f_pr_text(b));
  }
  if (op == "spans") return is_null(a) ? a : f_pr_spans(f_pr_text(a), f_pr_text(b));
  if (op == "at") {
    const ValueList& list = f_pr_list(a);
    int64_t i = f_pr_int(b);
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. An index outside the list gives null, not a failure.
    if (i < 0 || static_cast<uint64_t>(i) >= list.size()) return null_node();
    return list[static_cast<size_t>(i)];
  }
  if (op == "includes") {
    std::string_view probe = f_pr_text(b);
    for (const Value& item : f_pr_list(a)) {
      // Members are matched by their text alone, not by the rules of equal_values.
      if (f_pr_text(item) == probe) return bool_node(true);
    }
    return bool_node(false);
  }
  if (op == "starts-with") return bool_node(f_pr_prefix(f_pr_text(a), f_pr_text(b)));
  if (op == "ends-with") {
    std::string_view x = f_pr_text(a), y = f_pr_text(b);
    // The length test has to come first: with a longer suffix the subtraction would wrap, and
    // substr would throw.
    return bool_node(x.size() >= y.size() && x.substr(x.size() - y.size()) == y);
  }
  if (op == "contains") return bool_node(f_pr_find(f_pr_text(a), f_pr_text(b), false) >= 0);
  if (op == "index-of" || op == "last-index-of") {
    std::string_view x = f_pr_text(a), y = f_pr_text(b);
    // Null means that there is no position, which keeps it apart from a match at position 0. An
    // empty text or an empty probe is treated the same way.
    if (x.empty() || y.empty()) return null_node();
    int64_t at = f_pr_find(x, y, op == "last-index-of");
    return at < 0 ? null_node() : int_node(at);
  }
  if (op == "gt") return bool_node(f_pr_int(a) > f_pr_int(b));
  if (op == "gte") return bool_node(f_pr_int(a) >= f_pr_int(b));
  if (op == "lt") return bool_node(f_pr_int(a) < f_pr_int(b));
  if (op == "lte") return bool_node(f_pr_int(a) <= f_pr_int(b));
  if (op == "add" || op == "sub") {
    if (is_null(a) || is_null(b)) return null_node();
    // One decimal operand is enough to send both to the decimal sum, so an integer plus a decimal
    // does not go through f_pr_int.
    if (has_tag(f_pr_strip(a), kDecimalTag) || has_tag(f_pr_strip(b), kDecimalTag)) {
      return f_pr_decimal_sum(op, a, b);
    }
    return integer_sum(op, a, b);
  }
  if (op == "slice") {
    if (items.size() != 4) rt::fail("slice arity");
    // f_pr_eval evaluates two operands at most before this stage, so the count, the third one, is
    // evaluated here.
    Value c = evaluate(r, items, ex::kThird, name, scope, depth);
    if (is_null(b) || is_null(c)) return null_node();
    return slice(f_pr_text(a), f_pr_int(b), f_pr_int(c));
  }
  rt::fail("unsupported presentation expression");
}

}  // namespace

// Works in stages: operators that choose which operands to evaluate, then those that need one
// operand, then those that need two. Passing depth + 1 to each nested call is what makes the limit
// bound the nesting.
Value f_pr_eval(Render& r, const Value& value, std::string_view name, const Value& scope, int64_t depth) {
  if (depth >= kDepthLimit) rt::fail("presentation depth limit");
  r.work.spend();
  if (!f_pr_expr(value)) return f_pr_sub(r, value, name, scope, depth + 1);
  const ValueList& items = f_pr_list(value);
  std::string op(f_pr_text(items[0]));
  if (op == "and" || op == "or") {
    bool is_and = op == "and";
    for (size_t i = 1; i < items.size(); ++i) {
      bool t = f_pr_truth(evaluate(r, items, i, name, scope, depth));
      // Stops at the first operand that settles the answer and leaves the rest unevaluated. For
      // "or", a true operand differs from is_and and returns true. Without operands the loop is
      // skipped, giving true for "and" and false for "or".
      if (t != is_and) return bool_node(!is_and);
    }
    return bool_node(is_and);
  }
  if (op == "if") {
    if (items.size() != 4) rt::fail("if arity");
    bool t = f_pr_truth(evaluate(r, items, ex::kFirst, name, scope, depth));
    // Only the chosen branch is evaluated, so the other one costs no work and cannot fail the
    // render.
    return evaluate(r, items, t ? ex::kSecond : ex::kThird, name, scope, depth);
  }
  if (items.size() < 2) rt::fail("expression arity");
  Value a = evaluate(r, items, ex::kFirst, name, scope, depth);
  if (op == "not") return bool_node(!f_pr_truth(a));
  if (op == "count") return int_node(static_cast<int64_t>(f_pr_list(a).size()));
  if (op == "present") return bool_node(present(a));
  if (op == "empty") return bool_node(!present(a));
  if (op == "eq" || op == "ne") {
    if (items.size() != 3) rt::fail("comparison arity");
    Value b = evaluate(r, items, ex::kSecond, name, scope, depth);
    // Comparing with (op == "eq") flips the answer for "ne": unequal operands give false == false,
    // which is true.
    return bool_node(equal_values(a, b) == (op == "eq"));
  }
  // This stage must run before the second operand is evaluated. For "filter" or "map" that operand
  // is a body meant to run once per item with "it" bound, not once in the outer scope.
  Value extra = eval_extra(r, op, items, a, name, scope, depth);
  if (!extra.is_null()) return extra;
  if (items.size() < 3) rt::fail("expression arity");
  Value b = evaluate(r, items, ex::kSecond, name, scope, depth);
  return eval_binary(r, op, items, a, b, name, scope, depth);
}

}  // namespace presentation
