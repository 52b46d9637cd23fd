// Merge paths: the addresses of nodes as the merge sees them, their text,
// the walk of a path through a value and the rewriting of a working path
// inside an axis merge into a path of the document.
//
// The text form is the conflict identifier's, so it is injective: every
// free text is quoted, and each bracket segment says its kind by its first
// character after "[":
//   key         "k"  (after "." unless first)
//   index       [3]
//   identifier  [@"id"]
//   reference   [->"target"]
//   field       [name="text"] or [name=:"symbol"]; a field name that is not
//               a plain word (letters, digits, "_", "-") is quoted: ["a b"="x"]
//   axis        [#"key"="identity"]
// Quoting (f_dm_quote) is the document library's (rt::quote_into), which
// never fails on control characters.
#include <string>

#include "merge/library/generated/records.h"
#include "merge/library/library.h"
#include "value/generated/records.h"
#include "value/node.h"
#include "value/quote.h"
#include "value/runtime.h"

namespace document_merge {

namespace {

using rt::quote_into;
namespace nd = rt::rec::node;
namespace tg = rt::rec::tagged_node;

// ASCII letters and digits only, compared by range and not by locale, so a byte of a multi-byte
// UTF-8 character never passes. An empty name is not plain either, and f_dm_segment_text then
// writes it quoted. Without this test a name holding "=" or "]" could blur where the name ends.
bool plain_word(std::string_view s) noexcept {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The result is a view into the node's own text, so the node must outlive it. Callers keep a
// looked-up field in a local before asking for its text.
std::string_view node_text(const rt::Value& node) { return rt::r_text(slot(node, nd::kPayload)).text_view(); }

bool is_key_segment(const rt::Value& s) { return has_kind(s, "text"); }
bool is_identifier_segment(const rt::Value& s) { return f_dm_is_tag(s, "70102"); }

// The end is clamped to the source's size, so SIZE_MAX means "to the end", and a begin at or past
// the end appends nothing.
void append_range(rt::Value& out, const rt::ValueList& from, size_t begin, size_t end) {
  for (size_t i = begin; i < end && i < from.size(); ++i) out.items().push_back(from[i]);
}

}  // namespace

rt::Value f_dm_quote(const rt::Value& text) {
  std::string out;
  quote_into(out, rt::r_text(text).text_view());
  return rt::Value::text(std::move(out));
}

// Appends one segment to the text of the segments before it. The kinds are told apart by node
// shape: text is a key, int an index, the two tags an identifier or a reference, and a map an axis
// or a field. Anything else fails. After "a", the key b and the index 3 the text is "a"."b"[3].
rt::Value f_dm_segment_text(const rt::Value& so_far, const rt::Value& segment) {
  std::string out(rt::r_text(so_far).text_view());
  if (is_key_segment(segment)) {
    // Empty text so far means this is the first segment, which takes no dot.
    if (!out.empty()) out.push_back('.');
    quote_into(out, node_text(segment));
    return rt::Value::text(std::move(out));
  }
  if (has_kind(segment, "int")) {
    out += "[" + std::string(rt::r_text(slot(segment, nd::kPayload)).text_view()) + "]";
    return rt::Value::text(std::move(out));
  }
  if (f_dm_is_tag(segment, "70102") || f_dm_is_tag(segment, "70103")) {
    out += is_identifier_segment(segment) ? "[@" : "[->";
    quote_into(out, node_text(slot(segment, tg::kContent)));
    out.push_back(']');
    return rt::Value::text(std::move(out));
  }
  if (!has_kind(segment, "map")) rt::fail("invalid path segment");
  const rt::Value is = f_dm_field(segment, "is");
  // Both map forms carry "is", so the presence of "axis" decides which one this is. It has to be
  // tested before the map is held to the field form's keys.
  if (!f_dm_is_absent(f_dm_field(segment, "axis"))) {
    f_dm_closed(segment, {"axis", "is"}, "path segment");
    const rt::Value axis = f_dm_field(segment, "axis");
    if (!has_kind(axis, "text") || !has_kind(is, "text")) rt::fail("invalid axis identity");
    out += "[#";
    quote_into(out, node_text(axis));
    out.push_back('=');
    quote_into(out, node_text(is));
    out.push_back(']');
    return rt::Value::text(std::move(out));
  }
  f_dm_closed(segment, {"field", "is"}, "path segment");
  const rt::Value field = f_dm_field(segment, "field");
  if (!has_kind(field, "text")) rt::fail("invalid field identity");
  out.push_back('[');
  if (plain_word(node_text(field))) {
    out += node_text(field);
  } else {
    quote_into(out, node_text(field));
  }
  out.push_back('=');
  // The colon keeps a symbol apart from a text of the same spelling: [state="open"] and
  // [state=:"open"] are different addresses.
  if (has_kind(is, "text")) {
    quote_into(out, node_text(is));
  } else {
    out.push_back(':');
    quote_into(out, f_dm_symbol_name(is).text_view());
  }
  out.push_back(']');
  return rt::Value::text(std::move(out));
}

// Folds the segments from the left, starting at empty text, so an empty path gives empty text.
rt::Value f_dm_path_text(const rt::Value& path) {
  rt::Value text = rt::Value::text("");
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& segment : rt::r_list(path).items()) {
    budget.spend();
    text = f_dm_segment_text(text, segment);
  }
  return text;
}

// Says how members of a sequence are to be identified: a bare word for identifiers and references,
// or the pair ["field", name]. f_dm_lookup hands it to f_dm_member_key for each member. Key and
// index segments identify no member and fail here.
rt::Value f_dm_segment_scheme(const rt::Value& segment) {
  if (f_dm_is_tag(segment, "70102")) return rt::Value::text("identifier");
  if (f_dm_is_tag(segment, "70103")) return rt::Value::text("reference");
  if (!has_kind(segment, "map")) rt::fail("invalid path segment");
  return rt::Value::list({rt::node::interned("field"), rt::r_text(slot(f_dm_field(segment, "field"), nd::kPayload))});
}

// The counterpart of f_dm_segment_scheme: the key a member must have under that scheme.
// f_dm_lookup compares it for equality with the key f_dm_member_key gives, so the "->" and ":"
// prefixes must stay the same on both sides.
rt::Value f_dm_segment_key(const rt::Value& segment) {
  if (f_dm_is_tag(segment, "70102")) return rt::r_text(slot(slot(segment, tg::kContent), nd::kPayload));
  if (f_dm_axis_segment(segment)) {
    f_dm_closed(segment, {"axis", "is"}, "path segment");
    return rt::r_text(slot(f_dm_field(segment, "is"), nd::kPayload));
  }
  if (f_dm_is_tag(segment, "70103")) {
    return rt::Value::text("->" + std::string(node_text(slot(segment, tg::kContent))));
  }
  f_dm_closed(segment, {"field", "is"}, "path segment");
  const rt::Value is = f_dm_field(segment, "is");
  if (has_kind(is, "text")) return rt::r_text(slot(is, nd::kPayload));
  return rt::Value::text(":" + std::string(f_dm_symbol_name(is).text_view()));
}

// Returns the tag only when f_dm_vector_elements can decode the node by it, and -1 otherwise,
// including for a tag too large for int64 or content that is not a byte string.
int64_t f_dm_integer_tag(const rt::Value& node) {
  if (!has_kind(node, "tagged")) return -1;
  int64_t tag = 0;
  if (!rt::to_int64(rt::r_decimal(slot(node, tg::kTag)), tag)) return -1;
  if (tag < 64 || tag > 79 || tag == 76) return -1;
  if (!has_kind(slot(node, tg::kContent), "bytes")) return -1;
  return tag;
}

// Gives a plain sequence and a typed array the same form, a list of element nodes, so positions
// can be used on either. Null means the node is not a vector; an empty vector is an empty list,
// not null.
rt::Value f_dm_vector_elements(const rt::Value& node) {
  if (has_kind(node, "seq")) return slot(node, nd::kPayload);
  const int64_t tag = f_dm_integer_tag(node);
  if (tag < 0) return rt::Value();
  // The tag's low bits carry the layout. Tag 69 gives 69 % 4 = 1, so 2 bytes per element, and 69 %
  // 8 = 5, so little-endian, and being below 72 it is unsigned. Tag 73 is also 2 bytes wide, but
  // big-endian and signed.
  const size_t width = size_t{1} << (tag % 4);
  const rt::Value raw = rt::r_unhex(slot(slot(node, tg::kContent), nd::kPayload));
  std::string_view bytes = raw.bytes_view();
  // A trailing partial element makes the whole node no vector, rather than dropping the odd bytes.
  if (bytes.size() % width != 0) return rt::Value();
  const bool little = tag % 8 >= 4;
  const bool is_signed = tag >= 72;
  rt::Value out = rt::Value::list();
  rt::Budget budget = rt::Budget::unbounded();
  for (size_t f = 0; f < bytes.size(); f += width) {
    budget.spend();
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) {
      // Bytes are taken from the most significant down in either order. For the little-endian pair
      // e8 03 the loop reads 03 first, then e8, giving 0x03e8 = 1000.
      const size_t at = little ? f + (width - 1 - i) : f + i;
      v = (v << 8) | static_cast<unsigned char>(bytes[at]);
    }
    rt::Value n;
    // Two's complement by hand for the narrow widths: 0xfffe in 2 bytes is 65534, at least 32768,
    // so it becomes 65534 - 65536 = -2. Eight bytes need their own branch, because a shift by 64
    // bits is undefined.
    if (is_signed && width < 8 && v >= (uint64_t{1} << (8 * width - 1))) {
      n = rt::Value::integer(static_cast<int64_t>(v) - (int64_t{1} << (8 * width)));
    } else if (is_signed && width == 8) {
      n = rt::Value::integer(static_cast<int64_t>(v));
    } else {
      n = rt::unsigned_integer(v);
    }
    out.items().push_back(rt::node::integer(n));
  }
  return out;
}

