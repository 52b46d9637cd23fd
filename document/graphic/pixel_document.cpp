// Pixel-art documents: the companion that marks a graphic subject as pixel
// art, and the rules that decide whether such a subject may be edited.
#include "document/graphic/pixel.h"
#include "document/graphic/projection.h"
#include "document/graphic/scene.h"
#include "document/kernel/kernel.h"
#include "document/records/generated/graphic.h"
#include "document/records/generated/values.h"
#include "value/node.h"
#include "value/runtime.h"

namespace velmar {

using rt::Value;
namespace node = rt::node;

namespace {

// A display value that is not text becomes the empty string, so the comparisons below can work on
// plain strings.
std::string display(const Value& n) {
  Value text = f_vk_display(n);
  return text.is_text() ? std::string(text.text_view()) : std::string();
}

std::string display_of(const Value& map, std::string_view key) { return display(vk_get(map, key)); }

// Both the tag and the word must match, so plain text "user" does not pass for the symbol user.
bool is_symbol(const Value& n, std::string_view word) {
  return is_tag(n, node::kTagSymbol) && display(n) == word;
}

bool has_key(const Value& map, std::string_view key) { return !node::is(vk_get(map, key), node::NodeKind::Absent); }

// Refuses the empty string, signs and decimal points, which makes the text fit for small_integer.
bool digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A canonical decimal (no leading zeros) up to seven digits; -1 otherwise.
int64_t small_integer(const std::string& s) {
  // Expects a string that passed digits(), since std::stoll throws when it finds no number. Seven
  // digits cannot overflow. "032" gives -1, while "0" gives 0, and the caller's lower bound of 1
  // refuses both.
  if (s.size() > 7 || (s.size() > 1 && s[0] == '0')) return -1;
  return std::stoll(s);
}

// Whether an annotated value's annotation list holds the identifier.
bool annotated_with(const Value& stored, const std::string& id) {
  // The shape of the annotation is confirmed before its payload is taken apart.
  if (!is_tag(stored, node::kTagAnnotated) || !is_annotation(stored)) return false;
  for (const Value& a : node::seq_items(rec::annotated::annotations(node::payload(node::tag_content(stored)))))
    if (is_tag(a, node::kTagIdentifier) && node::is(node::tag_content(a), node::NodeKind::Text) &&
        display(node::tag_content(a)) == id)
      return true;
  return false;
}

}  // namespace

std::string px_ref_text(const Value& n) {
  // The content must be a text node as well; a reference to anything else reads as no reference.
  if (!is_tag(n, node::kTagReference) || !node::is(node::tag_content(n), node::NodeKind::Text)) return std::string();
  return display(node::tag_content(n));
}

Value px_subject(const Value& document, const std::string& id) {
  if (!node::is(document, node::NodeKind::Map)) return node::absent();
  // The first matching entry wins, and its value is returned with any annotation wrapper, which
  // px_meta needs to find identifiers.
  for (const Value& pair : node_items(document))
    if (display(entry_key(pair)) == id) return entry_value(pair);
  return node::absent();
}

Value px_meta(const Value& document, const std::string& id) {
  if (!node::is(document, node::NodeKind::Map)) return node::absent();
  // Looked up once, outside the loop, because every candidate companion is compared with the same
  // subject.
  Value stored = px_subject(document, id);
  for (const Value& pair : node_items(document)) {
    const Value& candidate = entry_value(pair);
    const Value lect = vk_get(candidate, "lect");
    // The lect reference is what makes an entry a pixel-art companion; the key it is stored under
    // plays no part.
    if (!is_tag(lect, node::kTagReference) || px_ref_text(lect) != "lect/graphic/pixelart/v0") continue;
    Value artwork = vk_get(candidate, "artwork");
    std::string a = is_tag(artwork, node::kTagReference) ? px_ref_text(artwork) : std::string();
    // The artwork reference may name the subject's key or an identifier in its annotations. A new
    // item uses the second way: the subject is stored as "graphic", but the companion points to
    // "pixelart-artwork".
    if (a == id || annotated_with(stored, a)) return candidate;
  }
  return node::absent();
}

// The rules run in order and the first broken one supplies the sentence. Later steps lean on
// earlier ones, so moving a rule can remove the ground under another.
std::string px_gate(const Value& subject) {
  Value conforms = vk_get(subject, "conforms");
  if (!is_tag(conforms, node::kTagReference) || px_ref_text(conforms) != "vocab/graphic/v0")
    return "Pixelart must declare the graphic vocabulary";
  Value space = vk_get(subject, "space");
  std::string w = display_of(space, "width"), h = display_of(space, "height");
  // Must precede small_integer, which can throw on text without digits.
  if (!digits(w) || !digits(h)) return "Pixel canvas dimensions must be positive integers";
  int64_t W = small_integer(w), H = small_integer(h);
  // Both limits apply: 1024 × 256 is exactly 262144 pixels and passes, while 1024 × 257 passes the
  // side limit but not the area limit. The -1 for leading zeros ends here too.
  if (W < 1 || H < 1 || W > kPixelSide || H > kPixelSide || W * H > kPixelArea)
    return "This pixel canvas exceeds the editor limit of 262144 pixels";
  if (!is_symbol(vk_get(space, "unit"), "user") || !is_symbol(vk_get(space, "y-axis"), "down") || has_key(space, "origin"))
    return "Pixelart needs a downward user space with zero origin";
  Value precision = vk_get(subject, "precision");
  if (display_of(precision, "coordinate") != "1" || !is_symbol(vk_get(precision, "rounding"), "half-even"))
    return "Pixelart needs an integer coordinate grid";
  for (const char* key : {"paints", "ramps", "styles"})
    if (has_key(subject, key)) return "Pixelart cannot carry vector paints or styles";
  Value scene = vk_get(subject, "scene");
  // The kind is tested before the items are counted, and a count of exactly one is what makes
  // index 0 valid below.
  if (!node::is(strip(scene), node::NodeKind::Seq) || f_vg_seq(scene).size() != 1) return "Pixelart needs exactly one bitmap";
  const Value& mark = f_vg_seq(scene)[0];
  if (!is_symbol(vk_get(mark, "role"), "image")) return "Pixelart cannot carry vector objects";
  if (display_of(mark, "x") != "0" || display_of(mark, "y") != "0") return "The pixel bitmap must start at zero";
  // The space has already passed the size limits, so equality is enough to bound the bitmap as
  // well.
  if (!rt::deep_equal(vk_get(mark, "width"), vk_get(space, "width")) ||
      !rt::deep_equal(vk_get(mark, "height"), vk_get(space, "height")))
    return "The bitmap must fill the pixel canvas";
  if (!is_symbol(vk_get(mark, "fit"), "contain") || !is_symbol(vk_get(mark, "align-x"), "start") ||
      !is_symbol(vk_get(mark, "align-y"), "start"))
    return "The pixel bitmap must use contain and start alignment";
  // The mere presence of one of these keys is refused, whatever its value.
  for (const char* key : {"transform", "style", "fill", "stroke", "opacity", "clip", "children"})
    if (has_key(mark, key)) return "Pixelart cannot carry vector image effects";
  Value source = vk_get(mark, "source");
  if (!node::is(source, node::NodeKind::Text)) return "Pixelart needs embedded PNG text";
  // Runs last because it needs the checked width and height. Its empty result is the verdict that
  // the picture may be edited.
  return px_png_gate(display(source), W, H);
}

std::string px_document_gate(const Value& document, const std::string& id) {
  Value meta = px_meta(document, id);
  // The companion's version comes first, so an unknown version is reported even when the artwork
  // breaks rules of its own.
  if (display_of(meta, "name") != "velmar/pixelart/v0" || display_of(meta, "version") != "1")
    return "Unsupported pixelart metadata version";
  return px_gate(px_subject(document, id));
}

std::string px_project(const Value& document, const Value& subject_id) {
  std::string id(rt::r_text(subject_id).text_view());
  // The annotation wrapper is taken off first, so the new keys go into the subject's own map. The
  // flag is true even when the verdict is a refusal; readers must look at the diagnostic to learn
  // whether editing is allowed.
  Value subject = vg_put(strip(px_subject(document, id)), "pixelart", node::shared_boolean(true));
  return f_vg_json(vg_put(subject, "diagnostic", node::text(px_document_gate(document, id))));
}

}  // namespace velmar

