// The canonical text of a jsonpath value: keys and strings quoted, operators
// spaced, parentheses where priority needs them and around an operator
// expression that begins the path. Chains print in a loop; operands recurse,
// within the parser's nesting bound.
#include <string>
#include <string_view>

#include "sql/json/internal/path_internal.h"
#include "sql/json/json.h"
#include "sql/json/path.h"
#include "sql/types/types.h"

namespace pg_library {
namespace {

using rt::Value;

namespace jp = rec::jp_node;

std::string_view kind_of(const Value& n) { return rt::item_at(n, jp::kKind).text_view(); }

// Higher binds tighter: || is 0, && is 1, comparisons and starts with are 2, + and - are 3, other
// binary operators 4, unary 5. The rest get 6, like_regex included, so operand() adds no
// parentheses around them.
int priority(const Value& n) {
  std::string_view k = kind_of(n);
  if (k == jp::kTagOr) return 0;
  if (k == jp::kTagAnd) return 1;
  if (k == jp::kTagCmp || k == jp::kTagStarts) return 2;
  if (k == jp::kTagBin) {
    std::string_view op = rec::jp_node::first(n).text_view();
    return op == "+" || op == "-" ? 3 : 4;
  }
  if (k == jp::kTagUnary) return 5;
  return 6;
}

void quote(const Value& text, std::string& out) { json_quote_to(text.text_view(), out); }

std::string level_text(const Value& level) { return rt::integer_text(level); }
// The last level is stored as the integer kLastLevel, so it has to be recognised before level_text
// would print it as a plain number.
bool is_last(const Value& level) { return rt::compare_integers(level, Value::integer(json_path::kLastLevel)) == 0; }

// `in_key` says that the item follows another link, so a key, * or ** needs its dot; `brackets`
// asks for parentheses around an operator expression and leaves other kinds alone.
void print(std::string& out, const Value& item, bool in_key, bool brackets);

// Equal priority is parenthesised too, on both sides, so grouping survives: 1 - (2 - 3) keeps its
// parentheses, and 1 - 2 - 3 grouped from the left prints as (1 - 2) - 3. In 1 + 2 * 3 the product
// has 4 against 3 and stays bare.
void operand(std::string& out, const Value& n, int p) { print(out, n, false, priority(n) <= p); }

void operator_expression(std::string& out, const Value& left, std::string_view op, const Value& right, int p,
                         bool brackets) {
  if (brackets) out += '(';
  operand(out, left, p);
  out += ' ';
  out += op;
  out += ' ';
  operand(out, right, p);
  if (brackets) out += ')';
}

void print_one(std::string& out, const Value& n, bool in_key, bool brackets) {
  std::string_view k = kind_of(n);
  // An operator expression followed by an accessor is parenthesised
  // whatever its priority: "2 - (3 * 4).type()" must not print as
  // "(2 - 3 * 4.type())", which reads back as another path.
  if (priority(n) < 6 || k == jp::kTagRegex) brackets = brackets || !rec::jp_node::next(n).is_null();
  if (k == jp::kTagNull) {
    out += "null";
  } else if (k == jp::kTagBool) {
    out += rt::truth(rec::jp_node::first(n)) ? "true" : "false";
  } else if (k == jp::kTagNum) {
    // With an accessor behind it a number prints as (2).type(), which keeps the accessor's dot off
    // the digits.
    bool chained = !rec::jp_node::next(n).is_null();
    if (chained) out += '(';
    out += f_ty_num_text(rec::jp_node::first(n)).text_view();
    if (chained) out += ')';
  } else if (k == jp::kTagStr) {
    quote(rec::jp_node::first(n), out);
  } else if (k == jp::kTagVar) {
    out += '$';
    quote(rec::jp_node::first(n), out);
  } else if (k == jp::kTagKey) {
    if (in_key) out += '.';
    quote(rec::jp_node::first(n), out);
  } else if (k == jp::kTagRoot) {
    out += '$';
  } else if (k == jp::kTagCurrent) {
    out += '@';
  } else if (k == jp::kTagLast) {
    out += "last";
  } else if (k == jp::kTagAnyarray) {
    out += "[*]";
  } else if (k == jp::kTagAnykey) {
    if (in_key) out += '.';
    out += '*';
  } else if (k == jp::kTagIndex) {
    out += '[';
    bool first = true;
    for (const Value& s : rec::jp_node::first(n).items()) {
      if (!first) out += ',';
      first = false;
      print(out, rt::r_list(s).items().front(), false, false);
      const Value& to = s.items().back();
      // A subscript is one value or a pair; in a list of one, back() is the start again, so the
      // size is tested before a range is printed. Two subscripts may give [0,2 to 4].
      if (s.items().size() > 1 && !to.is_null()) {
        out += " to ";
        print(out, to, false, false);
      }
    }
    out += ']';
  } else if (k == jp::kTagAny) {
    if (in_key) out += '.';
    const Value& first = rec::jp_node::first(n);
    const Value& last = rec::jp_node::second(n);
    // The order of these tests matters: 0 to last is the bare **, and both ends last must be
    // caught before the equality test, which would print the stored number of the last level.
    // Levels 2 and 2 give **{2}, 1 and 3 give **{1 to 3}.
    if (rt::compare_integers(first, Value::native(0)) == 0 && is_last(last)) {
      out += "**";
    } else if (is_last(first) && is_last(last)) {
      out += "**{last}";
    } else if (rt::compare_integers(first, last) == 0) {
      out += "**{" + level_text(first) + "}";
    } else if (is_last(first)) {
      out += "**{last to " + level_text(last) + "}";
    } else if (is_last(last)) {
      out += "**{" + level_text(first) + " to last}";
    } else {
      out += "**{" + level_text(first) + " to " + level_text(last) + "}";
    }
  } else if (k == jp::kTagAnd || k == jp::kTagOr || k == jp::kTagStarts) {
    std::string_view op = k == jp::kTagAnd ? "&&" : (k == jp::kTagOr ? "||" : "starts with");
    operator_expression(out, rec::jp_node::first(n), op, rec::jp_node::second(n), priority(n), brackets);
  } else if (k == jp::kTagCmp || k == jp::kTagBin) {
    // Here the operator's text is the first field and the operands are the second and third; the
    // kinds above hold only their two operands.
    operator_expression(out, rec::jp_node::second(n), rec::jp_node::first(n).text_view(), rec::jp_node::third(n),
                        priority(n), brackets);
  } else if (k == jp::kTagRegex) {
    if (brackets) out += '(';
    // Since like_regex has priority 6, the left side cannot go through operand(); an operator
    // expression there is parenthesised whatever its priority.
    print(out, rec::jp_node::first(n), false, true);
    out += " like_regex ";
    quote(rec::jp_node::second(n), out);
    if (!rec::jp_node::third(n).text_view().empty()) {
      out += " flag \"";
      out += rec::jp_node::third(n).text_view();
      out += '"';
    }
    if (brackets) out += ')';
  } else if (k == jp::kTagUnary) {
    if (brackets) out += '(';
    out += rec::jp_node::first(n).text_view();
    const Value& o = rec::jp_node::second(n);
    // The operator touches its operand, and a nested unary has priority 5, so it gets parentheses:
    // -(-$).
    print(out, o, false, priority(o) <= 5);
    if (brackets) out += ')';
  } else if (k == jp::kTagFilter || k == jp::kTagNot) {
    out += k == jp::kTagFilter ? "?(" : "!(";
    // The parentheses written here already enclose the predicate, so it is printed without its
    // own.
    print(out, rec::jp_node::first(n), false, false);
    out += ')';
  } else if (k == jp::kTagIsunknown) {
    out += '(';
    print(out, rec::jp_node::first(n), false, false);
    out += ") is unknown";
  } else if (k == jp::kTagExists) {
    out += "exists (";
    print(out, rec::jp_node::first(n), false, false);
    out += ')';
  } else if (k == jp::kTagMethod) {
    out += '.';
    out += rec::jp_node::first(n).text_view();
    out += "()";
  } else if (k == jp::kTagDatetime) {
    out += ".datetime(";
    if (!rec::jp_node::first(n).is_null()) quote(rec::jp_node::first(n), out);
    out += ')';
  }
}

// Walks the chain from `item` to a null next. The caller's flags hold for the first link alone;
// each later one follows something, so both become true. An item that is not a list prints
// nothing.
void print(std::string& out, const Value& item, bool in_key, bool brackets) {
  for (const Value* link = &item; link != nullptr && link->is_list();) {
    print_one(out, *link, in_key, brackets);
    in_key = true;
    brackets = true;
    const Value& next = rec::jp_node::next(*link);
    link = next.is_null() ? nullptr : &next;
  }
}

}  // namespace

Value f_ty_jp_text(const Value& path) {
  std::string out;
  if (rt::truth(rec::jsonpath::strict(path))) out += "strict ";
  // Brackets are asked for at the top, so $ + 1 prints as ($ + 1), while a path that starts with $
  // and goes on with accessors is unchanged. Only strict mode is written out; otherwise there is
  // no prefix.
  print(out, rec::jsonpath::expression(path), false, true);
  return Value::text(std::move(out));
}

}  // namespace pg_library
