// The mark expression language: references into the subject, the
// projections and the bound names; operator sequences headed by a symbol;
// maps and sequences evaluated member by member. Numbers are exact
// rationals carried as rat nodes; texts count code points.
//
// Every evaluation and application spends from the render's work budget and
// is refused at the shared depth bound ("mark expression depth limit").
// Malformed operands give null or false; only a wrong operand count, a
// refused operator or a broken reference fails.
#include <algorithm>
#include <string>

#include "presentation/limits.h"
#include "presentation/marks.h"
#include "presentation/render.h"
#include "value/bigint.h"
#include "value/runtime.h"

namespace presentation {

namespace {

// Built once on first use and shared by the nodes that rat_node makes, so the tag text is not
// created again for each number.
const Value& rat_text() {
  static const Value t = Value::text("rat");
  return t;
}

Value number_node(int64_t n) { return rat_node(rational(n)); }
bool is_text_node(const Value& v) { return kind(f_pr_strip(v)) == NodeKind::Text; }
bool is_symbol(const Value& v) { return has_tag(f_pr_strip(v), kSymbol); }

[[noreturn]] void count_fail(std::string_view message) { rt::fail(message); }

// Holds nothing but a reference to the context, so f_pk_eval can build one per call. Scopes travel
// as a Bindings argument and nesting as a depth argument; the work spent gathers in the context.
struct Evaluator {
  MarkContext& c;

  // Dispatches on the stripped node: a reference is looked up, a map or plain sequence is rebuilt
  // from its evaluated members, a sequence headed by a symbol is applied, and anything else stands
  // for itself. Each nested member goes one level deeper, so runaway nesting ends in the depth
  // failure rather than in stack exhaustion.
  Value eval(const Value& expression, const Bindings& b, int64_t depth) {
    if (depth >= kDepthLimit) rt::fail("mark expression depth limit");
    c.work.spend();
    const Value& e = f_pr_strip(expression);
    if (has_tag(e, kReference)) return lookup(f_pr_text(e), b);
    if (is_map(e)) {
      Value out = map_node();
      for (const Value& pair : node_items(e)) {
        // Only the values are expressions; keys are taken as their text and never looked up.
        f_pr_set(out, f_pr_text(pair_key(pair)), eval(pair_value(pair), b, depth + 1));
      }
      return out;
    }
    if (is_seq(e)) {
      const ValueList& items = node_items(e);
      // The head decides before any member is evaluated. A list that should merely begin with a
      // symbol therefore has to be wrapped in :lit, or its symbol is read as an operator. The
      // depth is passed on unchanged because apply works on the same node.
      if (!items.empty() && is_symbol(items[0])) return apply(f_pr_text(items[0]), items, b, depth);
      ValueList out;
      out.reserve(items.size());
      for (const Value& item : items) out.push_back(eval(item, b, depth + 1));
      return seq_node(std::move(out));
    }
    return e;
  }

  Value lookup(std::string_view reference, const Bindings& b) {
    // Only the first dot splits: "subject.a.b" gives the head "subject" and the rest "a.b".
    // Without a dot, substr with npos takes the whole text as the head and the rest stays empty.
    size_t dot = reference.find('.');
    std::string_view head = reference.substr(0, dot);
    std::string_view rest = dot == std::string_view::npos ? std::string_view() : reference.substr(dot + 1);
    // The roots subject and projections are tested before the bound names, so a binding with
    // either name cannot be reached through a reference.
    if (head == "subject") return rest.empty() ? c.subject : f_pr_row_field(c.subject, rest);
    if (head == "projections") {
      if (rest.empty()) rt::fail("a mark's -> @projections names a projection");
      // Only the first segment is checked against the declared projections. For "projections.p.q"
      // that is "p", and the whole "p.q" then goes to f_pr_row_field.
      if (!f_pr_has(c.projections, rest.substr(0, rest.find('.')))) {
        rt::fail("a mark names a projection :projections does not declare");
      }
      return f_pr_row_field(c.projections, rest);
    }
    const Value* bound = f_pk_bound(b, head);
    if (!bound) rt::fail("a mark reads a root nothing binds");
    return rest.empty() ? *bound : f_pr_row_field(*bound, rest);
  }

