// Validation of a value against a contract, and the leaf tests it applies:
// the five text forms and the digit shape of numbers.
//
// Validation examines the contract first, then walks the value and the rules
// together on an explicit work stack and returns every finding as a
// Diagnostic [path, code], in the order the walk meets them. A breach of the
// contract is never a failure; only a malformed contract or value, or an
// exhausted budget ("validation budget exceeded": more than 100000 + 64 x
// nodes rule items, or a rule item deeper than 128), raises.
#pragma once

#include <string_view>

#include "document/limits.h"
#include "value/value.h"

namespace velmar {

// [contract, value] -> the list of Diagnostics.
rt::Value f_vocabulary_validate(const rt::Value& arguments);
// The same for a value known to encode (a canonical copy, or a node inside a
// value that encoded): the encoding check is not made again.
rt::Value validate_encodable(const rt::Value& contract, const rt::Value& value);

// The node count that the budget is made of: every node, map keys included.
rt::Value f_vv_size(const rt::Value& value);
// The node that a unique-by selector (a list of text and int nodes) picks
// out of a sequence item, or ["absent"].
rt::Value f_vv_select(const rt::Value& item, const rt::Value& steps);

// ---- Text forms and number shapes ------------------------------------------

// Whether the whole text has the form "time", "month", "date", "local" or
// "instant" (any other name is tested as "instant").
rt::Value f_vv_form(const rt::Value& text, const rt::Value& form);
bool vv_form(std::string_view utf8, std::string_view form);
// [integer digits, places] of an "int" node or a decimal fraction (tag 4 over
// two "int" nodes); the empty list for any other node.
rt::Value f_vv_number(const rt::Value& node);
// The digits of a canonical integer text: 0 for "0", a leading "-" not counted.
rt::Value f_vv_digit_count(const rt::Value& decimal);

}  // namespace velmar
