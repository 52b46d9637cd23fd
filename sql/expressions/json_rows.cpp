// The rows of the JSON set-returning functions: the elements, members and
// keys of a json or jsonb value, the items a JSON path finds, and records
// populated from JSON objects (json_populate_record and its seven
// relatives), whose columns the binder fixed. Every row is the list of the
// call's column values; an error ends the call with no rows.
//
// Array columns read nested JSON arrays level by level along the lengths of
// the first elements; the walk keeps an explicit stack of positions.
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/nodes.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/json/json.h"
#include "sql/types/types.h"

namespace pg_library {

using rt::Value;

namespace {

// A string shorter than head compares unequal, since substr clamps its length instead of failing.
bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool ends_with(std::string_view s, std::string_view tail) {
  // The size test must come first: without it the unsigned subtraction would wrap for a short
  // string and substr would throw.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A JSON value of either form reduced to one kind letter, and its items.
struct Json {
  // For json this is a parsed node, for jsonb the value itself; is_json decides which accessors
  // may read it.
  Value value;
  bool is_json = false;
  // Not owned, and null for jsonb: the text must outlive this Json and its children, because json
  // nodes are rendered back from it.
  const Value* source = nullptr;  // the json text

  // Both forms share one set of letters, so callers can test the shape without knowing the form.
  // For json, a kind not named below, JSON null among them, gives 'z'.
  char kind() const {
    if (!is_json) return jb_kind(value);
    std::string_view k = rec::json_node::kind(value).text_view();
    if (k == "object") return 'o';
    if (k == "array") return 'a';
    if (k == "string") return 's';
    if (k == "number") return 'n';
    if (k == "true") return 't';
    if (k == "false") return 'f';
    return 'z';
  }
  // Check kind() first: the payload is a list for 'a' and 'o', and for 'o' its entries are members
  // to be read through rec::json_member, not plain values.
  const rt::ValueList& items() const {
    return is_json ? rec::json_node::payload(value).items() : rec::jsonb::payload(value).items();
  }
  // Form and source carry over, so a node at any depth can still be rendered from the original
  // text.
  Json child(const Value& v) const { return Json{v, is_json, source}; }
  // The value as a column of the json or jsonb type of the call.
  Value as_self() const { return is_json ? f_ty_json_raw(*source, value) : value; }
  // The text of a ..._text column: a string unquoted, null for null.
  Value as_text() const {
    if (kind() == 'z') return Value();
    return is_json ? f_ty_json_scalar(*source, value) : f_ty_jb_scalar_text(value);
  }
  // Unlike as_text, this does not turn JSON null into SQL null; populate_value handles null before
  // calling it.
  Value text() const { return is_json ? f_ty_json_raw(*source, value) : f_ty_jb_text(value); }
  // Meant for kind 's', where the payload is the string's content without quotes.
  Value string() const { return is_json ? rec::json_node::payload(value) : rec::jsonb::payload(value); }
};

// Wraps a value as a row of one column.
Value one(Value v) { return Value::list({std::move(v)}); }

// Appends a row charged to the statement's memory budget; false after 54000.
bool keep(const Value& ctx, rt::ValueList& rows, Value row) {
  // The charge precedes the append, so a refused row is never stored. Callers then return an empty
  // list, dropping the rows gathered so far.
  if (!f_ex_mem_charge_value(ctx, row, 16)) return false;
  rows.push_back(std::move(row));
  return true;
}

// The members of a json object by key; the last of a repeated key wins.
const Value* member(const Json& object, std::string_view key) {
  // The loop runs on after a match, so {"a":1,"a":2} yields 2. The result points into the object's
  // items and must not outlive them. A null pointer means the key is absent, which row_of treats
  // differently from a key whose value is JSON null.
  const Value* found = nullptr;
  for (const Value& m : object.items()) {
    if (rec::json_member::key(m).text_view() == key) found = &rec::json_member::value(m);
  }
  return found;
}

// The function name does double duty: it appears in the error messages, and its _text suffix
// selects unquoted text columns over json or jsonb ones.
Value elements(const Value& ctx, const std::string& name, const Json& in) {
  char k = in.kind();
  if (k != 'a') {
    // The two forms word the error differently: json names the function, jsonb describes the shape
    // it was given.
    std::string message = in.is_json ? "cannot call " + name + (k == 'o' ? " on a non-array" : " on a scalar")
                                     : std::string("cannot extract elements from ") + (k == 'o' ? "an object" : "a scalar");
    expr::fail(ctx, "22023", message);
    return Value::list();
  }
  bool text = ends_with(name, "_text");
  rt::ValueList rows;
  for (const Value& e : in.items()) {
    if (!keep(ctx, rows, one(text ? in.child(e).as_text() : in.child(e).as_self()))) return Value::list();
  }
  return Value::list(std::move(rows));
}

// Gives two columns per member, key and value. Repeated keys are not merged here as member() does:
// whatever members the value holds become rows.
Value members(const Value& ctx, const std::string& name, const Json& in) {
  char k = in.kind();
  if (k != 'o') {
    std::string message = !in.is_json ? "cannot call " + name + " on a non-object"
                          : k == 'a'  ? std::string("cannot deconstruct an array as an object")
                                      : std::string("cannot deconstruct a scalar");
    expr::fail(ctx, "22023", message);
    return Value::list();
  }
  bool text = ends_with(name, "_text");
  rt::ValueList rows;
  for (const Value& m : in.items()) {
    Json v = in.child(rec::json_member::value(m));
    if (!keep(ctx, rows, Value::list({rec::json_member::key(m), text ? v.as_text() : v.as_self()}))) {
      return Value::list();
    }
  }
  return Value::list(std::move(rows));
}

// Reads keys without touching the values, so no _text variant is needed; json and jsonb share the
// same error wording.
Value object_keys(const Value& ctx, const std::string& name, const Json& in) {
  char k = in.kind();
  if (k != 'o') {
    expr::fail(ctx, "22023", "cannot call " + name + (k == 'a' ? " on an array" : " on a scalar"));
    return Value::list();
  }
  rt::ValueList rows;
  for (const Value& m : in.items()) {
    if (!keep(ctx, rows, one(rec::json_member::key(m)))) return Value::list();
  }
  return Value::list(std::move(rows));
}

// ---- Records from JSON ----------------------------------------------------------------------

struct Column {
  int64_t type;
  // -1 stands for no type modifier.
  int64_t typmod;
  // The key looked up in each JSON object, also quoted in the "expected JSON array" hint.
  std::string name;
};

// Declared ahead because it and populate_array call each other. The recursion ends at the leaves:
// populate_array passes down no item that is itself an array.
Value populate_value(const Value& ctx, const Column& c, const Json& v);

// A JSON array as an SQL array of the column's element type: the lengths
// along the first elements, then every leaf checked against them.
Value populate_array(const Value& ctx, const Column& c, const Json& v) {
  Column element{int_of(f_ty_elem(Value::integer(c.type))), -1, c.name};
  // Following first elements, [[1,2],[3,4]] gives {2,2} and [[],[]] gives {2,0}. The break on an
  // empty array comes after its 0 is recorded and before front(), which needs an element.
  std::vector<int64_t> lengths;
  for (Json at = v; at.kind() == 'a';) {
    lengths.push_back(int64_t(at.items().size()));
    if (at.items().empty()) break;
    at = at.child(at.items().front());
  }
  // Filled depth first, so the leaves end up in row-major order.
  rt::ValueList leaves;
  // One open array and the index of its next unread item; the frame's position in the stack is its
  // nesting level.
  struct Frame {
    Json array;
    size_t next;
  };
  std::vector<Frame> stack{{v, 0}};
  bool mismatch = false;
  while (!stack.empty() && !mismatch) {
    Frame& top = stack.back();
    size_t level = stack.size() - 1;
    // Checked on entering an array, before any item is taken: [[1,2],[3]] has lengths {2,2}, and
    // its second sub-array fails here with 1.
    if (top.next == 0 && int64_t(top.array.items().size()) != lengths[level]) {
      mismatch = true;
      break;
    }
    if (top.next >= top.array.items().size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the push below, since push_back may reallocate the stack and leave
    // top dangling.
    Json item = top.array.child(top.array.items()[top.next++]);
    bool inner = level + 1 < lengths.size();
    // Items must be arrays at every level but the deepest, and must not be there. [[1],2] fails
    // because 2 sits where an array is due, and [1,[2]] because its lengths are {1-level} {2} and
    // [2] sits among the leaves.
    if (inner != (item.kind() == 'a')) {
      mismatch = true;
      break;
    }
    if (inner) {
      stack.push_back({item, 0});
      continue;
    }
    Value leaf = populate_value(ctx, element, item);
    // A null leaf is a legitimate SQL NULL, so failure has to be read from the context, not from
    // the returned value.
    if (f_ex_failed(ctx)) return Value();
    leaves.push_back(leaf);
  }
  if (mismatch) {
    f_ex_fail_full(ctx, Value::text("22P02"), Value::text("malformed JSON array"), Value::integer(0),
                   Value::text("Multidimensional arrays must have sub-arrays with matching dimensions."), Value());
    return Value();
  }
  // No leaves means an array without dimensions, whatever the nesting: [] and [[],[]] both end
  // here.
  if (leaves.empty()) return Value::list({Value::list(), Value::list(), Value::list()});
  // Lower bounds are 1 throughout: [[1,2],[3,4]] becomes dims {2,2}, lowers {1,1} and leaves 1, 2,
  // 3, 4.
  rt::ValueList dims, lowers;
  for (int64_t n : lengths) {
    dims.push_back(Value::integer(n));
    lowers.push_back(Value::integer(1));
  }
  return Value::list({Value::list(std::move(dims)), Value::list(std::move(lowers)), Value::list(std::move(leaves))});
}

Value populate_value(const Value& ctx, const Column& c, const Json& v) {
  char k = v.kind();
  // Tested before the type, so JSON null becomes SQL NULL even in a json or jsonb column.
  if (k == 'z') return Value();
  if (c.type == oid::kJsonb) return v.is_json ? ex_take(ctx, f_ty_jb_in(v.text())) : v.value;
  if (c.type == oid::kJson) return v.text();
  Value t = Value::integer(c.type);
  // Vector types skip this branch and go through their input function below. So does a JSON string
  // for an array column, which lets "{1,2}" be read as an array literal; other non-arrays are an
  // error.
  if (f_ty_is_array(t) && !f_ty_is_vector(t)) {
    if (k == 'a') return populate_array(ctx, c, v);
    if (k != 's') {
      f_ex_fail_full(ctx, Value::text("22P02"), Value::text("expected JSON array"), Value::integer(0), Value(),
                     Value::text("See the value of key \"" + c.name + "\"."));
      return Value();
    }
  }
  // Strings lose their quotes before the type's input function sees them, so 12 and "12" reach an
  // integer column as the same text.
  Value text = k == 's' ? v.string() : v.text();
  return ex_take(ctx, f_ex_type_in(ctx, t, Value::integer(c.typmod), text));
}

// A base record fills the columns the JSON leaves out, so its columns must
// be the ones the call returns (a column definition list may say others);
// false with 42804 otherwise.
bool base_matches(const Value& ctx, const Value& base, const std::vector<Column>& columns) {
  const rt::ValueList& types = list_items(base, record_slot::kTypes);
  auto mismatch = [&](const std::string& detail) {
    f_ex_fail_full(ctx, Value::text("42804"), Value::text("function return row and query-specified return row do not match"),
                   Value::integer(0), Value::text(detail), Value());
    return false;
  };
  // The counts are compared first, which keeps columns[i] in range in the loop below. Only types
  // are compared there, not names or modifiers.
  if (types.size() != columns.size()) {
    return mismatch("Returned row contains " + std::to_string(types.size()) +
                    (types.size() == 1 ? " attribute" : " attributes") + ", but query expects " +
                    std::to_string(columns.size()) + ".");
  }
  for (size_t i = 0; i < types.size(); ++i) {
    if (int_of(types[i]) == columns[i].type) continue;
    return mismatch("Returned type " + std::string(f_ty_name(types[i]).text_view()) + " at ordinal position " +
                    std::to_string(i + 1) + ", but query expects " +
                    std::string(f_ty_name(Value::integer(columns[i].type)).text_view()) + ".");
  }
  return true;
}

// Works in stages: columns from the call, names and defaults from the base record, then the JSON
// checked and split into objects, and last one row per object.
Value populate(const Value& ctx, const Value& call, const std::string& name, const rt::ValueList& a) {
  // The underscore matters: "json" alone would match the jsonb_ functions too.
  bool is_json = starts_with(name, "json_");
  bool set = ends_with(name, "set");
  std::vector<Column> columns;
  const rt::ValueList& names = list_items(call, bound::srf_call::kNames);
  const rt::ValueList& types = list_items(call, bound::srf_call::kTypes);
  // A call record too short to have the srf_call slot is read at the srf_signature slot instead.
  size_t typmod_slot = record_items(call).size() > bound::srf_call::kTypmods ? bound::srf_call::kTypmods
                                                                             : bound::srf_signature::kTypmods;
  const rt::ValueList& typmods = list_items(call, typmod_slot);
  for (size_t i = 0; i < types.size(); ++i) {
    columns.push_back({int_of(types[i]), i < typmods.size() ? int_of(typmods[i]) : -1,
                       names[i].is_text() ? std::string(names[i].text_view()) : std::string()});
  }
  const Value& base = a[0];
  if (!base.is_null()) {
    if (!base_matches(ctx, base, columns)) return Value::list();
    // The keys looked up are the base's column names (f1, f2, ... for an
    // anonymous row), whatever a column definition list calls them.
    const rt::ValueList* base_names =
        record_items(base).size() > record_slot::kNames && get(base, record_slot::kNames).is_list()
            ? &list_items(base, record_slot::kNames)
            : nullptr;
    for (size_t i = 0; i < columns.size(); ++i) {
      bool named = base_names && i < base_names->size() && (*base_names)[i].is_text();
      columns[i].name = named ? std::string((*base_names)[i].text_view()) : "f" + std::to_string(i + 1);
    }
  }
  // The conditional yields a temporary whose lifetime this reference extends to the end of the
  // function, so root may keep &input as its source. A missing argument counts as null.
  const Value& input = a.size() > 1 ? a[1] : Value();
  // Null input gives no rows for a set function; the single-record functions go on and return one
  // row of base values or NULLs.
  if (input.is_null() && set) return Value::list();
  std::vector<Json> objects;
  Json root;
  if (!input.is_null()) {
    if (is_json) {
      root = Json{ex_take(ctx, f_ty_json_read(input, Value::boolean(false))), true, &input};
      if (f_ex_failed(ctx)) return Value::list();
    } else {
      root = Json{input, false, nullptr};
    }
    char k = root.kind();
    if (set) {
      if (k != 'a') {
        std::string shape = !is_json ? " on a non-array" : k == 'o' ? " on an object" : " on a scalar";
        expr::fail(ctx, "22023", "cannot call " + name + shape);
        return Value::list();
      }
      // All elements are checked before any row is built, so one non-object, JSON null included,
      // fails the whole call.
      for (const Value& e : root.items()) {
        Json element = root.child(e);
        if (element.kind() != 'o') {
          expr::fail(ctx, "22023", "argument of " + name + " must be an array of objects");
          return Value::list();
        }
        objects.push_back(element);
      }
    } else {
      if (k != 'o') {
        expr::fail(ctx, "22023", "cannot call " + name + (k == 'a' ? " on an array" : " on a scalar"));
        return Value::list();
      }
      objects.push_back(root);
    }
  }
  const rt::ValueList* base_values = base.is_null() ? nullptr : &list_items(base, record_slot::kValues);
  // A null object takes every column from the base. With base (1,2) for columns a and b,
  // {"a":null} gives (NULL,2): a present null overrides the base, an absent key does not.
  auto row_of = [&](const Json* object) {
    rt::ValueList row;
    for (size_t i = 0; i < columns.size(); ++i) {
      const Value* found = object ? member(*object, columns[i].name) : nullptr;
      if (found == nullptr) {
        row.push_back(base_values && i < base_values->size() ? (*base_values)[i] : Value());
        continue;
      }
      row.push_back(populate_value(ctx, columns[i], object->child(*found)));
      if (f_ex_failed(ctx)) return Value();
    }
    return Value::list(std::move(row));
  };
  rt::ValueList rows;
  if (input.is_null()) {
    rows.push_back(row_of(nullptr));
  } else {
    for (const Json& o : objects) {
      rows.push_back(row_of(&o));
      if (f_ex_failed(ctx)) return Value::list();
    }
  }
  return Value::list(std::move(rows));
}

}  // namespace

// Picks the producer by name. A null result means the name is not handled here, while an empty
// list means no rows or an error recorded in ctx.
Value f_ex_json_rows(const Value& ctx, const Value& call, const Value& arguments) {
  std::string name(rt::r_text(get(call, bound::srf_call::kProducer)).text_view());
  const rt::ValueList& a = record_items(arguments);
  // Must precede the null test below: populate accepts a null base or null JSON and can still
  // return a row.
  if (f_ex_populate_name(name)) return populate(ctx, call, name, a);
  bool known = starts_with(name, "json") && (name.find("_array_elements") != std::string::npos ||
                                              name.find("_each") != std::string::npos ||
                                              name.find("_object_keys") != std::string::npos ||
                                              starts_with(name, "jsonb_path_query"));
  if (!known) return Value();
  if (a.empty() || a[0].is_null()) return Value::list();
  if (starts_with(name, "jsonb_path_query")) {
    // A null in any argument, not just the first, gives no rows.
    for (const Value& v : a) {
      if (v.is_null()) return Value::list();
    }
    Value items = f_ex_path_call(ctx, name, a);
    if (f_ex_failed(ctx)) return Value::list();
    rt::ValueList rows;
    for (const Value& item : record_items(items)) {
      if (!keep(ctx, rows, one(item))) return Value::list();
    }
    return Value::list(std::move(rows));
  }
  Json in;
  // Tests the longer prefix, since "json" would match both forms; jsonb needs no parsing, while
  // json text is read into nodes that keep a[0] as their source.
  if (starts_with(name, "jsonb")) {
    in = Json{a[0], false, nullptr};
  } else {
    in = Json{ex_take(ctx, f_ty_json_read(a[0], Value::boolean(true))), true, &a[0]};
    if (f_ex_failed(ctx)) return Value::list();
  }
  // The known test has admitted just three families to this point, so what is neither elements nor
  // each must be object keys.
  if (name.find("_array_elements") != std::string::npos) return elements(ctx, name, in);
  if (name.find("_each") != std::string::npos) return members(ctx, name, in);
  return object_keys(ctx, name, in);
}

}  // namespace pg_library