  // Operators that must control the evaluation of their operands are handled here, on the raw
  // items. The rest get evaluated arguments through simple. Since items[0] is the symbol, operands
  // run from 1 to n.
  Value apply(std::string_view op, const ValueList& items, const Bindings& b, int64_t depth) {
    if (depth >= kDepthLimit) rt::fail("mark expression depth limit");
    c.work.spend();
    size_t n = items.size() - 1;
    if (op == "lit") {
      if (n != 1) count_fail("a mark's :lit takes one operand");
      // The operand comes back unevaluated, which is how symbols, references and operator-like
      // sequences are passed as data.
      return f_pr_strip(items[1]);
    }
    if (op == "if") {
      if (n != 3) count_fail("a mark's :if takes three operands");
      // Only the chosen branch is evaluated, so the other spends no work and cannot fail. A
      // condition that is not the boolean true picks the third operand.
      return eval(items[f_pk_true(eval(items[1], b, depth + 1)) ? 2 : 3], b, depth + 1);
    }
    if (op == "and" || op == "or") {
      if (n < 2) count_fail("a mark's :and and :or take two operands or more");
      // The value that settles the result early: true for :or, false for :and. With :and over
      // true, false, x the loop returns false at the second operand and x is never evaluated. The
      // result is a boolean, not the deciding operand.
      bool want = op == "or";
      for (size_t i = 1; i <= n; ++i) {
        if (f_pk_true(eval(items[i], b, depth + 1)) == want) return bool_node(want);
      }
      return bool_node(!want);
    }
    if (op == "format" || op == "instant" || op == "changed" || op == "valid") {
      rt::fail("a mark may not use :format, :instant, :changed or :valid");
    }
    if (op == "scaled") {
      if (n != 2) count_fail("a mark's :scaled takes two operands");
      // The first operand names a scale and is passed raw; evaluating it as a reference would look
      // for a bound root called "scales".
      return scaled(items[1], eval(items[2], b, depth + 1), b);
    }
    if (op == "any" || op == "all" || op == "none" || op == "filter" || op == "map") {
      if (n != 2) count_fail("a mark's collection operator takes two operands");
      // The second operand is passed unevaluated, because collect runs it once per member with
      // that member bound.
      return collect(op, items, b, depth);
    }
    // All operands are evaluated before simple looks at the operator or the count, so a failure
    // inside an operand is reported ahead of a wrong count or an unknown operator.
    ValueList args;
    args.reserve(n);
    for (size_t i = 1; i <= n; ++i) args.push_back(eval(items[i], b, depth + 1));
    return simple(op, args);
  }

  // Takes the scale's name from a symbol or from a reference, where "scales.x" is cut to "x". Any
  // other node leaves the name empty and gives null, as do a value that is not a number and a name
  // no scale carries.
  Value scaled(const Value& name_node, const Value& value, const Bindings& b) {
    const Value& s = f_pr_strip(name_node);
    std::string_view name;
    if (has_tag(s, kSymbol)) {
      name = f_pr_text(s);
    } else if (has_tag(s, kReference)) {
      name = f_pr_text(s);
      if (f_pr_prefix(name, "scales.")) name = f_pr_tail(name, "scales.");
    }
    if (name.empty()) return null_node();
    MaybeRational v = f_pk_rat(value);
    if (!v) return null_node();
    for (const Value& pair : f_pk_scales(b)) {
      // The first scale with the name decides, even when f_ps_at yields nothing for the value;
      // later entries are not tried.
      if (rec::named_scale::name(pair).text_view() != name) continue;
      MaybeRational at = f_ps_at(rec::named_scale::scale(pair), *v);
      return at ? rat_node(*at) : null_node();
    }
    return null_node();
  }

  // Evaluates the source once, then the body once per member. A source that is not a sequence is
  // null for :filter and :map, while the three tests treat it as empty: :any is false, :all and
  // :none are true.
  Value collect(std::string_view op, const ValueList& items, const Bindings& b, int64_t depth) {
    Value source = f_pr_strip(eval(items[1], b, depth + 1));
    bool sequence = is_seq(source);
    if (!sequence && (op == "filter" || op == "map")) return null_node();
    ValueList out;
    bool some = false, every = true;
    for (const Value& item : sequence ? node_items(source) : ValueList()) {
      // The frame lives on the stack for one member and links to the enclosing scope. In nested
      // collections the innermost "it" hides the outer ones, while other names stay visible
      // through the link.
      Bindings it{&b, "it", item, nullptr};
      Value v = eval(items[2], it, depth + 1);
      if (op == "map") {
        out.push_back(v);
        continue;
      }
      bool t = f_pk_true(v);
      some = some || t;
      every = every && t;
      // Keeps the member itself, not the result of the test, and only when that result is the
      // boolean true.
      if (op == "filter" && t) out.push_back(item);
    }
    if (op == "map" || op == "filter") return seq_node(std::move(out));
    if (op == "any") return bool_node(some);
    if (op == "all") return bool_node(every);
    return bool_node(!some);
  }

