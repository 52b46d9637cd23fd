// The graphic tests' builders: a new drawing, commands on it, its
// projection, and readers of marks in user units.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/graphic/graphic.h"
#include "document/kernel/kernel.h"
#include "tests/support/builders.h"
#include "tests/support/failure.h"
#include "value/node.h"
#include "value/runtime.h"

namespace graphic_test {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;
using namespace test_support;

inline Value subject(Value scene = S({})) {
  return M({{"conforms", tag(70103, tx("vocab/graphic/v0"))},
            {"title", tx("Drawing")},
            {"status", sym("draft")},
            {"at", tag(70106, tx("2026-01-01T00:00:00Z"))},
            {"space", M({{"width", I(1200)}, {"height", I(800)}, {"unit", sym("user")}, {"y-axis", sym("down")}})},
            {"precision", M({{"coordinate", dec(-4, 1)}, {"rounding", sym("half-even")}})},
            {"scene", std::move(scene)}});
}

inline Value drawing(Value scene = S({})) { return M({{"graphic", subject(std::move(scene))}}); }

using Options = std::vector<std::pair<std::string, std::string>>;

inline Value options(const Options& pairs) {
  ValueList out;
  for (const auto& [k, v] : pairs) out.push_back(L({T(k), T(v)}));
  return Value::list(std::move(out));
}

inline Value ids(const std::vector<std::string>& names) {
  ValueList out;
  for (const std::string& n : names) out.push_back(T(n));
  return Value::list(std::move(out));
}

inline Value command(const Value& document, const char* op, const std::vector<std::string>& selected = {},
                     const Options& settings = {}) {
  return velmar::f_vg_command(document, L({T("graphic"), T(op), ids(selected), options(settings)}));
}

inline std::string project(const Value& document) { return velmar::f_vg_project(document, T("graphic")); }

inline Value the_subject(const Value& document) { return velmar::vk_get(document, "graphic"); }
// The scene read in place: a reference into the document, which the caller holds.
inline const ValueList& scene_of(const Value& document) {
  static const ValueList none;
  const Value* subject = velmar::vk_find(document, "graphic");
  if (subject == nullptr) ADD_FAILURE() << "no graphic subject";
  return subject ? velmar::f_vg_seq_at(*subject, "scene") : none;
}
inline std::string id_of(const Value& mark) { return velmar::mark_id(mark); }

// The members of a JSON object in text: the text from `key` up to the
// following member (tests compare small fragments of projections).
inline bool contains(const std::string& text, const std::string& fragment) {
  return text.find(fragment) != std::string::npos;
}

}  // namespace graphic_test
