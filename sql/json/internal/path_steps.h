// Reading the steps of a jsonb path (a list of texts or nulls) and filling
// an error holder: shared by the operators and jsonb_set and jsonb_insert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "value/runtime.h"

namespace pg_library::json_steps {

// Puts the error into the holder unless it holds one already.
void hold(const rt::Value& holder, rt::Value error);
// An optionally signed decimal int4 with surrounding white space allowed.
bool integer_step(std::string_view text, int64_t& out);
// The step at the level as text, or as an integer when asked; false (and
// the holder filled: 22004 for a null step, 22P02 for one that is not an
// integer) when it cannot be read.
bool read_step(const rt::Value& holder, const rt::Value& path, size_t level, bool as_integer, rt::Value& text,
               int64_t& integer);
// The index of the member with the key among an object's pairs, or npos.
inline constexpr size_t kNoMember = static_cast<size_t>(-1);
size_t member_at(const rt::ValueList& pairs, std::string_view key);
// After a whole edit: the result, or the value unchanged with 54001 held
// when the result nests deeper than the depth budget.
rt::Value within_depth(const rt::Value& holder, const rt::Value& original, rt::Value result);

}  // namespace pg_library::json_steps