// An axis identity is a position in disguise: the sequence of identities under the axis key gives
// the index, and the element at that index of the current vector is the answer. An identity that
// is not listed is absent, and this is settled before the current value is checked to be a vector.
rt::Value f_dm_lookup_axis(const rt::Value& maps, const rt::Value& current, const rt::Value& segment) {
  f_dm_closed(segment, {"axis", "is"}, "path segment");
  const rt::Value key = rt::r_text(slot(f_dm_field(segment, "axis"), nd::kPayload));
  const rt::Value identity = rt::r_text(slot(f_dm_field(segment, "is"), nd::kPayload));
  const rt::ValueList& passed = rt::r_list(maps).items();
  rt::Budget budget = rt::Budget::unbounded();
  rt::Value identities;
  // Searches from the innermost map outwards, so the nearest declaration wins. A map whose field
  // is missing or is not a sequence is passed over.
  for (size_t i = passed.size(); i-- > 0;) {
    budget.spend();
    rt::Value list = f_dm_field(passed[i], key.text_view());
    if (has_kind(list, "seq")) {
      identities = list;
      break;
    }
  }
  if (identities.is_null()) return f_dm_absent();
  int64_t position = -1;
  const rt::ValueList& items = payload_items(identities);
  // The loop runs to the end even after a match, since a single item that is not text makes the
  // whole list unusable as identities. The first of equal identities counts: "b" in a, b, b gives
  // position 1.
  for (size_t i = 0; i < items.size(); ++i) {
    budget.spend();
    if (!has_kind(items[i], "text")) return f_dm_absent();
    if (position < 0 && rt::eq(slot(items[i], nd::kPayload), identity)) position = static_cast<int64_t>(i);
  }
  if (position < 0) return f_dm_absent();
  rt::Value elements = f_dm_vector_elements(current);
  if (elements.is_null()) rt::fail("axis identity into a value that is not a vector");
  // A vector shorter than its identities is a missing element, not an error: position 2 in a
  // vector of two elements is absent.
  if (static_cast<size_t>(position) >= elements.items().size()) return f_dm_absent();
  return elements.items()[static_cast<size_t>(position)];
}

