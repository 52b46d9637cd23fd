// The engine's json and jsonb values. One reader checks JSON text: the json
// type keeps the text as typed and reads it again on every call, the jsonb
// type holds the parsed jsonb_value (records.h), whose objects keep their
// members in key order (shorter UTF-8 first, then by bytes) without repeats
// and whose numbers are sql_numeric values. Beside them: the jsonb text
// form and pretty form, the total jsonb order, the operators (lookup, key
// tests, deletion, concatenation, containment, assignment) and jsonb_set,
// jsonb_insert and jsonb_strip_nulls. The JSON path language is in path.h,
// which this header brings along.
//
// Everything here is pure and never raises for bad input: a failure comes
// back as a conversion result [false, [sqlstate, message, detail?, hint?]]
// or through an error holder (a one-slot list) for the caller to record.
// Every walk over a value runs on an explicit stack or within the depth
// budget of limits.h. The type layer reaches this stage only through its
// re-entries for the json family (sql/types/types.h), defined here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sql/json/path.h"
#include "sql/json/records.h"
#include "value/runtime.h"

namespace pg_library {

// ---- The JSON text reader -----------------------------------------------------------

// The text as a tree of json_node records: [true, root] or [false, error];
// allow_nul says whether the escape \u0000 is accepted.
rt::Value f_ty_json_read(const rt::Value& text, const rt::Value& allow_nul);
rt::Value f_ty_json_parse(const rt::Value& text);  // \u0000 refused
// The json type's input: the text itself once it reads as JSON.
rt::Value f_ty_json_in(const rt::Value& text);
// The jsonb type's input, straight from the text into a jsonb_value.
rt::Value f_ty_jb_in(const rt::Value& text);

// ---- json accessors (over the text and its node tree) ----------------------------------

rt::Value f_ty_jb_from_json(const rt::Value& text, const rt::Value& node);
rt::Value f_ty_json_raw(const rt::Value& text, const rt::Value& node);
rt::Value f_ty_json_scalar(const rt::Value& text, const rt::Value& node);
rt::Value f_ty_json_index(const rt::Value& node, const rt::Value& index);
rt::Value f_ty_json_field(const rt::Value& node, const rt::Value& key);
rt::Value f_ty_json_typeof(const rt::Value& node);

// ---- jsonb values, text output and object building -----------------------------------

// The shared words and their tests.
const rt::Value& jb_true();
const rt::Value& jb_false();
const rt::Value& jb_null();
rt::Value jb_string(const rt::Value& text);
rt::Value jb_number(const rt::Value& numeric);
rt::Value jb_array(rt::ValueList&& elements);
// The same of `count` values moved out of a range, each list made at its
// final size (the readers' builders).
rt::Value jb_array_moving(rt::Value* elements, size_t count);
// 'o', 'a', 's', 'n', 't', 'f' or 'z': the first letter of the kind tag,
// read inline on the hot paths; anything that is no jsonb_value goes to
// jb_kind_checked, which raises the value layer's failure.
char jb_kind_checked(const rt::Value& value);
inline char jb_kind(const rt::Value& value) {
  if (value.is_list()) {
    const rt::ValueList& items = value.items();
    if (!items.empty() && items[rec::jsonb::kKind].is_text()) {
      std::string_view k = items[rec::jsonb::kKind].text_view();
      return k.empty() ? 'z' : k[0];
    }
  }
  return jb_kind_checked(value);
}
bool jb_is_container(const rt::Value& value);

// Key order: the shorter UTF-8 first, then by bytes as unsigned numbers.
inline bool jb_key_less(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

rt::Value f_ty_json_quote(const rt::Value& text);
void json_quote_to(std::string_view text, std::string& out);
rt::Value f_ty_jb_text(const rt::Value& value);
rt::Value f_ty_jb_object(const rt::Value& pairs);
rt::Value jb_object(rt::ValueList&& pairs);
// The same of `count` pairs moved out of a range, which it sorts in place.
rt::Value jb_object_moving(rt::Value* pairs, size_t count);
// An object of pairs already in key order without repeats, as removing
// members or replacing their values leaves them.
rt::Value jb_object_ordered(rt::ValueList&& pairs);
rt::Value f_ty_jb_typeof(const rt::Value& value);
rt::Value f_ty_jb_scalar_text(const rt::Value& value);
rt::Value f_ty_jb_index(const rt::Value& value, const rt::Value& index);
rt::Value f_ty_jb_cast_scalar(const rt::Value& value, const rt::Value& type, const rt::Value& typmod,
                              const rt::Value& explicit_cast);
// [true, value] when the value nests at most limits::kJsonDepth containers
// (else 54001 "stack depth limit exceeded") and no container's elements
// take more than limits::kJsonbElementBytes stored (else 54000): what
// every builder of a jsonb value from other values (jsonb_build_object,
// "||", assignment) checks.
rt::Value f_ty_jb_depth_check(const rt::Value& value);

// ---- Order ------------------------------------------------------------------------------

rt::Value f_ty_jb_cmp(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_jb_cmp_in(const rt::Value& a, const rt::Value& b);
int jb_compare(const rt::Value& a, const rt::Value& b, bool top);
rt::Value f_ty_jb_rank_of(const rt::Value& kind);

// ---- Operators --------------------------------------------------------------------------

rt::Value f_ty_jb_field(const rt::Value& value, const rt::Value& key);
bool f_ty_jb_has_key(const rt::Value& value, const rt::Value& key);
rt::Value f_ty_jb_delete_keys(const rt::Value& value, const rt::Value& keys);
rt::Value f_ty_jb_delete_index(const rt::Value& value, const rt::Value& position);
rt::Value f_ty_jb_delete_path(const rt::Value& holder, const rt::Value& value, const rt::Value& path,
                              const rt::Value& step);
// A conversion result: the concatenation, or 54001 past the depth budget.
rt::Value f_ty_jb_concat(const rt::Value& left, const rt::Value& right);
bool f_ty_jb_contains(const rt::Value& a, const rt::Value& b, bool top);
bool f_ty_jb_contains_member(const rt::Value& x, const rt::Value& y);
bool f_ty_jb_scalar_equal(const rt::Value& a, const rt::Value& b);
rt::Value f_ty_jb_assign(const rt::Value& holder, const rt::Value& value, const rt::Value& path,
                         const rt::Value& step, const rt::Value& replacement);
rt::Value f_ty_jb_chain(const rt::Value& holder, const rt::Value& path, const rt::Value& step,
                        const rt::Value& replacement);
rt::Value f_ty_jb_path_step(const rt::Value& holder, const rt::Value& path, const rt::Value& step,
                            const rt::Value& as_integer);
// The step reading of "#>", "#>>" and subscripts: a field of an object, an
// element of an array by the step read as an integer, else SQL null.
rt::Value f_ex_jb_step(const rt::Value& value, const rt::Value& step);

// ---- Editing and printing ----------------------------------------------------------------

rt::Value f_ty_jb_set(const rt::Value& holder, const rt::Value& target, const rt::Value& path,
                      const rt::Value& level, const rt::Value& replacement, const rt::Value& create);
rt::Value f_ty_jb_insert(const rt::Value& holder, const rt::Value& target, const rt::Value& path,
                         const rt::Value& level, const rt::Value& value, const rt::Value& after);
rt::Value f_ty_jb_strip_nulls(const rt::Value& value);
rt::Value f_ty_jb_tokens(const rt::Value& value, const rt::Value& tokens);
rt::Value f_ty_jb_pretty(const rt::Value& value);

// A fresh error holder, and whether one holds an error.
rt::Value jb_holder();
bool jb_held(const rt::Value& holder);

}  // namespace pg_library