  // Receives operands already evaluated. In the one-line cases the comma operator makes need run
  // first, so a wrong count fails before any a[i] is read.
  Value simple(std::string_view op, const ValueList& a) {
    size_t n = a.size();
    auto need = [&](size_t count, const char* message) {
      if (n != count) count_fail(message);
    };
    if (op == "not") return need(1, "a mark's :not takes one operand"), bool_node(!f_pk_true(a[0]));
    // Only null counts as absent; an empty text or an empty sequence is present.
    if (op == "present") return need(1, "a mark's :present takes one operand"), bool_node(!is_null(f_pr_strip(a[0])));
    if (op == "empty") return need(1, "a mark's :empty takes one operand"), bool_node(empty(a[0]));
    if (op == "number") return need(1, "a mark's :number takes one operand"), bool_node(f_pk_rat(a[0]).has_value());
    if (op == "centroid") return need(1, "a mark's :centroid takes one operand"), centroid(a[0]);
    if (op == "section") {
      if (n != 5 && n != 6) count_fail("a mark's :section takes five arguments or six");
      return f_pk_section(a, c.work);
    }
    if (op == "route") return need(5, "a mark's :route takes five operands"), f_pk_route(a, c.work);
    if (op == "position") return need(2, "a mark's :position takes two operands"), position(a[0], a[1]);
    if (op == "get") return need(2, "a mark's :get takes two operands"), get(a[0], a[1]);
    if (op == "written") return need(1, "a mark's :written takes one operand"), f_pk_written(a[0]);
    if (op == "flatten") return need(1, "a mark's :flatten takes one operand"), flatten(a[0]);
    if (op == "concat") {
      if (n < 2) count_fail("a mark's :concat takes two operands or more");
      return concat(a);
    }
    if (op == "eq" || op == "ne") {
      need(2, "a mark's comparison takes two operands");
      // One comparison serves both operators: for :ne the right side is false, so unequal operands
      // give false == false, which is true.
      return bool_node(f_pk_same(a[0], a[1], c.work) == (op == "eq"));
    }
    if (op == "lt" || op == "lte" || op == "gt" || op == "gte") {
      need(2, "a mark's comparison takes two operands");
      return bool_node(order(op, a[0], a[1]));
    }
    if (op == "at" || op == "includes") {
      need(2, "a mark's :at and :includes take two operands");
      return op == "at" ? at(a[0], a[1]) : includes(a[0], a[1]);
    }
    if (op == "add" || op == "sub" || op == "mul" || op == "div" || op == "mod") {
      need(2, "a mark's arithmetic operator takes two operands");
      return arith(op, a[0], a[1]);
    }
    if (op == "min" || op == "max") {
      if (n < 2) count_fail("a mark's :min and :max take two operands or more");
      return extreme(op == "min", a);
    }
    if (op == "clamp") return need(3, "a mark's :clamp takes three operands"), clamp(a);
    if (op == "round") return need(1, "a mark's :round takes one operand"), round(a[0]);
    if (op == "sum") return need(1, "a mark's :sum takes one operand"), sum(a[0]);
    if (op == "count") {
      need(1, "a mark's :count takes one operand");
      const Value& s = f_pr_strip(a[0]);
      return is_seq(s) ? number_node(static_cast<int64_t>(node_items(s).size())) : null_node();
    }
    if (op == "length") {
      need(1, "a mark's :length takes one operand");
      const Value& s = f_pr_strip(a[0]);
      // Counts code points, not the bytes of the stored text.
      return kind(s) == NodeKind::Text ? number_node(static_cast<int64_t>(points_of(f_pr_text(s)).size()))
                                       : null_node();
    }
    return text_family(op, a);
  }