// Segments after an axis segment continue the walk from the vector element.
rt::Value f_dm_lookup(const rt::Value& value, const rt::Value& path) {
  // The maps passed on the way, outermost first, which is the order f_dm_lookup_axis relies on.
  // Throughout the walk, a segment that names nothing gives absent, while a value of the wrong
  // shape for the segment fails. An empty path gives the value itself.
  rt::Value maps = rt::Value::list();
  rt::Value current = value;
  rt::Budget budget = rt::Budget::unbounded();
  for (const rt::Value& segment : rt::r_list(path).items()) {
    budget.spend();
    rt::Value inner = f_dp_inner(current);
    // Recorded before the segment is followed, so that the map holding both the identities and the
    // vector is already in the list when the axis segment comes. The vector itself is not a map
    // and adds nothing.
    if (has_kind(inner, "map")) maps.items().push_back(inner);
    if (has_kind(segment, "map") && !f_dm_is_absent(f_dm_field(segment, "axis"))) {
      current = f_dm_lookup_axis(maps, inner, segment);
      if (f_dm_is_absent(current)) return current;
      continue;
    }
    if (is_key_segment(segment)) {
      if (!has_kind(inner, "map")) rt::fail("path key into a value that is not a map");
      current = f_dm_field(inner, node_text(segment));
      if (f_dm_is_absent(current)) return current;
      continue;
    }
    if (has_kind(segment, "int")) {
      if (!has_kind(inner, "seq")) rt::fail("path index into a value that is not a sequence");
      const rt::Value position = rt::r_decimal(slot(segment, nd::kPayload));
      const rt::ValueList& members = payload_items(inner);
      int64_t n = 0;
      // A position too large for int64 or a negative one is treated like one past the end.
      if (!rt::to_int64(position, n) || n < 0 || static_cast<size_t>(n) >= members.size()) return f_dm_absent();
      current = members[static_cast<size_t>(n)];
      continue;
    }
    if (!has_kind(inner, "seq")) rt::fail("path identity into a value that is not a sequence");
    const rt::Value scheme = f_dm_segment_scheme(segment);
    const rt::Value key = f_dm_segment_key(segment);
    rt::Value match;
    // Goes through all members instead of stopping at the first match, because a second member
    // with the same key must fail rather than be picked by order. Members without a key under this
    // scheme are skipped.
    for (const rt::Value& member : payload_items(inner)) {
      budget.spend();
      rt::Value member_key = f_dm_member_key(member, scheme);
      if (member_key.is_null() || !rt::eq(slot(member_key, rec::member_key::kKey), key)) continue;
      if (!match.is_null()) rt::fail("ambiguous path identity");
      match = member;
    }
    if (match.is_null()) return f_dm_absent();
    current = match;
  }
  return current;
}

