// The scene graphics' side of the library as far as the projection and
// rendering half needs it: collection items in full; mark preparation as a
// seam that the derived marks replace. A view without a map holding both
// "space" and "marks" passes through preparation unchanged, which is every
// interface and document view without inline pictures.
#include <vector>

#include "notation/arrays.h"
#include "presentation/limits.h"
#include "presentation/scene.h"
#include "value/bigint.h"

namespace presentation {

namespace {

// Whether some map within 64 levels holds both "space" and "marks".
bool holds_marks(const Value& view) {
  std::vector<std::pair<const Value*, int64_t>> stack{{&view, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth >= kDepthLimit) rt::fail("view depth limit");
    const Value& n = f_pr_strip(*node);
    if (is_map(n)) {
      if (f_pr_has(n, "space") && f_pr_has(n, "marks")) return true;
      for (const Value& pair : node_items(n)) stack.push_back({&pair_value(pair), depth + 1});
    } else if (is_seq(n)) {
      for (const Value& item : node_items(n)) stack.push_back({&item, depth + 1});
    }
  }
  return false;
}

}  // namespace

Value f_pk_prepare(const Value& view, const Value& /*libraries*/) {
  if (!holds_marks(view)) return view;
  rt::fail("scene graphics are not available");
}

ValueList f_ps_vector_items(const Value& value) {
  const Value& v = f_pr_strip(value);
  if (!text::f_fx_is_array(v)) return is_seq(v) ? node_items(v) : ValueList();
  std::string_view tag = rec::tagged::number(v).text_view();
  bool integers = tag.size() == 2 && ((tag >= "64" && tag <= "67") || (tag >= "72" && tag <= "75"));
  text::ArrayForm form = text::f_fx_array(v);
  ValueList items;
  for (const std::string& e : form.elements) {
    if (e == "null") {
      items.push_back(null_node());
    } else if (integers) {
      items.push_back(rt::node::integer_text(e));
    } else {
      items.push_back(text_node(e));
    }
  }
  return items;
}

}  // namespace presentation