  // The last stage of dispatch. A symbol that matches nothing here names no operator and fails, so
  // a new operator has to be recognised either before this call or in the table below.
  Value text_family(std::string_view op, const ValueList& a) {
    size_t n = a.size();
    if (op == "lower") rt::fail("a mark's :lower is not implemented here: no default lowercase mapping is available");
    if (op == "matches") rt::fail("a mark's :matches is not implemented here: no pattern grammar is stated");
    if (op == "contains" || op == "starts-with" || op == "ends-with") {
      if (n != 2) count_fail("a mark's text predicate takes two operands");
      // The predicates answer false for operands that are not text, where the other text operators
      // give null.
      if (!is_text_node(a[0]) || !is_text_node(a[1])) return bool_node(false);
      std::u32string t = points_of(f_pr_text(a[0])), p = points_of(f_pr_text(a[1]));
      // Needed before the :ends-with test, whose t.size() - p.size() is unsigned and would wrap
      // for a longer pattern. An empty pattern passes this line and matches every text in all
      // three predicates.
      if (p.size() > t.size()) return bool_node(false);
      if (op == "starts-with") return bool_node(t.compare(0, p.size(), p) == 0);
      if (op == "ends-with") return bool_node(t.compare(t.size() - p.size(), p.size(), p) == 0);
      return bool_node(t.find(p) != std::u32string::npos);
    }
    // Operand count and failure message for the operators that share one opening: a first operand
    // that is not text gives null.
    struct Row {
      const char* op;
      size_t count;
      const char* message;
    };
    static const Row rows[] = {
        {"upper", 1, "a mark's :upper takes one operand"},
        {"trim", 1, "a mark's :trim takes one operand"},
        {"de-slug", 1, "a mark's :de-slug takes one operand"},
        {"split", 2, "a mark's :split and :spans take two operands"},
        {"spans", 2, "a mark's :split and :spans take two operands"},
        {"slice", 3, "a mark's :slice takes three operands"},
        {"index-of", 2, "a mark's text operator takes two operands"},
        {"last-index-of", 2, "a mark's text operator takes two operands"},
    };
    const Row* row = nullptr;
    for (const Row& r : rows) {
      if (op == r.op) row = &r;
    }
    if (!row) rt::fail("a sequence in a mark headed by a symbol that names no operator");
    // Zero operands must fail first because the next line reads a[0]. The full count is tested
    // only after the null case, so a first operand that is not text gives null whatever the count.
    if (n == 0) count_fail(row->message);
    if (!is_text_node(a[0])) return null_node();
    if (n != row->count) count_fail(row->message);
    std::string_view text = f_pr_text(a[0]);
    if (op == "upper") {
      std::u32string p = points_of(text);
      // Maps one code point to one code point, so the text keeps its length in code points.
      for (char32_t& cp : p) cp = static_cast<char32_t>(upper_case(cp));
      return text_node(text_of(p));
    }
    if (op == "trim") return text_node(f_pr_trim(text));
    if (op == "de-slug") return text_node(f_pr_deslug(text));
    if (op == "split") {
      if (!is_text_node(a[1]) || f_pr_text(a[1]).empty()) return null_node();
      return f_pr_split_text(text, f_pr_text(a[1]));
    }
    if (op == "spans") return f_pr_spans(text, f_pr_text(a[1]));
    if (op == "slice") return slice(text, a[1], a[2]);
    if (!is_text_node(a[1])) return null_node();
    std::string_view needle = f_pr_text(a[1]);
    if (text.empty() || needle.empty()) return null_node();
    int64_t at = f_pr_find(text, needle, op == "last-index-of");
    // A negative position from f_pr_find means the needle was not found, which is written as null.
    return at < 0 ? null_node() : number_node(at);
  }

  // True for null, an empty text and an empty sequence. Numbers, booleans and maps are never empty
  // here, not even a map without keys.
  static bool empty(const Value& v) {
    const Value& s = f_pr_strip(v);
    if (is_null(s)) return true;
    if (kind(s) == NodeKind::Text) return f_pr_text(s).empty();
    return is_seq(s) && node_items(s).empty();
  }