namespace velmar {

Value px_new_item(const Value& title, const Value& at, CreateSubject create) {
  // Starts from an ordinary graphic item and replaces its space, precision and scene below. The
  // vocabulary that px_gate demands is not set here, so it has to come from this call.
  Value document = f_vk_new_item(Value::text("graphic"), title, at, create);
  auto e = [](const char* key, Value v) { return node::pair(node::text(key), std::move(v)); };
  Value space = node::map({e("width", node::integer(32)), e("height", node::integer(32)), e("unit", node::symbol("user")),
                           e("y-axis", node::symbol("down"))});
  Value precision = node::map({e("coordinate", node::integer(1)), e("rounding", node::symbol("half-even"))});
  Value mark = node::map({e("name", node::text("bitmap")), e("role", node::symbol("image")), e("x", node::integer(0)),
                          e("y", node::integer(0)), e("width", node::integer(32)), e("height", node::integer(32)),
                          e("fit", node::symbol("contain")), e("align-x", node::symbol("start")),
                          e("align-y", node::symbol("start")),
                          e("source", node::text(px_data_url(32, 32, Pixels(32 * 32, 0))))});
  Value subject = vk_get(document, "graphic");
  subject = vg_put(subject, "space", space);
  subject = vg_put(subject, "precision", precision);
  subject = vg_put(subject, "scene", node::seq({mark}));
  // This identifier and the companion's artwork reference must stay the same text. If they
  // differed, px_meta would not join them and f_px_commit would refuse the item as not being pixel
  // art.
  Value artwork = node::tagged(
      node::kTagAnnotated,
      node::seq({node::seq({node::tagged(node::kTagIdentifier, node::text("pixelart-artwork"))}), subject}));
  document = vg_put(document, "graphic", artwork);
  return vg_put(document, "pixelart",
                node::map({e("name", node::text("velmar/pixelart/v0")), e("version", node::integer(1)),
                           e("lect", node::tagged(node::kTagReference, node::text("lect/graphic/pixelart/v0"))),
                           e("artwork", node::tagged(node::kTagReference, node::text("pixelart-artwork")))}));
}

}  // namespace velmar

