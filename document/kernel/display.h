// Between typed text and document values: number input, typed cell input,
// the display text of any value node, ordering map entries by an integer
// field, and code-point counts of user texts.
#pragma once

#include <cstddef>
#include <string_view>

#include "value/value.h"

namespace velmar {

// Decimal text to a number node: ["int", …] without a point, otherwise a
// decimal fraction (tag 4) keeping every typed decimal.
rt::Value f_vk_number(const rt::Value& text);
// A cell's input text by its column type word ("text", "number", "boolean").
rt::Value f_vk_value(const rt::Value& type, const rt::Value& input);
// The display text of a value node; annotations show their value only.
rt::Value f_vk_display(const rt::Value& node);
// A new list of the entries, stably sorted by the integer field of each value.
rt::Value f_vk_order(const rt::Value& entries, const rt::Value& field);

// C++ forms.
rt::Value display_key(const rt::Value& node, std::string_view key);  // f_vk_display(f_vk_get(node, key))
rt::Value number_text(std::string_view decimal);                     // f_vk_number of a trusted text
// The code points of a text ("expected text"; "invalid Unicode scalar" for an
// unpaired surrogate, as taking a text's code points does).
size_t code_point_count(const rt::Value& text);
// True when some code point is other than tab, line feed, carriage return
// and space.
bool has_content(const rt::Value& text);

}  // namespace velmar
