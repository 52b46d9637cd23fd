// SQL values as JSON, and the JSON functions and operators over them:
// to_json, to_jsonb and row_to_json, the four builders, inspection,
// jsonb_strip_nulls and jsonb_pretty, jsonb_set and jsonb_insert, the
// SQL/JSON path functions, IS JSON and the "jsonop", "jbop" and "jpop"
// nodes. The value operations are the JSON stage's; this file turns SQL
// values into JSON, applies the null rules and records failures as the
// statement's error.
//
// A json value is its text, read afresh by every call; a jsonb value is a
// parsed jsonb_value. Conversion nests once per record or array level of a
// value, within the type layer's bound for every walk into nested values
// (limits::kValueNesting).
#include <algorithm>
#include <string>
#include <vector>

#include "sql/binder/binder.h"
#include "sql/binder/generated/nodes.h"
#include "sql/catalog/catalog.h"
#include "sql/expressions/expressions.h"
#include "sql/expressions/internal/common.h"
#include "sql/expressions/internal/dispatch.h"
#include "sql/expressions/internal/functions.h"
#include "sql/json/json.h"
#include "sql/types/types.h"

namespace pg_library {

using rt::Value;

namespace {

// A value that is not text, null included, compares false, so callers may pass any value without
// testing it first.
bool text_is(const Value& v, std::string_view t) { return v.is_text() && v.text_view() == t; }

// The type's text output in the session's zone; regclass and its kin
// print the object's name, as they do at the top of a row.
std::string output_text(const Value& ctx, int64_t type, const Value& value) {
  // Reg types need the statement's context because their text is an object name; the other types
  // need only the session's offset.
  Value t = Value::integer(type);
  Value out = f_ty_is_reg(t) ? f_ca_reg_name(ctx, t, value) : f_ty_out_tz(t, value, f_ex_offset(ctx));
  // A result that is not text becomes the empty string, so the caller can't tell it from a value
  // that prints as nothing.
  return out.is_text() ? std::string(out.text_view()) : std::string();
}

// json_of and json_key both branch on this test, so a date is spelled the same as a value and as
// an object key. Types not listed here go through output_text.
bool is_datetime_type(int64_t t) {
  return t == oid::kDate || t == oid::kTime || t == oid::kTimestamp || t == oid::kTimestamptz;
}

// A number's text stays bare only when it reads as a JSON number.
bool json_number_text(std::string_view s) {
  // Only the first character after an optional minus is looked at, which is enough for the output
  // of a number type: "-1.5" passes at index 1, while "NaN", "-Infinity", "-" and the empty text
  // fail.
  size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// json_of, nest_array and record_json call each other and append to one shared string. The depth
// grows by one when json_of enters an array or a record, and json_of alone tests it.
void nest_array(const Value& ctx, int64_t element, const Value& array, std::string& out, int depth);
void record_json(const Value& ctx, const Value& record, std::string_view separator, std::string& out, int depth);

// Appends the JSON form of one value, chosen by its bound type. It returns nothing: a failure
// shows only in the statement's error, so a caller that must stop on one asks f_ex_failed
// afterwards.
void json_of(const Value& ctx, int64_t type, const Value& value, std::string& out, int depth) {
  if (value.is_null()) {
    out += "null";
    return;
  }
  // The null written here keeps the surrounding text well formed while the callers unwind; the
  // recorded error is what ends the statement. SQL nulls are handled before this test, so a null
  // one level too deep does not fail.
  if (depth > limits::kValueNesting) {
    out += "null";
    expr::fail(ctx, "54001", "stack depth limit exceeded");
    return;
  }
  Value t = Value::integer(type);
  if (type == oid::kBool) {
    out += value.as_bool() ? "true" : "false";
    return;
  }
  // A json value is already JSON text and goes in verbatim, with its own spacing and repeated
  // keys; quoting it would turn it into a string.
  if (type == oid::kJson) {
    out += value.text_view();
    return;
  }
  if (type == oid::kJsonb) {
    out += f_ty_jb_text(value).text_view();
    return;
  }
  // A number is written bare when JSON can read it, so 1.50 stays 1.50, and quoted otherwise, so
  // NaN becomes "NaN".
  if (f_ty_is_int(t) || type == oid::kNumeric || f_ty_is_float(t)) {
    std::string s = output_text(ctx, type, value);
    if (json_number_text(s)) {
      out += s;
    } else {
      json_quote_to(s, out);
    }
    return;
  }
  if (is_datetime_type(type)) {
    json_quote_to(f_ti_json_text(type, int_of(value), ex_session_zone(ctx)), out);
    return;
  }
  // Vector types are arrays too but skip this branch; unless they count as records they end at the
  // last line, as one quoted string of their text output.
  if (f_ty_is_array(t) && !f_ty_is_vector(t)) {
    // One level is charged for the whole array, however many dimensions it has, since nest_array
    // hands the same depth to every element.
    nest_array(ctx, int_of(f_ty_elem(t)), value, out, depth + 1);
    return;
  }
  if (f_ty_is_record(t)) {
    record_json(ctx, value, ",", out, depth + 1);
    return;
  }
  json_quote_to(output_text(ctx, type, value), out);
}

// The elements laid out as nested arrays along the dimensions, row-major:
// before each element open the dimensions it starts, after it close those
// it ends.
void nest_array(const Value& ctx, int64_t element, const Value& array, std::string& out, int depth) {
  const rt::ValueList& lengths = list_items(array, array_slot::kLengths);
  const rt::ValueList& elements = list_items(array, array_slot::kElements);
  // The loop below writes brackets only around elements, so without this an empty array would add
  // nothing and leave invalid JSON behind.
  if (lengths.empty() || elements.empty()) {
    out += "[]";
    return;
  }
  std::vector<int64_t> dims;
  for (const Value& n : lengths) dims.push_back(int_of(n));
  size_t d = dims.size();
  // The index of the current element in each dimension, counted like an odometer with the last
  // dimension turning fastest.
  std::vector<int64_t> at(d, 0);
  // With lengths 2 and 2: element 0 sees (0,0) and opens two brackets, element 1 closes one,
  // element 2 sees (1,0) and opens one, element 3 closes two, giving [[e0,e1],[e2,e3]]. The
  // brackets balance only if the number of elements equals the product of the lengths.
  for (size_t k = 0; k < elements.size(); ++k) {
    size_t opens = 0;
    while (opens < d && at[d - 1 - opens] == 0) ++opens;
    // The comma goes before the opening brackets, since it separates the inner arrays as well as
    // the elements.
    if (k > 0) out += ',';
    out.append(opens, '[');
    json_of(ctx, element, elements[k], out, depth);
    size_t closes = 0;
    // Advances the innermost index and carries outward: each index that reaches its length returns
    // to 0 and closes one bracket, and the first that does not stops the carry. The decrement sits
    // in the condition so that the unsigned j can reach 0 without wrapping.
    for (size_t j = d; j-- > 0;) {
      if (++at[j] < dims[j]) break;
      at[j] = 0;
      ++closes;
    }
    out.append(closes, ']');
  }
}

// The separator applies to this record only; records nested in it come back through json_of, which
// passes a plain comma.
void record_json(const Value& ctx, const Value& record, std::string_view separator, std::string& out, int depth) {
  const rt::ValueList& types = list_items(record, record_slot::kTypes);
  const rt::ValueList& values = list_items(record, record_slot::kValues);
  const Value& names = get(record, record_slot::kNames);
  out += '{';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += separator;
    // A field with no name, or past the end of the name list, is called by its position from 1, so
    // an unnamed record of 1 and 'a' gives {"f1":1,"f2":"a"}.
    Value name = names.is_list() && i < names.items().size() ? names.items()[i] : Value();
    json_quote_to(name.is_text() ? std::string(name.text_view()) : "f" + std::to_string(i + 1), out);
    out += ':';
    // A field without a recorded type is written as text.
    json_of(ctx, i < types.size() ? int_of(types[i]) : oid::kText, values[i], out, depth);
  }
  out += '}';
}

// An argument's type as bound.
int64_t arg_type(const Value& node, size_t i) { return expr::argument_type(node, i); }

// The text of an object key, or nothing after 22023.
bool json_key(const Value& ctx, int64_t type, const Value& value, std::string& key) {
  // The value must not be null, as the branches below read it directly; both object builders
  // reject null keys before calling. The key comes back unquoted: the json builder quotes it, the
  // jsonb builder stores it as a text.
  Value t = Value::integer(type);
  if (f_ty_is_array(t) || f_ty_is_record(t) || type == oid::kJson || type == oid::kJsonb) {
    expr::fail(ctx, "22023", "key value must be scalar, not array, composite, or json");
    return false;
  }
  if (type == oid::kBool) {
    key = value.as_bool() ? "true" : "false";
  } else if (is_datetime_type(type)) {
    key = f_ti_json_text(type, int_of(value), ex_session_zone(ctx));
  } else {
    key = output_text(ctx, type, value);
  }
  return true;
}

Value take_or_null(const Value& ctx, const Value& result) { return ex_take(ctx, result); }

// The holder's error recorded, or the value.
Value held(const Value& ctx, const Value& holder, const Value& value) {
  // The edits report failure through the holder, not through their result, so the result counts
  // only once the holder is found empty.
  if (!jb_held(holder)) return value;
  f_ex_fail_pair(ctx, rec::error_holder::error(holder), Value::integer(0));
  return Value();
}

// The path is the array's elements in storage order with the dimensions dropped, so {{a,b},{c,d}}
// is a path of four steps. Null elements stay in the list.
Value path_of(const Value& array) { return Value::list(rt::ValueList(list_items(array, array_slot::kElements))); }

// ---- Conversion --------------------------------------------------------------------------

Value f_to_json(const Value& ctx, const Value& node, const rt::ValueList& a) {
  // The JSON form depends on the type the binder gave the argument, not on anything read from the
  // value.
  return f_ex_to_json(ctx, Value::integer(arg_type(node, 0)), a[0]);
}
Value f_to_jsonb(const Value& ctx, const Value& node, const rt::ValueList& a) {
  return f_ex_to_jsonb(ctx, Value::integer(arg_type(node, 0)), a[0]);
}
Value f_row_to_json(const Value& ctx, const Value&, const rt::ValueList& a) {
  std::string out;
  // With a true second argument each top-level field after the first starts on a new line,
  // indented by one space to line up behind the brace.
  record_json(ctx, a[0], rt::truth(a[1]) ? ",\n " : ",", out, 0);
  // record_json has no result to test, so an error met inside the record is found here and the
  // partial text dropped.
  return f_ex_failed(ctx) ? Value() : Value::text(out);
}

// ---- Builders ------------------------------------------------------------------------------

// Whether the text's growth since `before` bytes is one PostgreSQL's string
// buffer allows (and the statement's memory budget).
bool grew(const Value& ctx, const std::string& out, size_t before) {
  // To be called after the text was appended, with the size taken just before; on false the caller
  // must give up and return null.
  return f_ex_buffer_grows(ctx, int64_t(before), int64_t(out.size() - before));
}

// Appends a text with its growth checked.
bool append(const Value& ctx, std::string& out, std::string_view more) {
  size_t before = out.size();
  out += more;
  return grew(ctx, out, before);
}

// Null arguments reach this routine and are written as JSON nulls: 1 and null give [1, null]. The
// builder's own separators carry spaces, unlike the bare commas json_of writes inside nested
// values.
Value f_json_build_array(const Value& ctx, const Value& node, const rt::ValueList& a) {
  std::string out = "[";
  for (size_t i = 0; i < a.size(); ++i) {
    if (i > 0 && !append(ctx, out, ", ")) return Value();
    // json_of appends without checking the budget, so its growth is measured around the call.
    size_t before = out.size();
    json_of(ctx, arg_type(node, i), a[i], out, 0);
    if (!grew(ctx, out, before)) return Value();
  }
  if (!append(ctx, out, "]")) return Value();
  // A nesting error from json_of does not show in the growth checks, so the statement's error is
  // asked for before the text is returned.
  return f_ex_failed(ctx) ? Value() : Value::text(std::move(out));
}

Value f_json_build_object(const Value& ctx, const Value& node, const rt::ValueList& a) {
  std::string out = "{";
  // Arguments are taken two at a time as key and value; an unpaired last one is not read.
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    // Tested before json_key, which can't take a null. The message counts from 1, so a null key at
    // index 2 is reported as argument 3.
    if (a[i].is_null()) {
      f_ex_fail_full(ctx, Value::text("22023"), Value::text("argument " + std::to_string(i + 1) + " cannot be null"),
                     Value::integer(0), Value(), Value::text("Object keys should be text."));
      return Value();
    }
    std::string key;
    if (!json_key(ctx, arg_type(node, i), a[i], key)) return Value();
    if (i > 0 && !append(ctx, out, ", ")) return Value();
    size_t before = out.size();
    json_quote_to(key, out);
    if (!grew(ctx, out, before) || !append(ctx, out, " : ")) return Value();
    // The mark moves past the key and the colon, whose growth was already checked, so that only
    // the value is counted next.
    before = out.size();
    json_of(ctx, arg_type(node, i + 1), a[i + 1], out, 0);
    if (!grew(ctx, out, before)) return Value();
  }
  if (!append(ctx, out, "}")) return Value();
  return f_ex_failed(ctx) ? Value() : Value::text(std::move(out));
}

// Builds the parsed value directly instead of a text. An SQL null argument becomes the JSON null,
// so it takes its place in the array.
Value f_jsonb_build_array(const Value& ctx, const Value& node, const rt::ValueList& a) {
  rt::ValueList items;
  for (size_t i = 0; i < a.size(); ++i) {
    items.push_back(f_ex_to_jsonb(ctx, Value::integer(arg_type(node, i)), a[i]));
    // Checked after each element, so that no later argument is converted once one has failed.
    if (f_ex_failed(ctx)) return Value();
  }
  // The new array adds a level above elements converted on their own, so the depth is checked
  // again for the whole.
  return take_or_null(ctx, f_ty_jb_depth_check(jb_array(std::move(items))));
}

Value f_jsonb_build_object(const Value& ctx, const Value& node, const rt::ValueList& a) {
  rt::ValueList pairs;
  for (size_t i = 0; i + 1 < a.size(); i += 2) {
    if (a[i].is_null()) {
      expr::fail(ctx, "22023", "argument " + std::to_string(i + 1) + ": key must not be null");
      return Value();
    }
    std::string key;
    if (!json_key(ctx, arg_type(node, i), a[i], key)) return Value();
    Value v = f_ex_to_jsonb(ctx, Value::integer(arg_type(node, i + 1)), a[i + 1]);
    if (f_ex_failed(ctx)) return Value();
    // Pairs are handed on in argument order, repeated keys included; resolving those is left to
    // jb_object.
    pairs.push_back(Value::list({Value::text(key), v}));
  }
  return take_or_null(ctx, f_ty_jb_depth_check(jb_object(std::move(pairs))));
}

// ---- Inspection ------------------------------------------------------------------------------

Value array_length_of(const Value& ctx, char kind, size_t length) {
  // The kind letters are those of jb_kind: 'a' for an array, 'o' for an object; any other letter
  // is reported as a scalar. The length is read only for an array.
  if (kind == 'a') return Value::integer(int64_t(length));
  expr::fail(ctx, "22023", kind == 'o' ? "cannot get array length of a non-array" : "cannot get array length of a scalar");
  return Value();
}

// Parses the json text anew on each call. Callers take a null tree as the sign to stop and return
// null.
Value json_tree(const Value& ctx, const Value& text) { return ex_take(ctx, f_ty_json_read(text, Value::boolean(true))); }

Value f_json_typeof(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value tree = json_tree(ctx, a[0]);
  return tree.is_null() ? tree : f_ty_json_typeof(tree);
}
Value f_json_array_length(const Value& ctx, const Value&, const rt::ValueList& a) {
  Value tree = json_tree(ctx, a[0]);
  if (tree.is_null()) return tree;
  std::string_view kind = rec::json_node::kind(tree).text_view();
  // Translates the parser's kind names into the letters array_length_of shares with jsonb, so both
  // types give the same messages.
  char k = kind == "array" ? 'a' : kind == "object" ? 'o' : 's';
  // The payload is read as a list only when the node is an array.
  return array_length_of(ctx, k, k == 'a' ? rec::json_node::payload(tree).items().size() : 0);
}
Value f_jsonb_typeof(const Value&, const Value&, const rt::ValueList& a) { return f_ty_jb_typeof(a[0]); }
Value f_jsonb_array_length(const Value& ctx, const Value&, const rt::ValueList& a) {
  char k = jb_kind(a[0]);
  return array_length_of(ctx, k, k == 'a' ? rec::jsonb::payload(a[0]).items().size() : 0);
}
Value f_jsonb_strip_nulls(const Value&, const Value&, const rt::ValueList& a) { return f_ty_jb_strip_nulls(a[0]); }
Value f_jsonb_pretty(const Value&, const Value&, const rt::ValueList& a) { return f_ty_jb_pretty(a[0]); }

// ---- Path edits ----------------------------------------------------------------------------------

template <Value (*Edit)(const Value&, const Value&, const Value&, const Value&, const Value&, const Value&)>
Value path_edit(const Value& ctx, const Value&, const rt::ValueList& a) {
  // jsonb_set and jsonb_insert share these checks and differ only in the Edit they are built with.
  Value path = path_of(a[1]);
  // This comes before the scalar test, so an empty path returns even a scalar target unchanged
  // instead of failing.
  if (path.items().empty()) return a[0];
  if (!jb_is_container(a[0])) {
    expr::fail(ctx, "22023", "cannot set path in scalar");
    return Value();
  }
  Value holder = jb_holder();
  // The edit starts at step 0 of the path; a[2] is the new value and a[3] the function's flag,
  // neither null since both functions are strict.
  Value result = Edit(holder, a[0], path, Value::integer(0), a[2], a[3]);
  return held(ctx, holder, result);
}

// ---- SQL/JSON path functions -------------------------------------------------------------------

bool ends_with(std::string_view s, std::string_view tail) {
  // The length is compared first because the subtraction would wrap for a text shorter than the
  // tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Runs a path function chosen by name, for the function table and for the "jpop" operators. The
// arguments are target, path, variables and the silent flag, in that order. The suffix is split
// off first: "jsonb_path_match_tz" runs as "jsonb_path_match" with tz set.
Value f_ex_path_call(const Value& ctx, std::string_view name, const rt::ValueList& a) {
  bool tz = ends_with(name, "_tz");
  std::string_view base = tz ? name.substr(0, name.size() - 3) : name;
  bool silent = rt::truth(a[3]);
  // The fifth argument is false for jsonb_path_exists alone, the one function here that answers
  // from the status; the others read the items.
  Value run = f_jp_run(a[1], a[0], a[2], Value::boolean(silent), Value::boolean(base != "jsonb_path_exists"),
                       Value::boolean(tz), f_ex_offset(ctx), ctx);
  const Value& error = rec::path_result::error(run);
  if (!error.is_null()) {
    f_ex_fail_pair(ctx, error, Value::integer(0));
    return Value();
  }
  const Value& status = rec::path_result::status(run);
  const rt::ValueList& items = list_items(run, rec::path_result::kItems);
  // Three outcomes: "err" gives null, "ok" true, and any other status false.
  if (base == "jsonb_path_exists") return text_is(status, "err") ? Value() : Value::boolean(text_is(status, "ok"));
  // Exactly one item that is a JSON boolean gives its value, and a single JSON null gives SQL
  // null. Anything else, no items or several included, is error 22038, or null when silent.
  if (base == "jsonb_path_match") {
    if (items.size() == 1 && (jb_kind(items[0]) == 't' || jb_kind(items[0]) == 'f')) {
      return Value::boolean(jb_kind(items[0]) == 't');
    }
    if (items.size() == 1 && jb_kind(items[0]) == 'z') return Value();
    if (!silent) expr::fail(ctx, "22038", "single boolean result is expected");
    return Value();
  }
  if (base == "jsonb_path_query_array") return jb_array(rt::ValueList(items));
  if (base == "jsonb_path_query_first") return items.empty() ? Value() : items.front();
  // Any other name gets all the items as a plain list rather than as one jsonb value.
  return Value::list(rt::ValueList(items));
}

Value f_ex_json_text(const Value& ctx, const Value& type, const Value& value) {
  return Value::text(output_text(ctx, expr::small(type), value));
}

Value f_ex_to_json(const Value& ctx, const Value& type, const Value& value) {
  std::string out;
  // The text is returned even if json_of recorded an error, so callers must look at the
  // statement's error and not at this result.
  json_of(ctx, expr::small(type), value, out, 0);
  return Value::text(out);
}

Value f_ex_to_jsonb(const Value& ctx, const Value& type, const Value& value) {
  // An SQL null turns into the JSON null value here, which lets the jsonb builders keep null
  // arguments as elements.
  if (value.is_null()) return jb_null();
  int64_t t = expr::small(type);
  if (t == oid::kJsonb) return value;
  if (t == oid::kBool) return value.as_bool() ? jb_true() : jb_false();
  // A finite numeric is wrapped as it is, without a trip through text. NaN and the infinities fail
  // these tests and reach the last line, where json_of quotes them, so they end up as JSON
  // strings.
  if (t == oid::kNumeric && !text_is(f_ty_out(type, value), "NaN") && json_number_text(output_text(ctx, t, value))) {
    return jb_number(value);
  }
  // Unknown-typed values are left to the last line, which quotes their text output and parses it
  // back.
  if (f_ty_is_string(type) && t != oid::kUnknown && value.is_text()) return jb_string(value);
  // The general route writes the value as JSON text and parses that, so arrays, records and dates
  // get the same layout as in to_json.
  return ex_take(ctx, f_ty_jb_in(f_ex_to_json(ctx, type, value)));
}

namespace expr {
namespace {

// One routine serves every path entry of the table; the name on the call node tells them apart.
Value f_path_function(const Value& ctx, const Value& node, const rt::ValueList& a) {
  return f_ex_path_call(ctx, rt::r_text(bound::func::name(node)).text_view(), a);
}

// The builders take null arguments themselves, since a null value is kept as JSON null and a null
// key is an error. The rest are strict, which is why their routines read their arguments without a
// null test.
const FunctionEntry kJson[] = {
    {"to_json", Nulls::Strict, f_to_json},
    {"to_jsonb", Nulls::Strict, f_to_jsonb},
    {"row_to_json", Nulls::Strict, f_row_to_json},
    {"json_build_array", Nulls::Own, f_json_build_array},
    {"json_build_object", Nulls::Own, f_json_build_object},
    {"jsonb_build_array", Nulls::Own, f_jsonb_build_array},
    {"jsonb_build_object", Nulls::Own, f_jsonb_build_object},
    {"json_typeof", Nulls::Strict, f_json_typeof},
    {"json_array_length", Nulls::Strict, f_json_array_length},
    {"jsonb_typeof", Nulls::Strict, f_jsonb_typeof},
    {"jsonb_array_length", Nulls::Strict, f_jsonb_array_length},
    {"jsonb_strip_nulls", Nulls::Strict, f_jsonb_strip_nulls},
    {"jsonb_pretty", Nulls::Strict, f_jsonb_pretty},
    {"jsonb_set", Nulls::Strict, path_edit<f_ty_jb_set>},
    {"jsonb_insert", Nulls::Strict, path_edit<f_ty_jb_insert>},
    {"jsonb_path_exists", Nulls::Strict, f_path_function},
    {"jsonb_path_match", Nulls::Strict, f_path_function},
    {"jsonb_path_query_array", Nulls::Strict, f_path_function},
    {"jsonb_path_query_first", Nulls::Strict, f_path_function},
    {"jsonb_path_exists_tz", Nulls::Strict, f_path_function},
    {"jsonb_path_match_tz", Nulls::Strict, f_path_function},
    {"jsonb_path_query_array_tz", Nulls::Strict, f_path_function},
    {"jsonb_path_query_first_tz", Nulls::Strict, f_path_function},
};

// ---- IS JSON ---------------------------------------------------------------------------------------

// Whether no object at any depth repeats a key, walked on an explicit stack.
bool unique_keys(const Value& root) {
  // The stack holds pointers into the tree, so the root must stay alive and unchanged during the
  // walk. Being on the heap, it lets deeply nested input pass without deep recursion.
  std::vector<const Value*> stack{&root};
  while (!stack.empty()) {
    const Value& node = *stack.back();
    stack.pop_back();
    std::string_view kind = rec::json_node::kind(node).text_view();
    if (kind == "array") {
      for (const Value& e : rec::json_node::payload(node).items()) stack.push_back(&e);
    } else if (kind == "object") {
      // Keys are compared within one object only: {"a":1,"b":{"a":2}} passes, {"a":1,"a":2} does
      // not.
      std::vector<std::string_view> keys;
      for (const Value& m : rec::json_node::payload(node).items()) {
        keys.push_back(rec::json_member::key(m).text_view());
        stack.push_back(&rec::json_member::value(m));
      }
      // Sorting brings equal keys together, so comparing neighbours finds any repeat.
      std::sort(keys.begin(), keys.end());
      if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return false;
    }
  }
  return true;
}

}  // namespace

Value eval_isjson(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value text = eval(ctx, bound::isjson::operand(node), env, depth);
  // A null operand gives null for IS NOT JSON as well, since the negation is applied only at the
  // end.
  if (text.is_null()) return text;
  Value read = f_ty_json_read(text, Value::boolean(true));
  bool result = false;
  // Text that does not parse is an answer here, not an error, so the result is tested without
  // ex_take, which json_tree uses.
  if (converted(read)) {
    const Value& tree = rec::conversion::value(read);
    std::string_view kind = rec::json_node::kind(tree).text_view();
    std::string_view want = rt::r_text(bound::isjson::kind(node)).text_view();
    bool container = kind == "array" || kind == "object";
    result = want == "value" || (want == "array" && kind == "array") || (want == "object" && kind == "object") ||
             (want == "scalar" && !container);
    // The walk over the keys runs only when the kind already matches.
    if (result && rt::truth(bound::isjson::unique_keys(node))) result = unique_keys(tree);
  }
  // Comparing with the negated flag flips the answer when it is set: unparsable text gives false,
  // and false != true makes IS NOT JSON true.
  return Value::boolean(result != rt::truth(bound::isjson::negated(node)));
}

// ---- JSON access ---------------------------------------------------------------------------------------

namespace {

Value jsonb_access(const Value& value, const Value& key, std::string_view mode) {
  if (mode == "key") return f_ty_jb_field(value, key);
  if (mode == "index") return f_ty_jb_index(value, key);
  if (mode == "step") return f_ex_jb_step(value, key);
  // Any other mode is a path: each element is applied to the result of the one before. An empty
  // path returns the value itself, and a missing step or a null element ends the walk with SQL
  // null.
  Value current = value;
  for (const Value& step : list_items(key, array_slot::kElements)) {
    if (current.is_null() || step.is_null()) return Value();
    current = f_ex_jb_step(current, step);
  }
  return current;
}

Value json_access(const Value& node, const Value& key, std::string_view mode) {
  if (mode == "key") return f_ty_json_field(node, key);
  if (mode == "index") return f_ty_json_index(node, key);
  Value current = node;
  for (const Value& step : list_items(key, array_slot::kElements)) {
    if (current.is_null() || step.is_null()) return Value();
    std::string_view kind = rec::json_node::kind(current).text_view();
    if (kind == "object") {
      current = f_ty_json_field(current, step);
    } else if (kind == "array") {
      // The json elements are wrapped in a jsonb array only to share f_ex_jb_step's handling of a
      // step into an array; what comes out is still a json node, as the caller needs.
      Value jb = jb_array(rt::ValueList(rec::json_node::payload(current).items()));
      current = f_ex_jb_step(jb, step);
    } else {
      // A scalar with path steps left has nothing to descend into, so the result is null.
      return Value();
    }
  }
  return current;
}

}  // namespace

Value eval_jsonop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value left = eval(ctx, bound::jsonop::operand(node), env, depth);
  Value key = eval(ctx, bound::jsonop::key(node), env, depth);
  // Both operands are evaluated before this test, so an error in the key is raised even when the
  // left side is null.
  if (left.is_null() || key.is_null()) return Value();
  std::string_view mode = rt::r_text(bound::jsonop::mode(node)).text_view();
  bool as_text = rt::truth(bound::jsonop::as_text(node));
  // The operand's bound type decides between parsed jsonb and json text, which has to be parsed
  // first.
  if (small(node_type(bound::jsonop::operand(node))) == oid::kJsonb) {
    Value found = jsonb_access(left, key, mode);
    // SQL null means nothing was found and must not reach the text conversion.
    if (found.is_null()) return found;
    return as_text ? f_ty_jb_scalar_text(found) : found;
  }
  Value tree = ex_take(ctx, f_ty_json_parse(left));
  if (tree.is_null()) return tree;
  Value found = json_access(tree, key, mode);
  if (found.is_null()) return found;
  // Both conversions take the source text beside the node found in it.
  return as_text ? f_ty_json_scalar(left, found) : f_ty_json_raw(left, found);
}

Value eval_jbop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value left = eval(ctx, bound::jbop::left(node), env, depth);
  Value right = eval(ctx, bound::jbop::right(node), env, depth);
  if (left.is_null() || right.is_null()) return Value();
  std::string_view op = rt::r_text(bound::jbop::op(node)).text_view();
  if (op == "@>") return boolean(f_ty_jb_contains(left, right, true));
  // The same containment test with the operands swapped.
  if (op == "<@") return boolean(f_ty_jb_contains(right, left, true));
  if (op == "||") return ex_take(ctx, f_ty_jb_concat(left, right));
  if (op == "?") return boolean(f_ty_jb_has_key(left, right));
  // One loop serves both operators by stopping at the first key that settles the answer: a present
  // key makes ?| true, an absent one makes ?& false. Null keys are skipped, so a list without
  // usable keys gives false for ?| and true for ?&.
  if (op == "?|" || op == "?&") {
    bool any = op == "?|";
    for (const Value& k : list_items(right, array_slot::kElements)) {
      if (k.is_null()) continue;
      if (f_ty_jb_has_key(left, k) == any) return boolean(any);
    }
    return boolean(!any);
  }
  if (op == "#-") {
    // The scalar test comes before the empty-path test, so a scalar fails here even with an empty
    // path, unlike in path_edit.
    if (!jb_is_container(left)) {
      fail(ctx, "22023", "cannot delete path in scalar");
      return Value();
    }
    Value path = path_of(right);
    // With no path, or nothing in the container, there is nothing to delete and the operand is
    // returned as it is.
    if (path.items().empty() || rec::jsonb::payload(left).items().empty()) return left;
    Value holder = jb_holder();
    Value result = f_ty_jb_delete_path(holder, left, path, Value::integer(0));
    return held(ctx, holder, result);
  }
  // Every operator not matched above is handled as a deletion, with the mode telling an index, one
  // key or an array of keys.
  std::string_view mode = rt::r_text(bound::jbop::mode(node)).text_view();
  if (mode == "index") return ex_take(ctx, f_ty_jb_delete_index(left, right));
  // A single key is wrapped in a list, so one routine deletes one key or many.
  Value keys = mode == "key" ? Value::list({right}) : path_of(right);
  return ex_take(ctx, f_ty_jb_delete_keys(left, keys));
}

Value eval_jpop(const Value& ctx, const Value& node, const Value& env, int depth) {
  Value target = eval(ctx, bound::jpop::operand(node), env, depth);
  Value path = eval(ctx, bound::jpop::path(node), env, depth);
  if (target.is_null() || path.is_null()) return Value();
  // Any operator other than @? runs as a match.
  bool exists = text_is(bound::jpop::op(node), "@?");
  // The operators pass no variables and are silent, so a match that does not yield a single
  // boolean gives null instead of 22038. The call bypasses the function table, whose strict rule
  // would turn the null variables into a null result.
  return f_ex_path_call(ctx, exists ? "jsonb_path_exists" : "jsonb_path_match",
                        {target, path, Value(), Value::boolean(true)});
}

// The table is static, so the pointer stays valid for as long as the program runs.
FunctionFamily json_functions() { return {kJson, std::size(kJson)}; }

}  // namespace expr
}  // namespace pg_library
