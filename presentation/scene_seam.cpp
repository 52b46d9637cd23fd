// The items of a collection value, as the element expansion of the
// projection half repeats over them.
#include <vector>

#include "notation/arrays.h"
#include "presentation/limits.h"
#include "presentation/scene.h"
#include "value/bigint.h"

namespace presentation {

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
