// Captions: a shape without text gets a centred label and becomes a group
// that stands for it; a text, or a shape holding one, has its text replaced.
#include "document/graphic/marks.h"
#include "document/kernel/kernel.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
using rt::ValueList;
namespace node = rt::node;

// Tries the text case first: when the mark's controls include "text", the request goes to
// f_vg_restyle; otherwise a label is placed at the middle of the mark's box. The box is measured
// without the mark's transform, which then moves to the new group so that it acts once on shape
// and label together. A mark that is already a group just gains the label as its last child, and
// an empty caption returns the mark as it was.
Value f_vg_caption(const Value& mark, const Value& settings, const Value& subject) {
  if (!f_vg_captionable(mark)) rt::fail("Select a shape or text to edit its caption");
  std::vector<std::string> controls = f_vg_controls(mark);
  for (const std::string& c : controls) {
    if (c == "text") return f_vg_restyle(mark, settings, subject);
  }
  Value caption = rt::r_text(f_vg_opt(settings, "text", Value::text("")));
  if (caption.text_view().empty()) return mark;
  const Value& bare = strip(mark);
  Box box = f_vg_bounds(vg_without(bare, "transform"), subject_quantum(subject));
  size_t lines = split_text(caption.text_view(), '\n').size();
  Quanta x = checked_quanta(static_cast<__int128>(box[0]) + round_div(box[2], 2));
  // The middle plus 70000, less 143000 for each line after the first: three lines give the middle
  // minus 216000.
  Quanta y = checked_quanta(static_cast<__int128>(box[1]) + round_div(box[3], 2) + 70000 -
                            round_div(static_cast<__int128>(lines - 1) * 220000 * 13, 20));
  Value label = f_vg_label(x, y, Value::list({Value::list({Value::text("text"), caption}),
                                              Value::list({Value::text("anchor"), Value::text("middle")})}));
  if (role_of(mark) == "group") {
    ValueList children(f_vg_seq_at(mark, "children"));
    children.push_back(label);
    return vg_put(mark, "children", node::seq(std::move(children)));
  }
  Value shape = f_vg_named(vg_without(bare, "transform"), Value::text(""));
  Value group = f_vg_shape("group", {key_entry("children", node::seq({shape, label}))});
  Value transform = vk_get(bare, "transform");
  if (!kind_is(transform, node::NodeKind::Absent)) group = vg_put(group, "transform", transform);
  if (is_annotation(mark)) {
    // Keeps the annotation's first item and swaps in the group.
    group = node::tagged(node::kTagAnnotated, node::seq({node::seq_items(node::tag_content(mark))[0], group}));
  }
  return f_vg_named(group, f_vg_id(mark));
}

}  // namespace velmar