  // Every member must be a point. One that is not makes the whole result null rather than being
  // left out, and an empty sequence is turned away before f_pn_centre sees it.
  static Value centroid(const Value& v) {
    const Value& s = f_pr_strip(v);
    if (!is_seq(s) || node_items(s).empty()) return null_node();
    std::vector<Point> points;
    for (const Value& item : node_items(s)) {
      std::optional<Point> p = f_pk_point(item);
      if (!p) return null_node();
      points.push_back(*p);
    }
    Point centre = f_pn_centre(points);
    return seq_node({rat_node(centre.x), rat_node(centre.y)});
  }

  // Gives the zero-based index of the first equal member, or null when none matches. Each
  // comparison spends from the work budget.
  Value position(const Value& seq, const Value& probe) {
    const Value& s = f_pr_strip(seq);
    if (!is_seq(s)) return null_node();
    const ValueList& items = node_items(s);
    for (size_t i = 0; i < items.size(); ++i) {
      if (f_pk_same(items[i], probe, c.work)) return number_node(static_cast<int64_t>(i));
    }
    return null_node();
  }

  static Value get(const Value& map, const Value& key) {
    const Value& m = f_pr_strip(map);
    const Value& k = f_pr_strip(key);
    if (!is_map(m) || !(kind(k) == NodeKind::Text || has_tag(k, kSymbol))) return null_node();
    return f_pr_get(m, f_pr_text(k));
  }

  // Removes exactly one level: [[1, 2], [3, [4]]] becomes [1, 2, 3, [4]]. A member that is not a
  // sequence makes the result null.
  static Value flatten(const Value& v) {
    const Value& s = f_pr_strip(v);
    if (!is_seq(s)) return null_node();
    ValueList out;
    for (const Value& item : node_items(s)) {
      const Value& inner = f_pr_strip(item);
      if (!is_seq(inner)) return null_node();
      for (const Value& x : node_items(inner)) out.push_back(x);
    }
    return seq_node(std::move(out));
  }

  // The first operand picks the mode, sequences or texts, and every later operand must be of the
  // same sort; a mixture gives null. The read of a[0] relies on simple having required two
  // operands.
  static Value concat(const ValueList& a) {
    if (is_seq(f_pr_strip(a[0]))) {
      ValueList out;
      for (const Value& v : a) {
        const Value& s = f_pr_strip(v);
        if (!is_seq(s)) return null_node();
        for (const Value& x : node_items(s)) out.push_back(x);
      }
      return seq_node(std::move(out));
    }
    std::string out;
    for (const Value& v : a) {
      if (!is_text_node(v)) return null_node();
      out += f_pr_text(v);
    }
    return text_node(out);
  }

  // All four orders are built from f_ps_less. For 2 and 2, :lte asks whether the second is less
  // than the first, gets false and so answers true. If either side is not a number each operator
  // answers false, so :lt and :gte can both be false.
  static bool order(std::string_view op, const Value& x, const Value& y) {
    MaybeRational a = f_pk_rat(x), b = f_pk_rat(y);
    if (!a || !b) return false;
    if (op == "lt") return f_ps_less(*a, *b);
    if (op == "lte") return !f_ps_less(*b, *a);
    if (op == "gt") return f_ps_less(*b, *a);
    return !f_ps_less(*a, *b);
  }

  static Value at(const Value& seq, const Value& index) {
    const Value& s = f_pr_strip(seq);
    MaybeRational i = f_pk_rat(index);
    if (!is_seq(s) || !i || !whole(*i) || rt::is_negative(i->num)) return null_node();
    const ValueList& items = node_items(s);
    // The bound is checked on exact integers before as_native narrows the index, so a huge index
    // gives null instead of being cut down. With three items, index 2 reads the last one and index
    // 3 gives null.
    if (!rt::lt(i->num, Value::integer(static_cast<int64_t>(items.size())))) return null_node();
    return items[static_cast<size_t>(i->num.as_native())];
  }

  Value includes(const Value& seq, const Value& probe) {
    const Value& s = f_pr_strip(seq);
    if (!is_seq(s)) return bool_node(false);
    for (const Value& item : node_items(s)) {
      if (f_pk_same(item, probe, c.work)) return bool_node(true);
    }
    return bool_node(false);
  }

