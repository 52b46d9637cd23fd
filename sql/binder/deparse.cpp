// f_ex_deparse: the SQL text of a bound expression in the display style of
// the catalogue's definition functions: every operator application in
// parentheses, constants labelled with "::" and their type unless the type
// is plain from the text, identifiers quoted only where needed. What it
// cannot print comes out as "?"; it never fails. Nesting deeper than the
// bind depth bound prints "?" too.
#include "sql/binder/generated/nodes.h"
#include "sql/binder/internal/common.h"
#include "sql/binder/limits.h"
#include "sql/catalog/catalog.h"

namespace pg_library {

using namespace binder;

namespace {

struct Printer {
  const Value& ctx;
  const Value& names;
  bool fold;
};

std::string text(const Value& v) { return std::string(rt::r_text(v).text_view()); }

std::string shown_type(int64_t type, const Value& typmod) {
  Value display = f_ty_display(I(type), typmod);
  return display.is_text() ? text(display) : text(f_ca_type_name(Value(), I(type), typmod));
}

std::string print(const Printer& p, const Value& node, int depth);

std::string joined(const Printer& p, const Value& nodes, int depth) {
  std::string out;
  for (const Value& n : record_items(nodes)) {
    if (!out.empty()) out += ", ";
    out += print(p, n, depth);
  }
  return out;
}

std::string binary(const Printer& p, const Value& left, std::string_view op, const Value& right, int depth) {
  return "(" + print(p, left, depth) + " " + std::string(op) + " " + print(p, right, depth) + ")";
}

bool is_true(const Value& v) { return v.is_bool() && v.as_bool(); }

std::string print(const Printer& p, const Value& node, int depth) {
  if (depth > limits::kMaxBindDepth) return "?";
  ++depth;
  std::string_view tag = tag_of(node);
  if (tag == bound::const_node::kTag) {
    return text(f_ex_const_text(p.ctx, bound::const_node::type(node), bound::const_node::value(node)));
  }
  if (tag == bound::var::kTag) {
    const Value& column = bound::var::column(node);
    int64_t i = column.is_native() ? column.as_native() : -1;
    const rt::ValueList& names = record_items(p.names);
    if (i < 0 || size_t(i) >= names.size()) return "?";
    if (names[size_t(i)].is_text() && names[size_t(i)].text_view() == "#VALUE") return "VALUE";
    return text(f_ca_quote_ident(names[size_t(i)]));
  }
  if (tag == bound::param::kTag) return "$" + std::to_string(int_of(bound::param::index(node)) + 1);
  if (tag == bound::retype::kTag) return print(p, bound::retype::operand(node), depth);
  if (tag == bound::cast::kTag) {
    const Value& operand = bound::cast::operand(node);
    if (is_true(bound::cast::is_explicit(node))) {
      return "(" + print(p, operand, depth) + ")::" + shown_type(type_of(node), bound::cast::typmod(node));
    }
    if (p.fold && tag_of(operand) == bound::const_node::kTag) {
      Value converted = f_ty_cast(bound::const_node::value(operand), bound::cast::source_type(node),
                                  bound::cast::type(node), bound::cast::typmod(node), B(true));
      if (rt::truth(rec::conversion::ok(converted))) {
        return text(f_ex_const_text(p.ctx, bound::cast::type(node), rec::conversion::value(converted)));
      }
    }
    return print(p, operand, depth);
  }
  if (tag == bound::cmp::kTag) {
    return binary(p, bound::cmp::left(node), text(bound::cmp::op(node)), bound::cmp::right(node), depth);
  }
  if (tag == bound::arith::kTag) {
    return binary(p, bound::arith::left(node), text(bound::arith::op(node)), bound::arith::right(node), depth);
  }
  if (tag == bound::farith::kTag) {
    return binary(p, bound::farith::left(node), text(bound::farith::op(node)), bound::farith::right(node), depth);
  }
  if (tag == bound::jbop::kTag) {
    return binary(p, bound::jbop::left(node), text(bound::jbop::op(node)), bound::jbop::right(node), depth);
  }
  if (tag == bound::concat::kTag) return binary(p, bound::concat::left(node), "||", bound::concat::right(node), depth);
  if (tag == bound::bconcat::kTag) {
    return binary(p, bound::bconcat::left(node), "||", bound::bconcat::right(node), depth);
  }
  if (tag == bound::and_node::kTag) {
    return binary(p, bound::and_node::left(node), "AND", bound::and_node::right(node), depth);
  }
  if (tag == bound::or_node::kTag) return binary(p, bound::or_node::left(node), "OR", bound::or_node::right(node), depth);
  if (tag == bound::not_node::kTag) return "(NOT " + print(p, bound::not_node::operand(node), depth) + ")";
  if (tag == bound::neg::kTag) return "(- " + print(p, bound::neg::operand(node), depth) + ")";
  if (tag == bound::isnull::kTag) {
    return "(" + print(p, bound::isnull::operand(node), depth) +
           (is_true(bound::isnull::negated(node)) ? " IS NOT NULL)" : " IS NULL)");
  }
  if (tag == bound::like::kTag) {
    std::string op = is_true(bound::like::insensitive(node)) ? "~~*" : "~~";
    if (is_true(bound::like::negated(node))) op = "!" + op;
    return binary(p, bound::like::subject(node), op, bound::like::pattern(node), depth);
  }
  if (tag == bound::in_list::kTag) {
    bool negated = is_true(bound::in_list::negated(node));
    // One item is read as a plain comparison.
    const rt::ValueList& items = record_items(bound::in_list::items(node));
    if (items.size() == 1) return binary(p, bound::in_list::operand(node), negated ? "<>" : "=", items.front(), depth);
    std::string op = negated ? "<> ALL" : "= ANY";
    return "(" + print(p, bound::in_list::operand(node), depth) + " " + op + " (ARRAY[" +
           joined(p, bound::in_list::items(node), depth) + "]))";
  }
  if (tag == bound::func::kTag) {
    const Value& shape = node;
    if (shape.items().size() > bound::func::kKeyword && bound::func::keyword(node).is_text()) {
      return text(bound::func::keyword(node));
    }
    std::string name = text(bound::func::name(node));
    const Value& args = bound::func::arguments(node);
    if (record_items(args).empty() && (name == "current_user" || name == "session_user" || name == "current_date" ||
                                       name == "localtime" || name == "localtimestamp")) {
      for (char& c : name) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      return name;
    }
    return name + "(" + joined(p, args, depth) + ")";
  }
  if (tag == bound::coalesce::kTag) return "COALESCE(" + joined(p, bound::coalesce::arguments(node), depth) + ")";
  if (tag == bound::arrmake::kTag) return "ARRAY[" + joined(p, bound::arrmake::elements(node), depth) + "]";
  if (tag == bound::case_node::kTag) {
    std::string out = "CASE";
    for (const Value& pair : record_items(bound::case_node::pairs(node))) {
      out += " WHEN " + print(p, bound::case_pair::condition(pair), depth) + " THEN " +
             print(p, bound::case_pair::result(pair), depth);
    }
    const Value& otherwise = bound::case_node::otherwise(node);
    if (!otherwise.is_null()) out += " ELSE " + print(p, otherwise, depth);
    return out + " END";
  }
  return "?";
}

}  // namespace

Value f_ex_const_text(const Value& ctx, const Value& type, const Value& value) {
  if (value.is_null()) return T("NULL");
  int64_t t = int_of(type);
  if (t == oid::kBool) return T(rt::truth(value) ? "true" : "false");
  if (t == oid::kInt4 && value.is_native()) {
    std::string digits = text(rt::r_integer_text(value));
    return T(value.as_native() < 0 ? "'" + digits + "'::integer" : digits);
  }
  if (t == oid::kNumeric) {
    std::string digits = text(f_ty_num_text(value));
    if (!digits.empty() && digits.front() == '-') return T("'" + digits + "'::numeric");
    if (digits.find('.') != std::string::npos) return T(digits);
    return T("(" + digits + ")::numeric");
  }
  if (f_ty_is_reg(type)) {
    return T(text(f_ca_quote_literal(f_ca_reg_name(ctx, type, value))) + "::" + text(f_ty_name(type)));
  }
  std::string out = text(f_ca_quote_literal(f_ty_out(type, value)));
  if (t >= oid::kFirstUser) return T(out + "::" + text(f_ca_type_name(ctx, type, I(-1))));
  return T(out + "::" + shown_type(t, I(-1)));
}

Value f_ex_deparse(const Value& ctx, const Value& node, const Value& names, bool fold) {
  Printer p{ctx, names, fold};
  return T(print(p, node, 0));
}

}  // namespace pg_library
