// f_ex_deparse: the SQL text of a bound expression in the display style of
// the catalogue's definition functions: every operator application in
// parentheses (the pretty form keeps only those that precedence needs), constants labelled with "::" and their type unless the type
// is plain from the text, identifiers quoted only where needed. What it
// cannot print (or nesting deeper than the bind depth bound) makes the
// whole text null, so no catalogue text shows a placeholder; it never fails.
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
  bool pretty;
  // Set when some node could not be printed; the text is then not shown.
  bool* failed;
  // The caller's printer of the nodes it prints itself, or null.
  const DeparseSpecial* special = nullptr;
  // The indentation of the catalogue's layout, which breaks CASE over
  // lines; -1 prints everything on one line, as EXPLAIN does.
  int indent = -1;
  // Set for the operand of IS [NOT] NULL, IS [NOT] TRUE, AND, OR and NOT,
  // which read a domain column's value as it is, not converted to the
  // domain's base type.
  bool bare_domain = false;
};

// Marks a line break before which trailing blanks are dropped once the
// whole text is printed (the CASE of a select item starts a new line after
// "SELECT ").
constexpr char kBreak = '\x01';

std::string line_at(int indent, const std::string& word) {
  return std::string(1, kBreak) + "\n" + std::string(size_t(indent < 0 ? 0 : indent), ' ') + word;
}