  static Value arith(std::string_view op, const Value& x, const Value& y) {
    MaybeRational a = f_pk_rat(x), b = f_pk_rat(y);
    // Division and remainder by zero are defined as 0, which also keeps a zero divisor from
    // f_ps_div and r_mod. The test comes before the null case, so the result is 0 even when the
    // first operand is not a number.
    if ((op == "div" || op == "mod") && b && rt::eq(b->num, Value::integer(0))) return number_node(0);
    if (!a || !b) return null_node();
    if (op == "add") return rat_node(f_ps_add(*a, *b));
    if (op == "sub") return rat_node(f_ps_sub(*a, *b));
    if (op == "mul") return rat_node(f_ps_mul(*a, *b));
    if (op == "div") return rat_node(f_ps_div(*a, *b));
    if (!whole(*a) || !whole(*b)) return null_node();
    // The remainder is taken on magnitudes and then given the sign of the dividend: -7 mod 3 is
    // -1, and 7 mod -3 is 1. Fractions were sent to null above.
    Value r = rt::r_mod(rt::integer_abs(a->num), rt::integer_abs(b->num));
    return rat_node({rt::is_negative(a->num) ? rt::negate(r) : r, Value::integer(1)});
  }

  // Strict comparison keeps the earlier of two equal operands. One operand that is not a number
  // makes the result null. The dereference at the end relies on simple having passed at least two
  // operands.
  static Value extreme(bool least, const ValueList& a) {
    MaybeRational best;
    for (const Value& v : a) {
      MaybeRational r = f_pk_rat(v);
      if (!r) return null_node();
      if (!best || (least ? f_ps_less(*r, *best) : f_ps_less(*best, *r))) best = r;
    }
    return rat_node(*best);
  }

  static Value clamp(const ValueList& a) {
    MaybeRational x = f_pk_rat(a[0]), lo = f_pk_rat(a[1]), hi = f_pk_rat(a[2]);
    if (!x || !lo || !hi) return null_node();
    // The lower bound is applied first and the upper bound last, so the upper one wins if they
    // cross: 5 clamped to 8 and 6 becomes 8, then 6.
    Rational r = f_ps_less(*x, *lo) ? *lo : *x;
    if (f_ps_less(*hi, r)) r = *hi;
    return rat_node(r);
  }

  static Value round(const Value& v) {
    MaybeRational r = f_pk_rat(v);
    if (!r) return null_node();
    Value m = rt::integer_abs(r->num);
    Value q = rt::r_div(m, r->den), rem = rt::r_mod(m, r->den);
    // Rounds halves away from zero by working on the magnitude. For -5/2 the quotient is 2 and the
    // remainder 1; twice 1 is not below 2, so it becomes 3 and then -3. For 7/3 twice 1 is below 3
    // and the result stays 2.
    if (!rt::lt(rt::r_mul(rem, Value::integer(2)), r->den)) q = rt::r_add(q, Value::integer(1));
    return rat_node({rt::is_negative(r->num) ? rt::negate(q) : q, Value::integer(1)});
  }

  // An empty sequence sums to 0, while a single member that is not a number makes the whole sum
  // null.
  Value sum(const Value& v) {
    const Value& s = f_pr_strip(v);
    if (!is_seq(s)) return null_node();
    Rational total = rational(0);
    for (const Value& item : node_items(s)) {
      c.work.spend();
      MaybeRational r = f_pk_rat(item);
      if (!r) return null_node();
      total = f_ps_add(total, *r);
    }
    return rat_node(total);
  }

