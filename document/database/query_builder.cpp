// The SQL builder of the database studio: every statement of a studio
// action, with all quoting done here. Names become quoted identifiers and
// values string literals, which the engine converts to the column's type;
// nothing the user typed reaches the statement unquoted. The checks run in
// the order the statement is built, so the first bad part decides the
// message.
//
// A page is asked for as 201 rows so that a 201st tells the studio a next
// page exists, and always in a total order (the sort column, then the key
// columns), so that OFFSET paging neither skips nor repeats rows. A
// "contains" filter matches the value's text literally: its "%", "_" and
// "\" are escaped under an ESCAPE clause, and the column is compared as
// text, so that it also applies to numbers and dates.
#include <string>

#include "document/database/database.h"
#include "document/records/generated/database.h"
#include "value/runtime.h"

namespace velmar {

namespace {

using rt::Value;
namespace a = db_args;

// The page size is also written out elsewhere: f_db_browse emits 201, one more than this, and
// BrowseReader expects exactly " LIMIT 201 OFFSET " and an offset divisible by 200. Change them
// together, or the reader stops accepting the statements built here.
constexpr int64_t kPageRows = 200;
// The last page gives offset 1000000 * 200 = 200000000, nine digits, which stays within the ten
// digits that BrowseReader accepts and far from overflowing int64_t.
constexpr int64_t kLastPage = 1000000;

bool is_surrogate(char32_t p) { return p >= 0xD800 && p <= 0xDFFF; }

// Decodes the text and refuses a lone surrogate, which is not a valid character by itself. Callers
// get code points, so lengths are counted in characters and not in bytes.
std::u32string checked_points(const Value& text) {
  std::u32string points = rt::text_code_points(rt::r_text(text));
  for (char32_t p : points) {
    if (is_surrogate(p)) rt::fail("invalid Unicode scalar");
  }
  return points;
}

// Wraps the text in the mark and doubles each mark inside it, so the text cannot end its own
// quotes: with a single quote, O'Brien becomes 'O''Brien'. The points are checked first because
// PostgreSQL text cannot hold a zero character.
std::string quote(const Value& text, char mark) {
  for (char32_t p : checked_points(text)) {
    if (p == 0) rt::fail("Names and values cannot contain a null character");
  }
  std::string out(1, mark);
  // Going byte by byte is enough here: both marks are ASCII, and UTF-8 never uses an ASCII byte
  // inside a longer character.
  for (char c : text.text_view()) {
    out.push_back(c);
    if (c == mark) out.push_back(c);
  }
  out.push_back(mark);
  return out;
}

// Two limits apply, because PostgreSQL cuts identifiers at 63 bytes and two long names could then
// become the same one. Forty two-byte letters pass the character limit but are 80 bytes, so they
// get the second message. An empty name is refused too, so callers with an optional name test for
// empty before they call.
std::string ident(const Value& name) {
  std::u32string points = checked_points(name);
  if (points.empty() || points.size() > 63) rt::fail("Use a field or table name of 1 to 63 characters");
  if (rt::r_text(name).text_view().size() > 63) rt::fail("This name is too long when encoded; use a shorter name");
  return quote(name, '"');
}

// A null value becomes the bare keyword NULL, while an empty text becomes '', so the two stay
// distinct in inserts and updates.
std::string literal(const Value& value) { return value.is_null() ? "NULL" : quote(value, '\''); }

std::string text_of(const Value& v) { return std::string(rt::r_text(v).text_view()); }

// The pattern that matches the value anywhere, its own wildcard and escape
// characters taken literally.
std::string contains_pattern(const Value& value) {
  // The value 50% gives %50\%%: the outer signs are wildcards and the escaped one is literal.
  // BrowseReader's unpattern undoes exactly this escaping, so both must know the same special
  // characters.
  std::string pattern = "%";
  for (char c : rt::r_text(value).text_view()) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern + "%";
}

// Builds the part after WHERE. The caller has already found a filter column that is not empty; the
// column, the operator and the value are then checked in that order.
std::string condition(const Value& request) {
  std::string column = ident(a::browse_spec::filter_column(request));
  std::string op = text_of(a::browse_spec::filter_operator(request));
  // The last return of this method handles "contains" without testing for it. An operator added to
  // this list therefore needs its own branch, or it would run as a "contains" filter.
  static constexpr std::string_view kOperators[] = {"equals", "contains", "greater", "less", "empty", "present"};
  bool known = false;
  for (std::string_view k : kOperators) known = known || op == k;
  if (!known) rt::fail("Unsupported filter");
  const Value& value = a::browse_spec::filter_value(request);
  // Built before the operator is looked at, so a value with a null character is refused even for
  // "empty" and "present", whose conditions do not use it.
  std::string value_literal = literal(value);
  if (op == "equals") return column + " = " + value_literal;
  if (op == "greater") return column + " > " + value_literal;
  if (op == "less") return column + " < " + value_literal;
  if (op == "empty") return column + " IS NULL";
  if (op == "present") return column + " IS NOT NULL";
  // For column price and value 50% this gives CAST("price" AS text) LIKE '%50\%%' ESCAPE '\'. The
  // pattern is escaped first and quoted second, so a single quote in the value is still doubled.
  return "CAST(" + column + " AS text) LIKE " + quote(Value::text(contains_pattern(value)), '\'') + " ESCAPE '\\'";
}

// The key columns are an optional last slot: a request shorter than the long form has none and
// gives an empty list, so the slot is not read before the size is known.
std::vector<Value> key_columns(const Value& request) {
  const rt::ValueList& items = rt::r_list(request).items();
  if (items.size() < a::browse_spec::kLongSize) return {};
  const rt::ValueList& keys = rt::r_list(a::browse_spec::key_columns(request)).items();
  return std::vector<Value>(keys.begin(), keys.end());
}

// Sort column name, descending, with keys id and name gives ORDER BY "name" DESC, "id". DESC
// applies to the sort column alone; keys are ascending. With neither a sort column nor keys the
// result is empty and the statement has no ORDER BY.
std::string order_by(const Value& request) {
  const Value& sort = a::browse_spec::sort_column(request);
  std::vector<std::string> terms;
  if (!rt::r_text(sort).text_view().empty()) {
    std::string first = ident(sort);
    if (rt::truth(a::browse_spec::descending(request))) first += " DESC";
    terms.push_back(std::move(first));
  }
  for (const Value& key : key_columns(request)) {
    // A key that is also the sort column is left out, since ordering by it a second time cannot
    // change the order.
    if (rt::r_text(key).text_view() != sort.text_view()) terms.push_back(ident(key));
  }
  if (terms.empty()) return "";
  std::string out = " ORDER BY ";
  for (size_t i = 0; i < terms.size(); ++i) out += (i ? ", " : "") + terms[i];
  return out;
}

// A type is either a plain text from the short list below, returned unquoted because it equals a
// fixed word, or a record of base name, parameters and array flag, whose base name is quoted as an
// identifier.
std::string type_text(const Value& type) {
  if (!type.is_list()) {
    std::string name = text_of(type);
    for (std::string_view plain : {"text", "numeric", "integer", "boolean", "date"}) {
      if (name == plain) return name;
    }
    rt::fail("Choose a database type");
  }
  if (type.items().size() != a::field_type::kSize) rt::fail("Invalid field type");
  std::string out = ident(a::field_type::base(type));
  std::u32string parameters = checked_points(a::field_type::parameters(type));
  if (!parameters.empty()) {
    // Starts with one empty number, and each comma opens another. An empty entry when a comma or
    // the end is reached means a missing number, so "10,", ",2" and a text of spaces alone are
    // refused.
    std::vector<std::string> numbers(1);
    for (char32_t p : parameters) {
      if (p == ',') {
        if (numbers.back().empty()) rt::fail("Enter numeric type parameters, separated by commas");
        numbers.emplace_back();
      } else if (p == ' ') {
        // Spaces are dropped wherever they stand, so "10, 2" becomes (10,2).
        continue;
      } else if (p >= '0' && p <= '9') {
        numbers.back().push_back(char(p));
      } else {
        rt::fail("Type parameters must be whole numbers");
      }
    }
    if (numbers.back().empty()) rt::fail("Enter numeric type parameters, separated by commas");
    out += "(";
    for (size_t i = 0; i < numbers.size(); ++i) out += (i ? "," : "") + numbers[i];
    out += ")";
  }
  if (rt::truth(a::field_type::array(type))) out += "[]";
  return out;
}

// The table name arrives already quoted from f_db_sql. The statement begins with a generated id
// column as primary key, which gives each new table the key that row_condition demands for later
// edits.
std::string create(const std::string& table, const Value& arguments) {
  const rt::ValueList& fields = rt::r_list(a::create_table::fields(arguments)).items();
  if (fields.empty()) rt::fail("Add at least one field");
  // Seeded with id so that a field of that name fails the duplicate test. Names are compared
  // exactly, as quoted identifiers are in PostgreSQL, so ID and id count as different columns.
  std::vector<std::string> used = {"id"};
  std::string columns = ident(Value::text("id")) + " bigserial PRIMARY KEY";
  for (const Value& field : fields) {
    std::string name = text_of(a::field_definition::name(field));
    for (const std::string& u : used) {
      if (u == name) rt::fail("Each field needs a different name; id is reserved");
    }
    used.push_back(name);
    std::string column = ident(a::field_definition::name(field)) + " " + type_text(a::field_definition::type(field));
    if (rt::truth(a::field_definition::not_null(field))) column += " NOT NULL";
    columns += ", " + column;
  }
  return "CREATE TABLE " + table + " (" + columns + ")";
}

// Columns and literals grow in the same loop, which keeps each value at the position of its
// column. Without values the DEFAULT VALUES form is needed, because an empty column list is not
// valid SQL.
std::string insert(const std::string& table, const Value& arguments) {
  const rt::ValueList& values = rt::r_list(a::table_values::values(arguments)).items();
  if (values.empty()) return "INSERT INTO " + table + " DEFAULT VALUES RETURNING *";
  std::string columns, literals;
  for (size_t i = 0; i < values.size(); ++i) {
    columns += (i ? ", " : "") + ident(a::column_value::column(values[i]));
    literals += (i ? ", " : "") + literal(a::column_value::value(values[i]));
  }
  return "INSERT INTO " + table + " (" + columns + ") VALUES (" + literals + ") RETURNING *";
}

// Tells whether a column can be compared with a plain equals sign. Types outside the list, such as
// json, which has no equality operator in PostgreSQL, are compared as text by row_condition. The
// names are the long spellings that the "columns" action returns as data_type.
bool comparable(std::string_view type) {
  static constexpr std::string_view kComparable[] = {
      "text",    "character varying", "character", "smallint", "integer", "bigint", "numeric", "boolean", "date",
      "time without time zone", "timestamp without time zone", "timestamp with time zone", "real",
      "double precision"};
  for (std::string_view c : kComparable) {
    if (type == c) return true;
  }
  return false;
}

// The whole original row as a condition, so that a row another writer
// changed in any column no longer matches.
std::string row_condition(const Value& edit) {
  // Used by both "update" and "delete". A table without a key is refused before the row is looked
  // at, because its rows could not be told apart.
  const rt::ValueList& keys = rt::r_list(a::row_edit::keys(edit)).items();
  if (keys.empty()) rt::fail("This table needs a primary key before rows can be edited");
  const rt::ValueList& original = rt::r_list(a::row_edit::original(edit)).items();
  if (original.empty()) rt::fail("Select a record");
  for (const Value& key : keys) {
    bool found = false;
    for (const Value& entry : original) {
      // A key column must be present with a value that is not null; a null key would not identify
      // one row.
      found = found || (rt::eq(a::column_value::column(entry), key) && !a::column_value::value(entry).is_null());
    }
    if (!found) rt::fail("The original row must include every primary key");
  }
  std::string out;
  for (size_t i = 0; i < original.size(); ++i) {
    const Value& entry = original[i];
    std::string column = ident(a::column_value::column(entry));
    const Value& value = a::column_value::value(entry);
    std::string term;
    if (value.is_null()) {
      // In SQL a comparison with NULL is never true, so a null original value needs IS NULL for
      // the row to match at all.
      term = column + " IS NULL";
    } else if (entry.items().size() >= a::column_value::kLongSize &&
               !comparable(rt::r_text(a::column_value::data_type(entry)).text_view())) {
      // The data type is an optional slot of the entry. Without it the plain comparison below is
      // used; with a type outside the list both sides are compared as text.
      term = "CAST(" + column + " AS text) = " + literal(value);
    } else {
      term = column + " = " + literal(value);
    }
    out += (i ? " AND " : "") + term;
  }
  return out;
}

std::string update(const std::string& table, const Value& edit) {
  // Built before the changes are read, so a missing key or an incomplete original row is reported
  // ahead of any fault in the changes.
  std::string where = row_condition(edit);
  const rt::ValueList& keys = rt::r_list(a::row_edit::keys(edit)).items();
  const rt::ValueList& changes = rt::r_list(a::row_edit::changes(edit)).items();
  std::string assignments;
  for (size_t i = 0; i < changes.size(); ++i) {
    const Value& column = a::column_value::column(changes[i]);
    for (const Value& key : keys) {
      // The key is the row's identity in the condition and in the snapshot the form holds, so a
      // change that names a key column is refused, even when its value is the same.
      if (rt::eq(key, column)) rt::fail("Primary keys cannot be changed in the row form");
    }
    assignments += (i ? ", " : "") + ident(column) + " = " + literal(a::column_value::value(changes[i]));
  }
  if (changes.empty()) rt::fail("No editable fields");
  return "UPDATE " + table + " SET " + assignments + " WHERE " + where + " RETURNING *";
}

}  // namespace

Value f_db_ident(const Value& name) { return Value::text(ident(name)); }
Value f_db_literal(const Value& value) { return Value::text(literal(value)); }

// Page 2 of table t, without filter or sort, gives SELECT * FROM "t" LIMIT 201 OFFSET 400.
// f_db_read_query rebuilds a stored text through this method and compares the two byte for byte,
// so a change in spacing or clause order makes older stored texts unreadable unless BrowseReader
// and those texts follow.
Value f_db_browse(const Value& request) {
  std::string table = ident(a::browse_spec::table(request));
  const Value& page = a::browse_spec::page(request);
  if (!page.is_int()) rt::fail("expected integer");
  // The native test comes first because an integer may be too large for as_native; the range test
  // then bounds the multiplication below.
  if (!page.is_native() || page.as_native() < 0 || page.as_native() > kLastPage) rt::fail("Invalid page");
  std::string sql = "SELECT * FROM " + table;
  if (!rt::r_text(a::browse_spec::filter_column(request)).text_view().empty()) sql += " WHERE " + condition(request);
  sql += order_by(request);
  return Value::text(sql + " LIMIT 201 OFFSET " + std::to_string(page.as_native() * kPageRows));
}

// The entry point for each studio action. "types" and "tables" return before the arguments are
// read, so they need none. The remaining actions share one table check, and an unknown action is
// therefore reported only after the table name has passed it.
Value f_db_sql(const Value& action_value, const Value& arguments) {
  std::string action = text_of(action_value);
  if (action == "types") {
    return Value::text(
        "SELECT typname, format_type(oid, NULL), typcategory, typtype FROM pg_type WHERE typisdefined AND typtype <> "
        "'p' AND typelem = 0 ORDER BY typname");
  }
  if (action == "tables") {
    return Value::text(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' AND table_type = 'BASE "
        "TABLE' ORDER BY table_name");
  }
  const Value& table_name = a::table_values::table(arguments);
  std::string table = ident(table_name);
  if (action == "columns") {
    return Value::text(
        "SELECT c.column_name, c.data_type, c.is_nullable, c.column_default, format_type(a.atttypid, a.atttypmod) "
        "FROM information_schema.columns c JOIN pg_namespace n ON n.nspname = c.table_schema JOIN pg_class t ON "
        "t.relname = c.table_name AND t.relnamespace = n.oid JOIN pg_attribute a ON a.attrelid = t.oid AND "
        "a.attname = c.column_name WHERE c.table_schema = 'public' AND c.table_name = " +
        literal(table_name) + " ORDER BY c.ordinal_position");
  }
  if (action == "keys") {
    return Value::text(
        "SELECT k.column_name FROM information_schema.table_constraints t JOIN information_schema.key_column_usage k "
        "ON t.constraint_name = k.constraint_name AND t.table_name = k.table_name AND t.table_schema = "
        "k.table_schema WHERE t.table_schema = 'public' AND t.table_name = " +
        literal(table_name) + " AND t.constraint_type = 'PRIMARY KEY' ORDER BY k.ordinal_position");
  }
  if (action == "create") return Value::text(create(table, arguments));
  if (action == "browse") return f_db_browse(arguments);
  if (action == "insert") return Value::text(insert(table, arguments));
  if (action == "update") return Value::text(update(table, arguments));
  if (action == "delete") return Value::text("DELETE FROM " + table + " WHERE " + row_condition(arguments) + " RETURNING *");
  rt::fail("Unknown database action");
}

}  // namespace velmar