// Translates by the last axis frame only, whose depth is the number of leading segments the
// working path shares with the document. Two working shapes are known: axis key, identifier,
// vector name; and vector path, then the identity as a key. A path that is no deeper than the
// frame or fits neither shape comes back unchanged with its given text.
rt::Value f_dm_document_path(const Context& context, const rt::Value& path, const rt::Value& text) {
  const rt::ValueList& frames = rt::r_list(context.get(context_slot::kAxes)).items();
  if (frames.size() == 0) return rt::Value::list({path, text});
  const rt::Value& frame = frames[frames.size() - 1];
  int64_t n = 0;
  if (!rt::to_int64(slot(frame, rec::axis_frame::kDepth), n)) rt::fail("expected integer");
  const rt::ValueList& segments = rt::r_list(path).items();
  if (n < 0 || static_cast<size_t>(n) >= segments.size()) return rt::Value::list({path, text});
  const size_t cut = static_cast<size_t>(n);
  const rt::Value& key = rt::r_text(slot(frame, rec::axis_frame::kKey));
  const rt::ValueList& vectors = rt::r_list(slot(frame, rec::axis_frame::kVectors)).items();
  const size_t rest = segments.size() - cut;
  rt::Budget budget = rt::Budget::unbounded();

  rt::Value result = rt::Value::list();
  append_range(result, segments, 0, cut);
  const rt::Value& first = segments[cut];
  if (is_key_segment(first) && rt::eq(slot(first, nd::kPayload), key) && rest >= 2 &&
      is_identifier_segment(segments[cut + 1])) {
    const rt::Value identity = rt::r_text(slot(slot(segments[cut + 1], tg::kContent), nd::kPayload));
    const rt::Value axis = f_dm_axis_node(key, identity);
    // With key "columns" and a vector "scores" stored at the path scores, the working path t,
    // columns, @b, scores becomes t, scores, [#"columns"="b"]. Vector path and identity change
    // places, and what follows the vector name is kept.
    if (rest >= 3 && is_key_segment(segments[cut + 2])) {
      for (const rt::Value& vector : vectors) {
        budget.spend();
        if (!rt::eq(slot(vector, rec::axis_vector::kName), slot(segments[cut + 2], nd::kPayload))) continue;
        append_range(result, rt::r_list(slot(vector, rec::axis_vector::kPath)).items(), 0, SIZE_MAX);
        result.items().push_back(axis);
        append_range(result, segments, cut + 3, segments.size());
        return rt::Value::list({result, f_dm_path_text(result)});
      }
    }
    // Reached when the path ends at the identifier or names no known vector. The address is then
    // the identity's place on the axis itself, with the segments after the identifier carried
    // over.
    result.items().push_back(rt::node::text(key));
    result.items().push_back(axis);
    append_range(result, segments, cut + 2, segments.size());
    return rt::Value::list({result, f_dm_path_text(result)});
  }
  for (const rt::Value& vector : vectors) {
    budget.spend();
    const rt::ValueList& relative = rt::r_list(slot(vector, rec::axis_vector::kPath)).items();
    // At least one segment must remain after the vector's path to serve as the identity. This also
    // keeps the indexing below within the path.
    if (relative.size() >= rest) continue;
    bool prefix = true;
    for (size_t i = 0; i < relative.size() && prefix; ++i) prefix = f_dp_same(relative[i], segments[cut + i]);
    if (!prefix || !is_key_segment(segments[cut + relative.size()])) continue;
    append_range(result, relative, 0, relative.size());
    // Here the identity stands as a plain key after the vector's path: t, scores, "b" becomes t,
    // scores, [#"columns"="b"].
    result.items().push_back(f_dm_axis_node(key, rt::r_text(slot(segments[cut + relative.size()], nd::kPayload))));
    append_range(result, segments, cut + relative.size() + 1, segments.size());
    return rt::Value::list({result, f_dm_path_text(result)});
  }
  return rt::Value::list({path, text});
}

// Records in the context that this path was settled without a conflict, under its document address
// and with the given origin. Without a base nothing is recorded. The result is true in both cases,
// so it tells nothing about whether an entry was added.
bool f_dm_auto(Context& context, const rt::Value& path, const rt::Value& text, const rt::Value& from) {
  if (context.no_base()) return true;
  rt::Value document = f_dm_document_path(context, path, text);
  rt::r_append(context.get(context_slot::kAutomatic),
               rt::Value::list({slot(document, rec::document_path::kPath), slot(document, rec::document_path::kText), from}));
  return true;
}

}  // namespace document_merge
