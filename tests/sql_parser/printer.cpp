/*
 * Writes a parse tree back as SQL text that the parser can read again, so that a test can compare
 * the tree before and after. Control enters at print_statement, and statement picks a branch by
 * the tag in the first slot; the branches call query, expr, from_item and the clause printers,
 * which recurse into each other. Text is passed up as return values and no state is shared.
 * Compound expressions get parentheses and most names get quotes, so the result does not lean on
 * precedence, case folding or keywords. An absent clause is a null slot, an empty list or a
 * missing trailing slot, and a tag without a branch comes out as "?" and the tag.
 */
#include "tests/sql_parser/printer.h"

#include <string_view>

#include "sql/parser/generated/trees.h"
#include "sql/types/generated/records.h"
#include "value/runtime.h"

namespace sql_parser_test {
namespace {

using rt::Value;

namespace tree = pg_library::tree;
namespace rec = pg_library::rec;

const Value& at(const Value& v, size_t i) { return rt::item_at(v, i); }
// A value that is not text becomes "?", so a null or misplaced slot shows up in the printed SQL.
// Optional slots have to be tested with is_null before this is called. Where the text is only
// compared with letter codes, a null matches none of them and the last alternative is taken.
std::string_view str(const Value& v) { return v.is_text() ? v.text_view() : std::string_view("?"); }
// Anything that is not a list headed by a text has the tag "". Callers can therefore ask for the
// tag of a null slot, such as a missing join condition or function result, and simply match no
// branch.
std::string_view tag(const Value& v) {
  if (!v.is_list() || v.items().empty()) return "";
  const Value& t = v.items()[pg_library::tree::kTagSlot];
  return t.is_text() ? t.text_view() : "";
}
// Null counts as empty, so an optional list that is absent and one that is empty print alike.
// Applied to a tree node, the count includes the tag and the position, and comparing it with a
// slot index tells whether an optional trailing slot is there.
size_t size(const Value& v) { return v.is_list() ? v.items().size() : 0; }
// Only a true boolean counts; null, text and integers are false. Slots with three states, such as
// SCROLL or CYCLE, need an is_bool test before this one, or "not said" would be read as "no".
bool truthy(const Value& v) { return v.is_bool() && v.as_bool(); }

// An inner quote is doubled, so a"b becomes "a""b". Quoting keeps capitals, since the lexer folds
// bare words to lower case, and lets a keyword serve as a name.
std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}
std::string name(const Value& v) { return quoted(str(v)); }

// A single quote is doubled, so it's becomes 'it''s'. Backslashes are copied unchanged, which fits
// the lexer: it decodes escapes only in strings with a leading E.
std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Applies each to the items in order, once per item, and puts the separator between them but not
// at the ends. Null or an empty list gives "", so callers test the size first when a keyword or a
// parenthesis depends on there being items.
template <typename F>
std::string joined(const Value& items, F each, std::string_view separator = ", ") {
  std::string out;
  for (size_t i = 0; i < size(items); ++i) {
    if (i) out += separator;
    out += each(at(items, i));
  }
  return out;
}

// The items here are the name texts themselves and no parentheses are added. name_items below
// reads pairs of name and position and adds the parentheses, so the two cannot stand in for each
// other.
std::string names(const Value& items) {
  return joined(items, [](const Value& n) { return name(n); });
}
// name_items: [name, position].
std::string name_items(const Value& items) {
  return "(" + joined(items, [](const Value& n) { return name(tree::name_item::name(n)); }) + ")";
}

// A generic option of COPY, VACUUM or ANALYZE: its name and written value.
std::string copy_option(const Value& o) {
  const Value& v = tree::copy_option::value(o);
  // The tag of the value decides how it is written: a string gets quotes, a number is stored as
  // text and goes out bare, and a list becomes names in parentheses. An option without a value has
  // no tag, matches nothing and prints as its name alone.
  std::string_view k = tag(v);
  std::string value = k == "str"    ? " " + literal(str(tree::copy_value::value(v)))
                      : k == "num"  ? " " + std::string(str(tree::copy_value::value(v)))
                      : k == "word" ? " " + name(tree::copy_value::value(v))
                      : k == "star" ? std::string(" *")
                      : k == "list" ? " " + name_items(tree::copy_value::value(v))
                                    : std::string();
  return name(tree::copy_option::name(o)) + value;
}

// These three are declared ahead because they form a cycle: an expression can hold a subquery, a
// query holds expressions, and a query that is not a select, values or set operation is printed as
// a statement.
std::string expr(const Value& e);
std::string query(const Value& q);
std::string statement(const Value& t);

std::string exprs(const Value& items) {
  return joined(items, [](const Value& e) { return expr(e); });
}

// Accepts a word that survives without quotes: lower-case ASCII letters, digits, "_" and "$", not
// starting with a digit or "$". An upper-case letter is refused because the lexer would fold it,
// so Lower has to be quoted. Keywords are not looked for.
bool plain_word(std::string_view w) {
  if (w.empty() || !(w[0] == '_' || (w[0] >= 'a' && w[0] <= 'z'))) return false;
  for (char c : w) {
    if (!(c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string type_name(const Value& t) {
  std::string_view n = str(rec::type_name::name(t));
  std::string out;
  // This type carries its quotes as part of its name, which keeps it apart from plain char.
  // Sending it through quoted would double them and name something else.
  if (n == "\"char\"") {
    out = "\"char\"";
  } else if (plain_word(n) || n == "double precision" || n == "character varying" || n == "timestamp with time zone" ||
             n == "time with time zone") {
    // The names of several words have to go bare, because in quotes they would be read as one
    // identifier with spaces in it. Everything else that is not a plain word falls to the quoted
    // form.
    out = std::string(n);
  } else {
    out = quoted(n);
  }
  const Value& modifiers = rec::type_name::modifiers(t);
  // Modifiers come before the array brackets: varchar with [10] and the array flag prints as
  // varchar(10)[].
  if (size(modifiers) > 0) out += "(" + joined(modifiers, [](const Value& m) { return rt::integer_text(m); }) + ")";
  if (truthy(rec::type_name::is_array(t))) out += "[]";
  return out;
}

// Rebuilds a decimal from its unscaled digits and its scale. [-15, 1] gives the digits 15 after
// the sign is taken off, then 1.5, then -1.5. The result has to be read as a num token again and
// never as an int.
std::string numeric(const Value& pair) {
  std::string digits = rt::integer_text(rec::numeric::unscaled(pair));
  int64_t scale = 0;
  rt::to_int64(rec::numeric::scale(pair), scale);
  bool negative = !digits.empty() && digits[0] == '-';
  // The sign is set aside first, because the padding zeros and the decimal point are placed by
  // counting digits.
  if (negative) digits.erase(0, 1);
  // Without a fraction the bare digits would come back as an integer literal. The exponent e0
  // keeps the value and the kind, so [1500, 0] prints as 1500e0.
  if (scale == 0) return (negative ? "-" : "") + digits + "e0";
  while (static_cast<int64_t>(digits.size()) <= scale) digits.insert(0, "0");
  // The padding has left at least one digit in front of the point: [2, 3] becomes 0002 and then
  // 0.002, and [5, 1] becomes 05 and then 0.5.
  digits.insert(digits.size() - static_cast<size_t>(scale), ".");
  return (negative ? "-" : "") + digits;
}

// These are the functions SQL lets one call by their bare name. The parser turns the bare word
// into a func node with no arguments, so the bare word is enough to get the node back.
bool value_function(std::string_view n) {
  for (std::string_view f : {"current_user", "session_user", "user", "current_role", "current_catalog",
                             "current_schema", "current_timestamp", "current_date", "localtimestamp", "localtime"}) {
    if (n == f) return true;
  }
  return false;
}

std::string order_items(const Value& items) {
  return joined(items, [](const Value& o) {
    // DESC is written only when the flag is set, as ascending is the default. The null ordering is
    // printed only when its slot holds a text, so that an order without NULLS FIRST or LAST does
    // not gain one.
    std::string out = expr(tree::order_item::expression(o));
    if (truthy(tree::order_item::descending(o))) out += " DESC";
    if (tree::order_item::nulls(o).is_text())
      out += tree::order_item::nulls(o).text_view() == "first" ? " NULLS FIRST" : " NULLS LAST";
    return out;
  });
}

// Covers a func node in expressions, in FROM and in a CALL statement. The node grows with need:
// six slots for a plain call, then ORDER BY at index 6, FILTER at index 7 and a schema after
// those, so each later slot is read only after a size check.
std::string call(const Value& f) {
  std::string_view n = str(tree::func::name(f));
  const Value& args = tree::func::arguments(f);
  // With arguments, a call to one of these names falls through to the ordinary form with
  // parentheses.
  if (value_function(n) && size(args) == 0) return std::string(n);
  // extract(field FROM source) is the call extract(field literal, source).
  if (n == "extract" && size(args) == 2 && tag(args.items().front()) == "lit") {
    return "extract(" + literal(str(tree::lit::value(args.items().front()))) + " FROM " + expr(args.items().back()) +
           ")";
  }
  // The schema is written bare, so pg_catalog.lower(x) comes back with its prefix. The function
  // name that follows is quoted only when plain_word refuses it.
  std::string out = size(f) > tree::func::kSchema ? std::string(str(tree::func::schema(f))) + "." : std::string();
  out += (plain_word(n) ? std::string(n) : quoted(n)) + "(";
  if (truthy(tree::func::star(f))) out += "*";
  if (truthy(tree::func::distinct(f))) out += "DISTINCT ";
  out += joined(args, [](const Value& a) {
    // Both spellings of a named argument, => and :=, give the same node, so one of them is enough.
    if (tag(a) == "named") return name(tree::named_arg::name(a)) + " => " + expr(tree::named_arg::value(a));
    return expr(a);
  });
  // ORDER BY belongs inside the parentheses, after the arguments, and FILTER follows the closing
  // one. Either slot may be null in a node that is long only because of a later slot.
  if (size(f) > 6 && !tree::func::order(f).is_null()) out += " ORDER BY " + order_items(tree::func::order(f));
  out += ")";
  if (size(f) > 7 && !tree::func::filter(f).is_null()) out += " FILTER (WHERE " + expr(tree::func::filter(f)) + ")";
  return out;
}

std::string subscripts(const Value& items) {
  std::string out;
  for (size_t i = 0; i < size(items); ++i) {
    const Value& s = at(items, i);
    out += "[";
    if (!tree::subscript_item::lower(s).is_null()) out += expr(tree::subscript_item::lower(s));
    // The slice flag carries the colon, because the bounds cannot: [2] and [2:] both have a lower
    // bound and no upper one, and [:] has neither.
    if (truthy(tree::subscript_item::slice(s))) out += ":";
    if (!tree::subscript_item::upper(s).is_null()) out += expr(tree::subscript_item::upper(s));
    out += "]";
  }
  return out;
}

// The leading space lets the word be appended straight after an operand or after IS, and nothing
// is added when the flag is false.
std::string negated(const Value& flag) { return truthy(flag) ? " NOT" : ""; }

// Each infix and prefix operator is wrapped in its own parentheses, so the shape of the tree is
// spelled out: 1 + 2 * 3 prints as (1 + (2 * 3)). This costs nothing on the way back, since
// parentheses around a single expression leave no node of their own.
std::string expr(const Value& e) {
  std::string_view t = tag(e);
  if (t == "lit") {
    std::string_view kind = str(tree::lit::kind(e));
    // A negative literal prints with its sign, and the parser folds the minus into the number
    // again, so -5 returns as one literal and not as a negation.
    if (kind == "int") return rt::integer_text(tree::lit::value(e));
    if (kind == "num") return numeric(tree::lit::value(e));
    if (kind == "str") return literal(str(tree::lit::value(e)));
    if (kind == "bool") return truthy(tree::lit::value(e)) ? "TRUE" : "FALSE";
    // What is left after the four named kinds is the null literal.
    return "NULL";
  }
  if (t == "param") return "$" + rt::integer_text(tree::param::number(e));
  if (t == "col") {
    // The star of t.* is stored as a column name and must stay unquoted, as "*" in quotes would be
    // a column of that name.
    std::string n = str(tree::col::name(e)) == "*" ? "*" : name(tree::col::name(e));
    return tree::col::qualifier(e).is_null() ? n : name(tree::col::qualifier(e)) + "." + n;
  }
  if (t == "op")
    return "(" + expr(tree::op::left(e)) + " " + std::string(str(tree::op::operator_(e))) + " " +
           expr(tree::op::right(e)) + ")";
  // AND and OR nodes have the same slots, so both are read through bool_op and differ only in the
  // word.
  if (t == "and" || t == "or") {
    return "(" + expr(tree::bool_op::left(e)) + (t == "and" ? " AND " : " OR ") + expr(tree::bool_op::right(e)) + ")";
  }
  if (t == "not") return "(NOT " + expr(tree::not_op::operand(e)) + ")";
  // The space after the minus matters: two minus signs in a row would start a comment and swallow
  // the rest of the line.
  if (t == "neg") return "(- " + expr(tree::neg::operand(e)) + ")";
  // IS UNKNOWN is parsed to this node as well and therefore comes back as IS NULL, which gives the
  // same tree.
  if (t == "isnull") return "(" + expr(tree::isnull::operand(e)) + " IS" + negated(tree::isnull::negated(e)) + " NULL)";
  if (t == "istruth") {
    return "(" + expr(tree::istruth::operand(e)) + " IS" + negated(tree::istruth::negated(e)) +
           (truthy(tree::istruth::truth(e)) ? " TRUE)" : " FALSE)");
  }
  if (t == "isjson") {
    // The kind is always written out. A plain IS JSON is stored with the kind "value", so it
    // prints as IS JSON value and parses to the same node.
    return "(" + expr(tree::isjson::operand(e)) + " IS" + negated(tree::isjson::negated(e)) + " JSON " +
           std::string(str(tree::isjson::kind(e))) + (truthy(tree::isjson::unique(e)) ? " WITH UNIQUE KEYS)" : ")");
  }
  if (t == "distinct") {
    return "(" + expr(tree::distinct::left(e)) + " IS" + negated(tree::distinct::negated(e)) + " DISTINCT FROM " +
           expr(tree::distinct::right(e)) + ")";
  }
  if (t == "quant") {
    const Value& right = tree::quant::right(e);
    // A subquery is printed through query here, because expr would add a second pair of
    // parentheses to the one the quantifier already supplies. An array operand goes through expr
    // as usual.
    std::string inner = tag(right) == "subquery" ? query(tree::subquery::query(right)) : expr(right);
    return "(" + expr(tree::quant::left(e)) + " " + std::string(str(tree::quant::operator_(e))) + " " +
           std::string(str(tree::quant::quantifier(e))) + " (" + inner + "))";
  }
  if (t == "similar" || t == "like") {
    bool like = t == "like";
    // Both nodes are read with the accessors of like below, which holds only as long as operand,
    // pattern and negation share their slots. A change of layout stops the build here instead of
    // mixing up the fields.
    static_assert(tree::like::kOperand == tree::similar::kOperand && tree::like::kPattern == tree::similar::kPattern &&
                  tree::like::kNegated == tree::similar::kNegated);
    std::string out = "(" + expr(tree::like::operand(e)) + negated(tree::like::negated(e));
    out += like ? (truthy(tree::like::insensitive(e)) ? " ILIKE " : " LIKE ") : " SIMILAR TO ";
    out += expr(tree::like::pattern(e));
    // The escape sits in different slots, since like has the extra flag for ILIKE, so each node
    // needs its own accessor.
    const Value& escape = like ? tree::like::escape(e) : tree::similar::escape(e);
    if (!escape.is_null()) out += " ESCAPE " + expr(escape);
    return out + ")";
  }
  if (t == "between") {
    // A bound that contains AND arrives in parentheses from expr, so the AND between the two
    // bounds cannot be mistaken for a connective.
    return "(" + expr(tree::between::operand(e)) + negated(tree::between::negated(e)) + " BETWEEN " +
           expr(tree::between::lower(e)) + " AND " + expr(tree::between::upper(e)) + ")";
  }
  if (t == "in")
    return "(" + expr(tree::in_list::operand(e)) + negated(tree::in_list::negated(e)) + " IN (" +
           exprs(tree::in_list::items(e)) + "))";
  if (t == "insub")
    return "(" + expr(tree::insub::operand(e)) + negated(tree::insub::negated(e)) + " IN (" +
           query(tree::insub::query(e)) + "))";
  // A cast written with ::, a typed literal such as DATE '2024-01-31' and CAST itself all give
  // this node, so one spelling serves for the three.
  if (t == "cast") return "CAST(" + expr(tree::cast::operand(e)) + " AS " + type_name(tree::cast::type(e)) + ")";
  // The operand is put in parentheses before the brackets, so that the brackets apply to the whole
  // of it.
  if (t == "subscript") return "(" + expr(tree::subscript::operand(e)) + ")" + subscripts(tree::subscript::items(e));
  if (t == "atzone")
    return "(" + expr(tree::atzone::operand(e)) + " AT TIME ZONE (" + expr(tree::atzone::zone(e)) + "))";
  if (t == "func") return call(e);
  if (t == "subquery") return "(" + query(tree::subquery::query(e)) + ")";
  if (t == "exists") return "EXISTS (" + query(tree::exists::query(e)) + ")";
  if (t == "arraysub") return "ARRAY(" + query(tree::arraysub::query(e)) + ")";
  if (t == "array") return "ARRAY[" + exprs(tree::array::items(e)) + "]";
  if (t == "row") return "(" + exprs(tree::row::items(e)) + ")";
  // The parentheses are needed: "(a).b" selects a field from the value a, whereas "a.b" would be
  // read as column b of table a.
  if (t == "field") return "(" + expr(tree::field::operand(e)) + ")." + name(tree::field::name(e));
  if (t == "fieldstar") return "(" + expr(tree::fieldstar::operand(e)) + ").*";
  if (t == "default") return "DEFAULT";
  if (t == "case") {
    std::string out = "CASE";
    // The operand is present only in the form that compares one value with each WHEN; without it
    // the conditions stand alone.
    if (!tree::case_expr::operand(e).is_null()) out += " " + expr(tree::case_expr::operand(e));
    for (const Value& pair : tree::case_expr::pairs(e).items())
      out += " WHEN " + expr(tree::case_pair::condition(pair)) + " THEN " + expr(tree::case_pair::result(pair));
    if (!tree::case_expr::otherwise(e).is_null()) out += " ELSE " + expr(tree::case_expr::otherwise(e));
    return out + " END";
  }
  // Reached for a tag without a branch above. The text names the tag, so a failed round trip
  // points at the node that needs support.
  return "?" + std::string(t);
}

std::string targets(const Value& items) {
  return joined(items, [](const Value& item) {
    // A star is a separate kind of item with an optional qualifier. All other items are target
    // nodes, whose alias is always written with AS, so that it cannot run into the expression.
    if (tag(item) == "star")
      return tree::star::qualifier(item).is_null() ? std::string("*") : name(tree::star::qualifier(item)) + ".*";
    std::string out = expr(tree::target::expression(item));
    if (!tree::target::alias(item).is_null()) out += " AS " + name(tree::target::alias(item));
    return out;
  });
}

std::string coldefs(const Value& items) {
  return "(" +
         joined(items,
                [](const Value& c) {
                  std::string out = name(tree::coldef::name(c));
                  // Column aliases of a table have no type and print as names alone; a column
                  // definition list after a function gives one for each column.
                  if (!tree::coldef::type(c).is_null()) out += " " + type_name(tree::coldef::type(c));
                  return out;
                }) +
         ")";
}

std::string alias(const Value& a, const Value& columns) {
  std::string out;
  if (!a.is_null()) out += " AS " + name(a);
  // AS is written once. With an alias the list follows it directly, as in AS "f" ("x" int);
  // without one the list itself comes after AS.
  if (!columns.is_null()) out += (a.is_null() ? " AS " : " ") + coldefs(columns);
  return out;
}

std::string from_item(const Value& f) {
  std::string_view t = tag(f);
  if (t == "rel") return name(tree::rel::name(f)) + alias(tree::rel::alias(f), tree::rel::columns(f));
  if (t == "subquery") {
    return std::string(truthy(tree::from_subquery::lateral(f)) ? "LATERAL " : "") + "(" +
           query(tree::from_subquery::query(f)) + ")" +
           alias(tree::from_subquery::alias(f), tree::from_subquery::columns(f));
  }
  if (t == "function") {
    // A single call stands by itself, while several go into ROWS FROM. WITH ORDINALITY is added
    // after either form and before the alias.
    const Value& calls = tree::from_function::calls(f);
    std::string out = size(calls) == 1 ? call(calls.items().front())
                                       : "ROWS FROM (" + joined(calls, [](const Value& c) { return call(c); }) + ")";
    if (truthy(tree::from_function::ordinality(f))) out += " WITH ORDINALITY";
    return out + alias(tree::from_function::alias(f), tree::from_function::columns(f));
  }
  if (t == "join") {
    std::string_view kind = str(tree::join::kind(f));
    std::string out = from_item(tree::join::left(f));
    // A cross join has no condition and returns early. Every other kind must have one, either a
    // tagged USING list or an expression for ON.
    if (kind == "cross") return out + " CROSS JOIN " + from_item(tree::join::right(f));
    out += kind == "inner"   ? " JOIN "
           : kind == "left"  ? " LEFT JOIN "
           : kind == "right" ? " RIGHT JOIN "
                             : " FULL JOIN ";
    // The right side is printed without parentheses. When it is itself a join with a condition,
    // its own ON comes first and the outer one after it: a JOIN b JOIN c ON x ON y.
    out += from_item(tree::join::right(f));
    const Value& condition = tree::join::condition(f);
    if (tag(condition) == "using") return out + " USING " + name_items(tree::join_using::names(condition));
    return out + " ON " + expr(condition);
  }
  return "?" + std::string(t);
}

std::string from_list(const Value& items) {
  return joined(items, [](const Value& f) { return from_item(f); });
}

// Shared by select, values and set operations, whose clauses come in this order. An empty ORDER BY
// list means there is none, whereas LIMIT and OFFSET are absent when null.
std::string trailing(const Value& order, const Value& limit, const Value& offset) {
  std::string out;
  if (size(order) > 0) out += " ORDER BY " + order_items(order);
  if (!limit.is_null()) out += " LIMIT " + expr(limit);
  if (!offset.is_null()) out += " OFFSET " + expr(offset);
  return out;
}

std::string locking(const Value& items) {
  std::string out;
  // A query may have several locking clauses, printed one after the other. The last strength is
  // the fallback, so a code other than u, nk or s prints as FOR KEY SHARE. The wait slot adds
  // words only for "nowait" and "skip".
  for (const Value& l : items.items()) {
    std::string_view s = str(tree::locking::strength(l));
    out += s == "u" ? " FOR UPDATE" : s == "nk" ? " FOR NO KEY UPDATE" : s == "s" ? " FOR SHARE" : " FOR KEY SHARE";
    if (size(tree::locking::of(l)) > 0) out += " OF " + names(tree::locking::of(l));
    if (str(tree::locking::wait(l)) == "nowait") out += " NOWAIT";
    if (str(tree::locking::wait(l)) == "skip") out += " SKIP LOCKED";
  }
  return out;
}

std::string values_rows(const Value& rows) {
  // A row is a bare list of expressions without a tag, so its items are printed from the first on.
  return joined(rows, [](const Value& row) { return "(" + exprs(row) + ")"; });
}

// Whether a query has ORDER BY, LIMIT, OFFSET or FOR clauses of its own.
bool has_trailing(const Value& q) {
  std::string_view t = tag(q);
  // Values nodes are read here through the accessors of select, so both layouts have to keep ORDER
  // BY, LIMIT and OFFSET in the same slots. A select without locking has ten slots, and an
  // eleventh means a FOR clause.
  if (t == "select" || t == "values") {
    return size(tree::select::order_by(q)) > 0 || !tree::select::limit(q).is_null() ||
           !tree::select::offset(q).is_null() || size(q) > 10;
  }
  if (t == "setop")
    return size(tree::setop::order_by(q)) > 0 || !tree::setop::limit(q).is_null() || !tree::setop::offset(q).is_null();
  // An operand of an unlisted kind is treated as if it had such clauses, so the caller puts it in
  // parentheses.
  return true;
}

std::string query(const Value& q) {
  std::string_view t = tag(q);
  if (t == "select") {
    std::string out = truthy(tree::select::distinct(q)) ? "SELECT DISTINCT" : "SELECT";
    // The target list may be empty, and then SELECT stands alone. The space belongs to the list,
    // so nothing is left dangling.
    if (size(tree::select::targets(q)) > 0) out += " " + targets(tree::select::targets(q));
    if (size(tree::select::from(q)) > 0) out += " FROM " + from_list(tree::select::from(q));
    if (!tree::select::where(q).is_null()) out += " WHERE " + expr(tree::select::where(q));
    if (size(tree::select::group_by(q)) > 0) out += " GROUP BY " + exprs(tree::select::group_by(q));
    if (!tree::select::having(q).is_null()) out += " HAVING " + expr(tree::select::having(q));
    out += trailing(tree::select::order_by(q), tree::select::limit(q), tree::select::offset(q));
    // The locking slot exists only when a FOR clause was written, so the size is checked before it
    // is read. FOR comes after LIMIT and OFFSET.
    if (size(q) > 10) out += locking(tree::select::locking(q));
    return out;
  }
  if (t == "values")
    return "VALUES " + values_rows(tree::values::rows(q)) +
           trailing(tree::values::order_by(q), tree::values::limit(q), tree::values::offset(q));
  if (t == "setop") {
    std::string op(str(tree::setop::operator_(q)));
    // The operator is stored in lower case. The shift is correct for the letters a to z only,
    // which is enough for union, intersect and except.
    for (char& c : op) c = static_cast<char>(c - 'a' + 'A');
    // The left operand goes bare where the grammar groups it so anyway, so
    // that a query never starts with "(" (EXPLAIN reads that as options).
    const Value& left = tree::setop::left(q);
    // Two things force parentheses on the left. Clauses such as LIMIT would otherwise attach to
    // the whole operation. And INTERSECT binds tighter than UNION, so in (a UNION b) INTERSECT c
    // the left part would lose b to the INTERSECT if printed bare.
    bool bare = !has_trailing(left) &&
                (tag(left) != "setop" || op != "INTERSECT" || str(tree::setop::operator_(left)) == "intersect");
    std::string left_text = bare ? query(left) : "(" + query(left) + ")";
    // The right operand is always put in parentheses, which keeps a EXCEPT (b EXCEPT c) from
    // turning into the left-nested form. Clauses printed after its closing parenthesis belong to
    // the whole operation.
    return left_text + " " + op + (truthy(tree::setop::all(q)) ? " ALL (" : " (") + query(tree::setop::right(q)) + ")" +
           trailing(tree::setop::order_by(q), tree::setop::limit(q), tree::setop::offset(q));
  }
  // A WITH item may be an INSERT or another statement that is not a plain query. statement sends
  // only select, values and setop back to query, all of them handled above, so the two cannot call
  // each other without end.
  return statement(q);
}

// The list has the same items as a select list, stars and aliases included, and null means that
// there is no RETURNING.
std::string returning(const Value& r) { return r.is_null() ? "" : " RETURNING " + targets(r); }

std::string set_items(const Value& items) {
  return joined(items, [](const Value& i) {
    return name(tree::set_item::name(i)) +
           (tree::set_item::subscripts(i).is_null() ? "" : subscripts(tree::set_item::subscripts(i))) + " = " +
           expr(tree::set_item::value(i));
  });
}

std::string where_clause(const Value& condition) {
  if (condition.is_null()) return "";
  // The condition of UPDATE and DELETE may name a cursor instead of holding an expression, so its
  // tag is checked before it goes to expr.
  if (tag(condition) == "current_of") return " WHERE CURRENT OF " + name(tree::current_of::name(condition));
  return " WHERE " + expr(condition);
}

std::string insert(const Value& t) {
  std::string out = "INSERT INTO " + name(tree::insert::name(t));
  if (!tree::insert::alias(t).is_null()) out += " AS " + name(tree::insert::alias(t));
  if (!tree::insert::columns(t).is_null()) {
    out += " (" +
           joined(tree::insert::columns(t),
                  [](const Value& c) {
                    return name(tree::insert_column::name(c)) + (tree::insert_column::subscripts(c).is_null()
                                                                     ? ""
                                                                     : subscripts(tree::insert_column::subscripts(c)));
                  }) +
           ")";
  }
  const Value& rows = tree::insert::rows(t);
  // A single row without any items is how DEFAULT VALUES is stored. It has to be caught before the
  // general case, which would print VALUES ().
  if (size(rows) == 1 && size(rows.items().front()) == 0) {
    out += " DEFAULT VALUES";
  } else if (!rows.is_null()) {
    out += " VALUES " + values_rows(rows);
  } else if (tag(tree::insert::query(t)) == "values") {
    out += " (" + query(tree::insert::query(t)) + ")";  // bare VALUES would fill the rows slot
  } else {
    out += " " + query(tree::insert::query(t));
  }
  const Value& conflict = tree::insert::conflict(t);
  if (!conflict.is_null()) {
    out += " ON CONFLICT";
    // The columns and the first WHERE describe the index to match, and the constraint name is the
    // other way to say it. The WHERE printed after DO UPDATE SET is a different slot, the
    // condition for carrying out the update.
    if (!tree::conflict::target(conflict).is_null()) out += " " + name_items(tree::conflict::target(conflict));
    if (!tree::conflict::predicate(conflict).is_null()) out += " WHERE " + expr(tree::conflict::predicate(conflict));
    if (!tree::conflict::constraint(conflict).is_null()) out += " ON CONSTRAINT " + name(tree::conflict::constraint(conflict));
    // The first slot of a conflict node holds the action, so the tag tells DO NOTHING from DO
    // UPDATE.
    if (str(at(conflict, pg_library::tree::kTagSlot)) == "nothing") {
      out += " DO NOTHING";
    } else {
      out += " DO UPDATE SET " + set_items(tree::conflict::items(conflict));
      if (!tree::conflict::condition(conflict).is_null()) out += " WHERE " + expr(tree::conflict::condition(conflict));
    }
  }
  return out + returning(tree::insert::returning(t));
}

std::string role_text(const Value& r) {
  // The two shapes are told apart by their size alone. A role keyword has to go out bare, because
  // in quotes it would become a role with that name.
  return size(r) == tree::role_word::kSize ? std::string(str(tree::role_word::word(r)))
                                           : name(tree::role_spec::name(r));
}
std::string role_list(const Value& items) {
  return joined(items, [](const Value& r) { return role_text(r); });
}

// The trailing space lets callers put the words directly in front of a name; the empty text then
// leaves no double space.
std::string if_not_exists(const Value& flag) { return truthy(flag) ? "IF NOT EXISTS " : ""; }

// The text begins with a space, which suits a table constraint; column_def cuts it off. Actions
// are stored as one letter, and a code without a line below adds no clause.
std::string reference(const Value& r) {
  std::string out = " REFERENCES " + name(tree::reference::table(r));
  if (!tree::reference::columns(r).is_null()) out += " " + name_items(tree::reference::columns(r));
  std::string_view a = str(tree::reference::on_delete(r));
  if (a == "c") out += " ON DELETE CASCADE";
  if (a == "r") out += " ON DELETE RESTRICT";
  if (a == "n") out += " ON DELETE SET NULL";
  if (a == "d") out += " ON DELETE SET DEFAULT";
  std::string_view u = str(tree::reference::on_update(r));
  if (u == "c") out += " ON UPDATE CASCADE";
  if (u == "r") out += " ON UPDATE RESTRICT";
  if (u == "n") out += " ON UPDATE SET NULL";
  if (u == "d") out += " ON UPDATE SET DEFAULT";
  return out;
}

// The slot has three states: null for a bound that was not given, a text for an explicit NO, and
// an integer for a value. So an integer 5 prints as MINVALUE 5 and any text as NO MINVALUE.
std::string sequence_bound(const char* word, const Value& v) {
  if (v.is_null()) return "";
  if (v.is_text()) return std::string(" NO ") + word;
  return std::string(" ") + word + " " + rt::integer_text(v);
}
std::string sequence_bounds(const Value& min, const Value& max, const Value& cycle) {
  std::string out = sequence_bound("MINVALUE", min) + sequence_bound("MAXVALUE", max);
  // A null here means that neither CYCLE nor NO CYCLE was written, and nothing is printed.
  if (cycle.is_bool()) out += truthy(cycle) ? " CYCLE" : " NO CYCLE";
  return out;
}

// Ends with a space so that the constraint itself can follow, and is empty for a constraint
// without a name.
std::string constraint_name(const Value& n) { return n.is_null() ? "" : "CONSTRAINT " + name(n) + " "; }

// A stored source text, as the engine keeps it for views, defaults and
// checks; the line break ends a trailing comment and is trimmed away again.
std::string source(const Value& text) { return std::string(str(text)) + "\n"; }

std::string column_def(const Value& c) {
  std::string out = name(tree::column_def::name(c)) + " " + type_name(tree::column_def::type(c));
  // The constraints are printed in the order of the tree. Each starts with one space and its
  // optional name, and then exactly the branch for its tag adds the body.
  for (const Value& k : tree::column_def::constraints(c).items()) {
    std::string_view t = tag(k);
    out += " " + constraint_name(tree::column_constraint::name(k));
    if (t == "notnull") out += "NOT NULL";
    if (t == "null") out += "NULL";
    if (t == "default") out += "DEFAULT " + source(tree::column_constraint::source(k));
    if (t == "pkey") out += "PRIMARY KEY";
    if (t == "unique") out += "UNIQUE";
    if (t == "check") out += "CHECK (" + source(tree::column_constraint::source(k)) + ")";
    // reference starts with a space and the loop has just written one, so the first character is
    // dropped.
    if (t == "ref") out += reference(tree::column_constraint::detail(k)).substr(1);
    if (t == "identity") {
      // The letter a stands for ALWAYS; any other value prints as BY DEFAULT.
      out += str(tree::column_constraint::detail(k)) == "a" ? "GENERATED ALWAYS AS IDENTITY"
                                                             : "GENERATED BY DEFAULT AS IDENTITY";
    }
  }
  return out;
}

std::string table_constraint(const Value& k) {
  std::string_view t = tag(k);
  std::string out = constraint_name(tree::table_constraint::name(k));
  if (t == "pkey") return out + "PRIMARY KEY " + name_items(tree::table_constraint::keys(k));
  if (t == "unique") return out + "UNIQUE " + name_items(tree::table_constraint::keys(k));
  if (t == "check") return out + "CHECK (" + source(tree::table_constraint::source(k)) + ")";
  // What is neither a key, a unique nor a check constraint is a foreign key, which needs its own
  // columns as well as the reference.
  return out + "FOREIGN KEY " + name_items(tree::table_constraint::keys(k)) +
         reference(tree::table_constraint::reference(k));
}

std::string bound_values(const Value& items) {
  return "(" +
         joined(items,
                [](const Value& v) {
                  // The open ends of a range are marker nodes and not expressions. They are caught
                  // by their tags because expr has no branch for them and would give "?#min".
                  if (tag(v) == "#min") return std::string("MINVALUE");
                  if (tag(v) == "#max") return std::string("MAXVALUE");
                  return expr(v);
                }) +
         ")";
}

std::string partition_bound(const Value& b) {
  std::string_view t = tag(b);
  if (t == "default") return "DEFAULT";
  if (t == "range")
    return "FOR VALUES FROM " + bound_values(tree::bound_range::lower(b)) + " TO " +
           bound_values(tree::bound_range::upper(b));
  if (t == "list") return "FOR VALUES IN " + bound_values(tree::bound_list::values(b));
  // The hash form is what remains, with its two integers printed bare.
  return "FOR VALUES WITH (MODULUS " + rt::integer_text(tree::bound_hash::modulus(b)) + ", REMAINDER " +
         rt::integer_text(tree::bound_hash::remainder(b)) + ")";
}

// Storage parameters, each value as a string literal.
std::string rel_options(const Value& options) {
  // An optional prefix is joined to the option name by a dot. An option without a value prints as
  // its name alone, which is the form RESET uses; SET and WITH give values.
  return "(" + joined(options, [](const Value& o) {
           const Value& space = tree::rel_option::space(o);
           const Value& value = tree::rel_option::value(o);
           return (space.is_null() ? "" : name(space) + ".") + name(tree::rel_option::name(o)) +
                  (value.is_null() ? "" : " = " + literal(str(value)));
         }) + ")";
}

// WITH ( ... ) when the tree's options slot at `slot` holds any.
std::string with_options(const Value& t, size_t slot) {
  // The tree may end before this slot, so its length is checked before the slot is read. A null
  // slot counts as no options.
  return t.items().size() > slot && !t.items()[slot].is_null() ? " WITH " + rel_options(t.items()[slot]) : "";
}

std::string persistence(const Value& p) {
  std::string_view s = str(p);
  return s == "t" ? "TEMP " : s == "u" ? "UNLOGGED " : "";
}

std::string create_table(const Value& t) {
  std::string out = "CREATE " + persistence(tree::create_table::persistence(t)) + "TABLE " +
                    if_not_exists(tree::create_table::if_not_exists(t)) + name(tree::create_table::name(t));
  // A partition is read through the accessors of create_table although three of its slots mean
  // something else: columns holds the parent's name, position the table constraints and
  // constraints the bound. A change in the slots of either node has to keep this in step.
  if (tag(t) == "create_partition") {
    out += " PARTITION OF " + name(tree::create_table::columns(t));
    if (size(tree::create_table::position(t)) > 0)
      out += " (" + joined(tree::create_table::position(t), table_constraint) + ")";
    out += " " + partition_bound(tree::create_table::constraints(t)) + with_options(t, tree::create_partition::kOptions);
    // The ON COMMIT slot comes last and may be missing. The codes differ by case alone: D drops
    // the table and d deletes its rows.
    if (t.items().size() > tree::create_partition::kOnCommit && !tree::create_partition::on_commit(t).is_null()) {
      std::string_view action = str(tree::create_partition::on_commit(t));
      out += action == "D" ? " ON COMMIT DROP" : action == "d" ? " ON COMMIT DELETE ROWS" : " ON COMMIT PRESERVE ROWS";
    }
    return out;
  }
  std::string elements = joined(tree::create_table::columns(t), column_def);
  // The comma goes in only when there are columns before the constraints, so a table with
  // constraints alone does not begin with one.
  if (size(tree::create_table::constraints(t)) > 0)
    elements += (elements.empty() ? "" : ", ") + joined(tree::create_table::constraints(t), table_constraint);
  out += " (" + elements + ")";
  const Value& keys = tree::create_table::partition_by(t);
  if (!keys.is_null()) {
    // l stands for LIST and h for HASH; any other strategy prints as RANGE.
    std::string_view s = str(tree::partition_by::strategy(keys));
    out += std::string(" PARTITION BY ") +
           (s == "l"   ? "LIST "
            : s == "h" ? "HASH "
                       : "RANGE ") +
           name_items(tree::partition_by::columns(keys));
  }
  // The storage options have to come before ON COMMIT, which is the order the grammar expects.
  out += with_options(t, tree::create_table::kOptions);
  if (t.items().size() > tree::create_table::kOnCommit && !tree::create_table::on_commit(t).is_null()) {
    std::string_view action = str(tree::create_table::on_commit(t));
    out += action == "D" ? " ON COMMIT DROP" : action == "d" ? " ON COMMIT DELETE ROWS" : " ON COMMIT PRESERVE ROWS";
  }
  return out;
}

std::string role_options(const Value& options) {
  std::string out;
  for (const Value& o : options.items()) {
    std::string_view k = str(tree::role_option::name(o));
    const Value& v = tree::role_option::value(o);
    std::string upper(k);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    // An on-off option prints as its own name, with NO joined in front when false: login with
    // false gives NOLOGIN. This test comes first because the branches below expect a number, a
    // text or a list.
    if (v.is_bool()) {
      out += std::string(" ") + (v.as_bool() ? "" : "NO") + upper;
    } else if (k == "connlimit") {
      out += " CONNECTION LIMIT " + rt::integer_text(v);
    } else if (k == "password") {
      // PASSWORD NULL is an option in its own right and not the same as giving no password, so
      // null is printed here instead of being skipped.
      out += " PASSWORD " + (v.is_null() ? std::string("NULL") : literal(str(v)));
    } else if (k == "validuntil") {
      out += " VALID UNTIL " + literal(str(v));
    } else if (k == "inrole") {
      out += " IN ROLE " + role_list(v);
    } else if (k == "role") {
      out += " ROLE " + role_list(v);
    } else if (k == "admin") {
      out += " ADMIN " + role_list(v);
    }
  }
  return out;
}

std::string index_element(const Value& e) {
  // An expression needs parentheses of its own inside the element list, while a column is just a
  // name. The column slot being null is what marks an expression.
  std::string out = tree::index_element::column(e).is_null() ? "(" + expr(tree::index_element::expression(e)) + ")"
                                                             : name(tree::index_element::column(e));
  if (!tree::index_element::opclass(e).is_null()) out += " " + name(tree::index_element::opclass(e));
  if (truthy(tree::index_element::descending(e))) out += " DESC";
  return out;
}

std::string create_type(const Value& t) {
  std::string out = "CREATE TYPE " + name(tree::create_type::name(t));
  std::string_view form = str(tree::create_type::form(t));
  const Value& items = tree::create_type::items(t);
  // Used for base and range types alike. An option value that is a list is a type name, and any
  // other is printed as a string literal.
  auto options = [](const Value& list) {
    return "(" +
           joined(list,
                  [](const Value& o) {
                    const Value& v = tree::type_option::value(o);
                    return name(tree::type_option::name(o)) + " = " + (v.is_list() ? type_name(v) : literal(str(v)));
                  }) +
           ")";
  };
  // A shell type has a name and nothing else, so it returns before any item is read.
  if (form == "shell") return out;
  if (form == "base") return out + " " + options(items);
  if (form == "range") return out + " AS RANGE " + options(items);
  if (form == "enum")
    return out + " AS ENUM (" + joined(items, [](const Value& l) { return literal(str(tree::enum_label::label(l))); }) +
           ")";
  // The remaining form is a composite type, a list of attribute names with their types.
  return out + " AS (" +
         joined(items,
                [](const Value& a) {
                  return name(tree::type_attribute::name(a)) + " " + type_name(tree::type_attribute::type(a));
                }) +
         ")";
}


std::string create_domain(const Value& t) {
  std::string out =
      "CREATE DOMAIN " + name(tree::create_domain::name(t)) + " AS " + type_name(tree::create_domain::type(t));
  // The parsed expression only tells whether there is a default; the text printed is the source
  // kept next to it. Its closing line break ends any comment in it before NOT NULL or CHECK
  // follows.
  if (!tree::create_domain::default_(t).is_null()) out += " DEFAULT " + source(tree::create_domain::default_text(t));
  if (truthy(tree::create_domain::not_null(t))) out += " NOT NULL";
  for (const Value& c : tree::create_domain::checks(t).items())
    out += " " + constraint_name(tree::domain_check::name(c)) + "CHECK (" + source(tree::domain_check::source(c)) + ")";
  return out;
}

std::string create_view(const Value& t) {
  bool materialized = str(tree::create_view::kind(t)) == "m";
  // A temporary view is marked by an additional slot at the end of the tree, so its presence alone
  // prints TEMP. The kind m selects the materialized form.
  std::string out = std::string("CREATE ") + (truthy(tree::create_view::or_replace(t)) ? "OR REPLACE " : "") +
                    (t.items().size() > tree::create_view::kTemp ? "TEMP " : "") +
                    (materialized ? "MATERIALIZED VIEW " : "VIEW ") +
                    if_not_exists(tree::create_view::if_not_exists(t)) + name(tree::create_view::name(t));
  if (!tree::create_view::columns(t).is_null()) out += " (" + names(tree::create_view::columns(t)) + ")";
  out += " AS " + source(tree::create_view::query_text(t));
  // The line break added by source matters here: without it, a "--" comment at the end of the
  // query text would swallow the words that follow.
  if (tree::create_view::check_option(t).is_text())
    out += str(tree::create_view::check_option(t)) == "local" ? " WITH LOCAL CHECK OPTION" : " WITH CHECK OPTION";
  if (!truthy(tree::create_view::with_data(t))) out += " WITH NO DATA";
  return out;
}

std::string function_args(const Value& args) {
  return "(" +
         joined(args,
                [](const Value& a) {
                  std::string_view m = str(tree::function_argument::mode(a));
                  // Input is the default mode and gets no word. An unnamed argument prints as its
                  // type alone.
                  std::string out = m == "o" ? "OUT " : m == "b" ? "INOUT " : m == "v" ? "VARIADIC " : "";
                  if (!tree::function_argument::name(a).is_null()) out += name(tree::function_argument::name(a)) + " ";
                  out += type_name(tree::function_argument::type(a));
                  // As with domains, the expression slot is tested and the stored source text is
                  // printed.
                  if (!tree::function_argument::default_(a).is_null())
                    out += " DEFAULT " + source(tree::function_argument::default_text(a));
                  return out;
                }) +
         ")";
}

std::string create_function(const Value& t) {
  std::string out = std::string("CREATE ") + (truthy(tree::create_function::or_replace(t)) ? "OR REPLACE " : "") +
                    (str(tree::create_function::kind(t)) == "p" ? "PROCEDURE " : "FUNCTION ") +
                    name(tree::create_function::name(t)) + function_args(tree::create_function::arguments(t));
  // The tag picks one of three RETURNS forms. A missing result has no tag and so prints none of
  // them.
  const Value& result = tree::create_function::result(t);
  if (tag(result) == "type") out += " RETURNS " + type_name(tree::function_result::value(result));
  if (tag(result) == "setof") out += " RETURNS SETOF " + type_name(tree::function_result::value(result));
  if (tag(result) == "table") {
    out += " RETURNS TABLE (" +
           joined(tree::function_result::value(result),
                  [](const Value& c) {
                    return name(tree::result_column::name(c)) + " " + type_name(tree::result_column::type(c));
                  }) +
           ")";
  }
  if (!tree::create_function::language(t).is_null()) out += " LANGUAGE " + name(tree::create_function::language(t));
  // A procedure takes neither a volatility nor a null-input behaviour.
  if (str(tree::create_function::kind(t)) != "p") {
    std::string_view v = str(tree::create_function::volatility(t));
    // The default behaviour is spelled out as well. VOLATILE and CALLED ON NULL INPUT say what an
    // omitted clause means, so the trees stay equal.
    out += v == "i" ? " IMMUTABLE" : v == "s" ? " STABLE" : " VOLATILE";
    out += truthy(tree::create_function::strict(t)) ? " STRICT" : " CALLED ON NULL INPUT";
  }
  out += truthy(tree::create_function::security_definer(t)) ? " SECURITY DEFINER" : " SECURITY INVOKER";
  std::string_view parallel = str(tree::create_function::parallel(t));
  // Unlike volatility, this slot can be null, and then nothing is printed.
  if (!tree::create_function::parallel(t).is_null()) out += parallel == "s" ? " PARALLEL SAFE" : parallel == "r" ? " PARALLEL RESTRICTED" : " PARALLEL UNSAFE";
  // Cost and rows are kept as text and copied as they were written, with no number conversion.
  if (!tree::create_function::cost(t).is_null()) out += " COST " + std::string(str(tree::create_function::cost(t)));
  if (!tree::create_function::rows(t).is_null()) out += " ROWS " + std::string(str(tree::create_function::rows(t)));
  const Value& leakproof = tree::create_function::leakproof(t);
  if (!leakproof.is_null()) out += truthy(leakproof) ? " LEAKPROOF" : " NOT LEAKPROOF";
  // The body goes out as an ordinary string with doubled quotes. A dollar quote would break on a
  // body that contains the same dollar tag.
  if (!tree::create_function::body(t).is_null()) out += " AS " + literal(str(tree::create_function::body(t)));
  return out;
}

std::string privileges(const Value& words, const Value& columns) {
  // Null means ALL, while empty lists for both words and columns mean ALL PRIVILEGES, so the two
  // spellings are kept apart.
  if (words.is_null()) return "ALL";
  std::string out = joined(words, [](const Value& w) { return name(w); });
  // Privileges limited to columns are stored apart from the plain ones and follow them, for
  // example "select", "update" ("a"). A null privilege in this list stands for ALL with a column
  // list.
  for (const Value& c : columns.items()) {
    if (!out.empty()) out += ", ";
    out += (tree::column_privilege::privilege(c).is_null() ? std::string("ALL")
                                                           : name(tree::column_privilege::privilege(c))) +
           " (" + names(tree::column_privilege::columns(c)) + ")";
  }
  return out.empty() ? "ALL PRIVILEGES" : out;
}

std::string grant(const Value& t) {
  bool is_grant = tag(t) == "grant";
  std::string out = is_grant ? "GRANT " : "REVOKE ";
  // REVOKE names the grant option before the privileges and GRANT after the grantees, so the same
  // flag is printed at two places, depending on the tag.
  if (!is_grant && truthy(tree::grant::grant_option(t))) out += "GRANT OPTION FOR ";
  out += privileges(tree::grant::privileges(t), tree::grant::column_privileges(t)) + " ON ";
  std::string_view kind = str(tree::grant::object_kind(t));
  // For the three ALL ... IN SCHEMA forms the object list is not read. The other kinds print their
  // own name in capitals, followed by the objects.
  if (kind == "all_tables") {
    out += "ALL TABLES IN SCHEMA public";
  } else if (kind == "all_sequences") {
    out += "ALL SEQUENCES IN SCHEMA public";
  } else if (kind == "all_functions") {
    out += "ALL FUNCTIONS IN SCHEMA public";
  } else {
    std::string k(kind);
    for (char& c : k) c = static_cast<char>(c - 'a' + 'A');
    out +=
        k + " " + joined(tree::grant::objects(t), [](const Value& o) {
          // An object with a third slot also has an argument list, which tells one overloaded
          // function from another.
          return name(tree::object_name::name(o)) + (size(o) > 2 ? function_args(tree::object_name::arguments(o)) : "");
        });
  }
  out += (is_grant ? " TO " : " FROM ") + role_list(tree::grant::grantees(t));
  if (is_grant && truthy(tree::grant::grant_option(t))) out += " WITH GRANT OPTION";
  if (truthy(tree::grant::cascade(t))) out += " CASCADE";
  return out;
}

// Granted role items: [word], ["name", name], each with an optional list of
// names after it.
std::string role_items(const Value& items) {
  return joined(items, [](const Value& i) {
    // An item is either a name, which is quoted, or a word, which goes bare. Both have a longer
    // form with a list of names, recognised by its size.
    if (tag(i) == "name") {
      std::string out = name(tree::grant_named_item::name(i));
      if (size(i) == tree::grant_named_item::kLongSize) out += " (" + names(tree::grant_named_item::columns(i)) + ")";
      return out;
    }
    std::string out(str(tree::grant_item::word(i)));
    if (size(i) == tree::grant_item::kLongSize) out += " (" + names(tree::grant_item::columns(i)) + ")";
    return out;
  });
}

std::string setting_action(const Value& a) {
  if (str(at(a, pg_library::tree::kTagSlot)) == "set")
    return "SET " + name(tree::setting_set::name(a)) + " TO " + literal(str(tree::setting_set::value(a)));
  // RESET shares the name slot with SET, and a null name means ALL.
  return tree::setting_set::name(a).is_null() ? "RESET ALL" : "RESET " + name(tree::setting_set::name(a));
}

std::string create_trigger(const Value& t) {
  bool constraint = truthy(tree::create_trigger::constraint(t));
  std::string out = std::string("CREATE ") + (truthy(tree::create_trigger::or_replace(t)) ? "OR REPLACE " : "") +
                    (constraint ? "CONSTRAINT " : "") + "TRIGGER " + name(tree::create_trigger::name(t));
  std::string_view timing = str(tree::create_trigger::timing(t));
  out += timing == "b" ? " BEFORE " : timing == "i" ? " INSTEAD OF " : " AFTER ";
  const Value& events = tree::create_trigger::events(t);
  // The tree has one column list for all UPDATE events, so it is printed once, at the last of
  // them. The events i, u, d with column a give INSERT OR UPDATE OF "a" OR DELETE. Starting from
  // the size means that a trigger without an UPDATE never matches an index.
  size_t last_update = size(events);
  for (size_t i = 0; i < size(events); ++i) {
    if (str(at(events, i)) == "u") last_update = i;
  }
  for (size_t i = 0; i < size(events); ++i) {
    std::string_view e = str(at(events, i));
    if (i) out += " OR ";
    out += e == "i" ? "INSERT" : e == "d" ? "DELETE" : e == "t" ? "TRUNCATE" : "UPDATE";
    if (i == last_update && !tree::create_trigger::columns(t).is_null())
      out += " OF " + names(tree::create_trigger::columns(t));
  }
  out += " ON " + name(tree::create_trigger::table(t));
  if (!tree::create_trigger::from(t).is_null()) out += " FROM " + name(tree::create_trigger::from(t));
  // Deferral attributes exist only for constraint triggers, and both are then written out in full,
  // whichever way they were set.
  if (constraint) {
    out += truthy(tree::trigger_attributes::deferrable(tree::create_trigger::attributes(t))) ? " DEFERRABLE"
                                                                                             : " NOT DEFERRABLE";
    out += truthy(tree::trigger_attributes::initially_deferred(tree::create_trigger::attributes(t)))
               ? " INITIALLY DEFERRED"
               : " INITIALLY IMMEDIATE";
  }
  const Value& transitions = tree::create_trigger::transitions(t);
  if (!transitions.is_null()) {
    out += " REFERENCING";
    if (!tree::transitions::old_table(transitions).is_null())
      out += " OLD TABLE AS " + name(tree::transitions::old_table(transitions));
    if (!tree::transitions::new_table(transitions).is_null())
      out += " NEW TABLE AS " + name(tree::transitions::new_table(transitions));
  }
  // The level is always stated, so the statement default is printed explicitly as well.
  out += truthy(tree::create_trigger::row_level(t)) ? " FOR EACH ROW" : " FOR EACH STATEMENT";
  if (!tree::create_trigger::condition(t).is_null())
    out += " WHEN (" + std::string(str(tree::create_trigger::condition(t))) + ")";
  // Trigger arguments are strings, so each one is printed as a literal.
  return out + " EXECUTE FUNCTION " + name(tree::create_trigger::function(t)) + "(" +
         joined(tree::create_trigger::arguments(t), [](const Value& a) { return literal(str(a)); }) + ")";
}

std::string create_policy(const Value& t) {
  std::string out =
      "CREATE POLICY " + name(tree::create_policy::name(t)) + " ON " + name(tree::create_policy::table(t));
  out += truthy(tree::create_policy::permissive(t)) ? " AS PERMISSIVE" : " AS RESTRICTIVE";
  std::string_view c = str(tree::create_policy::command(t));
  // The letters r, a, w and d stand for SELECT, INSERT, UPDATE and DELETE. Anything else prints as
  // ALL, which is also the meaning of a policy without a FOR clause.
  out += c == "r"   ? " FOR SELECT"
         : c == "a" ? " FOR INSERT"
         : c == "w" ? " FOR UPDATE"
         : c == "d" ? " FOR DELETE"
                    : " FOR ALL";
  if (!tree::create_policy::roles(t).is_null()) out += " TO " + role_list(tree::create_policy::roles(t));
  if (!tree::create_policy::using_(t).is_null()) out += " USING (" + expr(tree::create_policy::using_(t)) + ")";
  if (!tree::create_policy::check(t).is_null()) out += " WITH CHECK (" + expr(tree::create_policy::check(t)) + ")";
  return out;
}

// Only the letters a to z are changed, so spaces survive and "foreign table" becomes FOREIGN
// TABLE. The unchecked shift used in other places would turn a space into a zero byte.
std::string upper_words(std::string_view w) {
  std::string out(w);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string alter_owner(const Value& t) {
  // Arguments are present only for objects that are identified by them, such as functions; for the
  // rest the slot is null.
  return "ALTER " + upper_words(str(tree::alter_owner::kind(t))) + " " + name(tree::alter_owner::name(t)) +
         (tree::alter_owner::arguments(t).is_null() ? "" : function_args(tree::alter_owner::arguments(t))) +
         " OWNER TO " + role_text(tree::alter_owner::role(t));
}

std::string table_action(const Value& a) {
  std::string_view t = tag(a);
  if (t == "rls") {
    std::string_view k = str(tree::rls::action(a));
    // Three of the actions are the stored word in capitals. "noforce" is the exception, since SQL
    // writes it as two words.
    return (k == "noforce" ? std::string("NO FORCE") : upper_words(k)) + " ROW LEVEL SECURITY";
  }
  if (t == "trigger_enable") {
    std::string_view n = str(tree::trigger_enable::trigger(a));
    // ALL and USER are keywords in this place and go out bare; the name of a trigger is quoted.
    return std::string(truthy(tree::trigger_enable::enable(a)) ? "ENABLE" : "DISABLE") + " TRIGGER " +
           (n == "all" || n == "user" ? upper_words(n) : name(tree::trigger_enable::trigger(a)));
  }
  if (t == "add_constraint") return "ADD " + table_constraint(tree::add_constraint::constraint(a));
  if (t == "add_column")
    return std::string("ADD COLUMN ") + (truthy(tree::add_column::if_not_exists(a)) ? "IF NOT EXISTS " : "") +
           column_def(tree::add_column::column(a));
  // The two drops have the same slots, so the accessors of drop_column serve both and only the
  // leading words differ.
  if (t == "drop_constraint" || t == "drop_column") {
    return std::string(t == "drop_constraint" ? "DROP CONSTRAINT " : "DROP COLUMN ") +
           (truthy(tree::drop_column::if_exists(a)) ? "IF EXISTS " : "") + name(tree::drop_column::name(a)) +
           (truthy(tree::drop_column::cascade(a)) ? " CASCADE" : "");
  }
  if (t == "alter_type") {
    return "ALTER COLUMN " + name(tree::alter_column_type::column(a)) + " TYPE " +
           type_name(tree::alter_column_type::type(a)) +
           (tree::alter_column_type::using_(a).is_null() ? "" : " USING " + expr(tree::alter_column_type::using_(a)));
  }
  if (t == "set_default") {
    // One node stands for both directions: without an expression the default is dropped. When
    // there is one, the stored source text is printed.
    return "ALTER COLUMN " + name(tree::set_default::column(a)) +
           (tree::set_default::expression(a).is_null() ? " DROP DEFAULT"
                                                       : " SET DEFAULT " + source(tree::set_default::source(a)));
  }
  if (t == "set_notnull")
    return "ALTER COLUMN " + name(tree::set_notnull::column(a)) +
           (truthy(tree::set_notnull::set(a)) ? " SET NOT NULL" : " DROP NOT NULL");
  // Inside ALTER TABLE the owner change appears as one action of the list, in the same node shape
  // that the separate statement has.
  if (t == "alter_owner") return "OWNER TO " + role_text(tree::alter_owner::role(a));
  // The node records no detail. This clause is one that the parser accepts without effect, and
  // printing it gives the node back.
  if (t == "noop") return "SET WITHOUT OIDS";
  if (t == "set_statistics") {
    return "ALTER COLUMN " + name(tree::set_statistics::column(a)) + " SET STATISTICS " +
           rt::integer_text(tree::set_statistics::target(a));
  }
  if (t == "set_options" || t == "reset_options")
    return std::string(t == "set_options" ? "SET " : "RESET ") + rel_options(tree::set_options::options(a));
  return "?" + std::string(t);
}

// Takes the ALTER statements that statement has not already handled itself. Each branch reads its
// own node, and a tag without one ends in the "?" text.
std::string alter_statement(const Value& t) {
  std::string_view g = tag(t);
  if (g == "alter_owner") return alter_owner(t);
  if (g == "alter_table") {
    // ONLY keeps a lone OWNER TO in the action list, as it parsed.
    return std::string("ALTER TABLE ") + (truthy(tree::alter_table::if_exists(t)) ? "IF EXISTS " : "") +
           (truthy(tree::alter_table::only(t)) ? "ONLY " : "") +
           name(tree::alter_table::name(t)) + " " + joined(tree::alter_table::actions(t), table_action);
  }
  if (g == "rename_table") {
    return std::string("ALTER TABLE ") + (truthy(tree::rename_table::if_exists(t)) ? "IF EXISTS " : "") +
           name(tree::rename_table::name(t)) + " RENAME TO " + name(tree::rename_table::new_name(t));
  }
  if (g == "rename_constraint" || g == "rename_column") {
    // The renames of a column and of a constraint share one layout. The ONLY slot comes last and
    // may be missing, so the length is checked before it is read.
    return std::string("ALTER TABLE ") + (truthy(tree::rename_column::if_exists(t)) ? "IF EXISTS " : "") +
           (t.items().size() > tree::rename_column::kOnly && truthy(tree::rename_column::only(t)) ? "ONLY " : "") +
           name(tree::rename_column::name(t)) + (g == "rename_constraint" ? " RENAME CONSTRAINT " : " RENAME COLUMN ") +
           name(tree::rename_column::old_name(t)) + " TO " + name(tree::rename_column::new_name(t));
  }
  if (g == "attach_partition") {
    return "ALTER TABLE " + name(tree::attach_partition::name(t)) + " ATTACH PARTITION " +
           name(tree::attach_partition::partition(t)) + " " + partition_bound(tree::attach_partition::bound(t));
  }
  if (g == "detach_partition")
    return "ALTER TABLE " + name(tree::detach_partition::name(t)) + " DETACH PARTITION " +
           name(tree::detach_partition::partition(t)) +
           (truthy(tree::detach_partition::concurrently(t)) ? " CONCURRENTLY" : "");
  if (g == "index_options")
    return std::string("ALTER INDEX ") + (truthy(tree::index_options::if_exists(t)) ? "IF EXISTS " : "") +
           name(tree::index_options::name(t)) + " " + table_action(tree::index_options::action(t));
  // IF EXISTS is recorded here by an additional slot and not by a flag, so only the length of the
  // tree is looked at.
  if (g == "rename_index")
    return std::string("ALTER INDEX ") + (t.items().size() > tree::rename_index::kIfExists ? "IF EXISTS " : "") +
           name(tree::rename_index::name(t)) + " RENAME TO " + name(tree::rename_index::new_name(t));
  if (g == "alter_sequence") {
    std::string out = std::string("ALTER SEQUENCE ") +
                      (truthy(tree::alter_sequence::if_exists(t)) ? "IF EXISTS " : "") +
                      name(tree::alter_sequence::name(t));
    const rt::Value& restart = tree::alter_sequence::restart(t);
    // RESTART without a number is stored as a boolean and with a number as an integer, while null
    // fails both tests and prints nothing.
    if (restart.is_bool()) out += " RESTART";
    if (restart.is_int()) out += " RESTART WITH " + rt::integer_text(restart);
    if (!tree::alter_sequence::start(t).is_null())
      out += " START WITH " + rt::integer_text(tree::alter_sequence::start(t));
    if (!tree::alter_sequence::increment(t).is_null())
      out += " INCREMENT BY " + rt::integer_text(tree::alter_sequence::increment(t));
    out += sequence_bounds(tree::alter_sequence::minvalue(t), tree::alter_sequence::maxvalue(t),
                           tree::alter_sequence::cycle(t));
    // The slot holds true for an owning column and a text for NONE, so two tests of different
    // kinds are needed; null passes neither.
    if (truthy(tree::alter_sequence::owned(t))) out += " OWNED BY t.c";
    if (tree::alter_sequence::owned(t).is_text()) out += " OWNED BY NONE";
    return out;
  }
  if (g == "alter_type") {
    const Value& a = tree::alter_type::action(t);
    std::string out = "ALTER TYPE " + name(tree::alter_type::name(t));
    std::string_view k = tag(a);
    if (k == "rename") return out + " RENAME TO " + name(tree::rename::new_name(a));
    if (k == "rename_value")
      return out + " RENAME VALUE " + literal(str(tree::rename_value::old_label(a))) + " TO " +
             literal(str(tree::rename_value::new_label(a)));
    out += std::string(" ADD VALUE ") + (truthy(tree::add_value::if_not_exists(a)) ? "IF NOT EXISTS " : "") +
           literal(str(tree::add_value::label(a)));
    // A new enum label may be placed relative to an existing one. The word before or after is
    // stored in lower case and its neighbour comes in the next slot; without a word the label goes
    // to the end.
    if (tree::add_value::where(a).is_text())
      out += " " + upper_words(str(tree::add_value::where(a))) + " " + literal(str(tree::add_value::neighbour(a)));
    return out;
  }
  if (g == "alter_domain") {
    const Value& a = tree::alter_domain::action(t);
    std::string out = "ALTER DOMAIN " + name(tree::alter_domain::name(t)) + " ";
    std::string_view k = tag(a);
    if (k == "set_default") return out + "SET DEFAULT " + source(tree::domain_set_default::source(a));
    if (k == "set_not_null") return out + "SET NOT NULL";
    if (k == "drop_default") return out + "DROP DEFAULT";
    if (k == "drop_not_null") return out + "DROP NOT NULL";
    if (k == "drop_constraint")
      return out + "DROP CONSTRAINT " + (truthy(tree::domain_drop_constraint::if_exists(a)) ? "IF EXISTS " : "") +
             name(tree::domain_drop_constraint::name(a));
    if (k == "add_check")
      return out + "ADD " + constraint_name(tree::add_check::name(a)) + "CHECK (" + source(tree::add_check::source(a)) +
             ")";
    // All other domain actions have returned by now, so what is left is a rename.
    return out + "RENAME TO " + name(tree::rename::new_name(a));
  }
  if (g == "alter_event_trigger") {
    const Value& a = tree::alter_event_trigger::action(t);
    std::string out = "ALTER EVENT TRIGGER " + name(tree::alter_event_trigger::name(t)) + " ";
    std::string_view k = tag(a);
    if (k == "owner") return out + "OWNER TO " + role_text(tree::owner::role(a));
    if (k == "rename") return out + "RENAME TO " + name(tree::rename::new_name(a));
    // The state is one letter: D disables, R and A enable for replicas or always, and any other
    // value is the plain ENABLE.
    std::string_view e = str(tree::enable::state(a));
    return out + (e == "D" ? "DISABLE" : e == "R" ? "ENABLE REPLICA" : e == "A" ? "ENABLE ALWAYS" : "ENABLE");
  }
  if (g == "alter_policy") {
    const Value& a = tree::alter_policy::action(t);
    std::string out = "ALTER POLICY " + name(tree::alter_policy::name(t)) + " ON " + name(tree::alter_policy::table(t));
    if (tag(a) == "rename") return out + " RENAME TO " + name(tree::rename::new_name(a));
    // Each part that was not given is null and stays out of the text, so a change of the roles
    // alone prints just TO and the list.
    if (!tree::change::roles(a).is_null()) out += " TO " + role_list(tree::change::roles(a));
    if (!tree::change::using_(a).is_null()) out += " USING (" + expr(tree::change::using_(a)) + ")";
    if (!tree::change::check(a).is_null()) out += " WITH CHECK (" + expr(tree::change::check(a)) + ")";
    return out;
  }
  return "?" + std::string(g);
}

// The order of the branches matters at two places: alter_role must come before the general test
// for "alter_", and the database-only setting before the one that also names a role. Nested
// statements, as in WITH, EXPLAIN, COPY and DECLARE, come back through here.
std::string statement(const Value& t) {
  std::string_view g = tag(t);
  if (g == "select" || g == "values" || g == "setop") return query(t);
  if (g == "with") {
    std::string out = truthy(tree::with::recursive(t)) ? "WITH RECURSIVE " : "WITH ";
    out += joined(tree::with::ctes(t), [](const Value& c) {
      std::string item = name(tree::cte::name(c));
      if (!tree::cte::columns(c).is_null()) item += " " + name_items(tree::cte::columns(c));
      return item + " AS (" + query(tree::cte::query(c)) + ")";
    });
    // The main statement may be a query or a data change, so it goes through statement. The items
    // go through query, which passes anything that is not a query on to statement.
    return out + " " + statement(tree::with::main(t));
  }
  if (g == "insert") return insert(t);
  if (g == "update") {
    std::string out = "UPDATE " + name(tree::update::name(t));
    if (!tree::update::alias(t).is_null()) out += " AS " + name(tree::update::alias(t));
    out += " SET " + set_items(tree::update::items(t));
    if (size(tree::update::from(t)) > 0) out += " FROM " + from_list(tree::update::from(t));
    return out + where_clause(tree::update::condition(t)) + returning(tree::update::returning(t));
  }
  if (g == "delete") {
    std::string out = "DELETE FROM " + name(tree::delete_::name(t));
    if (!tree::delete_::alias(t).is_null()) out += " AS " + name(tree::delete_::alias(t));
    if (size(tree::delete_::using_(t)) > 0) out += " USING " + from_list(tree::delete_::using_(t));
    return out + where_clause(tree::delete_::condition(t)) + returning(tree::delete_::returning(t));
  }
  if (g == "set") {
    // A null value stands for DEFAULT, which has to be a bare word; as a string it would be an
    // ordinary value.
    return std::string("SET ") + (truthy(tree::set::local(t)) ? "LOCAL " : "") + name(tree::set::name(t)) + " TO " +
           (tree::set::value(t).is_null() ? std::string("DEFAULT") : literal(str(tree::set::value(t))));
  }
  // Shared by SET TRANSACTION and BEGIN. Every mode can be left unsaid, so each is printed only
  // when its slot holds the expected kind of value, and false gives the opposite wording rather
  // than nothing.
  auto modes = [](const Value& level, const Value& read_only, const Value& deferrable) {
    std::string out;
    if (deferrable.is_bool()) out += deferrable.as_bool() ? " DEFERRABLE" : " NOT DEFERRABLE";
    if (level.is_text()) {
      std::string l(str(level));
      // The level may have two words, such as read committed, so the space is exempt from the
      // shift that makes capitals.
      for (char& c : l) c = c == ' ' ? ' ' : static_cast<char>(c - 'a' + 'A');
      out += " ISOLATION LEVEL " + l;
    }
    if (read_only.is_bool()) out += read_only.as_bool() ? " READ ONLY" : " READ WRITE";
    return out;
  };
  if (g == "set_txn") {
    return std::string(truthy(tree::set_txn::session(t)) ? "SET SESSION CHARACTERISTICS AS TRANSACTION"
                                                          : "SET TRANSACTION") +
           modes(tree::set_txn::level(t), tree::set_txn::read_only(t), tree::set_txn::deferrable(t));
  }
  if (g == "begin") {
    return std::string(truthy(tree::begin::start(t)) ? "START TRANSACTION" : "BEGIN") +
           modes(tree::begin::level(t), tree::begin::read_only(t), tree::begin::deferrable(t));
  }
  if (g == "set_constraints") {
    return "SET CONSTRAINTS " +
           (tree::set_constraints::names(t).is_null() ? std::string("ALL") : names(tree::set_constraints::names(t))) +
           (truthy(tree::set_constraints::deferred(t)) ? " DEFERRED" : " IMMEDIATE");
  }
  if (g == "reset") return tree::reset::name(t).is_null() ? "RESET ALL" : "RESET " + name(tree::reset::name(t));
  if (g == "show") return tree::show::name(t).is_null() ? "SHOW ALL" : "SHOW " + name(tree::show::name(t));
  if (g == "commit") return truthy(tree::commit::chain(t)) ? "COMMIT AND CHAIN" : "COMMIT";
  if (g == "rollback") return truthy(tree::rollback::chain(t)) ? "ROLLBACK AND CHAIN" : "ROLLBACK";
  if (g == "rollback_to") return "ROLLBACK TO SAVEPOINT " + name(tree::rollback_to::name(t));
  if (g == "savepoint") return "SAVEPOINT " + name(tree::savepoint::name(t));
  if (g == "release") return "RELEASE SAVEPOINT " + name(tree::release::name(t));
  if (g == "close_cursor")
    return tree::close_cursor::name(t).is_null() ? "CLOSE ALL" : "CLOSE " + name(tree::close_cursor::name(t));
  // The called procedure is stored as a func node, so expr prints it like any other call.
  if (g == "call") return "CALL " + expr(tree::call::call(t));
  if (g == "refresh")
    return std::string("REFRESH MATERIALIZED VIEW ") + (truthy(tree::refresh::concurrently(t)) ? "CONCURRENTLY " : "") +
           name(tree::refresh::name(t)) +
           (truthy(tree::refresh::populate(t)) ? "" : " WITH NO DATA");
  if (g == "do")
    return "DO " + literal(str(tree::do_block::body(t))) +
           (tree::do_block::language(t).is_null() ? "" : " LANGUAGE " + name(tree::do_block::language(t)));
  if (g == "listen") return "LISTEN " + name(tree::listen::channel(t));
  if (g == "unlisten")
    return tree::unlisten::channel(t).is_null() ? "UNLISTEN *" : "UNLISTEN " + name(tree::unlisten::channel(t));
  if (g == "notify") return "NOTIFY " + name(tree::notify::channel(t)) + ", " + literal(str(tree::notify::payload(t)));
  if (g == "vacuum" || g == "analyze") {
    std::string out = g == "vacuum" ? "VACUUM " : "ANALYZE ";
    if (size(tree::maintenance::options(t)) > 0) out += "(" + joined(tree::maintenance::options(t), copy_option) + ") ";
    // The column lists are kept in a list parallel to the tables, one entry for each, with null
    // for a table without columns.
    const Value& columns = tree::maintenance::columns(t);
    size_t i = 0;
    return out + joined(tree::maintenance::tables(t), [&](const Value& n) {
             // The counter is advanced here and not by joined. It stays in step because joined
             // calls the function exactly once per table, from first to last.
             const Value& listed = columns.items()[i++];
             return name(tree::name_item::name(n)) + (listed.is_null() ? "" : " " + name_items(listed));
           });
  }
  if (g == "discard") return "DISCARD ALL";
  if (g == "create_table" || g == "create_partition") return create_table(t);
  if (g == "create_role") {
    return std::string("CREATE ") + (truthy(tree::create_role::is_user(t)) ? "USER " : "ROLE ") +
           name(tree::create_role::name(t)) + role_options(tree::create_role::options(t));
  }
  if (g == "create_extension") {
    return "CREATE EXTENSION " + if_not_exists(tree::create_extension::if_not_exists(t)) +
           name(tree::create_extension::name(t)) +
           (tree::create_extension::version(t).is_null()
                ? ""
                : " VERSION " + literal(str(tree::create_extension::version(t))));
  }
  if (g == "create_index") {
    return std::string("CREATE ") + (truthy(tree::create_index::unique(t)) ? "UNIQUE " : "") + "INDEX " +
           (truthy(tree::create_index::concurrently(t)) ? "CONCURRENTLY " : "") +
           if_not_exists(tree::create_index::if_not_exists(t)) +
           (tree::create_index::name(t).is_null() ? "" : name(tree::create_index::name(t)) + " ") + "ON " +
           (truthy(tree::create_index::only(t)) ? "ONLY " : "") + name(tree::create_index::table(t)) + " USING " + name(tree::create_index::method(t)) + " (" +
           joined(tree::create_index::elements(t), index_element) + ")" + with_options(t, tree::create_index::kOptions);
  }
  if (g == "create_sequence") {
    std::string out = "CREATE SEQUENCE " + if_not_exists(tree::create_sequence::if_not_exists(t)) +
                      name(tree::create_sequence::name(t)) + " INCREMENT BY " +
                      rt::integer_text(tree::create_sequence::increment(t));
    if (!tree::create_sequence::start(t).is_null())
      out += " START WITH " + rt::integer_text(tree::create_sequence::start(t));
    return out + sequence_bounds(tree::create_sequence::minvalue(t), tree::create_sequence::maxvalue(t),
                                 tree::create_sequence::cycle(t));
  }
  if (g == "create_type") return create_type(t);
  if (g == "create_domain") return create_domain(t);
  if (g == "create_view") return create_view(t);
  if (g == "create_function") return create_function(t);
  if (g == "create_trigger") return create_trigger(t);
  if (g == "drop") {
    std::string_view k = str(tree::drop::kind(t));
    // The stored kind of a materialized view is one short word, so it is spelled out. The other
    // kinds are put in capitals letter by letter, which works because they are made of lower-case
    // letters alone.
    std::string kind = k == "matview" ? "MATERIALIZED VIEW" : std::string(k);
    if (k != "matview") {
      for (char& c : kind) c = static_cast<char>(c - 'a' + 'A');
    }
    return "DROP " + kind + (truthy(tree::drop::concurrently(t)) ? " CONCURRENTLY" : "") +
           (truthy(tree::drop::if_exists(t)) ? " IF EXISTS " : " ") +
           joined(tree::drop::objects(t),
                  [](const Value& o) {
                    // Functions carry their argument types in a third slot; other objects have
                    // just a name and a position.
                    return name(tree::object_name::name(o)) +
                           (size(o) > 2 ? function_args(tree::object_name::arguments(o)) : "");
                  }) +
           (truthy(tree::drop::cascade(t)) ? " CASCADE" : "");
  }
  if (g == "drop_trigger") {
    return std::string("DROP TRIGGER ") + (truthy(tree::drop_trigger::if_exists(t)) ? "IF EXISTS " : "") +
           name(tree::drop_trigger::name(t)) + " ON " + name(tree::drop_trigger::table(t)) +
           (truthy(tree::drop_trigger::cascade(t)) ? " CASCADE" : "");
  }
  if (g == "drop_event_trigger") {
    return std::string("DROP EVENT TRIGGER ") + (truthy(tree::drop_event_trigger::if_exists(t)) ? "IF EXISTS " : "") +
           name(tree::drop_event_trigger::name(t));
  }
  if (g == "drop_policy") {
    return std::string("DROP POLICY ") + (truthy(tree::drop_policy::if_exists(t)) ? "IF EXISTS " : "") +
           name(tree::drop_policy::name(t)) + " ON " + name(tree::drop_policy::table(t));
  }
  if (g == "drop_role")
    return std::string("DROP ROLE ") + (truthy(tree::drop_role::if_exists(t)) ? "IF EXISTS " : "") +
           names(tree::drop_role::names(t));
  if (g == "drop_owned")
    return "DROP OWNED BY " + role_list(tree::drop_owned::roles(t)) +
           (truthy(tree::drop_owned::cascade(t)) ? " CASCADE" : "");
  if (g == "truncate")
    return "TRUNCATE " +
           joined(tree::truncate::tables(t), [](const Value& o) { return name(tree::name_item::name(o)); });
  if (g == "create_policy") return create_policy(t);
  if (g == "create_event_trigger") {
    std::string out = "CREATE EVENT TRIGGER " + name(tree::create_event_trigger::name(t)) + " ON " +
                      name(tree::create_event_trigger::event(t));
    if (!tree::create_event_trigger::tags(t).is_null())
      out += " WHEN TAG IN (" +
             joined(tree::create_event_trigger::tags(t), [](const Value& v) { return literal(str(v)); }) + ")";
    return out + " EXECUTE FUNCTION " + name(tree::create_event_trigger::function(t)) + "()";
  }
  if (g == "grant" || g == "revoke") return grant(t);
  // Granting a role to a role is a separate node from granting privileges on an object, and so it
  // has its own item list and member list.
  if (g == "grant_role" || g == "revoke_role") {
    bool is_grant = g == "grant_role";
    std::string out = is_grant ? "GRANT " : "REVOKE ";
    if (!is_grant && truthy(tree::grant_role::admin(t))) out += "ADMIN OPTION FOR ";
    out += role_items(tree::grant_role::items(t)) + (is_grant ? " TO " : " FROM ") +
           role_list(tree::grant_role::members(t));
    // Both outcomes are written out for GRANT. WITH ADMIN FALSE means the same as leaving the
    // clause away. For REVOKE the flag has already been printed in front.
    if (is_grant) out += truthy(tree::grant_role::admin(t)) ? " WITH ADMIN OPTION" : " WITH ADMIN FALSE";
    return out;
  }
  if (g == "default_privileges") {
    bool is_grant = truthy(tree::default_privileges::is_grant(t));
    std::string out = "ALTER DEFAULT PRIVILEGES";
    if (size(tree::default_privileges::targets(t)) > 0)
      out += " FOR ROLE " + role_list(tree::default_privileges::targets(t));
    if (size(tree::default_privileges::schemas(t)) > 0)
      out += " IN SCHEMA " + names(tree::default_privileges::schemas(t));
    out += is_grant ? " GRANT " : " REVOKE ";
    if (!is_grant && truthy(tree::default_privileges::grant_option(t))) out += "GRANT OPTION FOR ";
    // A null list stands for ALL. The privileges and the object kind are printed as quoted names.
    out += (tree::default_privileges::privileges(t).is_null() ? std::string("ALL")
                                                              : names(tree::default_privileges::privileges(t))) +
           " ON " + name(tree::default_privileges::kind(t));
    out += (is_grant ? " TO " : " FROM ") + role_list(tree::default_privileges::grantees(t));
    if (is_grant && truthy(tree::default_privileges::grant_option(t))) out += " WITH GRANT OPTION";
    if (truthy(tree::default_privileges::cascade(t))) out += " CASCADE";
    return out;
  }
  if (g == "alter_role") {
    std::string out = "ALTER ROLE " + role_text(tree::alter_role::role(t));
    const Value& action = tree::alter_role::action(t);
    // The action is a rename, a list of options or a setting. The setting is the last case,
    // because setting_action tells SET from RESET by itself.
    std::string_view a = tag(action);
    if (a == "rename") return out + " RENAME TO " + name(tree::rename::new_name(action));
    if (a == "options") return out + " WITH" + role_options(tree::role_options::options(action));
    return out + " " + setting_action(action);
  }
  // A setting without a role belongs to the whole database and needs ALTER DATABASE. With this
  // case out of the way, the next branch can print the role without a null test.
  if (g == "role_db_setting" && tree::role_db_setting::role(t).is_null()) {
    return "ALTER DATABASE " + name(tree::role_db_setting::database(t)) + " " +
           setting_action(tree::role_db_setting::action(t));
  }
  if (g == "role_db_setting") {
    return "ALTER ROLE " + role_text(tree::role_db_setting::role(t)) + " IN DATABASE " +
           name(tree::role_db_setting::database(t)) + " " + setting_action(tree::role_db_setting::action(t));
  }
  // A prefix test catches the whole family of ALTER nodes, and the three tags that lack the prefix
  // are listed by name. alter_role has been handled above; alter_statement has no branch for it.
  if (g.substr(0, 6) == "alter_" || g.substr(0, 7) == "rename_" || g == "attach_partition" || g == "detach_partition" ||
      g == "index_options") {
    return alter_statement(t);
  }
  if (g == "fetch") {
    std::string_view d = str(tree::fetch::direction(t));
    const Value& count = tree::fetch::count(t);
    // Every direction that is not listed prints as FORWARD. With FORWARD written out, the count
    // needs no special case: one row is FETCH FORWARD 1 and a null count is FETCH FORWARD ALL.
    std::string how = d == "absolute"   ? "ABSOLUTE "
                      : d == "relative" ? "RELATIVE "
                      : d == "backward" ? "BACKWARD "
                                        : "FORWARD ";
    how += count.is_null() ? "ALL" : rt::integer_text(count);
    return std::string(truthy(tree::fetch::move(t)) ? "MOVE " : "FETCH ") + how + " FROM " + name(tree::fetch::name(t));
  }
  if (g == "declare_cursor") {
    std::string out = "DECLARE " + name(tree::declare_cursor::name(t));
    if (truthy(tree::declare_cursor::binary(t))) out += " BINARY";
    // The slot has three states: SCROLL, NO SCROLL, or null when neither was written.
    if (tree::declare_cursor::scroll(t).is_bool())
      out += truthy(tree::declare_cursor::scroll(t)) ? " SCROLL" : " NO SCROLL";
    out += " CURSOR";
    if (truthy(tree::declare_cursor::hold(t))) out += " WITH HOLD";
    return out + " FOR " + statement(tree::declare_cursor::statement(t));
  }
  if (g == "explain") {
    std::string out = "EXPLAIN ";
    // The parentheses are printed only when there are options. The statement that follows must not
    // begin with one, since EXPLAIN would read it as an option list; query makes sure of that.
    if (size(tree::explain::options(t)) > 0) {
      out += "(" +
             joined(tree::explain::options(t),
                    [](const Value& o) {
                      return name(tree::explain_option::name(o)) +
                             (tree::explain_option::value(o).is_null()
                                  ? ""
                                  : " " + literal(str(tree::explain_option::value(o))));
                    }) +
             ") ";
    }
    return out + statement(tree::explain::statement(t));
  }
  if (g == "copy") {
    bool from = truthy(tree::copy::from(t));
    std::string out = "COPY ";
    // COPY works on a table or on a statement. A null table selects the second form, whose
    // statement needs parentheses, and a column list belongs only to the first.
    if (tree::copy::table(t).is_null()) {
      out += "(" + statement(tree::copy::statement(t)) + ")";
    } else {
      out += name(tree::copy::table(t));
      if (!tree::copy::columns(t).is_null()) out += " " + name_items(tree::copy::columns(t));
    }
    out += from ? " FROM " : " TO ";
    std::string_view kind = str(tree::copy::kind(t));
    // For a kind other than file and program, the direction decides: rows come from STDIN or go to
    // STDOUT.
    out += kind == "file" ? "'file'" : kind == "program" ? "PROGRAM 'command'" : from ? "STDIN" : "STDOUT";
    if (size(tree::copy::options(t)) > 0) {
      out += " WITH (" +
             joined(tree::copy::options(t),
                    copy_option) +
             ")";
    }
    if (!tree::copy::condition(t).is_null()) out += " WHERE " + expr(tree::copy::condition(t));
    return out;
  }
  if (g == "reassign_owned")
    return "REASSIGN OWNED BY " + role_list(tree::reassign_owned::roles(t)) + " TO " +
           role_text(tree::reassign_owned::role(t));
  return "?" + std::string(g);
}

}  // namespace

// The single entry point visible outside this file's unnamed namespace. It accepts a bare
// statement tree, without the wrapper in which a parsed script keeps its statements.
std::string print_statement(const Value& tree) { return statement(tree); }

}  // namespace sql_parser_test
