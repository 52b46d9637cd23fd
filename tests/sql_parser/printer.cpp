#include "tests/sql_parser/printer.h"

#include <string_view>

#include "value/runtime.h"

namespace sql_parser_test {
namespace {

using rt::Value;

const Value& at(const Value& v, size_t i) { return rt::item_at(v, i); }
std::string_view str(const Value& v) { return v.is_text() ? v.text_view() : std::string_view("?"); }
std::string_view tag(const Value& v) {
  return v.is_list() && !v.items().empty() && v.items()[0].is_text() ? v.items()[0].text_view() : "";
}
size_t size(const Value& v) { return v.is_list() ? v.items().size() : 0; }
bool truthy(const Value& v) { return v.is_bool() && v.as_bool(); }

std::string quoted(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}
std::string name(const Value& v) { return quoted(str(v)); }

std::string literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

template <typename F>
std::string joined(const Value& items, F each, std::string_view separator = ", ") {
  std::string out;
  for (size_t i = 0; i < size(items); ++i) {
    if (i) out += separator;
    out += each(at(items, i));
  }
  return out;
}

std::string names(const Value& items) { return joined(items, [](const Value& n) { return name(n); }); }
// name_items: [name, position].
std::string name_items(const Value& items) {
  return "(" + joined(items, [](const Value& n) { return name(at(n, 0)); }) + ")";
}

std::string expr(const Value& e);
std::string query(const Value& q);
std::string statement(const Value& t);

std::string exprs(const Value& items) { return joined(items, [](const Value& e) { return expr(e); }); }

bool plain_word(std::string_view w) {
  if (w.empty() || !(w[0] == '_' || (w[0] >= 'a' && w[0] <= 'z'))) return false;
  for (char c : w) {
    if (!(c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string type_name(const Value& t) {
  std::string_view n = str(at(t, 0));
  std::string out;
  if (n == "\"char\"") {
    out = "\"char\"";
  } else if (plain_word(n) || n == "double precision" || n == "character varying" ||
             n == "timestamp with time zone" || n == "time with time zone") {
    out = std::string(n);
  } else {
    out = quoted(n);
  }
  const Value& modifiers = at(t, 1);
  if (size(modifiers) > 0) out += "(" + joined(modifiers, [](const Value& m) { return rt::integer_text(m); }) + ")";
  if (truthy(at(t, 2))) out += "[]";
  return out;
}

std::string numeric(const Value& pair) {
  std::string digits = rt::integer_text(at(pair, 0));
  int64_t scale = 0;
  rt::to_int64(at(pair, 1), scale);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (scale == 0) return (negative ? "-" : "") + digits + "e0";
  while (static_cast<int64_t>(digits.size()) <= scale) digits.insert(0, "0");
  digits.insert(digits.size() - static_cast<size_t>(scale), ".");
  return (negative ? "-" : "") + digits;
}

bool value_function(std::string_view n) {
  for (std::string_view f : {"current_user", "session_user", "user", "current_role", "current_catalog",
                             "current_schema", "current_timestamp", "current_date", "localtimestamp",
                             "localtime"}) {
    if (n == f) return true;
  }
  return false;
}

std::string order_items(const Value& items) {
  return joined(items, [](const Value& o) {
    std::string out = expr(at(o, 0));
    if (truthy(at(o, 1))) out += " DESC";
    if (at(o, 2).is_text()) out += at(o, 2).text_view() == "first" ? " NULLS FIRST" : " NULLS LAST";
    return out;
  });
}

std::string call(const Value& f) {
  std::string_view n = str(at(f, 1));
  const Value& args = at(f, 2);
  if (value_function(n) && size(args) == 0) return std::string(n);
  if (n == "extract" && size(args) == 2 && tag(at(args, 0)) == "lit") {
    return "extract(" + literal(str(at(at(args, 0), 2))) + " FROM " + expr(at(args, 1)) + ")";
  }
  std::string out = (plain_word(n) ? std::string(n) : quoted(n)) + "(";
  if (truthy(at(f, 3))) out += "*";
  if (truthy(at(f, 4))) out += "DISTINCT ";
  out += joined(args, [](const Value& a) {
    if (tag(a) == "named") return name(at(a, 1)) + " => " + expr(at(a, 2));
    return expr(a);
  });
  if (size(f) > 6 && !at(f, 6).is_null()) out += " ORDER BY " + order_items(at(f, 6));
  out += ")";
  if (size(f) > 7 && !at(f, 7).is_null()) out += " FILTER (WHERE " + expr(at(f, 7)) + ")";
  return out;
}

std::string subscripts(const Value& items) {
  std::string out;
  for (size_t i = 0; i < size(items); ++i) {
    const Value& s = at(items, i);
    out += "[";
    if (!at(s, 0).is_null()) out += expr(at(s, 0));
    if (truthy(at(s, 2))) out += ":";
    if (!at(s, 1).is_null()) out += expr(at(s, 1));
    out += "]";
  }
  return out;
}

std::string negated(const Value& flag) { return truthy(flag) ? " NOT" : ""; }

std::string expr(const Value& e) {
  std::string_view t = tag(e);
  if (t == "lit") {
    std::string_view kind = str(at(e, 1));
    if (kind == "int") return rt::integer_text(at(e, 2));
    if (kind == "num") return numeric(at(e, 2));
    if (kind == "str") return literal(str(at(e, 2)));
    if (kind == "bool") return truthy(at(e, 2)) ? "TRUE" : "FALSE";
    return "NULL";
  }
  if (t == "param") return "$" + rt::integer_text(at(e, 1));
  if (t == "col") {
    std::string n = str(at(e, 2)) == "*" ? "*" : name(at(e, 2));
    return at(e, 1).is_null() ? n : name(at(e, 1)) + "." + n;
  }
  if (t == "op") return "(" + expr(at(e, 2)) + " " + std::string(str(at(e, 1))) + " " + expr(at(e, 3)) + ")";
  if (t == "and" || t == "or") {
    return "(" + expr(at(e, 1)) + (t == "and" ? " AND " : " OR ") + expr(at(e, 2)) + ")";
  }
  if (t == "not") return "(NOT " + expr(at(e, 1)) + ")";
  if (t == "neg") return "(- " + expr(at(e, 1)) + ")";
  if (t == "isnull") return "(" + expr(at(e, 1)) + " IS" + negated(at(e, 2)) + " NULL)";
  if (t == "istruth") {
    return "(" + expr(at(e, 1)) + " IS" + negated(at(e, 3)) + (truthy(at(e, 2)) ? " TRUE)" : " FALSE)");
  }
  if (t == "isjson") {
    return "(" + expr(at(e, 1)) + " IS" + negated(at(e, 3)) + " JSON " + std::string(str(at(e, 2))) +
           (truthy(at(e, 4)) ? " WITH UNIQUE KEYS)" : ")");
  }
  if (t == "distinct") {
    return "(" + expr(at(e, 1)) + " IS" + negated(at(e, 3)) + " DISTINCT FROM " + expr(at(e, 2)) + ")";
  }
  if (t == "quant") {
    const Value& right = at(e, 4);
    std::string inner = tag(right) == "subquery" ? query(at(right, 1)) : expr(right);
    return "(" + expr(at(e, 3)) + " " + std::string(str(at(e, 1))) + " " + std::string(str(at(e, 2))) + " (" +
           inner + "))";
  }
  if (t == "similar" || t == "like") {
    bool like = t == "like";
    std::string out = "(" + expr(at(e, 1)) + negated(at(e, 3));
    out += like ? (truthy(at(e, 4)) ? " ILIKE " : " LIKE ") : " SIMILAR TO ";
    out += expr(at(e, 2));
    const Value& escape = at(e, like ? 5 : 4);
    if (!escape.is_null()) out += " ESCAPE " + expr(escape);
    return out + ")";
  }
  if (t == "between") {
    return "(" + expr(at(e, 1)) + negated(at(e, 4)) + " BETWEEN " + expr(at(e, 2)) + " AND " + expr(at(e, 3)) +
           ")";
  }
  if (t == "in") return "(" + expr(at(e, 1)) + negated(at(e, 3)) + " IN (" + exprs(at(e, 2)) + "))";
  if (t == "insub") return "(" + expr(at(e, 1)) + negated(at(e, 3)) + " IN (" + query(at(e, 2)) + "))";
  if (t == "cast") return "CAST(" + expr(at(e, 1)) + " AS " + type_name(at(e, 2)) + ")";
  if (t == "subscript") return "(" + expr(at(e, 1)) + ")" + subscripts(at(e, 2));
  if (t == "atzone") return "(" + expr(at(e, 1)) + " AT TIME ZONE (" + expr(at(e, 2)) + "))";
  if (t == "func") return call(e);
  if (t == "subquery") return "(" + query(at(e, 1)) + ")";
  if (t == "exists") return "EXISTS (" + query(at(e, 1)) + ")";
  if (t == "arraysub") return "ARRAY(" + query(at(e, 1)) + ")";
  if (t == "array") return "ARRAY[" + exprs(at(e, 1)) + "]";
  if (t == "row") return "(" + exprs(at(e, 1)) + ")";
  if (t == "field") return "(" + expr(at(e, 1)) + ")." + name(at(e, 2));
  if (t == "fieldstar") return "(" + expr(at(e, 1)) + ").*";
  if (t == "default") return "DEFAULT";
  if (t == "case") {
    std::string out = "CASE";
    if (!at(e, 1).is_null()) out += " " + expr(at(e, 1));
    for (const Value& pair : at(e, 2).items()) out += " WHEN " + expr(at(pair, 0)) + " THEN " + expr(at(pair, 1));
    if (!at(e, 3).is_null()) out += " ELSE " + expr(at(e, 3));
    return out + " END";
  }
  return "?" + std::string(t);
}

std::string targets(const Value& items) {
  return joined(items, [](const Value& item) {
    if (tag(item) == "star") return at(item, 1).is_null() ? std::string("*") : name(at(item, 1)) + ".*";
    std::string out = expr(at(item, 1));
    if (!at(item, 2).is_null()) out += " AS " + name(at(item, 2));
    return out;
  });
}

std::string coldefs(const Value& items) {
  return "(" + joined(items, [](const Value& c) {
           std::string out = name(at(c, 0));
           if (!at(c, 2).is_null()) out += " " + type_name(at(c, 2));
           return out;
         }) +
         ")";
}

std::string alias(const Value& a, const Value& columns) {
  std::string out;
  if (!a.is_null()) out += " AS " + name(a);
  if (!columns.is_null()) out += (a.is_null() ? " AS " : " ") + coldefs(columns);
  return out;
}

std::string from_item(const Value& f) {
  std::string_view t = tag(f);
  if (t == "rel") return name(at(f, 1)) + alias(at(f, 2), at(f, 4));
  if (t == "subquery") {
    return std::string(truthy(at(f, 5)) ? "LATERAL " : "") + "(" + query(at(f, 1)) + ")" + alias(at(f, 2), at(f, 4));
  }
  if (t == "function") {
    const Value& calls = at(f, 1);
    std::string out = size(calls) == 1 ? call(at(calls, 0))
                                       : "ROWS FROM (" + joined(calls, [](const Value& c) { return call(c); }) + ")";
    if (truthy(at(f, 5))) out += " WITH ORDINALITY";
    return out + alias(at(f, 2), at(f, 4));
  }
  if (t == "join") {
    std::string_view kind = str(at(f, 1));
    std::string out = from_item(at(f, 2));
    if (kind == "cross") return out + " CROSS JOIN " + from_item(at(f, 3));
    out += kind == "inner" ? " JOIN " : kind == "left" ? " LEFT JOIN " : kind == "right" ? " RIGHT JOIN " : " FULL JOIN ";
    out += from_item(at(f, 3));
    const Value& condition = at(f, 4);
    if (tag(condition) == "using") return out + " USING " + name_items(at(condition, 1));
    return out + " ON " + expr(condition);
  }
  return "?" + std::string(t);
}

std::string from_list(const Value& items) { return joined(items, [](const Value& f) { return from_item(f); }); }

std::string trailing(const Value& order, const Value& limit, const Value& offset) {
  std::string out;
  if (size(order) > 0) out += " ORDER BY " + order_items(order);
  if (!limit.is_null()) out += " LIMIT " + expr(limit);
  if (!offset.is_null()) out += " OFFSET " + expr(offset);
  return out;
}

std::string locking(const Value& items) {
  std::string out;
  for (const Value& l : items.items()) {
    std::string_view s = str(at(l, 0));
    out += s == "u" ? " FOR UPDATE" : s == "nk" ? " FOR NO KEY UPDATE" : s == "s" ? " FOR SHARE" : " FOR KEY SHARE";
    if (size(at(l, 1)) > 0) out += " OF " + names(at(l, 1));
    if (str(at(l, 2)) == "nowait") out += " NOWAIT";
    if (str(at(l, 2)) == "skip") out += " SKIP LOCKED";
  }
  return out;
}

std::string values_rows(const Value& rows) {
  return joined(rows, [](const Value& row) { return "(" + exprs(row) + ")"; });
}

// Whether a query has ORDER BY, LIMIT, OFFSET or FOR clauses of its own.
bool has_trailing(const Value& q) {
  std::string_view t = tag(q);
  if (t == "select" || t == "values") {
    return size(at(q, 7)) > 0 || !at(q, 8).is_null() || !at(q, 9).is_null() || size(q) > 10;
  }
  if (t == "setop") return size(at(q, 5)) > 0 || !at(q, 6).is_null() || !at(q, 7).is_null();
  return true;
}

std::string query(const Value& q) {
  std::string_view t = tag(q);
  if (t == "select") {
    std::string out = truthy(at(q, 1)) ? "SELECT DISTINCT" : "SELECT";
    if (size(at(q, 2)) > 0) out += " " + targets(at(q, 2));
    if (size(at(q, 3)) > 0) out += " FROM " + from_list(at(q, 3));
    if (!at(q, 4).is_null()) out += " WHERE " + expr(at(q, 4));
    if (size(at(q, 5)) > 0) out += " GROUP BY " + exprs(at(q, 5));
    if (!at(q, 6).is_null()) out += " HAVING " + expr(at(q, 6));
    out += trailing(at(q, 7), at(q, 8), at(q, 9));
    if (size(q) > 10) out += locking(at(q, 10));
    return out;
  }
  if (t == "values") return "VALUES " + values_rows(at(q, 1)) + trailing(at(q, 7), at(q, 8), at(q, 9));
  if (t == "setop") {
    std::string op(str(at(q, 1)));
    for (char& c : op) c = static_cast<char>(c - 'a' + 'A');
    // The left operand goes bare where the grammar groups it so anyway, so
    // that a query never starts with "(" (EXPLAIN reads that as options).
    const Value& left = at(q, 3);
    bool bare = !has_trailing(left) && (tag(left) != "setop" || op != "INTERSECT" || str(at(left, 1)) == "intersect");
    std::string left_text = bare ? query(left) : "(" + query(left) + ")";
    return left_text + " " + op + (truthy(at(q, 2)) ? " ALL (" : " (") + query(at(q, 4)) + ")" +
           trailing(at(q, 5), at(q, 6), at(q, 7));
  }
  return statement(q);
}

std::string returning(const Value& r) { return r.is_null() ? "" : " RETURNING " + targets(r); }

std::string set_items(const Value& items) {
  return joined(items, [](const Value& i) {
    return name(at(i, 0)) + (at(i, 3).is_null() ? "" : subscripts(at(i, 3))) + " = " + expr(at(i, 1));
  });
}

std::string where_clause(const Value& condition) {
  if (condition.is_null()) return "";
  if (tag(condition) == "current_of") return " WHERE CURRENT OF " + name(at(condition, 1));
  return " WHERE " + expr(condition);
}

std::string insert(const Value& t) {
  std::string out = "INSERT INTO " + name(at(t, 1));
  if (!at(t, 2).is_null()) out += " AS " + name(at(t, 2));
  if (!at(t, 4).is_null()) {
    out += " (" + joined(at(t, 4), [](const Value& c) {
      return name(at(c, 0)) + (at(c, 2).is_null() ? "" : subscripts(at(c, 2)));
    }) + ")";
  }
  const Value& rows = at(t, 5);
  if (size(rows) == 1 && size(at(rows, 0)) == 0) {
    out += " DEFAULT VALUES";
  } else if (!rows.is_null()) {
    out += " VALUES " + values_rows(rows);
  } else if (tag(at(t, 6)) == "values") {
    out += " (" + query(at(t, 6)) + ")";  // bare VALUES would fill the rows slot
  } else {
    out += " " + query(at(t, 6));
  }
  const Value& conflict = at(t, 8);
  if (!conflict.is_null()) {
    out += " ON CONFLICT";
    if (!at(conflict, 1).is_null()) out += " " + name_items(at(conflict, 1));
    if (str(at(conflict, 0)) == "nothing") {
      out += " DO NOTHING";
    } else {
      out += " DO UPDATE SET " + set_items(at(conflict, 2));
      if (!at(conflict, 3).is_null()) out += " WHERE " + expr(at(conflict, 3));
    }
  }
  return out + returning(at(t, 7));
}

std::string role_text(const Value& r) { return size(r) == 1 ? std::string(str(at(r, 0))) : name(at(r, 1)); }
std::string role_list(const Value& items) { return joined(items, [](const Value& r) { return role_text(r); }); }

std::string if_not_exists(const Value& flag) { return truthy(flag) ? "IF NOT EXISTS " : ""; }

std::string reference(const Value& r) {
  std::string out = " REFERENCES " + name(at(r, 0));
  if (!at(r, 1).is_null()) out += " " + name_items(at(r, 1));
  std::string_view a = str(at(r, 2));
  if (a == "c") out += " ON DELETE CASCADE";
  if (a == "r") out += " ON DELETE RESTRICT";
  if (a == "n") out += " ON DELETE SET NULL";
  if (a == "d") out += " ON DELETE SET DEFAULT";
  return out;
}

std::string constraint_name(const Value& n) { return n.is_null() ? "" : "CONSTRAINT " + name(n) + " "; }

std::string column_def(const Value& c) {
  std::string out = name(at(c, 0)) + " " + type_name(at(c, 1));
  for (const Value& k : at(c, 2).items()) {
    std::string_view t = tag(k);
    out += " " + constraint_name(at(k, 1));
    if (t == "notnull") out += "NOT NULL";
    if (t == "null") out += "NULL";
    if (t == "default") out += "DEFAULT " + expr(at(k, 2));
    if (t == "pkey") out += "PRIMARY KEY";
    if (t == "unique") out += "UNIQUE";
    if (t == "check") out += "CHECK (" + expr(at(k, 2)) + ")";
    if (t == "ref") out += reference(at(k, 2)).substr(1);
  }
  return out;
}

std::string table_constraint(const Value& k) {
  std::string_view t = tag(k);
  std::string out = constraint_name(at(k, 1));
  if (t == "pkey") return out + "PRIMARY KEY " + name_items(at(k, 2));
  if (t == "unique") return out + "UNIQUE " + name_items(at(k, 2));
  if (t == "check") return out + "CHECK (" + expr(at(k, 3)) + ")";
  return out + "FOREIGN KEY " + name_items(at(k, 2)) + reference(at(k, 4));
}

std::string bound_values(const Value& items) {
  return "(" + joined(items, [](const Value& v) {
           if (tag(v) == "#min") return std::string("MINVALUE");
           if (tag(v) == "#max") return std::string("MAXVALUE");
           return expr(v);
         }) +
         ")";
}

std::string partition_bound(const Value& b) {
  std::string_view t = tag(b);
  if (t == "default") return "DEFAULT";
  if (t == "range") return "FOR VALUES FROM " + bound_values(at(b, 1)) + " TO " + bound_values(at(b, 2));
  if (t == "list") return "FOR VALUES IN " + bound_values(at(b, 1));
  return "FOR VALUES WITH (MODULUS " + rt::integer_text(at(b, 1)) + ", REMAINDER " + rt::integer_text(at(b, 2)) +
         ")";
}

std::string persistence(const Value& p) {
  std::string_view s = str(p);
  return s == "t" ? "TEMP " : s == "u" ? "UNLOGGED " : "";
}

std::string create_table(const Value& t) {
  std::string out = "CREATE " + persistence(at(t, 7)) + "TABLE " + if_not_exists(at(t, 2)) + name(at(t, 1));
  if (tag(t) == "create_partition") {
    out += " PARTITION OF " + name(at(t, 3));
    if (size(at(t, 5)) > 0) out += " (" + joined(at(t, 5), table_constraint) + ")";
    return out + " " + partition_bound(at(t, 4));
  }
  std::string elements = joined(at(t, 3), column_def);
  if (size(at(t, 4)) > 0) elements += (elements.empty() ? "" : ", ") + joined(at(t, 4), table_constraint);
  out += " (" + elements + ")";
  const Value& keys = at(t, 6);
  if (!keys.is_null()) {
    std::string_view s = str(at(keys, 0));
    out += std::string(" PARTITION BY ") + (s == "l" ? "LIST " : s == "h" ? "HASH " : "RANGE ") + name_items(at(keys, 1));
  }
  return out;
}

std::string role_options(const Value& options) {
  std::string out;
  for (const Value& o : options.items()) {
    std::string_view k = str(at(o, 0));
    const Value& v = at(o, 1);
    std::string upper(k);
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    if (v.is_bool()) {
      out += std::string(" ") + (v.as_bool() ? "" : "NO") + upper;
    } else if (k == "connlimit") {
      out += " CONNECTION LIMIT " + rt::integer_text(v);
    } else if (k == "password") {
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
  std::string out = at(e, 0).is_null() ? "(" + expr(at(e, 3)) + ")" : name(at(e, 0));
  if (!at(e, 4).is_null()) out += " " + name(at(e, 4));
  if (truthy(at(e, 1))) out += " DESC";
  return out;
}

std::string create_type(const Value& t) {
  std::string out = "CREATE TYPE " + name(at(t, 1));
  std::string_view form = str(at(t, 3));
  const Value& items = at(t, 4);
  auto options = [](const Value& list) {
    return "(" + joined(list, [](const Value& o) {
             const Value& v = at(o, 1);
             return name(at(o, 0)) + " = " + (v.is_list() ? type_name(v) : literal(str(v)));
           }) +
           ")";
  };
  if (form == "shell") return out;
  if (form == "base") return out + " " + options(items);
  if (form == "range") return out + " AS RANGE " + options(items);
  if (form == "enum") return out + " AS ENUM (" + joined(items, [](const Value& l) { return literal(str(at(l, 0))); }) + ")";
  return out + " AS (" + joined(items, [](const Value& a) { return name(at(a, 0)) + " " + type_name(at(a, 1)); }) + ")";
}

// A stored source text, as the engine keeps it for views, defaults and
// checks; the line break ends a trailing comment and is trimmed away again.
std::string source(const Value& text) { return std::string(str(text)) + "\n"; }

std::string create_domain(const Value& t) {
  std::string out = "CREATE DOMAIN " + name(at(t, 1)) + " AS " + type_name(at(t, 2));
  if (!at(t, 3).is_null()) out += " DEFAULT " + source(at(t, 4));
  if (truthy(at(t, 5))) out += " NOT NULL";
  for (const Value& c : at(t, 6).items()) out += " " + constraint_name(at(c, 0)) + "CHECK (" + source(at(c, 2)) + ")";
  return out;
}

std::string create_view(const Value& t) {
  bool materialized = str(at(t, 6)) == "m";
  std::string out = std::string("CREATE ") + (truthy(at(t, 5)) ? "OR REPLACE " : "") +
                    (materialized ? "MATERIALIZED VIEW " : "VIEW ") + if_not_exists(at(t, 7)) + name(at(t, 1));
  if (!at(t, 2).is_null()) out += " (" + names(at(t, 2)) + ")";
  out += " AS " + source(at(t, 4));
  if (at(t, 8).is_text()) out += str(at(t, 8)) == "local" ? " WITH LOCAL CHECK OPTION" : " WITH CHECK OPTION";
  if (!truthy(at(t, 9))) out += " WITH NO DATA";
  return out;
}

std::string function_args(const Value& args) {
  return "(" + joined(args, [](const Value& a) {
           std::string_view m = str(at(a, 0));
           std::string out = m == "o" ? "OUT " : m == "b" ? "INOUT " : m == "v" ? "VARIADIC " : "";
           if (!at(a, 1).is_null()) out += name(at(a, 1)) + " ";
           out += type_name(at(a, 2));
           if (!at(a, 3).is_null()) out += " DEFAULT " + source(at(a, 4));
           return out;
         }) +
         ")";
}

std::string create_function(const Value& t) {
  std::string out = std::string("CREATE ") + (truthy(at(t, 8)) ? "OR REPLACE " : "") +
                    (str(at(t, 9)) == "p" ? "PROCEDURE " : "FUNCTION ") + name(at(t, 1)) + function_args(at(t, 2));
  const Value& result = at(t, 3);
  if (tag(result) == "type") out += " RETURNS " + type_name(at(result, 1));
  if (tag(result) == "setof") out += " RETURNS SETOF " + type_name(at(result, 1));
  if (tag(result) == "table") {
    out += " RETURNS TABLE (" +
           joined(at(result, 1), [](const Value& c) { return name(at(c, 0)) + " " + type_name(at(c, 1)); }) + ")";
  }
  if (!at(t, 4).is_null()) out += " LANGUAGE " + name(at(t, 4));
  std::string_view v = str(at(t, 5));
  out += v == "i" ? " IMMUTABLE" : v == "s" ? " STABLE" : " VOLATILE";
  out += truthy(at(t, 6)) ? " STRICT" : " CALLED ON NULL INPUT";
  out += truthy(at(t, 11)) ? " SECURITY DEFINER" : " SECURITY INVOKER";
  if (!at(t, 7).is_null()) out += " AS " + literal(str(at(t, 7)));
  return out;
}

std::string privileges(const Value& words, const Value& columns) {
  if (words.is_null()) return "ALL";
  std::string out = joined(words, [](const Value& w) { return name(w); });
  for (const Value& c : columns.items()) {
    if (!out.empty()) out += ", ";
    out += (at(c, 0).is_null() ? std::string("ALL") : name(at(c, 0))) + " (" + names(at(c, 1)) + ")";
  }
  return out.empty() ? "ALL PRIVILEGES" : out;
}

std::string grant(const Value& t) {
  bool is_grant = tag(t) == "grant";
  std::string out = is_grant ? "GRANT " : "REVOKE ";
  if (!is_grant && truthy(at(t, 5))) out += "GRANT OPTION FOR ";
  out += privileges(at(t, 1), at(t, 7)) + " ON ";
  std::string_view kind = str(at(t, 2));
  if (kind == "all_tables") {
    out += "ALL TABLES IN SCHEMA public";
  } else if (kind == "all_sequences") {
    out += "ALL SEQUENCES IN SCHEMA public";
  } else if (kind == "all_functions") {
    out += "ALL FUNCTIONS IN SCHEMA public";
  } else {
    std::string k(kind);
    for (char& c : k) c = static_cast<char>(c - 'a' + 'A');
    out += k + " " + joined(at(t, 3), [](const Value& o) {
      return name(at(o, 0)) + (size(o) > 2 ? function_args(at(o, 2)) : "");
    });
  }
  out += (is_grant ? " TO " : " FROM ") + role_list(at(t, 4));
  if (is_grant && truthy(at(t, 5))) out += " WITH GRANT OPTION";
  if (truthy(at(t, 6))) out += " CASCADE";
  return out;
}

// Granted role items: [word], ["name", name], each with an optional list of
// names after it.
std::string role_items(const Value& items) {
  return joined(items, [](const Value& i) {
    bool named = str(at(i, 0)) == "name";
    std::string out = named ? name(at(i, 1)) : std::string(str(at(i, 0)));
    size_t columns = named ? 2 : 1;
    if (size(i) > columns) out += " (" + names(at(i, columns)) + ")";
    return out;
  });
}

std::string setting_action(const Value& a) {
  if (str(at(a, 0)) == "set") return "SET " + name(at(a, 1)) + " TO " + literal(str(at(a, 2)));
  return at(a, 1).is_null() ? "RESET ALL" : "RESET " + name(at(a, 1));
}

std::string create_trigger(const Value& t) {
  bool constraint = truthy(at(t, 12));
  std::string out = std::string("CREATE ") + (truthy(at(t, 2)) ? "OR REPLACE " : "") +
                    (constraint ? "CONSTRAINT " : "") + "TRIGGER " + name(at(t, 1));
  std::string_view timing = str(at(t, 3));
  out += timing == "b" ? " BEFORE " : timing == "i" ? " INSTEAD OF " : " AFTER ";
  const Value& events = at(t, 4);
  size_t last_update = size(events);
  for (size_t i = 0; i < size(events); ++i) {
    if (str(at(events, i)) == "u") last_update = i;
  }
  for (size_t i = 0; i < size(events); ++i) {
    std::string_view e = str(at(events, i));
    if (i) out += " OR ";
    out += e == "i" ? "INSERT" : e == "d" ? "DELETE" : e == "t" ? "TRUNCATE" : "UPDATE";
    if (i == last_update && !at(t, 5).is_null()) out += " OF " + names(at(t, 5));
  }
  out += " ON " + name(at(t, 6));
  if (!at(t, 13).is_null()) out += " FROM " + name(at(t, 13));
  if (constraint) {
    out += truthy(at(at(t, 14), 0)) ? " DEFERRABLE" : " NOT DEFERRABLE";
    out += truthy(at(at(t, 14), 1)) ? " INITIALLY DEFERRED" : " INITIALLY IMMEDIATE";
  }
  const Value& transitions = at(t, 15);
  if (!transitions.is_null()) {
    out += " REFERENCING";
    if (!at(transitions, 0).is_null()) out += " OLD TABLE AS " + name(at(transitions, 0));
    if (!at(transitions, 1).is_null()) out += " NEW TABLE AS " + name(at(transitions, 1));
  }
  out += truthy(at(t, 7)) ? " FOR EACH ROW" : " FOR EACH STATEMENT";
  if (!at(t, 8).is_null()) out += " WHEN (" + std::string(str(at(t, 8))) + ")";
  return out + " EXECUTE FUNCTION " + name(at(t, 9)) + "(" +
         joined(at(t, 10), [](const Value& a) { return literal(str(a)); }) + ")";
}

std::string create_policy(const Value& t) {
  std::string out = "CREATE POLICY " + name(at(t, 1)) + " ON " + name(at(t, 2));
  out += truthy(at(t, 3)) ? " AS PERMISSIVE" : " AS RESTRICTIVE";
  std::string_view c = str(at(t, 4));
  out += c == "r" ? " FOR SELECT" : c == "a" ? " FOR INSERT" : c == "w" ? " FOR UPDATE" : c == "d" ? " FOR DELETE" : " FOR ALL";
  if (!at(t, 5).is_null()) out += " TO " + role_list(at(t, 5));
  if (!at(t, 6).is_null()) out += " USING (" + expr(at(t, 6)) + ")";
  if (!at(t, 7).is_null()) out += " WITH CHECK (" + expr(at(t, 7)) + ")";
  return out;
}

std::string upper_words(std::string_view w) {
  std::string out(w);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string alter_owner(const Value& t) {
  return "ALTER " + upper_words(str(at(t, 1))) + " " + name(at(t, 2)) +
         (at(t, 3).is_null() ? "" : function_args(at(t, 3))) + " OWNER TO " + role_text(at(t, 4));
}

std::string table_action(const Value& a) {
  std::string_view t = tag(a);
  if (t == "rls") {
    std::string_view k = str(at(a, 1));
    return (k == "noforce" ? std::string("NO FORCE") : upper_words(k)) + " ROW LEVEL SECURITY";
  }
  if (t == "trigger_enable") {
    std::string_view n = str(at(a, 1));
    return std::string(truthy(at(a, 2)) ? "ENABLE" : "DISABLE") + " TRIGGER " +
           (n == "all" || n == "user" ? upper_words(n) : name(at(a, 1)));
  }
  if (t == "add_constraint") return "ADD " + table_constraint(at(a, 1));
  if (t == "add_column") return std::string("ADD COLUMN ") + (truthy(at(a, 2)) ? "IF NOT EXISTS " : "") + column_def(at(a, 1));
  if (t == "drop_constraint" || t == "drop_column") {
    return std::string(t == "drop_constraint" ? "DROP CONSTRAINT " : "DROP COLUMN ") +
           (truthy(at(a, 2)) ? "IF EXISTS " : "") + name(at(a, 1)) + (truthy(at(a, 3)) ? " CASCADE" : "");
  }
  if (t == "alter_type") {
    return "ALTER COLUMN " + name(at(a, 1)) + " TYPE " + type_name(at(a, 2)) +
           (at(a, 3).is_null() ? "" : " USING " + expr(at(a, 3)));
  }
  if (t == "set_default") {
    return "ALTER COLUMN " + name(at(a, 1)) + (at(a, 2).is_null() ? " DROP DEFAULT" : " SET DEFAULT " + expr(at(a, 2)));
  }
  if (t == "set_notnull") return "ALTER COLUMN " + name(at(a, 1)) + (truthy(at(a, 2)) ? " SET NOT NULL" : " DROP NOT NULL");
  if (t == "alter_owner") return "OWNER TO " + role_text(at(a, 4));
  if (t == "noop") return "ALTER COLUMN \"x\" SET STATISTICS 0";
  return "?" + std::string(t);
}

std::string alter_statement(const Value& t) {
  std::string_view g = tag(t);
  if (g == "alter_owner") return alter_owner(t);
  if (g == "alter_table") {
    // ONLY keeps a lone OWNER TO in the action list, as it parsed.
    return std::string("ALTER TABLE ") + (truthy(at(t, 2)) ? "IF EXISTS " : "") + "ONLY " + name(at(t, 1)) + " " +
           joined(at(t, 3), table_action);
  }
  if (g == "rename_table") {
    return std::string("ALTER TABLE ") + (truthy(at(t, 2)) ? "IF EXISTS " : "") + name(at(t, 1)) + " RENAME TO " +
           name(at(t, 3));
  }
  if (g == "rename_constraint" || g == "rename_column") {
    return std::string("ALTER TABLE ") + (truthy(at(t, 2)) ? "IF EXISTS " : "") + name(at(t, 1)) +
           (g == "rename_constraint" ? " RENAME CONSTRAINT " : " RENAME COLUMN ") + name(at(t, 3)) + " TO " +
           name(at(t, 4));
  }
  if (g == "attach_partition") {
    return "ALTER TABLE " + name(at(t, 1)) + " ATTACH PARTITION " + name(at(t, 2)) + " " + partition_bound(at(t, 3));
  }
  if (g == "detach_partition") return "ALTER TABLE " + name(at(t, 1)) + " DETACH PARTITION " + name(at(t, 2));
  if (g == "rename_index") return "ALTER INDEX " + name(at(t, 1)) + " RENAME TO " + name(at(t, 2));
  if (g == "alter_sequence") {
    std::string out = std::string("ALTER SEQUENCE ") + (truthy(at(t, 2)) ? "IF EXISTS " : "") + name(at(t, 1));
    if (!at(t, 3).is_null()) out += " RESTART WITH " + rt::integer_text(at(t, 3));
    if (!at(t, 4).is_null()) out += " INCREMENT BY " + rt::integer_text(at(t, 4));
    return out;
  }
  if (g == "alter_type") {
    const Value& a = at(t, 3);
    std::string out = "ALTER TYPE " + name(at(t, 1));
    std::string_view k = tag(a);
    if (k == "rename") return out + " RENAME TO " + name(at(a, 1));
    if (k == "rename_value") return out + " RENAME VALUE " + literal(str(at(a, 1))) + " TO " + literal(str(at(a, 2)));
    out += std::string(" ADD VALUE ") + (truthy(at(a, 2)) ? "IF NOT EXISTS " : "") + literal(str(at(a, 1)));
    if (at(a, 3).is_text()) out += " " + upper_words(str(at(a, 3))) + " " + literal(str(at(a, 4)));
    return out;
  }
  if (g == "alter_domain") {
    const Value& a = at(t, 2);
    std::string out = "ALTER DOMAIN " + name(at(t, 1)) + " ";
    std::string_view k = tag(a);
    if (k == "set_default") return out + "SET DEFAULT " + source(at(a, 2));
    if (k == "set_not_null") return out + "SET NOT NULL";
    if (k == "drop_default") return out + "DROP DEFAULT";
    if (k == "drop_not_null") return out + "DROP NOT NULL";
    if (k == "drop_constraint") return out + "DROP CONSTRAINT " + (truthy(at(a, 2)) ? "IF EXISTS " : "") + name(at(a, 1));
    if (k == "add_check") return out + "ADD " + constraint_name(at(a, 1)) + "CHECK (" + source(at(a, 3)) + ")";
    return out + "RENAME TO " + name(at(a, 1));
  }
  if (g == "alter_event_trigger") {
    const Value& a = at(t, 2);
    std::string out = "ALTER EVENT TRIGGER " + name(at(t, 1)) + " ";
    std::string_view k = tag(a);
    if (k == "owner") return out + "OWNER TO " + role_text(at(a, 1));
    if (k == "rename") return out + "RENAME TO " + name(at(a, 1));
    std::string_view e = str(at(a, 1));
    return out + (e == "D" ? "DISABLE" : e == "R" ? "ENABLE REPLICA" : e == "A" ? "ENABLE ALWAYS" : "ENABLE");
  }
  if (g == "alter_policy") {
    const Value& a = at(t, 3);
    std::string out = "ALTER POLICY " + name(at(t, 1)) + " ON " + name(at(t, 2));
    if (tag(a) == "rename") return out + " RENAME TO " + name(at(a, 1));
    if (!at(a, 1).is_null()) out += " TO " + role_list(at(a, 1));
    if (!at(a, 2).is_null()) out += " USING (" + expr(at(a, 2)) + ")";
    if (!at(a, 3).is_null()) out += " WITH CHECK (" + expr(at(a, 3)) + ")";
    return out;
  }
  return "?" + std::string(g);
}

std::string statement(const Value& t) {
  std::string_view g = tag(t);
  if (g == "select" || g == "values" || g == "setop") return query(t);
  if (g == "with") {
    std::string out = truthy(at(t, 1)) ? "WITH RECURSIVE " : "WITH ";
    out += joined(at(t, 2), [](const Value& c) {
      std::string item = name(at(c, 0));
      if (!at(c, 1).is_null()) item += " " + name_items(at(c, 1));
      return item + " AS (" + query(at(c, 2)) + ")";
    });
    return out + " " + statement(at(t, 3));
  }
  if (g == "insert") return insert(t);
  if (g == "update") {
    std::string out = "UPDATE " + name(at(t, 1));
    if (!at(t, 2).is_null()) out += " AS " + name(at(t, 2));
    out += " SET " + set_items(at(t, 4));
    if (size(at(t, 5)) > 0) out += " FROM " + from_list(at(t, 5));
    return out + where_clause(at(t, 6)) + returning(at(t, 7));
  }
  if (g == "delete") {
    std::string out = "DELETE FROM " + name(at(t, 1));
    if (!at(t, 2).is_null()) out += " AS " + name(at(t, 2));
    if (size(at(t, 4)) > 0) out += " USING " + from_list(at(t, 4));
    return out + where_clause(at(t, 5)) + returning(at(t, 6));
  }
  if (g == "set") {
    return std::string("SET ") + (truthy(at(t, 3)) ? "LOCAL " : "") + name(at(t, 1)) + " TO " + literal(str(at(t, 2)));
  }
  auto modes = [](const Value& level, const Value& read_only) {
    std::string out;
    if (level.is_text()) {
      std::string l(str(level));
      for (char& c : l) c = c == ' ' ? ' ' : static_cast<char>(c - 'a' + 'A');
      out += " ISOLATION LEVEL " + l;
    }
    if (read_only.is_bool()) out += read_only.as_bool() ? " READ ONLY" : " READ WRITE";
    return out;
  };
  if (g == "set_txn") return "SET TRANSACTION" + modes(at(t, 1), at(t, 2));
  if (g == "begin") return "BEGIN" + modes(at(t, 1), at(t, 2));
  if (g == "set_constraints") {
    return "SET CONSTRAINTS " + (at(t, 1).is_null() ? std::string("ALL") : names(at(t, 1))) +
           (truthy(at(t, 2)) ? " DEFERRED" : " IMMEDIATE");
  }
  if (g == "reset") return at(t, 1).is_null() ? "RESET ALL" : "RESET " + name(at(t, 1));
  if (g == "show") return at(t, 1).is_null() ? "SHOW ALL" : "SHOW " + name(at(t, 1));
  if (g == "commit") return "COMMIT";
  if (g == "rollback") return "ROLLBACK";
  if (g == "rollback_to") return "ROLLBACK TO SAVEPOINT " + name(at(t, 1));
  if (g == "savepoint") return "SAVEPOINT " + name(at(t, 1));
  if (g == "release") return "RELEASE SAVEPOINT " + name(at(t, 1));
  if (g == "close_cursor") return at(t, 1).is_null() ? "CLOSE ALL" : "CLOSE " + name(at(t, 1));
  if (g == "call") return "CALL " + expr(at(t, 1));
  if (g == "refresh") return "REFRESH MATERIALIZED VIEW " + name(at(t, 1)) + (truthy(at(t, 2)) ? "" : " WITH NO DATA");
  if (g == "do") return "DO " + literal(str(at(t, 1))) + (at(t, 2).is_null() ? "" : " LANGUAGE " + name(at(t, 2)));
  if (g == "listen") return "LISTEN " + name(at(t, 1));
  if (g == "unlisten") return at(t, 1).is_null() ? "UNLISTEN *" : "UNLISTEN " + name(at(t, 1));
  if (g == "notify") return "NOTIFY " + name(at(t, 1)) + ", " + literal(str(at(t, 2)));
  if (g == "vacuum" || g == "analyze") {
    return (g == "vacuum" ? "VACUUM " : "ANALYZE ") + joined(at(t, 1), [](const Value& n) { return name(at(n, 0)); });
  }
  if (g == "discard") return "DISCARD ALL";
  if (g == "create_table" || g == "create_partition") return create_table(t);
  if (g == "create_role") {
    return std::string("CREATE ") + (truthy(at(t, 2)) ? "USER " : "ROLE ") + name(at(t, 1)) + role_options(at(t, 3));
  }
  if (g == "create_extension") {
    return "CREATE EXTENSION " + if_not_exists(at(t, 2)) + name(at(t, 1)) +
           (at(t, 3).is_null() ? "" : " VERSION " + literal(str(at(t, 3))));
  }
  if (g == "create_index") {
    return std::string("CREATE ") + (truthy(at(t, 3)) ? "UNIQUE " : "") + "INDEX " + if_not_exists(at(t, 4)) +
           (at(t, 1).is_null() ? "" : name(at(t, 1)) + " ") + "ON " + name(at(t, 2)) + " USING " + name(at(t, 6)) +
           " (" + joined(at(t, 5), index_element) + ")";
  }
  if (g == "create_sequence") {
    std::string out = "CREATE SEQUENCE " + if_not_exists(at(t, 2)) + name(at(t, 1)) + " INCREMENT BY " +
                      rt::integer_text(at(t, 4));
    if (!at(t, 3).is_null()) out += " START WITH " + rt::integer_text(at(t, 3));
    return out;
  }
  if (g == "create_type") return create_type(t);
  if (g == "create_domain") return create_domain(t);
  if (g == "create_view") return create_view(t);
  if (g == "create_function") return create_function(t);
  if (g == "create_trigger") return create_trigger(t);
  if (g == "drop") {
    std::string_view k = str(at(t, 1));
    std::string kind = k == "matview" ? "MATERIALIZED VIEW" : std::string(k);
    if (k != "matview") {
      for (char& c : kind) c = static_cast<char>(c - 'a' + 'A');
    }
    return "DROP " + kind + (truthy(at(t, 3)) ? " IF EXISTS " : " ") + joined(at(t, 2), [](const Value& o) {
             return name(at(o, 0)) + (size(o) > 2 ? function_args(at(o, 2)) : "");
           }) + (truthy(at(t, 4)) ? " CASCADE" : "");
  }
  if (g == "drop_trigger") {
    return std::string("DROP TRIGGER ") + (truthy(at(t, 3)) ? "IF EXISTS " : "") + name(at(t, 1)) + " ON " +
           name(at(t, 2)) + (truthy(at(t, 4)) ? " CASCADE" : "");
  }
  if (g == "drop_event_trigger") {
    return std::string("DROP EVENT TRIGGER ") + (truthy(at(t, 2)) ? "IF EXISTS " : "") + name(at(t, 1));
  }
  if (g == "drop_policy") {
    return std::string("DROP POLICY ") + (truthy(at(t, 3)) ? "IF EXISTS " : "") + name(at(t, 1)) + " ON " +
           name(at(t, 2));
  }
  if (g == "drop_role") return std::string("DROP ROLE ") + (truthy(at(t, 2)) ? "IF EXISTS " : "") + names(at(t, 1));
  if (g == "drop_owned") return "DROP OWNED BY " + role_list(at(t, 1)) + (truthy(at(t, 2)) ? " CASCADE" : "");
  if (g == "truncate") return "TRUNCATE " + joined(at(t, 1), [](const Value& o) { return name(at(o, 0)); });
  if (g == "create_policy") return create_policy(t);
  if (g == "create_event_trigger") {
    std::string out = "CREATE EVENT TRIGGER " + name(at(t, 1)) + " ON " + name(at(t, 2));
    if (!at(t, 3).is_null()) out += " WHEN TAG IN (" + joined(at(t, 3), [](const Value& v) { return literal(str(v)); }) + ")";
    return out + " EXECUTE FUNCTION " + name(at(t, 4)) + "()";
  }
  if (g == "grant" || g == "revoke") return grant(t);
  if (g == "grant_role" || g == "revoke_role") {
    bool is_grant = g == "grant_role";
    std::string out = is_grant ? "GRANT " : "REVOKE ";
    if (!is_grant && truthy(at(t, 3))) out += "ADMIN OPTION FOR ";
    out += role_items(at(t, 1)) + (is_grant ? " TO " : " FROM ") + role_list(at(t, 2));
    if (is_grant) out += truthy(at(t, 3)) ? " WITH ADMIN OPTION" : " WITH ADMIN FALSE";
    return out;
  }
  if (g == "default_privileges") {
    bool is_grant = truthy(at(t, 3));
    std::string out = "ALTER DEFAULT PRIVILEGES";
    if (size(at(t, 1)) > 0) out += " FOR ROLE " + role_list(at(t, 1));
    if (size(at(t, 2)) > 0) out += " IN SCHEMA " + names(at(t, 2));
    out += is_grant ? " GRANT " : " REVOKE ";
    if (!is_grant && truthy(at(t, 7))) out += "GRANT OPTION FOR ";
    out += (at(t, 4).is_null() ? std::string("ALL") : names(at(t, 4))) + " ON " + name(at(t, 5));
    out += (is_grant ? " TO " : " FROM ") + role_list(at(t, 6));
    if (is_grant && truthy(at(t, 7))) out += " WITH GRANT OPTION";
    if (truthy(at(t, 8))) out += " CASCADE";
    return out;
  }
  if (g == "alter_role") {
    std::string out = "ALTER ROLE " + role_text(at(t, 1));
    const Value& action = at(t, 2);
    std::string_view a = tag(action);
    if (a == "rename") return out + " RENAME TO " + name(at(action, 1));
    if (a == "options") return out + " WITH" + role_options(at(action, 1));
    return out + " " + setting_action(action);
  }
  if (g == "role_db_setting" && at(t, 1).is_null()) {
    return "ALTER DATABASE " + name(at(t, 2)) + " " + setting_action(at(t, 3));
  }
  if (g == "role_db_setting") {
    return "ALTER ROLE " + role_text(at(t, 1)) + " IN DATABASE " + name(at(t, 2)) + " " + setting_action(at(t, 3));
  }
  if (g.substr(0, 6) == "alter_" || g.substr(0, 7) == "rename_" || g == "attach_partition" ||
      g == "detach_partition") {
    return alter_statement(t);
  }
  if (g == "fetch") {
    std::string_view d = str(at(t, 1));
    const Value& count = at(t, 2);
    std::string how = d == "absolute" ? "ABSOLUTE " : d == "relative" ? "RELATIVE " : d == "backward" ? "BACKWARD " : "FORWARD ";
    how += count.is_null() ? "ALL" : rt::integer_text(count);
    return std::string(truthy(at(t, 4)) ? "MOVE " : "FETCH ") + how + " FROM " + name(at(t, 3));
  }
  if (g == "declare_cursor") {
    std::string out = "DECLARE " + name(at(t, 1));
    if (truthy(at(t, 4))) out += " BINARY";
    if (at(t, 2).is_bool()) out += truthy(at(t, 2)) ? " SCROLL" : " NO SCROLL";
    out += " CURSOR";
    if (truthy(at(t, 3))) out += " WITH HOLD";
    return out + " FOR " + statement(at(t, 5));
  }
  if (g == "explain") {
    std::string out = "EXPLAIN ";
    if (size(at(t, 1)) > 0) {
      out += "(" + joined(at(t, 1), [](const Value& o) {
        return name(at(o, 0)) + (at(o, 1).is_null() ? "" : " " + literal(str(at(o, 1))));
      }) + ") ";
    }
    return out + statement(at(t, 2));
  }
  if (g == "copy") {
    bool from = truthy(at(t, 5));
    std::string out = "COPY ";
    if (at(t, 1).is_null()) {
      out += "(" + statement(at(t, 4)) + ")";
    } else {
      out += name(at(t, 1));
      if (!at(t, 3).is_null()) out += " " + name_items(at(t, 3));
    }
    out += from ? " FROM " : " TO ";
    std::string_view kind = str(at(t, 6));
    out += kind == "file" ? "'file'" : kind == "program" ? "PROGRAM 'command'" : from ? "STDIN" : "STDOUT";
    if (size(at(t, 7)) > 0) {
      out += " WITH (" + joined(at(t, 7), [](const Value& o) {
        const Value& v = at(o, 1);
        std::string_view k = tag(v);
        std::string value = k == "str"    ? " " + literal(str(at(v, 1)))
                            : k == "num"  ? " " + std::string(str(at(v, 1)))
                            : k == "word" ? " " + name(at(v, 1))
                            : k == "star" ? std::string(" *")
                            : k == "list" ? " " + name_items(at(v, 1))
                                          : std::string();
        return name(at(o, 0)) + value;
      }) + ")";
    }
    if (!at(t, 8).is_null()) out += " WHERE " + expr(at(t, 8));
    return out;
  }
  if (g == "reassign_owned") return "REASSIGN OWNED BY " + role_list(at(t, 1)) + " TO " + role_text(at(t, 2));
  return "?" + std::string(g);
}

}  // namespace

std::string print_statement(const Value& tree) { return statement(tree); }

}  // namespace sql_parser_test