  static Value slice(std::string_view text, const Value& start, const Value& count) {
    MaybeRational s = f_pk_rat(start), n = f_pk_rat(count);
    if (!s || !n || !whole(*s) || !whole(*n)) return null_node();
    std::u32string p = points_of(text);
    Value length = Value::integer(static_cast<int64_t>(p.size()));
    // The start is forced into the text before the count is added, so start -2 with count 3 takes
    // the first three code points. On five code points, start 3 and count 4 give an end of 7, cut
    // to 5. The sums stay exact integers until both ends are in range.
    Value from = s->num;
    if (rt::is_negative(from)) from = Value::integer(0);
    if (rt::lt(length, from)) from = length;
    Value end = rt::r_add(from, n->num);
    if (rt::lt(length, end)) end = length;
    // Only a negative count gets here. It gives an empty text, and the return keeps a possibly
    // negative end from the size_t cast.
    if (rt::lt(end, from)) return text_node("");
    return text_node(text_of(p, static_cast<size_t>(from.as_native()), static_cast<size_t>(end.as_native())));
  }
};

// The text form of a scalar for the equality's last rule.
std::string_view text_form(const Value& v) { return f_pr_text(v); }

// Values without a text form of their own: sequences, maps, byte strings,
// floats, and tagged values such as typed arrays.
bool container(const Value& v) {
  NodeKind k = kind(v);
  // A tagged value is a container only when it has no text; a symbol, for instance, goes on to be
  // compared by its text.
  if (k == NodeKind::Tagged) return f_pr_text(v).empty();
  return k == NodeKind::Seq || k == NodeKind::Map || k == NodeKind::Bytes || k == NodeKind::Float;
}

}  // namespace

// The list holds the text "rat" and the ratio in list form; is_rat recognises exactly this shape
// and f_pk_rat reads it back.
Value rat_node(const Rational& r) { return Value::list({rat_text(), rational_list(r)}); }

bool is_rat(const Value& v) {
  if (!v.is_list()) return false;
  const ValueList& items = v.items();
  return items.size() == 2 && items[0].is_text() && items[0].text_view() == "rat";
}

// Looks only at the denominator and does not reduce: a ratio held as 4/2 would not count as whole.
bool whole(const Rational& r) { return rt::eq(r.den, Value::integer(1)); }

// The rat shape is tested on the value as given; everything else is left to f_ps_rat. An empty
// result means "not a number", which callers turn into null or false.
MaybeRational f_pk_rat(const Value& v) {
  if (is_rat(v)) return list_rational(rec::rat::ratio(v));
  return f_ps_rat(v);
}

std::optional<Point> f_pk_point(const Value& v) {
  const Value& s = f_pr_strip(v);
  if (!is_seq(s) || node_items(s).size() != 2) return std::nullopt;
  MaybeRational x = f_pk_rat(node_items(s)[0]), y = f_pk_rat(node_items(s)[1]);
  if (!x || !y) return std::nullopt;
  return Point{*x, *y};
}

// There is no truthiness: numbers, texts, sequences and null are all false, and only the boolean
// true is true.
bool f_pk_true(const Value& v) {
  const Value& s = f_pr_strip(v);
  return kind(s) == NodeKind::Bool && rec::node::payload(s).as_bool();
}

// A map yields its values in stored order, and anything that is neither sequence nor map yields no
// members, so an :each over null draws nothing.
ValueList f_pk_members(const Value& v) {
  const Value& s = f_pr_strip(v);
  if (is_seq(s)) return node_items(s);
  ValueList out;
  if (is_map(s)) {
    for (const Value& pair : node_items(s)) out.push_back(pair_value(pair));
  }
  return out;
}

// Numbers by value, null and booleans by kind, and other scalars by their
// text form. Sequences, maps, byte strings and floats, whose text forms are
// all empty, compare by structure instead: item by item, key by key, byte by
// byte; a container never equals a scalar. The walk keeps its own stack.
bool f_pk_same(const Value& a, const Value& b, rt::Budget& work) {
  // The stack holds pointers into both operands, so neither may change during the walk. Both are
  // const and nothing is copied.
  std::vector<std::pair<const Value*, const Value*>> stack{{&a, &b}};
  while (!stack.empty()) {
    auto [pa, pb] = stack.back();
    stack.pop_back();
    work.spend();
    MaybeRational ra = f_pk_rat(*pa);
    if (ra) {
      MaybeRational rb = f_pk_rat(*pb);
      // Two numbers are equal when neither is less than the other. Numbers are settled before
      // kinds are compared, so an integer node and a rat of the same value are equal.
      if (!rb || f_ps_less(*ra, *rb) || f_ps_less(*rb, *ra)) return false;
      continue;
    }
    if (f_pk_rat(*pb)) return false;
    const Value& x = f_pr_strip(*pa);
    const Value& y = f_pr_strip(*pb);
    if (is_null(x) || is_null(y)) {
      if (is_null(x) != is_null(y)) return false;
      continue;
    }
    bool bx = kind(x) == NodeKind::Bool, by = kind(y) == NodeKind::Bool;
    if (bx || by) {
      if (!bx || !by || rec::node::payload(x).as_bool() != rec::node::payload(y).as_bool()) return false;
      continue;
    }
    if (container(x) || container(y)) {
      if (kind(x) != kind(y)) return false;
      // Byte strings, floats and tagged values without text have no members to walk here, so they
      // are compared whole.
      if (kind(x) != NodeKind::Seq && kind(x) != NodeKind::Map) {
        if (!rt::deep_equal(x, y)) return false;
        continue;
      }
      const ValueList& ix = node_items(x);
      const ValueList& iy = node_items(y);
      if (ix.size() != iy.size()) return false;
      // Pushed from last to first so that the first members are popped and compared first. Map
      // pairs are matched by position: a key that differs at the same index makes the maps
      // unequal.
      for (size_t i = ix.size(); i-- > 0;) {
        if (kind(x) == NodeKind::Map) {
          if (f_pr_text(pair_key(ix[i])) != f_pr_text(pair_key(iy[i]))) return false;
          stack.push_back({&pair_value(ix[i]), &pair_value(iy[i])});
        } else {
          stack.push_back({&ix[i], &iy[i]});
        }
      }
      continue;
    }
    // Kinds are not compared for the remaining scalars, so a text and a symbol with the same
    // characters are equal.
    if (text_form(x) != text_form(y)) return false;
  }
  return true;
}

// Searches from the innermost frame outwards, so an inner name hides an outer one. The loop stops
// at the frame without an outer link, whose own name is never tested. The pointer is good only
// while the frame that holds the value lives.
const Value* f_pk_bound(const Bindings& b, std::string_view name) {
  for (const Bindings* f = &b; f->outer; f = f->outer) {
    if (f->name == name) return &f->value;
  }
  return nullptr;
}

// Scales are read from the outermost frame alone, so inner frames can leave theirs null. The
// static empty list gives the returned reference something lasting to point to.
const ValueList& f_pk_scales(const Bindings& b) {
  static const ValueList none;
  const Bindings* f = &b;
  while (f->outer) f = f->outer;
  return f->scales ? *f->scales : none;
}

Value f_pk_eval(MarkContext& c, const Value& expression, const Bindings& b, int64_t depth) {
  return Evaluator{c}.eval(expression, b, depth);
}

Value f_pk_written_rat(const Rational& r) {
  if (whole(r)) return text_node(rt::integer_text(r.num));
  Value m = rt::integer_abs(r.num);
  // Scales the magnitude by ten until the denominator divides it. For 1/8 it goes 1, 10, 100,
  // 1000, so k is 3 and the mantissa 125, which means 0.125. A ratio such as 1/3 never divides,
  // and the bound of 64 tries ends it with null.
  for (int64_t k = 0; k < 64; ++k) {
    if (rt::eq(rt::r_mod(m, r.den), Value::integer(0))) {
      Value mantissa = rt::r_div(m, r.den);
      if (rt::is_negative(r.num)) mantissa = rt::negate(mantissa);
      return text_node(f_fx_decimal(Value::integer(-k), mantissa));
    }
    m = rt::r_mul(m, Value::integer(10));
  }
  return null_node();
}

Value f_pk_written(const Value& value) {
  // A rat is a bare list, so it is recognised before the value is stripped and sorted by node
  // kind.
  if (is_rat(value)) return f_pk_written_rat(list_rational(rec::rat::ratio(value)));
  const Value& v = f_pr_strip(value);
  switch (kind(v)) {
    case NodeKind::Text: return v;
    case NodeKind::Int: return text_node(f_pr_text(v));
    case NodeKind::Bool: return text_node(rec::node::payload(v).as_bool() ? "true" : "false");
    default: break;
  }
  if (has_tag(v, kDecimalTag)) {
    const ValueList& fields = f_pr_list(tag_content(v));
    if (fields.size() == 2) {
      // The two fields are passed in the order f_pk_written_rat uses, the exponent before the
      // mantissa.
      return text_node(f_fx_decimal(rt::decimal_value(f_pr_text(fields[0])), rt::decimal_value(f_pr_text(fields[1]))));
    }
    return null_node();
  }
  if (has_tag(v, kSymbol) || has_tag(v, kTemporal)) return text_node(f_pr_text(v));
  if (has_tag(v, kHash)) {
    const ValueList& fields = f_pr_list(tag_content(v));
    if (fields.size() != 2) return null_node();
    const Value& digest = f_pr_strip(fields[1]);
    std::string payload(kind(digest) == NodeKind::Bytes ? rec::node::payload(digest).text_view() : f_pr_text(digest));
    return text_node("#" + std::string(f_pr_text(fields[0])) + ":" + payload);
  }
  return null_node();
}

}  // namespace presentation