namespace velmar {

Value f_px_commit(const Value& document, const Value& arguments) {
  namespace commit = graphic_args::pixel_commit;
  std::string id(rt::r_text(commit::subject(arguments)).text_view());
  const Value& base = rt::r_text(commit::base(arguments));
  const Value& width = commit::width(arguments);
  const Value& height = commit::height(arguments);
  // Tested before the gate so that an ordinary drawing gets its own message, not one about a
  // read-only picture.
  if (node::is(px_meta(document, id), node::NodeKind::Absent)) rt::fail("Select a pixelart document");
  // A passed gate also proves that the scene holds exactly one mark, which the index 0 below
  // relies on.
  if (!px_document_gate(document, id).empty()) rt::fail("This pixelart document is preserved read-only");
  // Has to outlive subject, which may refer to a part of it.
  Value stored = px_subject(document, id);
  const Value& subject = strip(stored);
  Value mark = f_vg_seq_at(subject, "scene")[0];
  // The caller sends the source it started from. If the stored picture has changed since, the
  // commit is refused instead of overwriting the other change.
  if (display_of(mark, "source") != base.text_view()) rt::fail("The bitmap changed; reload it before editing");
  Pixels samples = px_samples(width, height, commit::samples(arguments));
  std::string url = px_data_url(width.as_native(), height.as_native(), samples);
  // The same two nodes go into the bitmap and the space, so after a resize they still pass the
  // equality rule in px_gate.
  Value w = node::integer(width.as_native()), h = node::integer(height.as_native());
  mark = vg_put(vg_put(vg_put(mark, "source", node::text(url)), "width", w), "height", h);
  Value space = vg_put(vg_put(vk_get(subject, "space"), "width", w), "height", h);
  Value next = vg_put(vg_put(subject, "space", space), "scene", node::seq({mark}));
  // Differing addresses mean that strip took off a wrapper. It is rebuilt around the new map with
  // the old annotations, since the companion may find the subject through an identifier there.
  if (&subject != &stored) {
    next = node::tagged(node::kTagAnnotated,
                        node::seq({rec::annotated::annotations(node::payload(node::tag_content(stored))), std::move(next)}));
  }
  return vg_put(document, id, next);
}

}  // namespace velmar
