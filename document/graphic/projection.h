// The painter projection: the JSON text the studios decode and paint, built
// in one buffer. Stored values are written straight from the document's
// nodes (nothing is copied to project them); the projected members of each
// mark are computed and written where the mark stores them or after it.
#pragma once

#include <string>
#include <string_view>

#include "value/value.h"

namespace velmar {

// The JSON text of a value node.
std::string f_vg_json(const rt::Value& node);
// A JSON string literal (rt::quoted): any stored text projects.
std::string f_vg_quote(std::string_view utf8);
// The projection of one graphic subject.
std::string f_vg_project(const rt::Value& document, const rt::Value& subject_id);
// One projected mark (an empty map stands for a subject without precision
// or styles), as JSON text.
std::string project_mark_json(const rt::Value& mark, const rt::Value& subject);

}  // namespace velmar
