// Text and list utilities of the engine: ASCII case mapping and white space,
// scanning helpers over code-point lists, decimal integer parsing, strict
// UTF-8 and PostgreSQL's report of an invalid byte sequence, association
// lists ([key, value] pairs, the first pair of a key counting), and list
// membership, removal and copying. Comparisons are the runtime's scalar
// equality.
#pragma once

#include "sql/base/generated/session.h"
#include "value/runtime.h"

namespace pg_library {

rt::Value f_u_upper(const rt::Value& text);
rt::Value f_u_lower(const rt::Value& text);
bool f_u_is_space(const rt::Value& point);
rt::Value f_u_trim_points(const rt::Value& points);
rt::Value f_u_at(const rt::Value& list, const rt::Value& index);
rt::Value f_u_char_code(const rt::Value& text);
rt::Value f_u_tlen(const rt::Value& text);
rt::Value f_u_substr_points(const rt::Value& points, const rt::Value& from, const rt::Value& to);
bool f_u_starts(const rt::Value& points, const rt::Value& position, const rt::Value& text);
bool f_u_starts_with(const rt::Value& text, const rt::Value& prefix);
bool f_u_ends_with(const rt::Value& text, const rt::Value& suffix);
rt::Value f_u_repeat(const rt::Value& text, const rt::Value& count);
rt::Value f_u_cat(const rt::Value& a, const rt::Value& b);
rt::Value f_u_cat3(const rt::Value& a, const rt::Value& b, const rt::Value& c);
rt::Value f_u_join(const rt::Value& texts);
rt::Value f_u_digit_value(const rt::Value& point);
rt::Value f_u_parse_int(const rt::Value& text);  // a parsed_int_slot: [true, n] or [false, null]

rt::Value f_u_text_of(const rt::Value& bytes);  // text or null
rt::Value f_u_utf8_size(const rt::Value& bytes, const rt::Value& position);
rt::Value f_u_utf8_error(const rt::Value& bytes);  // null or the message

bool f_u_is_null(const rt::Value& v);
bool f_u_contains_text(const rt::Value& list, const rt::Value& v);
bool f_u_contains_int(const rt::Value& list, const rt::Value& v);
bool f_u_contains_table(const rt::Value& touched, const rt::Value& entry);
rt::Value f_u_remove_int(const rt::Value& list, const rt::Value& v);
rt::Value f_u_remove_text(const rt::Value& list, const rt::Value& v);
bool f_u_int_lists_equal(const rt::Value& a, const rt::Value& b);
rt::Value f_u_copy(const rt::Value& list);
rt::Value f_u_hs_copy(const rt::Value& list);
rt::Value f_u_assoc(const rt::Value& pairs, const rt::Value& key);
rt::Value f_u_assoc_set(const rt::Value& pairs, const rt::Value& key, const rt::Value& value);
rt::Value f_u_assoc_del(const rt::Value& pairs, const rt::Value& key);
rt::Value f_u_pairs_copy(const rt::Value& pairs);
// One immortal empty list, for slots that are only read or replaced whole.
inline const rt::Value& f_u_shared_empty() { return rt::shared_empty_list(); }
rt::Value f_u_pick_kind(const rt::Value& kind);
rt::Value f_u_pick_onoff(const rt::Value& flag);

}  // namespace pg_library