std::string without_breaks(const std::string& printed) {
  if (printed.find(kBreak) == std::string::npos) return printed;
  std::string out;
  for (char c : printed) {
    if (c != kBreak) {
      out += c;
      continue;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

std::string unprintable(const Printer& p) {
  *p.failed = true;
  return "?";
}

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

bool is_true(const Value& v) { return v.is_bool() && v.as_bool(); }

// A range or multirange operator as written: the binder tells the
// containment of an element apart as "@>elem" and "elem<@".
std::string family_op(const Value& op) {
  std::string written = text(op);
  if (written == "@>elem") return "@>";
  if (written == "elem<@") return "<@";
  return written;
}

// The pretty form's grouping of a node: its operator text for binary
// operators, AND, OR and NOT for the boolean ones, "test" for IS [NOT] NULL
// and unary minus, "" for the nodes that print their own brackets or none.
std::string group_of(const Value& node) {
  std::string_view tag = tag_of(node);
  if (tag == bound::cmp::kTag) return text(bound::cmp::op(node));
  if (tag == bound::arith::kTag) return text(bound::arith::op(node));
  if (tag == bound::farith::kTag) return text(bound::farith::op(node));
  if (tag == bound::jbop::kTag) return text(bound::jbop::op(node));
  if (tag == bound::arrset::kTag) return text(bound::arrset::op(node));
  if (tag == bound::concat::kTag || tag == bound::bconcat::kTag) return "||";
  if (tag == bound::like::kTag) return "~~";
  // A subquery's ANY or ALL prints its own brackets.
  if (tag == bound::quant::kTag && text(bound::quant::source_kind(node)) == "sub") return "";
  if (tag == bound::in_list::kTag || tag == bound::quant::kTag) return "ANY";
  if (tag == bound::tarith::kTag) return text(bound::tarith::op(node));
  if (tag == bound::arrcat::kTag) return "||";
  if (tag == bound::similar::kTag) return "~";
  if (tag == bound::and_node::kTag) return "AND";
  if (tag == bound::or_node::kTag) return "OR";
  if (tag == bound::not_node::kTag) return "NOT";
  if (tag == bound::isnull::kTag || tag == bound::neg::kTag) return "test";
  if (tag == bound::rangeop::kTag) return text(bound::rangeop::op(node)) == "merge" ? "" : family_op(bound::rangeop::op(node));
  if (tag == bound::mrop::kTag) return family_op(bound::mrop::op(node));
  if (tag == bound::geoop::kTag) return text(bound::geoop::op(node));
  if (tag == bound::rowcmp::kTag) {
    std::string op = text(bound::rowcmp::op(node));
    return op == "=" ? "AND" : op == "<>" ? "OR" : "ROW";
  }
  return "";
}

bool is_boolean_group(std::string_view g) { return g == "AND" || g == "OR" || g == "NOT"; }

// Whether the pretty form may print the child without brackets under the
// parent's grouping: a tighter arithmetic operator, or the left operand of
// one of the same strength; anything but OR under AND and OR; an operator
// or test under a boolean; a node with brackets of its own always.
bool needs_no_brackets(const std::string& child, const std::string& parent, bool left) {
  if (child.empty()) return true;
  // = ANY (...) and <> ALL (...) keep their brackets under every operator,
  // and so does a row comparison.
  if (child == "ANY" || child == "ROW") return false;
  if (is_boolean_group(child)) {
    if (parent == "OR") return true;
    return parent == "AND" && child != "OR";
  }
  if (is_boolean_group(parent)) return true;
  auto strength = [](const std::string& g) { return g == "+" || g == "-" ? 1 : g == "*" || g == "/" || g == "%" ? 2 : 0; };
  int c = strength(child), q = strength(parent);
  if (c == 0 || q == 0) return false;
  return c > q || (c == q && left);
}

std::string operand(const Printer& p, const Value& node, const std::string& parent, bool left, int depth) {
  std::string printed = print(p, node, depth);
  if (!p.pretty || needs_no_brackets(group_of(node), parent, left)) return printed;
  return "(" + printed + ")";
}

std::string binary(const Printer& p, const Value& left, std::string_view op, const Value& right, int depth) {
  std::string group(op);
  std::string body = operand(p, left, group, true, depth) + " " + group + " " + operand(p, right, group, false, depth);
  return p.pretty ? body : "(" + body + ")";
}

// (x) in the full form; in the pretty form only where x is not a plain
// operand, as before a cast.
std::string bracketed(const Printer& p, const Value& node, int depth) {
  std::string printed = print(p, node, depth);
  return p.pretty && group_of(node).empty() ? printed : "(" + printed + ")";
}

// A constant's text; (3)::numeric is 3::numeric in the pretty form.
std::string without_brackets_when_pretty(const Printer& p, const std::string& shown) {
  size_t close = shown.find(')');
  if (!p.pretty || shown.empty() || shown.front() != '(' || close == std::string::npos) return shown;
  return shown.substr(1, close - 1) + shown.substr(close + 1);
}

std::string constant(const Printer& p, const Value& type, const Value& value) {
  return without_brackets_when_pretty(p, text(f_ex_const_text(p.ctx, type, value)));
}

// A number converted to a floating type is a conversion of the number, as
// PostgreSQL keeps it: (0.5)::double precision.
bool shown_as_conversion(int64_t source, int64_t target) {
  bool number = source == oid::kInt2 || source == oid::kInt4 || source == oid::kInt8 || source == oid::kNumeric;
  return number && (target == oid::kFloat4 || target == oid::kFloat8);
}

// The operands of a chain of one boolean operator written left to right,
// (a OR b) OR c, which PostgreSQL keeps as one list: a, b, c. A long chain
// was balanced, its connectives marked: their marked sides belong to the
// list as well, and an unmarked connective beside them is an operand the
// text grouped, kept whole unless it starts the chain.
static_assert(bound::or_node::kLeft == bound::and_node::kLeft && bound::or_node::kRight == bound::and_node::kRight &&
                  bound::or_node::kBalanced == bound::and_node::kBalanced,
              "AND and OR connectives share their slots");

bool balanced_connective(const Value& node, std::string_view tag) {
  return tag_of(node) == tag && record_items(node).size() > bound::and_node::kBalanced &&
         rt::truth(bound::and_node::balanced(node));
}

void chain_into(const Value& node, std::string_view tag, bool first, std::vector<Value>& out) {
  struct Side {
    const Value* node;
    bool open;
  };
  std::vector<Side> right_sides;
  const Value* at = &node;
  while (true) {
    bool marked = balanced_connective(*at, tag);
    const Value& right = bound::and_node::right(*at);
    right_sides.push_back({&right, marked && balanced_connective(right, tag)});
    const Value& left = bound::and_node::left(*at);
    bool open = tag_of(left) == tag && (!marked || first || balanced_connective(left, tag));
    at = &left;
    if (!open) break;
  }
  out.push_back(*at);
  for (auto side = right_sides.rbegin(); side != right_sides.rend(); ++side) {
    if (side->open) {
      chain_into(*side->node, tag, false, out);
    } else {
      out.push_back(*side->node);
    }
  }
}

std::vector<Value> chain_of(const Value& node, std::string_view tag) {
  std::vector<Value> out;
  chain_into(node, tag, true, out);
  return out;
}

// The quoted name of the visible user routine with that OID; "" for none.
std::string user_function_name(const Printer& p, const Value& oid) {
  Value procs = f_mv_procs(p.ctx, Value());
  for (const Value& procedure : record_items(procs)) {
    if (rt::eq(get(procedure, proc::kOid), oid)) return text(f_ca_quote_ident(get(procedure, proc::kName)));
  }
  return "";
}

// The name of field k of a composite operand: a table's row, a row
// constructor, or a value of a composite type; "" when none is known.
std::string field_name(const Printer& p, const Value& operand, const Value& field) {
  int64_t k = field.is_native() ? field.as_native() : -1;
  Value names;
  if (tag_of(operand) == bound::wholerow::kTag) names = bound::wholerow::names(operand);
  if (tag_of(operand) == bound::rowmake::kTag) names = bound::rowmake::names(operand);
  if (names.is_null() && type_of(operand) >= oid::kFirstUser) {
    Value user = f_mv_type_by_oid(p.ctx, I(type_of(operand)));
    if (user.is_list() && rt::eq(get(user, type::kOid), I(type_of(operand))) && text(get(user, type::kKind)) == "c") {
      names = Value::list();
      for (const Value& a : record_items(get(user, type::kFields))) {
        names.items().push_back(get(a, composite_attribute::kName));
      }
    }
  }
  const rt::ValueList& list = record_items(names);
  if (k < 0 || size_t(k) >= list.size() || !list[size_t(k)].is_text()) return "";
  return text(f_ca_quote_ident(list[size_t(k)]));
}

// A comparison of two row constructors as PostgreSQL keeps it: = and <> as
// the AND or OR of the fields' comparisons, an ordering as one comparison
// of the two rows.
std::string row_comparison(const Printer& p, const Value& node, int depth) {
  std::string op = text(bound::rowcmp::op(node));
  const rt::ValueList& equalities = record_items(bound::rowcmp::equalities(node));
  if (op == "=" || op == "<>") {
    std::string combined = op == "=" ? "AND" : "OR";
    std::string body;
    for (size_t i = 0; i < equalities.size(); ++i) {
      const Value& eq = equalities[i];
      if (tag_of(eq) != bound::cmp::kTag) return unprintable(p);
      if (i > 0) body += " " + combined + " ";
      body += binary(p, bound::cmp::left(eq), op, bound::cmp::right(eq), depth);
    }
    if (equalities.size() == 1) return body;
    return p.pretty ? body : "(" + body + ")";
  }
  std::string left, right;
  for (const Value& eq : equalities) {
    if (tag_of(eq) != bound::cmp::kTag) return unprintable(p);
    if (!left.empty()) left += ", ", right += ", ";
    left += print(p, bound::cmp::left(eq), depth);
    right += print(p, bound::cmp::right(eq), depth);
  }
  // PostgreSQL keeps the brackets of a row comparison in both forms.
  return "(ROW(" + left + ") " + op + " ROW(" + right + "))";
}

std::string print(const Printer& p, const Value& node, int depth) {
  if (depth > limits::kNestingDepth) return unprintable(p);
  ++depth;
  if (p.special != nullptr) {
    std::optional<std::string> own = (*p.special)(node);
    if (own) return *own;
  }
  std::string_view tag = tag_of(node);
  if (tag == bound::const_node::kTag) {
    return constant(p, bound::const_node::type(node), bound::const_node::value(node));
  }
  if (tag == bound::var::kTag) {
    const Value& column = bound::var::column(node);
    int64_t i = column.is_native() ? column.as_native() : -1;
    const rt::ValueList& names = record_items(p.names);
    if (i < 0 || size_t(i) >= names.size()) return unprintable(p);
    const Value& name = names[size_t(i)];
    if (name.is_text() && name.text_view() == "#VALUE") return "VALUE";
    if (!name.is_list()) return text(f_ca_quote_ident(name));
    // A domain column, [name, base type]: used as an operand it reads as
    // its base type, as PostgreSQL shows it: (d)::integer.
    const rt::ValueList& domain = name.items();
    if (domain.size() < 2) return unprintable(p);
    std::string quoted = text(f_ca_quote_ident(domain[0]));
    if (p.bare_domain || depth <= 1) return quoted;
    return (p.pretty ? quoted : "(" + quoted + ")") + "::" + shown_type(int_of(domain[1]), I(-1));
  }
  if (tag == bound::param::kTag) return "$" + std::to_string(int_of(bound::param::index(node)) + 1);
  if (tag == bound::retype::kTag) return print(p, bound::retype::operand(node), depth);
  if (tag == bound::cast::kTag) {
    const Value& operand = bound::cast::operand(node);
    int64_t typmod = int_of(bound::cast::typmod(node));
    if (is_true(bound::cast::is_explicit(node)) && typmod >= 0 && tag_of(operand) == bound::func::kTag &&
        record_items(bound::func::arguments(operand)).empty() &&
        int_of(bound::cast::source_type(node)) == type_of(node)) {
      // CURRENT_TIMESTAMP(p), LOCALTIMESTAMP(p) and LOCALTIME(p) as written.
      std::string keyword = print(p, operand, depth);
      if (keyword == "CURRENT_TIMESTAMP" || keyword == "LOCALTIMESTAMP" || keyword == "LOCALTIME") {
        return keyword + "(" + std::to_string(typmod) + ")";
      }
    }
    if (is_true(bound::cast::is_explicit(node))) {
      return bracketed(p, operand, depth) + "::" + shown_type(type_of(node), bound::cast::typmod(node));
    }
    bool constant_operand = tag_of(operand) == bound::const_node::kTag;
    if (p.fold && constant_operand && shown_as_conversion(int_of(bound::cast::source_type(node)), type_of(node))) {
      std::string number = constant(p, bound::cast::source_type(node), bound::const_node::value(operand));
      return without_brackets_when_pretty(
          p, "(" + number + ")::" + shown_type(type_of(node), bound::cast::typmod(node)));
    }
    if (p.fold && constant_operand) {
      Value converted = f_ty_cast(bound::const_node::value(operand), bound::cast::source_type(node),
                                  bound::cast::type(node), bound::cast::typmod(node), B(true));
      if (rt::truth(rec::conversion::ok(converted))) {
        return constant(p, bound::cast::type(node), rec::conversion::value(converted));
      }
    }
    // An implicit conversion of a value inside the expression shows, as in
    // PostgreSQL's texts, (qty + 1)::numeric; one of the whole expression
    // (a default's assignment to its column) does not.
    if (!constant_operand && depth > 1) {
      return bracketed(p, operand, depth) + "::" + shown_type(type_of(node), bound::cast::typmod(node));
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
  if (tag == bound::arrset::kTag) {
    return binary(p, bound::arrset::left(node), text(bound::arrset::op(node)), bound::arrset::right(node), depth);
  }
  if (tag == bound::jpop::kTag) {
    return binary(p, bound::jpop::operand(node), text(bound::jpop::op(node)), bound::jpop::path(node), depth);
  }
  if (tag == bound::jsonop::kTag) {
    const Value& operand = bound::jsonop::operand(node);
    const Value& key = bound::jsonop::key(node);
    std::string_view mode = rt::r_text(bound::jsonop::mode(node)).text_view();
    if (mode == "step") return print(p, operand, depth) + "[" + print(p, key, depth) + "]";
    bool as_text = is_true(bound::jsonop::as_text(node));
    std::string op = mode == "path" ? (as_text ? "#>>" : "#>") : (as_text ? "->>" : "->");
    return binary(p, operand, op, key, depth);
  }
  if (tag == bound::subscript::kTag) {
    std::string out = print(p, bound::subscript::base(node), depth);
    for (const Value& entry : record_items(bound::subscript::entries(node))) {
      const Value& lower = bound::subscript_entry::lower(entry);
      const Value& upper = bound::subscript_entry::upper(entry);
      out += "[";
      if (!lower.is_null()) out += print(p, lower, depth);
      if (is_true(bound::subscript_entry::slice(entry))) {
        out += ":";
        if (!upper.is_null()) out += print(p, upper, depth);
      }
      out += "]";
    }
    return out;
  }
  if (tag == bound::isjson::kTag) {
    // The operand as written: the coercion to text the predicate reads through is not shown.
    const Value* operand = &bound::isjson::operand(node);
    if (tag_of(*operand) == bound::cast::kTag) operand = &bound::cast::operand(*operand);
    std::string out = "(" + print(p, *operand, depth) + " IS JSON";
    std::string_view kind = rt::r_text(bound::isjson::kind(node)).text_view();
    if (kind == "object") out += " OBJECT";
    if (kind == "array") out += " ARRAY";
    if (kind == "scalar") out += " SCALAR";
    if (is_true(bound::isjson::unique_keys(node))) out += " WITH UNIQUE KEYS";
    out += ")";
    return is_true(bound::isjson::negated(node)) ? "(NOT " + out + ")" : out;
  }
  if (tag == bound::concat::kTag) return binary(p, bound::concat::left(node), "||", bound::concat::right(node), depth);
  if (tag == bound::bconcat::kTag) {
    return binary(p, bound::bconcat::left(node), "||", bound::bconcat::right(node), depth);
  }
  // The operand of a test or a boolean operator that is a domain column is
  // shown as it is.
  Printer bare = p;
  bare.bare_domain = true;
  auto tested = [&](const Value& operand_node) -> const Printer& {
    return tag_of(operand_node) == bound::var::kTag ? bare : p;
  };
  if (tag == bound::and_node::kTag || tag == bound::or_node::kTag) {
    std::string op = tag == bound::and_node::kTag ? "AND" : "OR";
    std::vector<Value> operands = chain_of(node, tag);
    std::string body;
    for (size_t i = 0; i < operands.size(); ++i) {
      if (i > 0) body += " " + op + " ";
      body += operand(tested(operands[i]), operands[i], op, i == 0, depth);
    }
    return p.pretty ? body : "(" + body + ")";
  }
  auto unary = [&](const std::string& body) { return p.pretty ? body : "(" + body + ")"; };
  if (tag == bound::not_node::kTag) {
    const Value& x = bound::not_node::operand(node);
    return unary("NOT " + operand(tested(x), x, "NOT", false, depth));
  }
  if (tag == bound::neg::kTag) return unary("- " + operand(p, bound::neg::operand(node), "test", false, depth));
  if (tag == bound::isnull::kTag) {
    const Value& x = bound::isnull::operand(node);
    return unary(operand(tested(x), x, "test", false, depth) +
                 (is_true(bound::isnull::negated(node)) ? " IS NOT NULL" : " IS NULL"));
  }
  if (tag == bound::istruth::kTag) {
    const Value& truth = bound::istruth::truth(node);
    std::string word = truth.is_bool() ? (truth.as_bool() ? "TRUE" : "FALSE") : "UNKNOWN";
    const Value& x = bound::istruth::operand(node);
    return unary(operand(tested(x), x, "test", false, depth) + " IS " +
                 (is_true(bound::istruth::negated(node)) ? "NOT " : "") + word);
  }
  if (tag == bound::regexop::kTag) {
    return binary(p, bound::regexop::subject(node), text(bound::regexop::op(node)), bound::regexop::pattern(node),
                  depth);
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
    return unary(operand(p, bound::in_list::operand(node), "=", true, depth) + " " + op + " (ARRAY[" +
                 joined(p, bound::in_list::items(node), depth) + "])");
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
    if (name == "greatest" || name == "least") name = name == "greatest" ? "GREATEST" : "LEAST";
    if (name == "#range" || name == "#multirange") {
      // A range constructor by its type's name; the bounds text the binder
      // supplies when the call gave none is left out.
      Value written = args;
      const rt::ValueList& items = record_items(args);
      if (name == "#range" && items.size() == 3 && tag_of(items[2]) == bound::const_node::kTag &&
          rt::eq(bound::const_node::value(items[2]), T("[)"))) {
        written = Value::list({items[0], items[1]});
      }
      return text(f_ca_type_name(p.ctx, I(type_of(node)), I(-1))) + "(" + joined(p, written, depth) + ")";
    }
    // The range and multirange inquiries run under names of their own.
    if (name.rfind("range_", 0) == 0 && name != "range_merge") name = name.substr(6);
    if (name.rfind("mr_", 0) == 0) name = name.substr(3);
    return name + "(" + joined(p, args, depth) + ")";
  }
  if (tag == bound::ufunc::kTag) {
    std::string name = user_function_name(p, bound::ufunc::oid(node));
    return name.empty() ? unprintable(p) : name + "(" + joined(p, bound::ufunc::arguments(node), depth) + ")";
  }
  if (tag == bound::distinct::kTag) {
    // IS NOT DISTINCT FROM reads back as the negation PostgreSQL stores.
    std::string body = binary(p, bound::distinct::left(node), "IS DISTINCT FROM", bound::distinct::right(node), depth);
    return is_true(bound::distinct::not_distinct(node)) ? unary("NOT " + body) : body;
  }
  if (tag == bound::nullif::kTag) {
    const Value& comparison = bound::nullif::comparison(node);
    if (tag_of(comparison) != bound::cmp::kTag) return unprintable(p);
    return "NULLIF(" + print(p, bound::nullif::value(node), depth) + ", " +
           print(p, bound::cmp::right(comparison), depth) + ")";
  }
  if (tag == bound::similar::kTag) {
    // SIMILAR TO reads back as the regular expression match it runs.
    std::string pattern = "similar_to_escape(" + print(p, bound::similar::pattern(node), depth);
    if (!bound::similar::escape(node).is_null()) pattern += ", " + print(p, bound::similar::escape(node), depth);
    std::string op = is_true(bound::similar::negated(node)) ? "!~" : "~";
    std::string body = operand(p, bound::similar::subject(node), op, true, depth) + " " + op + " " + pattern + ")";
    return p.pretty ? body : "(" + body + ")";
  }
  if (tag == bound::tarith::kTag) {
    return binary(p, bound::tarith::left(node), text(bound::tarith::op(node)), bound::tarith::right(node), depth);
  }
  if (tag == bound::arrcat::kTag) return binary(p, bound::arrcat::left(node), "||", bound::arrcat::right(node), depth);
  if (tag == bound::atzone::kTag) {
    return "(" + print(p, bound::atzone::operand(node), depth) + " AT TIME ZONE " +
           print(p, bound::atzone::zone(node), depth) + ")";
  }
  if (tag == bound::quant::kTag && text(bound::quant::source_kind(node)) != "sub") {
    std::string op = text(bound::quant::op(node)) + (is_true(bound::quant::all(node)) ? " ALL (" : " ANY (");
    // ANY (ARRAY[...]) keeps its elements as a list rather than an array node.
    const Value& source = bound::quant::source(node);
    std::string right = text(bound::quant::source_kind(node)) == "list" ? "ARRAY[" + joined(p, source, depth) + "]"
                                                                         : print(p, source, depth);
    return unary(operand(p, bound::quant::left(node), "=", true, depth) + " " + op + right + ")");
  }
  if (tag == bound::rowmake::kTag) return "ROW(" + joined(p, bound::rowmake::items(node), depth) + ")";
  if (tag == bound::coalesce::kTag) return "COALESCE(" + joined(p, bound::coalesce::arguments(node), depth) + ")";
  if (tag == bound::arrmake::kTag) return "ARRAY[" + joined(p, bound::arrmake::elements(node), depth) + "]";
  if (tag == bound::case_node::kTag && p.indent >= 0) {
    // CASE on a line of its own, each arm one level deeper, END back out.
    Printer inner = p;
    inner.indent = p.indent + 4;
    std::string out = line_at(p.indent, "CASE");
    for (const Value& pair : record_items(bound::case_node::pairs(node))) {
      out += line_at(inner.indent, "WHEN " + print(inner, bound::case_pair::condition(pair), depth) + " THEN " +
                                       print(inner, bound::case_pair::result(pair), depth));
    }
    const Value& otherwise = bound::case_node::otherwise(node);
    if (!otherwise.is_null()) out += line_at(inner.indent, "ELSE " + print(inner, otherwise, depth));
    return out + line_at(p.indent, "END");
  }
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
  if (tag == bound::rangeop::kTag) {
    // range_merge of two ranges runs as the operator "merge" but prints as the call.
    if (text(bound::rangeop::op(node)) == "merge") {
      return "range_merge(" + print(p, bound::rangeop::left(node), depth) + ", " +
             print(p, bound::rangeop::right(node), depth) + ")";
    }
    return binary(p, bound::rangeop::left(node), family_op(bound::rangeop::op(node)), bound::rangeop::right(node),
                  depth);
  }
  if (tag == bound::mrop::kTag) {
    return binary(p, bound::mrop::left(node), family_op(bound::mrop::op(node)), bound::mrop::right(node), depth);
  }
  if (tag == bound::geoop::kTag) {
    return binary(p, bound::geoop::left(node), text(bound::geoop::op(node)), bound::geoop::right(node), depth);
  }
  // A range lifted to its multirange for an operator is shown as written.
  if (tag == bound::mrwrap::kTag) return print(p, bound::mrwrap::operand(node), depth);
  if (tag == bound::geofn::kTag) {
    return text(bound::geofn::name(node)) + "(" + joined(p, bound::geofn::arguments(node), depth) + ")";
  }
  if (tag == bound::geosub::kTag) {
    return print(p, bound::geosub::operand(node), depth) + "[" + print(p, bound::geosub::index(node), depth) + "]";
  }
  if (tag == bound::rowcmp::kTag) return row_comparison(p, node, depth);
  if (tag == bound::fieldsel::kTag) {
    std::string field = field_name(p, bound::fieldsel::operand(node), bound::fieldsel::field(node));
    if (field.empty()) return unprintable(p);
    return "(" + print(p, bound::fieldsel::operand(node), depth) + ")." + field;
  }
  if (tag == bound::usercast::kTag) {
    // A literal read as a user type (an enum label, a composite's text).
    const Value* operand = &bound::usercast::operand(node);
    if (tag_of(*operand) == bound::retype::kTag) operand = &bound::retype::operand(*operand);
    std::string type = text(f_ca_type_name(p.ctx, bound::usercast::type(node), bound::usercast::typmod(node)));
    if (tag_of(*operand) == bound::const_node::kTag && bound::const_node::value(*operand).is_text()) {
      return text(f_ca_quote_literal(bound::const_node::value(*operand))) + "::" + type;
    }
    return bracketed(p, *operand, depth) + "::" + type;
  }
  // A text read as an object identifier, or an identifier shown as text.
  if (tag == bound::regin::kTag || tag == bound::regout::kTag) {
    const Value& operand = tag == bound::regin::kTag ? bound::regin::operand(node) : bound::regout::operand(node);
    return bracketed(p, operand, depth) + "::" + shown_type(type_of(node), I(-1));
  }
  if (tag == bound::domcheck::kTag) {
    // The value's conversion to the domain: hidden where it is the whole
    // expression (a default assigned to its column), shown inside one.
    const Value& operand = bound::domcheck::operand(node);
    if (depth <= 1) return print(p, operand, depth);
    std::string type = text(f_ca_type_name(p.ctx, bound::domcheck::domain(node), I(-1)));
    return without_brackets_when_pretty(p, "(" + print(p, operand, depth) + ")::" + type);
  }
  return unprintable(p);
}

}  // namespace

Value f_ex_const_text(const Value& ctx, const Value& type, const Value& value) {
  // A NULL of a known type is labelled with it, as PostgreSQL prints one.
  if (value.is_null()) {
    int64_t t = int_of(type);
    if (t == 0 || t == oid::kUnknown) return T("NULL");
    return T("NULL::" + (t >= oid::kFirstUser ? text(f_ca_type_name(ctx, type, I(-1))) : shown_type(t, I(-1))));
  }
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

Value f_ex_deparse(const Value& ctx, const Value& node, const Value& names, bool fold, bool pretty) {
  bool failed = false;
  Printer p{ctx, names, fold, pretty, &failed};
  p.indent = 0;
  std::string printed = print(p, node, 0);
  return failed ? Value() : T(without_breaks(printed));
}

std::string f_ex_deparse_with(const Value& ctx, const Value& node, const DeparseSpecial& special) {
  bool failed = false;
  Value no_names = Value::list();
  Printer p{ctx, no_names, true, false, &failed, &special};
  return print(p, node, 0);
}

Value f_ex_deparse_special(const Value& ctx, const Value& node, const DeparseSpecial& special, bool fold,
                           bool pretty, int indent, const Value* names) {
  bool failed = false;
  Value no_names = Value::list();
  Printer p{ctx, names != nullptr ? *names : no_names, fold, pretty, &failed, &special, indent};
  std::string printed = print(p, node, 0);
  return failed ? Value() : T(printed);
}

std::string f_ex_without_breaks(const std::string& printed) { return without_breaks(printed); }

}  // namespace pg_library
